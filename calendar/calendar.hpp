// Stratolume calendar library: pure functions on plain integers.
//
// Dates are proleptic Gregorian with astronomical year numbering (year 0 is
// the year before year 1). A day number is the Julian Day Number of a date:
// 24 November -4713 is day 0 and 1 January 2000 is day 2451545. Weekday
// numbers run from 0 (Monday) to 6 (Sunday).
//
// Nothing here validates its arguments, keeps state or reports an error; use
// vdate/vjdate to test a date first. Every function is defined for every
// 32-bit argument: outside the documented ranges the results are well
// defined but carry no calendar meaning.
#pragma once

#include <cstdint>

namespace calendar {

struct date {
    std::int32_t year, month, day;
    friend constexpr bool operator==(const date&, const date&) = default;
};

namespace detail {

// Division by a positive n rounding toward minus infinity (the day-number
// conversions need it below year -4800, where the published formulas meet
// negative operands). Written without a branch: a branch on the remainder
// is mispredicted on most dates of a varied input.
constexpr std::int64_t floordiv(std::int64_t x, std::int64_t n) noexcept {
    return x / n - (x % n < 0 ? 1 : 0);
}

// Narrows a 64-bit intermediate result back to the 32-bit interface. Inside
// the documented domain the value fits; outside it the conversion wraps
// modulo 2^32, which C++20 defines.
constexpr std::int32_t narrow(std::int64_t x) noexcept { return static_cast<std::int32_t>(x); }

}  // namespace detail

// ---- Day numbers and date arithmetic ---------------------------------------
//
// datetodn and dntodate are exact inverses, with consecutive day numbers, for
// every date from 1 March -4900 (day number -68569) up to about 1.46 million
// years ahead. Days and months outside their usual ranges pass through the
// formulas: day 0 is the last day of the month before, months 13 and 14 are
// January and February of the next year, month 0 is December of the year
// before.

namespace detail {

// The published steps (Fliegel and Van Flandern, 1968), for every input.
[[gnu::cold, gnu::noinline]] constexpr std::int32_t datetodnformula(std::int32_t year, std::int32_t month, std::int32_t day) noexcept {
    const std::int64_t q = (std::int64_t{month} - 14) / 12;  // -1 for January and February, else 0
    const std::int64_t a = std::int64_t{year} + 4800 + q;     // years counted from March -4800
    return narrow(floordiv(1461 * a, 4) + (367 * (month - 12 * q) - 734) / 12 - floordiv(3 * ((a + 100) / 100), 4) +
                  day - 32075);
}

[[gnu::cold, gnu::noinline]] constexpr date dntodateformula(std::int32_t daynumber) noexcept {
    std::int64_t l = std::int64_t{daynumber} + 68569;        // >= 0 inside the domain
    const std::int64_t n = (4 * l) / 146097;                  // 400-year cycles
    l -= floordiv(146097 * n + 3, 4);                         // [0, 146096]
    const std::int64_t i = (4000 * (l + 1)) / 1461001;        // year within the cycle
    l = l - floordiv(1461 * i, 4) + 31;                       // [31, 396]
    const std::int64_t j = (80 * l) / 2447;                   // [1, 12], March first
    const std::int64_t day = l - (2447 * j) / 80;
    const std::int64_t t = j / 11;                            // 1 for January and February
    return {narrow(100 * (n - 49) + i + t), narrow(j + 2 - 12 * t), narrow(day)};
}

}  // namespace detail

namespace detail {

// The quick paths count in unsigned 32-bit arithmetic, in the manner of Neri
// and Schneider's Euclidean affine functions (2022): years and days from
// 1 March of a year that starts a 400-year cycle, so that every operand is
// non-negative, and multiplications and shifts in place of most divisions.
// They give exactly what the published steps give, modulo 2^32, wherever
// they are taken; a unit test checks it.

// The month term of the published steps, for months 1 to 12, is 30 plus
// the days from 1 March to the first of the month: (153 * mp + 2) / 5 with
// mp the month counted from March (0 to 11). Counted from mp + 3 (March 3 to
// February 14), that is one multiplication and a shift:
// (979 * (mp + 3) + 23) / 32 - 92.
constexpr std::uint32_t daysbeforeplus92(std::uint32_t m0) noexcept { return (979 * m0 + 23) >> 5; }  // m0 in [3, 14]

// The published steps meet no negative operand from year -4799 on, in every
// month of 1 to 12. The quick path counts years from March -4800, which
// starts a 400-year cycle, and wraps as they do beyond 2^32 days.
inline constexpr std::int32_t kFirstYear = -4799;

// From day number -68569 (1 March -4900), where the published steps start
// to be the Gregorian calendar, the count runs from 1 March -5200, the
// start of a 400-year cycle, until four times it would overflow.
inline constexpr std::uint32_t kFromDayMinus68569 = 109572;  // 1 March -5200 to 1 March -4900
inline constexpr std::uint32_t kQuickDays = 0x3FFFFFFF - kFromDayMinus68569;

}  // namespace detail

// The day number of a date (Fliegel and Van Flandern, 1968): for the months
// 1 to 12 of every year from -4799 on, a quick path; other dates take the
// general steps. Both give the same result.
constexpr std::int32_t datetodn(std::int32_t year, std::int32_t month, std::int32_t day) noexcept {
    const auto m = static_cast<std::uint32_t>(month);
    if (year < detail::kFirstYear || m - 1 > 11) return detail::datetodnformula(year, month, day);
    const std::uint32_t janfeb = m < 3 ? 1 : 0;                                // counted with the year before
    const std::uint32_t a = static_cast<std::uint32_t>(year) + 4800 - janfeb;  // years since March -4800
    const std::uint32_t centuries = a / 100;
    const std::uint32_t days = 365 * a + a / 4 - centuries + centuries / 4 +
                               detail::daysbeforeplus92(janfeb != 0 ? m + 12 : m);
    return static_cast<std::int32_t>(days + static_cast<std::uint32_t>(day) - (32045 + 92));  // 1 March -4800 is day -32044
}

// The date of a day number; the inverse of datetodn. From day number -68569
// to 1,073,563,682 a quick path; other day numbers take the general steps.
// Both give the same result.
constexpr date dntodate(std::int32_t daynumber) noexcept {
    const std::uint32_t from = static_cast<std::uint32_t>(daynumber) + 68569;
    if (from > detail::kQuickDays) return detail::dntodateformula(daynumber);
    const std::uint32_t n = 4 * (from + detail::kFromDayMinus68569) + 3;  // quarter days since 1 March -5200, + 3
    const std::uint32_t cycle = n / 146097;                             // centuries
    const std::uint32_t c = (n - 146097 * cycle) | 3;                   // quarter days of the century, + 3
    // c / 1461, the year of the century [0, 99]: 2^32 / 1461 rounded up, exact for c below 2^18.
    constexpr std::uint64_t kOver1461 = 2939745;
    const auto y = static_cast<std::uint32_t>((c * kOver1461) >> 32);
    const std::uint32_t yd = (c - 1461 * y) / 4;                        // day of the year from 1 March, [0, 365]
    // Month and day of a day from 1 March, in one step: the high half is the
    // month, 3 to 14 (January and February count as 13 and 14), and the low
    // half over 2140 the day of the month less one.
    const std::uint32_t md = 2140 * yd + (3u << 16) + 1324;
    const std::uint32_t janfeb = yd >= 306 ? 1 : 0;
    const std::uint32_t month = md >> 16;
    return {static_cast<std::int32_t>(100 * cycle + y + janfeb) - 5200,
            static_cast<std::int32_t>(janfeb != 0 ? month - 12 : month), static_cast<std::int32_t>((md & 0xFFFF) / 2140 + 1)};
}

// The day number of the second date minus that of the first.
constexpr std::int32_t datediff(std::int32_t y1, std::int32_t m1, std::int32_t d1,
                                std::int32_t y2, std::int32_t m2, std::int32_t d2) noexcept {
    return detail::narrow(std::int64_t{datetodn(y2, m2, d2)} - datetodn(y1, m1, d1));
}

// The weekday number of a day number: 0 Monday to 6 Sunday, for every value.
constexpr std::int32_t dntowd(std::int32_t daynumber) noexcept {
    const std::int32_t r = daynumber % 7;  // [-6, 6]
    return r < 0 ? r + 7 : r;
}

// The date that lies `days` days after the given one (before it if negative).
constexpr date newdate(std::int32_t y, std::int32_t m, std::int32_t d, std::int32_t days) noexcept {
    return dntodate(detail::narrow(std::int64_t{datetodn(y, m, d)} + days));
}

// The date as one integer yyyymmdd; for a negative year the minus sign stands
// before the whole number (-44-03-15 is -440315). Month and day are not
// checked, so values above 99 spill into the neighbouring digits.
constexpr std::int32_t ISOdate(std::int32_t y, std::int32_t m, std::int32_t d) noexcept {
    const std::int64_t digits = (y < 0 ? -std::int64_t{y} : std::int64_t{y}) * 10000 + std::int64_t{m} * 100 + d;
    return detail::narrow(y < 0 ? -digits : digits);
}

// ---- Date validation -------------------------------------------------------

namespace detail {

constexpr int validdate(std::int32_t month, std::int32_t day, bool leap) noexcept {
    constexpr std::int32_t lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month <= 0 || day <= 0 || month > 12 || day > 31) return 0;
    const std::int32_t length = (month == 2 && leap) ? 29 : lengths[month - 1];
    return day <= length ? 1 : 0;
}

}  // namespace detail

// 1 if the date exists in the proleptic Gregorian calendar, else 0.
constexpr int vdate(std::int32_t y, std::int32_t m, std::int32_t d) noexcept {
    return detail::validdate(m, d, (y % 4 == 0 && y % 100 != 0) || y % 400 == 0);
}

// 1 if the date exists in the proleptic Julian calendar, else 0.
constexpr int vjdate(std::int32_t y, std::int32_t m, std::int32_t d) noexcept {
    return detail::validdate(m, d, (y & 3) == 0);
}

// ---- Movable feasts --------------------------------------------------------
//
// Results are MMDD values, month * 100 + day (Easter 2024 is 331), or 0 for a
// year outside the range served.

// Easter Sunday by Gauss's method with its table of century constants; serves
// the years 1583 to 2199.
constexpr std::int32_t easter(std::int32_t year) noexcept {
    if (year < 1583 || year > 2199) return 0;
    struct century { std::int32_t m, n; };
    constexpr century table[7] = {{22, 2}, {22, 2}, {23, 3}, {23, 4}, {24, 5}, {24, 5}, {24, 6}};  // 15xx .. 21xx
    const century k = table[year / 100 - 15];
    const std::int32_t a = year % 19, b = year % 4, c = year % 7;
    const std::int32_t d = (19 * a + k.m) % 30;
    const std::int32_t e = (2 * b + 4 * c + 6 * d + k.n) % 7;
    std::int32_t month = 3, day = d + e + 22;
    if (day > 31) { month = 4; day = d + e - 9; }
    if (month == 4 && day == 26) day = 19;
    else if (month == 4 && day == 25 && d == 28 && a > 10) day = 18;
    return month * 100 + day;
}

// Easter Sunday by Oudin's method (1940); serves every year from 1583 on.
constexpr std::int32_t oeaster(std::int32_t year) noexcept {
    if (year <= 1582) return 0;
    const std::int64_t y = year;  // y + y / 4 does not fit 32 bits for the largest years
    const std::int64_t c = y / 100, g = y % 19, k = (c - 17) / 25;
    std::int64_t i = (c - c / 4 - (c - k) / 3 + 19 * g + 15) % 30;
    i -= (i / 28) * (1 - (i / 28) * (29 / (i + 1)) * ((21 - g) / 11));
    const std::int64_t j = (y + y / 4 + i + 2 - c + c / 4) % 7;
    const std::int64_t l = i - j;                       // [-6, 29]
    const std::int64_t month = 3 + (l + 40) / 44;       // 3 or 4
    const std::int64_t day = l + 28 - 31 * (month / 4);
    return detail::narrow(month * 100 + day);
}

namespace detail {

constexpr std::int32_t fromeaster(std::int32_t year, std::int32_t offset) noexcept {
    const std::int32_t e = easter(year);
    if (e == 0) return 0;
    const date d = dntodate(datetodn(year, e / 100, e % 100) + offset);
    return d.month * 100 + d.day;
}

}  // namespace detail

// Carnival Tuesday, 47 days before Easter Sunday; years 1583 to 2199.
constexpr std::int32_t mardigras(std::int32_t year) noexcept { return detail::fromeaster(year, -47); }

// Corpus Christi, 60 days after Easter Sunday; years 1583 to 2199.
constexpr std::int32_t corpodedeus(std::int32_t year) noexcept { return detail::fromeaster(year, 60); }

// ---- Month and weekday names -----------------------------------------------
//
// Languages: 0 romanised Cantonese, 1 English, 2 Spanish, 3 Portuguese,
// 4 French, 5 German, 6 Italian; any other index selects 0. Names are single
// bytes, with a few letters of the IBM PC code page 437 (0x82 e acute,
// 0x87 c cedilla, 0xA0 a acute). `out` must hold at least 15 bytes; it
// receives the name and a terminating zero, and is returned.

// Month 1 is January; month 13 gives the empty name; any other month gives January.
char* mname(std::int32_t lang, std::int32_t month, char* out) noexcept;

// Weekday 0 is Monday, 6 Sunday; any other value gives Monday.
char* wdname(std::int32_t lang, std::int32_t weekday, char* out) noexcept;

// ---- Working days ----------------------------------------------------------

// The number of days from the first date to the second, both included, that
// fall Monday to Friday and are not among the library's fourteen fixed
// holidays (24 December 2002 to 9 June 2003). 0 for a reversed range.
// Impossible dates count as the day datetodn gives them. The cost does not
// depend on the length of the range.
std::int32_t workdays(std::int32_t y1, std::int32_t m1, std::int32_t d1,
                      std::int32_t y2, std::int32_t m2, std::int32_t d2) noexcept;

}  // namespace calendar
