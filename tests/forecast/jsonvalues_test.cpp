/*
 * Checks the turning of a product's text into values fit for JSON: issue times with their offset,
 * whole degrees, percentages and amounts of rain. Text that doesn't have exactly the expected form
 * yields no value or an empty string, not a partial reading.
 */
#include <string>

#include <gtest/gtest.h>

#include "calendar/calendar.hpp"
#include "forecast/out/jsonvalues.hpp"

namespace {

TEST(JsonValues, TheIssueWithTheOffsetTheProductGives) {
    struct Case { const char* iso; std::optional<int> offset; };
    // The offset is in minutes and its sign covers both parts: -03:30 is -(3 * 60 + 30) = -210.
    // Hours stop short of 24 and minutes short of 60, the colon is required, and nothing may
    // follow. Z gives 0, which is not the same as having no offset.
    const Case cases[] = {
        {"2026-12-22T16:15:00+11:00", 660},
        {"2026-12-22T16:15:00+10:30", 630},
        {"2026-12-22T16:15:00-03:30", -210},
        {"2026-12-22T16:15+09:30", 570},  // no seconds
        {"2026-12-22T16:15:00Z", 0},
        {"2026-12-22T16:15:00", std::nullopt},  // local time alone
        {"2026-12-22T16:15:00+1100", std::nullopt},
        {"2026-12-22T16:15:00+24:00", std::nullopt},
        {"2026-12-22T16:15:00+11:60", std::nullopt},
        {"2026-12-22T16:15:00+11:00 ", std::nullopt},
        {"2026-12-22T16:15:00 EDT", std::nullopt},
        {"2026-12-22", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(forecast::isooffset(c.iso), c.offset) << c.iso;

    // The one-digit day and hour show that each part is padded to two digits.
    const forecast::Issue issue{2026, 12, 2, 5, 30};
    EXPECT_EQ(forecast::isoissue(issue, 660), "2026-12-02T05:30:00+11:00");
    EXPECT_EQ(forecast::isoissue(issue, 570), "2026-12-02T05:30:00+09:30");
    EXPECT_EQ(forecast::isoissue(issue, -210), "2026-12-02T05:30:00-03:30");
    EXPECT_EQ(forecast::isoissue(issue, 0), "2026-12-02T05:30:00+00:00");
    // An unknown offset leaves the time bare, while 0 is written out as +00:00.
    EXPECT_EQ(forecast::isoissue(issue, forecast::kNoOffset), "2026-12-02T05:30:00");
    EXPECT_EQ(forecast::isodate(calendar::datetodn(2027, 1, 5)), "2027-01-05");
    EXPECT_EQ(forecast::isodate(calendar::datetodn(2028, 2, 29)), "2028-02-29");
}

TEST(JsonValues, NumbersAsTheProductGivesThem) {
    struct Case { const char* value; const char* degrees; const char* percent; };
    // Results are text, and "" stands for no number. Leading zeros go, since JSON doesn't allow
    // them, and "-0" becomes "0". A percentage runs from 0 to 100 without a minus and may carry
    // its sign; degrees may be negative but take no sign of percent.
    const Case cases[] = {
        {"30", "30", "30"},
        {"-3", "-3", ""},
        {"07", "7", "7"},
        {"-0", "0", ""},
        {"0", "0", "0"},
        {"100", "100", "100"},
        {"101", "101", ""},
        {"60%", "", "60"},
        {"%", "", ""},
        {"", "", ""},
        {"-", "", ""},
        {"+3", "", ""},
        {"2.5", "", ""},
        {" 3", "", ""},
        {"3 ", "", ""},
        {"12345", "", ""},
        {"1e3", "", ""},
        {"-3--1", "", ""},  // a rendered range is no number
    };
    for (const Case& c : cases) {
        EXPECT_EQ(forecast::wholedegrees(c.value), c.degrees) << c.value;
        EXPECT_EQ(forecast::percent(c.value), c.percent) << c.value;
    }
}

TEST(JsonValues, TheAmountOfRain) {
    struct Case { const char* value; const char* least; const char* most; };
    // A single amount is both ends of its range: "5 mm" gives 5 and 5. If either end or the unit
    // is malformed, both ends stay empty, so half a range can't come out.
    const Case cases[] = {
        {"0 to 2 mm", "0", "2"},
        {"0.2 to 1 mm", "0.2", "1"},
        {"10 to 20 mm", "10", "20"},
        {"05 to 010 mm", "5", "10"},
        {"5 mm", "5", "5"},
        {"0 to 2", "", ""},
        {"0 to 2 cm", "", ""},
        {"0 to  mm", "", ""},
        {" to 2 mm", "", ""},
        {"-1 to 2 mm", "", ""},
        {"1. to 2 mm", "", ""},
        {".5 to 2 mm", "", ""},
        {"a to b mm", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const forecast::RainMm rain = forecast::rainmm(c.value);
        EXPECT_EQ(rain.least, c.least) << c.value;
        EXPECT_EQ(rain.most, c.most) << c.value;
    }
}

}  // namespace
