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

#include <cstddef>
#include <cstdint>
#include <span>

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
inline constexpr std::int32_t kQuickLowest = -68569;
inline constexpr std::uint32_t kFromDayMinus68569 = 109572;  // 1 March -5200 to 1 March -4900
inline constexpr std::uint32_t kQuickDays = 0x3FFFFFFF - kFromDayMinus68569;

// Days from day number -68569, modulo 2^32: the quick path serves 0 to kQuickDays.
constexpr std::uint32_t daysfromquicklowest(std::int32_t daynumber) noexcept {
    return static_cast<std::uint32_t>(daynumber) - static_cast<std::uint32_t>(kQuickLowest);
}

// 1 when datetodn's quick path does not serve the date: a year before -4799
// or a month outside 1 to 12.
constexpr std::uint32_t datetodnoutside(std::int32_t year, std::int32_t month) noexcept {
    return year < kFirstYear || static_cast<std::uint32_t>(month) - 1 > 11 ? 1 : 0;
}

// datetodn's quick path. Every step is unsigned, so it is defined (and
// meaningless) for a date it does not serve.
constexpr std::int32_t datetodnquick(std::int32_t year, std::int32_t month, std::int32_t day) noexcept {
    const auto m = static_cast<std::uint32_t>(month);
    const std::uint32_t janfeb = m < 3 ? 1 : 0;                                // counted with the year before
    const std::uint32_t a = static_cast<std::uint32_t>(year) + 4800 - janfeb;  // years since March -4800
    const std::uint32_t centuries = a / 100;
    const std::uint32_t days = 365 * a + a / 4 - centuries + centuries / 4 + daysbeforeplus92(janfeb != 0 ? m + 12 : m);
    return static_cast<std::int32_t>(days + static_cast<std::uint32_t>(day) - (32045 + 92));  // 1 March -4800 is day -32044
}

// 1 when dntodate's quick path does not serve the day number: below -68569
// or above 1,073,563,682.
constexpr std::uint32_t dntodateoutside(std::int32_t daynumber) noexcept {
    return static_cast<std::uint32_t>(daysfromquicklowest(daynumber) > kQuickDays);
}

// dntodate's quick path; unsigned throughout, like datetodnquick.
constexpr date dntodatequick(std::int32_t daynumber) noexcept {
    const std::uint32_t n = 4 * (daysfromquicklowest(daynumber) + kFromDayMinus68569) + 3;  // quarter days since 1 March -5200, + 3
    const std::uint32_t cycle = n / 146097;                     // centuries
    const std::uint32_t c = (n - 146097 * cycle) | 3;           // quarter days of the century, + 3
    // c / 1461, the year of the century [0, 99]: 2^32 / 1461 rounded up, exact for c below 2^18.
    constexpr std::uint64_t kOver1461 = 2939745;
    const auto y = static_cast<std::uint32_t>((c * kOver1461) >> 32);
    const std::uint32_t yd = (c - 1461 * y) / 4;                // day of the year from 1 March, [0, 365]
    // Month and day of a day from 1 March, in one step: the high half is the
    // month, 3 to 14 (January and February count as 13 and 14), and the low
    // half over 2140 the day of the month less one.
    const std::uint32_t md = 2140 * yd + (3u << 16) + 1324;
    const std::uint32_t janfeb = yd >= 306 ? 1 : 0;
    const std::uint32_t month = md >> 16;
    return {static_cast<std::int32_t>(100 * cycle + y + janfeb) - 5200,
            static_cast<std::int32_t>(janfeb != 0 ? month - 12 : month), static_cast<std::int32_t>((md & 0xFFFF) / 2140 + 1)};
}

}  // namespace detail

// The day number of a date (Fliegel and Van Flandern, 1968): for the months
// 1 to 12 of every year from -4799 on, a quick path; other dates take the
// general steps. Both give the same result.
constexpr std::int32_t datetodn(std::int32_t year, std::int32_t month, std::int32_t day) noexcept {
    if (detail::datetodnoutside(year, month) != 0) return detail::datetodnformula(year, month, day);
    return detail::datetodnquick(year, month, day);
}

// The date of a day number; the inverse of datetodn. From day number -68569
// to 1,073,563,682 a quick path; other day numbers take the general steps.
// Both give the same result.
constexpr date dntodate(std::int32_t daynumber) noexcept {
    if (detail::dntodateoutside(daynumber) != 0) return detail::dntodateformula(daynumber);
    return detail::dntodatequick(daynumber);
}

// ---- Many conversions at once ----------------------------------------------
//
// The batch forms of datetodn and dntodate, for a column of dates or of day
// numbers, in either layout: an array of dates, or one array per field. Each
// converts the first n elements, n being the smallest of its spans' sizes,
// and returns n; nothing is written past the end of any span, and any n
// works, 0 included. Element i of the output is what the single conversion
// gives for element i of the input, for every 32-bit argument. They allocate
// nothing. The output spans must not overlap the input spans or each other.
//
// They are defined here, in the header, so that they are compiled with the
// caller's options: the loop over a block of the quick path has no branch,
// and the compiler may vectorise it (GCC 12 does at -O2, in 16-byte vectors,
// and at -O3 -march=native in the widest the processor has).

namespace detail {

// Elements per block of the batch conversions: a whole block goes through
// the quick path into a buffer on the stack, and the few elements of it
// outside the quick domain are then converted again by the general steps.
// A constant count lets the compiler vectorise the block even where it
// would not add an overlap check or a remainder loop (GCC's -O2); the
// buffer shares no memory with the caller's spans.
inline constexpr std::size_t kBlock = 32;

// datetodn of n dates: get(i) gives date i, put(i, dn) stores its day number.
// The last n % kBlock dates go through datetodn one at a time.
template <typename Get, typename Put>
constexpr void datetodnblocks(std::size_t n, Get get, Put put) noexcept {
    const std::size_t whole = n - n % kBlock;
    for (std::size_t i = 0; i < whole; i += kBlock) {
        std::int32_t dn[kBlock];
        // The block holds a date outside the quick domain when its lowest
        // year or its highest month less one (unsigned) is outside.
        std::int32_t lowestyear = kFirstYear;
        std::uint32_t highestmonth = 0;
        for (std::size_t k = 0; k < kBlock; ++k) {
            const date d = get(i + k);
            dn[k] = datetodnquick(d.year, d.month, d.day);
            lowestyear = d.year < lowestyear ? d.year : lowestyear;
            const std::uint32_t m = static_cast<std::uint32_t>(d.month) - 1;
            highestmonth = m > highestmonth ? m : highestmonth;
        }
        if (datetodnoutside(lowestyear, static_cast<std::int32_t>(highestmonth + 1)) != 0) {
            for (std::size_t k = 0; k < kBlock; ++k) {
                const date d = get(i + k);
                if (datetodnoutside(d.year, d.month) != 0) dn[k] = datetodnformula(d.year, d.month, d.day);
            }
        }
        for (std::size_t k = 0; k < kBlock; ++k) put(i + k, dn[k]);
    }
    for (std::size_t i = whole; i < n; ++i) {
        const date d = get(i);
        put(i, datetodn(d.year, d.month, d.day));
    }
}

// dntodate of n day numbers: get(i) gives day number i, put(i, date) stores
// its date. The buffer holds one array per field, which vectorises best.
template <typename Get, typename Put>
constexpr void dntodateblocks(std::size_t n, Get get, Put put) noexcept {
    const std::size_t whole = n - n % kBlock;
    for (std::size_t i = 0; i < whole; i += kBlock) {
        std::int32_t year[kBlock], month[kBlock], day[kBlock];
        // The block holds a day number outside the quick domain when the
        // highest of their counts from -68569 (unsigned) is outside.
        std::uint32_t highest = 0;
        for (std::size_t k = 0; k < kBlock; ++k) {
            const std::int32_t dn = get(i + k);
            const date d = dntodatequick(dn);
            year[k] = d.year, month[k] = d.month, day[k] = d.day;
            const std::uint32_t from = daysfromquicklowest(dn);
            highest = from > highest ? from : highest;
        }
        if (highest > kQuickDays) {
            for (std::size_t k = 0; k < kBlock; ++k) {
                const std::int32_t dn = get(i + k);
                if (dntodateoutside(dn) == 0) continue;
                const date d = dntodateformula(dn);
                year[k] = d.year, month[k] = d.month, day[k] = d.day;
            }
        }
        for (std::size_t k = 0; k < kBlock; ++k) put(i + k, date{year[k], month[k], day[k]});
    }
    for (std::size_t i = whole; i < n; ++i) put(i, dntodate(get(i)));
}

constexpr std::size_t smallest(std::size_t a, std::size_t b) noexcept { return a < b ? a : b; }

}  // namespace detail

// The day numbers of dates[0, n) into out[0, n).
constexpr std::size_t datetodn(std::span<const date> dates, std::span<std::int32_t> out) noexcept {
    const std::size_t n = detail::smallest(dates.size(), out.size());
    // Each whole block is first copied into one array per field: GCC at -O2
    // vectorises no loop that reads the fields of an array of dates, and at
    // -O3 the copy costs less than shuffling the fields in the conversion.
    const std::size_t whole = n - n % detail::kBlock;
    for (std::size_t i = 0; i < whole; i += detail::kBlock) {
        std::int32_t year[detail::kBlock], month[detail::kBlock], day[detail::kBlock];
        for (std::size_t k = 0; k < detail::kBlock; ++k) {
            year[k] = dates[i + k].year, month[k] = dates[i + k].month, day[k] = dates[i + k].day;
        }
        detail::datetodnblocks(
            detail::kBlock, [&](std::size_t k) { return date{year[k], month[k], day[k]}; },
            [&out, i](std::size_t k, std::int32_t dn) { out[i + k] = dn; });
    }
    for (std::size_t i = whole; i < n; ++i) out[i] = datetodn(dates[i].year, dates[i].month, dates[i].day);
    return n;
}

// The day numbers of the dates years[i], months[i], days[i] into out[i].
constexpr std::size_t datetodn(std::span<const std::int32_t> years, std::span<const std::int32_t> months,
                               std::span<const std::int32_t> days, std::span<std::int32_t> out) noexcept {
    const std::size_t n = detail::smallest(detail::smallest(years.size(), months.size()), detail::smallest(days.size(), out.size()));
    detail::datetodnblocks(
        n, [&](std::size_t i) { return date{years[i], months[i], days[i]}; },
        [&out](std::size_t i, std::int32_t dn) { out[i] = dn; });
    return n;
}

// The dates of daynumbers[0, n) into out[0, n).
constexpr std::size_t dntodate(std::span<const std::int32_t> daynumbers, std::span<date> out) noexcept {
    const std::size_t n = detail::smallest(daynumbers.size(), out.size());
    detail::dntodateblocks(
        n, [&daynumbers](std::size_t i) { return daynumbers[i]; }, [&out](std::size_t i, const date& d) { out[i] = d; });
    return n;
}

// The dates of daynumbers[i] into years[i], months[i], days[i].
constexpr std::size_t dntodate(std::span<const std::int32_t> daynumbers, std::span<std::int32_t> years,
                               std::span<std::int32_t> months, std::span<std::int32_t> days) noexcept {
    const std::size_t n = detail::smallest(detail::smallest(daynumbers.size(), years.size()), detail::smallest(months.size(), days.size()));
    detail::dntodateblocks(n, [&daynumbers](std::size_t i) { return daynumbers[i]; }, [&](std::size_t i, const date& d) {
        years[i] = d.year, months[i] = d.month, days[i] = d.day;
    });
    return n;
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
