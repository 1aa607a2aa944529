/*
 * Checks the movable feasts, which come back as month * 100 + day, so 331 is 31 March, with 0 for
 * a year that is not served. Known years are pinned first, then the two Easter methods are
 * compared over the whole range they share, and finally the second method is tried on far larger
 * years.
 */
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "calendar/calendar.hpp"

namespace {

TEST(Feasts, KnownYears) {
    struct Case { std::int32_t year, easter, oeaster, mardigras, corpodedeus; };
    // In 2024 Carnival is 47 days before Easter and Corpus Christi 60 days after it: 13 February,
    // 31 March and 30 May. The years 1582 and 2200 lie just outside the range of easter, and the
    // two dependent feasts are 0 there as well, while oeaster still answers for 2200.
    const Case cases[] = {
        {2024, 331, 331, 213, 530}, {2000, 423, 423, 307, 622}, {2025, 420, 420, 304, 619},
        {1583, 410, 410, 222, 609}, {2199, 414, 414, 226, 613}, {1582, 0, 0, 0, 0},
        {2200, 0, 406, 0, 0},       {2008, 323, 323, 205, 522}, {0, 0, 0, 0, 0},
        // Gauss's exceptions: 26 April becomes 19 April, and 25 April 18 April.
        {1609, 419, 419, 303, 618}, {1981, 419, 419, 303, 618}, {2076, 419, 419, 303, 618},
        {2133, 419, 419, 303, 618}, {1954, 418, 418, 302, 617}, {2049, 418, 418, 302, 617},
        {2106, 418, 418, 302, 617},
        // The earliest and the latest Easter Sundays.
        {1598, 322, 322, 203, 521}, {1693, 322, 322, 203, 521}, {1761, 322, 322, 203, 521},
        {1818, 322, 322, 203, 521}, {1666, 425, 425, 309, 624}, {1734, 425, 425, 309, 624},
        {1886, 425, 425, 309, 624}, {1943, 425, 425, 309, 624}, {2038, 425, 425, 309, 624},
        {2190, 425, 425, 309, 624},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(calendar::easter(c.year), c.easter);
        EXPECT_EQ(calendar::oeaster(c.year), c.oeaster);
        EXPECT_EQ(calendar::mardigras(c.year), c.mardigras);
        EXPECT_EQ(calendar::corpodedeus(c.year), c.corpodedeus);
    }
}

// Carnival Tuesday moves by day numbers, so 29 February shifts it.
TEST(Feasts, CarnivalCountsLeapDays) {
    // Going back 31 days from 31 March reaches 29 February in 2024 but 28 February in 2013; 16
    // more days give the 13th and the 12th.
    EXPECT_EQ(calendar::mardigras(2024), 213);  // Easter 31 March, leap year
    EXPECT_EQ(calendar::mardigras(2013), 212);  // Easter 31 March, common year
}

TEST(Feasts, MethodsAgreeAndFallOnTheirWeekdays) {
    for (std::int32_t y = 1583; y <= 2199; ++y) {
        SCOPED_TRACE(y);
        const std::int32_t e = calendar::easter(y);
        ASSERT_EQ(calendar::oeaster(y), e);
        // These bounds are asserted before the weekdays, since a result of 0 would be split into
        // month 0 and day 0.
        ASSERT_GE(e, 322);
        ASSERT_LE(e, 425);
        const auto weekday = [y](std::int32_t mmdd) { return calendar::dntowd(calendar::datetodn(y, mmdd / 100, mmdd % 100)); };
        EXPECT_EQ(weekday(e), 6);
        EXPECT_EQ(weekday(calendar::mardigras(y)), 1);
        EXPECT_EQ(weekday(calendar::corpodedeus(y)), 3);
    }
}

// Oudin's method goes on past 2199, up to the largest 32-bit year.
TEST(Feasts, OudinServesLargeYears) {
    // No second method covers these years, so just the possible span of Easter, 22 March to 25
    // April, is checked.
    for (const std::int32_t y : {2200, 10000, 1000000, std::numeric_limits<std::int32_t>::max()}) {
        const std::int32_t e = calendar::oeaster(y);
        SCOPED_TRACE(y);
        EXPECT_GE(e, 322);
        EXPECT_LE(e, 425);
    }
    EXPECT_EQ(calendar::oeaster(std::numeric_limits<std::int32_t>::min()), 0);
}

}  // namespace
