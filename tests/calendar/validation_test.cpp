/*
 * Tests which dates count as valid. A table of single dates goes through vdate (Gregorian) and
 * vjdate (Julian), and a grid of dates then holds vdate alone against the day-number conversions.
 */
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "calendar/calendar.hpp"

namespace {

TEST(Validation, GregorianAndJulian) {
    struct Case { std::int32_t y, m, d; int gregorian, julian; };
    // 1900, -100 and -200 divide by 100 but not by 400, so 29 February exists there only in the
    // Julian column. Years run through 0 as plain integers: -4 is a leap year, -1 is not.
    const Case cases[] = {
        {2000, 2, 29, 1, 1},  {1900, 2, 29, 0, 1},  {2024, 2, 29, 1, 1},  {2023, 2, 29, 0, 0},
        {2024, 2, 30, 0, 0},  {2000, 2, 30, 0, 0},  {2023, 4, 30, 1, 1},  {2023, 4, 31, 0, 0},
        {2023, 12, 31, 1, 1}, {2023, 1, 31, 1, 1},  {2023, 6, 31, 0, 0},  {2023, 0, 1, 0, 0},
        {2023, 13, 1, 0, 0},  {2023, 1, 0, 0, 0},   {2023, 1, 32, 0, 0},  {2023, -1, 1, 0, 0},
        {2023, 1, -1, 0, 0},  {1582, 10, 10, 1, 1}, {0, 2, 29, 1, 1},     {-4, 2, 29, 1, 1},
        {-100, 2, 29, 0, 1},  {-200, 2, 29, 0, 1},  {-400, 2, 29, 1, 1},  {-1, 2, 29, 0, 0},
        {std::numeric_limits<std::int32_t>::min(), 2, 29, 1, 1},
        {std::numeric_limits<std::int32_t>::max(), 2, 28, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << '-' << c.m << '-' << c.d);
        EXPECT_EQ(calendar::vdate(c.y, c.m, c.d), c.gregorian);
        EXPECT_EQ(calendar::vjdate(c.y, c.m, c.d), c.julian);
    }
}

// A date is valid exactly when the conversions give it back unchanged.
TEST(Validation, AgreesWithRoundTrip) {
    // 7 shares no factor with 400, so these 403 years reach every place in the 400-year leap
    // cycle.
    for (std::int32_t y = -410; y <= 2410; y += 7) {
        for (std::int32_t m = -1; m <= 14; ++m) {
            for (std::int32_t d = -1; d <= 33; ++d) {
                const calendar::date back = calendar::dntodate(calendar::datetodn(y, m, d));
                ASSERT_EQ(calendar::vdate(y, m, d) == 1, (back == calendar::date{y, m, d})) << y << '-' << m << '-' << d;
            }
        }
    }
}

}  // namespace
