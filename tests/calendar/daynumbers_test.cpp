/*
 * Checks the conversions between dates and day numbers one call at a time, along with the weekday,
 * difference, shifting and digit-packing functions that go with them. Fixed cases pin chosen
 * values first. Sweeps then require that the two directions invert each other, that std::chrono
 * agrees, and that the quick paths give what the general formulas give. The printer for dates has
 * external linkage because the batch tests use it as well. Years are counted with a year 0, and
 * weekdays run from 0 for Monday to 6 for Sunday.
 */
#include <chrono>
#include <cstdint>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "calendar/calendar.hpp"

namespace calendar {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of date
// and outside the unnamed one. batch_test.cpp declares the same function and links to this
// definition.
void PrintTo(const date& d, std::ostream* os) { *os << d.year << '-' << d.month << '-' << d.day; }
}  // namespace calendar

namespace {

using calendar::date;

// The interface is usable in constant expressions.
static_assert(calendar::datetodn(2000, 1, 1) == 2451545);
// Year -4713 is 4714 BC, since year 0 stands for 1 BC.
static_assert(calendar::dntodate(0) == date{-4713, 11, 24});
// Weekdays below zero need a remainder that is not negative: -8 is -2 * 7 + 6, hence 6, where a
// plain % would give -1.
static_assert(calendar::dntowd(-8) == 6);

// Each pair is checked in both directions. 14 and 15 October 1582 have consecutive numbers, so
// Gregorian rules extend backwards with no days dropped.
TEST(DayNumbers, KnownDates) {
    struct Case { date d; std::int32_t dn; };
    const Case cases[] = {
        {{2000, 1, 1}, 2451545},   {{-4713, 11, 24}, 0},     {{1582, 10, 14}, 2299160},
        {{1582, 10, 15}, 2299161}, {{1, 1, 1}, 1721426},      {{-4900, 3, 1}, -68569},
        {{-4800, 1, 1}, -32104},   {{2003, 3, 2}, 2452701},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.d.year << '-' << c.d.month << '-' << c.d.day);
        EXPECT_EQ(calendar::datetodn(c.d.year, c.d.month, c.d.day), c.dn);
        EXPECT_EQ(calendar::dntodate(c.dn), c.d);
    }
}

// Day 0 is the last day of the month before, and 30 February 2003 runs on to 2 March. Months 13
// and 14 match January and February of the next year exactly, but month 15 of 2003 is pinned to 2
// March 2004, not 1 March, so a rewrite that carries whole months would change this result.
TEST(DayNumbers, DaysAndMonthsOutsideTheirRangesCountOn) {
    using calendar::datetodn;
    struct Case { date given, same; };
    const Case cases[] = {
        {{2003, 1, 32}, {2003, 2, 1}},   {{2003, 3, 0}, {2003, 2, 28}},  {{2003, 2, 30}, {2003, 3, 2}},
        {{2003, 13, 1}, {2004, 1, 1}},   {{2003, 14, 1}, {2004, 2, 1}},  {{2003, 0, 1}, {2002, 12, 1}},
        {{2003, -1, 1}, {2002, 11, 1}},  {{2003, 15, 1}, {2004, 3, 2}},  {{0, 2, 29}, {0, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.given.year << '-' << c.given.month << '-' << c.given.day);
        EXPECT_EQ(datetodn(c.given.year, c.given.month, c.given.day), datetodn(c.same.year, c.same.month, c.same.day));
    }
    EXPECT_EQ(datetodn(0, 3, 1) - datetodn(0, 2, 29), 1);  // year 0 is a leap year
}

TEST(DayNumbers, DiffWeekdayNewdate) {
    // The difference is the second date minus the first: 31 days of January and 29 of February
    // give 60, and swapping the dates flips the sign.
    EXPECT_EQ(calendar::datediff(2000, 1, 1, 2000, 3, 1), 60);
    EXPECT_EQ(calendar::datediff(2000, 3, 1, 2000, 1, 1), -60);
    EXPECT_EQ(calendar::datediff(2024, 5, 5, 2024, 5, 5), 0);

    struct Wd { std::int32_t dn, wd; };
    // The extremes follow from 2^31 leaving 2 when divided by 7: the minimum, -2^31, gives 7 - 2 =
    // 5, and the maximum, 2^31 - 1, gives 1.
    for (const Wd c : {Wd{2451545, 5}, Wd{0, 0}, Wd{-1, 6}, Wd{-7, 0}, Wd{-8, 6}, Wd{6, 6},
                       Wd{std::numeric_limits<std::int32_t>::min(), 5}, Wd{std::numeric_limits<std::int32_t>::max(), 1}}) {
        EXPECT_EQ(calendar::dntowd(c.dn), c.wd) << c.dn;
    }

    struct Move { date from; std::int32_t days; date to; };
    // 2000 has a 29 February and 1900 does not, which exercises the century rule. A move of 0 days
    // still turns 30 February 2003 into the real date 2 March.
    const Move moves[] = {
        {{2000, 2, 28}, 1, {2000, 2, 29}}, {{1900, 2, 28}, 1, {1900, 3, 1}},
        {{2000, 1, 1}, -1, {1999, 12, 31}}, {{2003, 2, 30}, 0, {2003, 3, 2}},
        {{2024, 1, 1}, 366, {2025, 1, 1}},
    };
    for (const Move& m : moves) {
        EXPECT_EQ(calendar::newdate(m.from.year, m.from.month, m.from.day, m.days), m.to) << m.days;
    }
}

TEST(DayNumbers, ISOdate) {
    struct Case { date d; std::int32_t iso; };
    // The digits are built from the year's absolute value and the sign is put on last: -44, 3, 15
    // gives -(440000 + 315) = -440315, where adding to -440000 would give -439685. Month 13 and
    // day 45 are packed as they are, not carried over.
    const Case cases[] = {
        {{2024, 3, 31}, 20240331}, {{0, 1, 1}, 101},          {{-44, 3, 15}, -440315},
        {{-1, 12, 31}, -11231},    {{2003, 13, 45}, 20031345}, {{9999, 12, 31}, 99991231},
    };
    for (const Case& c : cases) EXPECT_EQ(calendar::ISOdate(c.d.year, c.d.month, c.d.day), c.iso) << c.iso;
}

// Every day of a long span, and the low end of the domain: the conversions
// invert each other and day numbers are consecutive.
TEST(DayNumbers, RoundTripSweep) {
    // The last range lies beyond the year 1,450,000, so large day numbers are walked too.
    for (const auto& [first, last] : {std::pair{-68569, 1000000}, std::pair{2000000, 3000000},
                                     std::pair{534000000, 534100000}}) {
        date previous = calendar::dntodate(first);
        for (std::int32_t dn = first + 1; dn <= last; ++dn) {
            const date d = calendar::dntodate(dn);
            ASSERT_EQ(calendar::datetodn(d.year, d.month, d.day), dn);
            // The round trip alone would accept a 30 February, because datetodn numbers it like a
            // day in March.
            ASSERT_TRUE(calendar::vdate(d.year, d.month, d.day)) << dn;
            ASSERT_EQ(calendar::newdate(previous.year, previous.month, previous.day, 1), d) << dn;
            previous = d;
        }
    }
}

// An independent implementation: std::chrono's civil calendar, years -1000 to 3000.
TEST(DayNumbers, AgreesWithChrono) {
    using namespace std::chrono;
    constexpr std::int32_t kUnixEpoch = 2440588;  // 1 January 1970
    // std::chrono also extends the Gregorian rules backwards and has a year 0, so the years
    // compare without any shift.
    for (sys_days day = sys_days{year{-1000} / January / 1}; day <= sys_days{year{3000} / December / 31}; day += days{1}) {
        const year_month_day ymd{day};
        // The count is negative before 1970. For 1 January 2000 it is 10957, and 2440588 + 10957 =
        // 2451545.
        const std::int32_t dn = kUnixEpoch + static_cast<std::int32_t>(day.time_since_epoch().count());
        const date d{static_cast<int>(ymd.year()), static_cast<std::int32_t>(static_cast<unsigned>(ymd.month())),
                     static_cast<std::int32_t>(static_cast<unsigned>(ymd.day()))};
        ASSERT_EQ(calendar::datetodn(d.year, d.month, d.day), dn);
        ASSERT_EQ(calendar::dntodate(dn), d);
        // iso_encoding runs from 1 for Monday to 7 for Sunday, one more than dntowd.
        ASSERT_EQ(calendar::dntowd(dn), static_cast<std::int32_t>(weekday{day}.iso_encoding()) - 1);
    }
}

// The conversions take a quicker path for the usual dates; it must give what
// the published steps give, at the edges of that path and for arbitrary
// 32-bit arguments.
TEST(DayNumbers, QuickPathMatchesFormula) {
    constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
    // The first argument serves twice, as a year for datetodn and as a day number for dntodate, so
    // one list of edges tests both directions.
    const auto check = [](std::int32_t y, std::int32_t m, std::int32_t d) {
        ASSERT_EQ(calendar::datetodn(y, m, d), calendar::detail::datetodnformula(y, m, d)) << y << '-' << m << '-' << d;
        ASSERT_EQ(calendar::dntodate(y), calendar::detail::dntodateformula(y)) << y;
    };
    // hi - 4800 is the largest year to which 4800 can be added within 32 bits.
    for (const std::int32_t y : {lo, -4801, -4800, -4799, -4798, -1, 0, 1, 2000000, 2934944, 2934945, hi - 4800, hi - 1, hi}) {
        for (std::int32_t m = -2; m <= 15; ++m) {
            for (const std::int32_t d : {lo, -1, 0, 1, 31, 32, hi}) check(y, m, d);
        }
    }
    // These values are meant as day numbers, on both sides of each end of dntodate's quick path;
    // month and day are just fillers.
    for (const std::int32_t dn : {-68570, -68569, -68568, 1073563681, 1073563682, 1073563683}) check(dn, 1, 1);
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> any(lo, hi), small(-20, 20);
    for (int k = 0; k < 200000; ++k) {
        check(any(random), small(random), any(random));
        // The remainder keeps the sign of the draw, so years run from -2999999 to 2999999. Of the
        // 41 possible months, 12 are real ones, which mixes quick and general steps.
        check(static_cast<std::int32_t>(any(random) % 3000000), small(random), small(random));
    }
}

// Outside the domain the results carry no meaning, but they are defined and
// repeatable (the sanitized build proves that no step overflows).
TEST(DayNumbers, ExtremeArgumentsAreDefined) {
    constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
    for (const std::int32_t v : {lo, lo + 1, -1, 0, hi - 1, hi}) {
        EXPECT_EQ(calendar::datetodn(v, v, v), calendar::datetodn(v, v, v));
        EXPECT_EQ(calendar::dntodate(v), calendar::dntodate(v));
        EXPECT_EQ(calendar::datediff(lo, 1, 1, hi, 12, 31), calendar::datediff(lo, 1, 1, hi, 12, 31));
        EXPECT_EQ(calendar::newdate(v, v, v, v), calendar::newdate(v, v, v, v));
        EXPECT_EQ(calendar::ISOdate(v, v, v), calendar::ISOdate(v, v, v));
    }
    // The expected value is computed in 64 bits, as -lo does not fit in 32, and then cut to its
    // low 32 bits. 2^31 * 10000 is a multiple of 2^32 and vanishes, which leaves -101.
    EXPECT_EQ(calendar::ISOdate(lo, 1, 1), static_cast<std::int32_t>(-(-static_cast<std::int64_t>(lo) * 10000 + 101)));
}

}  // namespace
