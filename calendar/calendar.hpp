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

// dntodate's quick path; unsigned throughout, like datetodnquick. Its two
// forms give the same date. The scalar one (Lanes false) takes the year of
// the century from a 64-bit product and the day from a division, each one
// multiplication for a 64-bit processor. The form for vector lanes (Lanes
// true, which the batch dntodate uses where vectors multiply 32-bit lanes)
// keeps every product within 32 bits: such a vector multiplies its lanes in
// one instruction, but needs four or more for a 64-bit product or the high
// half of one.
template <bool Lanes = false>
constexpr date dntodatequick(std::int32_t daynumber) noexcept {
    const std::uint32_t n = 4 * (daysfromquicklowest(daynumber) + kFromDayMinus68569) + 3;  // quarter days since 1 March -5200, + 3
    const std::uint32_t cycle = n / 146097;                     // centuries
    const std::uint32_t c = (n - 146097 * cycle) | 3;           // quarter days of the century, + 3
    // c / 1461, the year of the century [0, 99]. Scalar: 2^32 / 1461 rounded
    // up, exact for c below 2^18. Lanes: from the day of the century c / 4,
    // (91867 * (c / 4) + 69915) / 2^25, exact for every day of a century (0
    // to 36524; the constants were found by search) and below 2^32 there.
    constexpr std::uint64_t kOver1461 = 2939745;
    const std::uint32_t y = Lanes ? (91867 * (c >> 2) + 69915) >> 25 : static_cast<std::uint32_t>((c * kOver1461) >> 32);
    const std::uint32_t yd = (c - 1461 * y) / 4;                // day of the year from 1 March, [0, 365]
    // Month and day of a day from 1 March, in one step: the high half is the
    // month, 3 to 14 (January and February count as 13 and 14), and the low
    // half over 2140 the day of the month less one.
    const std::uint32_t md = 2140 * yd + (3u << 16) + 1324;
    const std::uint32_t janfeb = yd >= 306 ? 1 : 0;
    const std::uint32_t month = md >> 16;
    if constexpr (Lanes) {
        // The low half over 2140 as (low * 62719) / 2^27, 2^27 / 2140 rounded up: exact below 2^16.
        return {static_cast<std::int32_t>(100 * cycle + y + janfeb) - 5200,
                static_cast<std::int32_t>(janfeb != 0 ? month - 12 : month), static_cast<std::int32_t>((((md & 0xFFFF) * 62719) >> 27) + 1)};
    } else {
        return {static_cast<std::int32_t>(100 * cycle + y + janfeb) - 5200,
                static_cast<std::int32_t>(janfeb != 0 ? month - 12 : month), static_cast<std::int32_t>((md & 0xFFFF) / 2140 + 1)};
    }
}

// dntodate's quick path in the form that suits vectors without 32-bit lane
// multiplies (x86 before SSE4.1): the day count is moved to the Julian
// calendar by adding back the leap days that the Gregorian one drops at
// three centuries in four (Richards' method), so that the year comes from
// one division and no product of the century is needed. Exact for the
// counts from -68569 up to kJulianDays, past which 4 j + 3 would overflow.
inline constexpr std::uint32_t kJulianDays = 1073610203;  // day number 1,073,541,634

constexpr date dntodatejulian(std::int32_t daynumber) noexcept {
    const std::uint32_t x = daysfromquicklowest(daynumber) + kFromDayMinus68569;  // days since 1 March -5200
    const std::uint32_t centuries = (4 * x + 3) / 146097;
    const std::uint32_t j = x + centuries - centuries / 4;                       // the same day in the Julian calendar
    const std::uint32_t y = (4 * j + 3) / 1461;                                  // years since 1 March -5200
    const std::uint32_t yd = j - 365 * y - y / 4;                                // day of the year from 1 March, [0, 365]
    const std::uint32_t md = 2140 * yd + (3u << 16) + 1324;                      // as in dntodatequick
    const std::uint32_t janfeb = yd >= 306 ? 1 : 0;
    const std::uint32_t month = md >> 16;
    return {static_cast<std::int32_t>(y + janfeb) - 5200, static_cast<std::int32_t>(janfeb != 0 ? month - 12 : month),
            static_cast<std::int32_t>((md & 0xFFFF) / 2140 + 1)};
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

// What the caller's options give the vector unit, from the compiler's own
// macros: the width of its integer vectors in bytes (64 with AVX-512, 32
// with AVX2, else 16: SSE2, NEON), and whether it multiplies 32-bit lanes
// in one instruction (all but x86 before SSE4.1, which builds each such
// product from two 64-bit ones and shuffles). The batch's quick paths take
// the form that suits the unit.
#if defined(__AVX512F__)
inline constexpr std::size_t kVectorBytes = 64;
#elif defined(__AVX2__)
inline constexpr std::size_t kVectorBytes = 32;
#else
inline constexpr std::size_t kVectorBytes = 16;
#endif
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__SSE4_1__)
inline constexpr bool kLaneMultiply = false;
#else
inline constexpr bool kLaneMultiply = true;
#endif

// A block of the batch conversions: eight vectors (32 elements in 16-byte
// vectors, 128 in AVX-512's). A block goes through a quick path with no
// branch, and its test for elements outside that path's domain, which
// gathers its vectors into one and that into one value, costs little beside
// eight vectors of conversions. A block that holds such elements is walked
// again a vector (kLanes elements) at a time, and only the vectors that
// hold one are walked element by element: with 1% of the inputs outside,
// most blocks of 128 hold one, but few of their vectors. A constant count
// lets the compiler vectorise the block even where it would add no
// remainder loop (GCC's -O2).
inline constexpr std::size_t kLanes = kVectorBytes / sizeof(std::int32_t);
inline constexpr std::size_t kBlock = 8 * kLanes;

// A date and its day number inside the batch's quick domains, for the
// unused end of a block.
inline constexpr date kFiller{2000, 1, 1};
inline constexpr std::int32_t kFillerDayNumber = 2451545;

// The highest count of years since March -4800 that the batch datetodn's
// quick path serves: with 32-bit lane multiplies 43698 (the year 38898),
// the last for which (a * 5243) / 2^19 is a / 100; else every count that is
// not negative as signed. Years before -4799 (and January and February of
// -4800) count as more than 2^31.
inline constexpr std::uint32_t kBlockYears = kLaneMultiply ? 43698 : 0x7FFFFFFF;

// Whether the batch datetodn's quick path leaves a date to the general
// steps: a count of years above kBlockYears, or a month outside 1 to 12.
// For one date, and for any of Count dates, from their highest count of
// years and highest month less one (unsigned), as datetodnblock tests them.
constexpr bool datetodnblockoutside(std::int32_t year, std::int32_t month) noexcept {
    const std::uint32_t m = static_cast<std::uint32_t>(month) - 1;
    const std::uint32_t a = static_cast<std::uint32_t>(year) + 4800 - (m < 2 ? 1 : 0);
    return a > kBlockYears || m > 11;
}

template <std::size_t Count>
constexpr bool datetodnblockoutside(const std::int32_t* years, const std::int32_t* months) noexcept {
    std::uint32_t highestyears = 0, highestmonth = 0;
    for (std::size_t k = 0; k < Count; ++k) {
        const std::uint32_t m = static_cast<std::uint32_t>(months[k]) - 1;
        const std::uint32_t a = static_cast<std::uint32_t>(years[k]) + 4800 - (m < 2 ? 1 : 0);
        highestyears = a > highestyears ? a : highestyears;
        highestmonth = m > highestmonth ? m : highestmonth;
    }
    return highestyears > kBlockYears || highestmonth > 11;
}

// Whether the batch dntodate's quick path leaves any of Count day numbers to
// the general steps: a count from -68569 (unsigned) above kJulianDays, where
// both its forms serve.
template <std::size_t Count>
constexpr bool dntodateblockoutside(const std::int32_t* daynumbers) noexcept {
    std::uint32_t highest = 0;
    for (std::size_t k = 0; k < Count; ++k) {
        const std::uint32_t from = daysfromquicklowest(daynumbers[k]);
        highest = from > highest ? from : highest;
    }
    return highest > kJulianDays;
}

// datetodn of the kBlock dates years[k], months[k], days[k] into out[k]. The
// quick path is datetodnquick's with the month counted from January as 0
// (the month term's constants were found by search), so that the test of
// the block takes the same value and a vector loop reads each month once.
// With 32-bit lane multiplies every product is a 32-bit one: a / 100 is
// (a * 5243) / 2^19 and 365 a + a / 4 is 1461 a / 4, for the years to
// 38898. The arrays do not overlap (__restrict), so the compiler needs no
// check for it.
constexpr void datetodnblock(const std::int32_t* __restrict years, const std::int32_t* __restrict months,
                             const std::int32_t* __restrict days, std::int32_t* __restrict out) noexcept {
    std::uint32_t highestyears = 0, highestmonth = 0;  // the test of datetodnblockoutside, for the whole block
    for (std::size_t k = 0; k < kBlock; ++k) {
        const std::uint32_t m = static_cast<std::uint32_t>(months[k]) - 1;             // 0 to 11
        const std::uint32_t janfeb = m < 2 ? 1 : 0;                                   // counted with the year before
        const std::uint32_t a = static_cast<std::uint32_t>(years[k]) + 4800 - janfeb;  // years since March -4800
        std::uint32_t yeardays = 0;                                                   // from 1 March -4800 to 1 March of year a
        if constexpr (kLaneMultiply) {
            const std::uint32_t hundredths = a * 5243;                                // a / 100 is hundredths / 2^19
            yeardays = ((1461 * a) >> 2) - (hundredths >> 19) + (hundredths >> 21);
        } else {
            const std::uint32_t centuries = a / 100;
            yeardays = 365 * a + a / 4 - centuries + centuries / 4;
        }
        const std::uint32_t monthterm = ((979 * m + 1005) >> 5) + (janfeb != 0 ? 367 : 0);  // daysbeforeplus92
        out[k] = static_cast<std::int32_t>(yeardays + monthterm + static_cast<std::uint32_t>(days[k]) - (32045 + 92));
        highestyears = a > highestyears ? a : highestyears;
        highestmonth = m > highestmonth ? m : highestmonth;
    }
    if (highestyears <= kBlockYears && highestmonth <= 11) return;
    for (std::size_t vector = 0; vector < kBlock; vector += kLanes) {
        if (!datetodnblockoutside<kLanes>(years + vector, months + vector)) continue;
        for (std::size_t k = vector; k < vector + kLanes; ++k) {
            if (datetodnblockoutside(years[k], months[k])) out[k] = datetodnformula(years[k], months[k], days[k]);
        }
    }
}

// dntodate of the kBlock day numbers daynumbers[k] into years[k],
// months[k], days[k], in the same way: the quick path's form for vector
// lanes where they multiply, else the Julian one.
constexpr void dntodateblock(const std::int32_t* __restrict daynumbers, std::int32_t* __restrict years,
                             std::int32_t* __restrict months, std::int32_t* __restrict days) noexcept {
    std::uint32_t highest = 0;  // the test of dntodateblockoutside, for the whole block
    for (std::size_t k = 0; k < kBlock; ++k) {
        const date d = kLaneMultiply ? dntodatequick<true>(daynumbers[k]) : dntodatejulian(daynumbers[k]);
        years[k] = d.year, months[k] = d.month, days[k] = d.day;
        const std::uint32_t from = daysfromquicklowest(daynumbers[k]);
        highest = from > highest ? from : highest;
    }
    if (highest <= kJulianDays) return;
    for (std::size_t vector = 0; vector < kBlock; vector += kLanes) {
        if (!dntodateblockoutside<kLanes>(daynumbers + vector)) continue;
        for (std::size_t k = vector; k < vector + kLanes; ++k) {
            if (daysfromquicklowest(daynumbers[k]) <= kJulianDays) continue;
            const date d = dntodateformula(daynumbers[k]);
            years[k] = d.year, months[k] = d.month, days[k] = d.day;
        }
    }
}

// Calls block(i) for blocks of kBlock elements from i that cover [0, n), n
// at least kBlock: the whole blocks, then one that ends at n. That last one
// overlaps the block before it, whose outputs it writes again with the same
// values (no output overlaps an input).
template <typename Block>
constexpr void eachblock(std::size_t n, Block block) noexcept {
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) block(i);
    if (i < n) block(n - kBlock);
}

constexpr std::size_t smallest(std::size_t a, std::size_t b) noexcept { return a < b ? a : b; }

}  // namespace detail

// The day numbers of the dates years[i], months[i], days[i] into out[i].
constexpr std::size_t datetodn(std::span<const std::int32_t> years, std::span<const std::int32_t> months,
                               std::span<const std::int32_t> days, std::span<std::int32_t> out) noexcept {
    const std::size_t n = detail::smallest(detail::smallest(years.size(), months.size()), detail::smallest(days.size(), out.size()));
    if (n >= detail::kBlock) {
        detail::eachblock(n, [&](std::size_t i) {
            detail::datetodnblock(years.data() + i, months.data() + i, days.data() + i, out.data() + i);
        });
    } else if (n > 0) {
        // Fewer than a block: through one on the stack, the rest of it kFiller.
        std::int32_t year[detail::kBlock], month[detail::kBlock], day[detail::kBlock], dn[detail::kBlock];
        for (std::size_t k = 0; k < detail::kBlock; ++k) {
            const bool given = k < n;
            year[k] = given ? years[k] : detail::kFiller.year;
            month[k] = given ? months[k] : detail::kFiller.month;
            day[k] = given ? days[k] : detail::kFiller.day;
        }
        detail::datetodnblock(year, month, day, dn);
        for (std::size_t k = 0; k < n; ++k) out[k] = dn[k];
    }
    return n;
}

// The day numbers of dates[0, n) into out[0, n). Each block of dates is
// first copied into one array per field on the stack: GCC at -O2 vectorises
// no loop that reads the fields of an array of dates, and at -O3 the copy
// costs less than shuffling the fields in the conversion.
constexpr std::size_t datetodn(std::span<const date> dates, std::span<std::int32_t> out) noexcept {
    const std::size_t n = detail::smallest(dates.size(), out.size());
    std::int32_t year[detail::kBlock], month[detail::kBlock], day[detail::kBlock];
    if (n >= detail::kBlock) {
        detail::eachblock(n, [&](std::size_t i) {
            for (std::size_t k = 0; k < detail::kBlock; ++k) {
                year[k] = dates[i + k].year, month[k] = dates[i + k].month, day[k] = dates[i + k].day;
            }
            detail::datetodnblock(year, month, day, out.data() + i);
        });
    } else if (n > 0) {
        std::int32_t dn[detail::kBlock];
        for (std::size_t k = 0; k < detail::kBlock; ++k) {
            const date d = k < n ? dates[k] : detail::kFiller;
            year[k] = d.year, month[k] = d.month, day[k] = d.day;
        }
        detail::datetodnblock(year, month, day, dn);
        for (std::size_t k = 0; k < n; ++k) out[k] = dn[k];
    }
    return n;
}

// The dates of daynumbers[i] into years[i], months[i], days[i].
constexpr std::size_t dntodate(std::span<const std::int32_t> daynumbers, std::span<std::int32_t> years,
                               std::span<std::int32_t> months, std::span<std::int32_t> days) noexcept {
    const std::size_t n = detail::smallest(detail::smallest(daynumbers.size(), years.size()), detail::smallest(months.size(), days.size()));
    if (n >= detail::kBlock) {
        detail::eachblock(n, [&](std::size_t i) {
            detail::dntodateblock(daynumbers.data() + i, years.data() + i, months.data() + i, days.data() + i);
        });
    } else if (n > 0) {
        std::int32_t dn[detail::kBlock], year[detail::kBlock], month[detail::kBlock], day[detail::kBlock];
        for (std::size_t k = 0; k < detail::kBlock; ++k) dn[k] = k < n ? daynumbers[k] : detail::kFillerDayNumber;
        detail::dntodateblock(dn, year, month, day);
        for (std::size_t k = 0; k < n; ++k) years[k] = year[k], months[k] = month[k], days[k] = day[k];
    }
    return n;
}

// The dates of daynumbers[0, n) into out[0, n): by blocks into one array
// per field on the stack, then into the dates.
constexpr std::size_t dntodate(std::span<const std::int32_t> daynumbers, std::span<date> out) noexcept {
    const std::size_t n = detail::smallest(daynumbers.size(), out.size());
    std::int32_t year[detail::kBlock], month[detail::kBlock], day[detail::kBlock];
    if (n >= detail::kBlock) {
        detail::eachblock(n, [&](std::size_t i) {
            detail::dntodateblock(daynumbers.data() + i, year, month, day);
            for (std::size_t k = 0; k < detail::kBlock; ++k) out[i + k] = date{year[k], month[k], day[k]};
        });
    } else if (n > 0) {
        std::int32_t dn[detail::kBlock];
        for (std::size_t k = 0; k < detail::kBlock; ++k) dn[k] = k < n ? daynumbers[k] : detail::kFillerDayNumber;
        detail::dntodateblock(dn, year, month, day);
        for (std::size_t k = 0; k < n; ++k) out[k] = date{year[k], month[k], day[k]};
    }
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
