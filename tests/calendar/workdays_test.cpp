#include <cstdint>
#include <random>

#include <gtest/gtest.h>

#include "calendar/calendar.hpp"
#include "tests/calendar/workdays_walk.hpp"

namespace {

using calendar::date;

std::int32_t walk(date a, date b) {
    return calendartest::walkworkdays(calendar::datetodn(a.year, a.month, a.day), calendar::datetodn(b.year, b.month, b.day));
}

TEST(Workdays, KnownRanges) {
    struct Case { date first, last; std::int32_t count; };
    const Case cases[] = {
        {{2003, 1, 6}, {2003, 1, 6}, 1},      {{2003, 1, 4}, {2003, 1, 4}, 0},     {{2003, 1, 27}, {2003, 1, 27}, 0},
        {{2003, 1, 7}, {2003, 1, 6}, 0},      {{2002, 12, 23}, {2003, 1, 5}, 1},   {{2002, 1, 1}, {2002, 12, 31}, 255},
        {{2003, 1, 1}, {2003, 12, 31}, 253},  {{2004, 1, 1}, {2004, 12, 31}, 262}, {{2002, 12, 1}, {2002, 12, 31}, 16},
        {{2003, 1, 1}, {2003, 1, 31}, 19},    {{2003, 2, 1}, {2003, 2, 28}, 20},   {{2003, 4, 1}, {2003, 4, 30}, 19},
        {{2003, 6, 1}, {2003, 6, 30}, 20},    {{2003, 2, 30}, {2003, 3, 2}, 0},    {{2003, 3, 3}, {2003, 3, 3}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first.year << '-' << c.first.month << '-' << c.first.day << " .. "
                                        << c.last.year << '-' << c.last.month << '-' << c.last.day);
        EXPECT_EQ(calendar::workdays(c.first.year, c.first.month, c.first.day, c.last.year, c.last.month, c.last.day), c.count);
    }
}

// Each holiday of the fixed list: alone it counts 0, the day before it
// counts as a working day when that is one (a weekday, no holiday), and
// ranges that start or end on it count as the walk does. A holiday moved by
// a day shows in each, even where a month's total stays the same.
TEST(Workdays, EachHoliday) {
    struct Case { date holiday; std::int32_t daybefore; };
    const Case cases[] = {
        {{2002, 12, 24}, 1}, {{2002, 12, 25}, 0}, {{2002, 12, 26}, 0}, {{2002, 12, 27}, 0}, {{2002, 12, 30}, 0},
        {{2002, 12, 31}, 0}, {{2003, 1, 1}, 0},   {{2003, 1, 2}, 0},   {{2003, 1, 3}, 0},   {{2003, 1, 27}, 0},
        {{2003, 4, 18}, 1},  {{2003, 4, 21}, 0},  {{2003, 4, 25}, 1},  {{2003, 6, 9}, 0},
    };
    const auto count = [](std::int32_t first, std::int32_t last) {
        const date a = calendar::dntodate(first), b = calendar::dntodate(last);
        return calendar::workdays(a.year, a.month, a.day, b.year, b.month, b.day);
    };
    for (const Case& c : cases) {
        const date h = c.holiday;
        SCOPED_TRACE(testing::Message() << h.year << '-' << h.month << '-' << h.day);
        const std::int32_t dn = calendar::datetodn(h.year, h.month, h.day);
        ASSERT_LE(calendar::dntowd(dn), 4);  // a holiday on a weekend would count 0 anyway
        EXPECT_EQ(calendar::workdays(h.year, h.month, h.day, h.year, h.month, h.day), 0);
        EXPECT_EQ(count(dn - 1, dn - 1), c.daybefore);
        EXPECT_EQ(count(dn - 1, dn), c.daybefore);
        for (const std::int32_t length : {1, 2, 6, 30}) {
            SCOPED_TRACE(length);
            EXPECT_EQ(count(dn, dn + length), calendartest::walkworkdays(dn, dn + length));
            EXPECT_EQ(count(dn - length, dn), calendartest::walkworkdays(dn - length, dn));
            EXPECT_EQ(count(dn + 1, dn + length), count(dn, dn + length));  // the holiday itself adds nothing
        }
    }
}

// Random ranges of every kind against the walk: around the holidays, in
// negative years, reversed, single days, and with impossible dates.
TEST(Workdays, AgreesWithTheWalk) {
    std::mt19937 rng(20021224);
    const auto pick = [&rng](std::int32_t lo, std::int32_t hi) { return std::uniform_int_distribution<std::int32_t>(lo, hi)(rng); };
    const std::int32_t centres[] = {2003, -1, -4000, 1582, 2400};
    for (int n = 0; n < 4000; ++n) {
        const std::int32_t centre = centres[n % 5];
        const date a{centre + pick(-2, 1), pick(1, 12), pick(1, 31)};  // day 31 of a short month is impossible
        const date b = n % 7 == 0 ? a : date{a.year + pick(-1, 2), pick(0, 13), pick(0, 31)};
        SCOPED_TRACE(testing::Message() << a.year << '-' << a.month << '-' << a.day << " .. " << b.year << '-' << b.month << '-' << b.day);
        ASSERT_EQ(calendar::workdays(a.year, a.month, a.day, b.year, b.month, b.day), walk(a, b));
    }
}

// A million years of day numbers, counted without a walk: five in every seven,
// less the fourteen holidays inside.
TEST(Workdays, LongRangesAreCounted) {
    const std::int32_t first = calendar::datetodn(-500000, 1, 3);  // a Monday
    ASSERT_EQ(calendar::dntowd(first), 0);
    const std::int32_t weeks = 52'000'000;
    const date last = calendar::dntodate(first + 7 * weeks - 1);
    EXPECT_EQ(calendar::workdays(-500000, 1, 3, last.year, last.month, last.day), 5 * weeks - 14);
}

}  // namespace
