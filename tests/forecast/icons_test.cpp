/*
 * Checks how a forecast's wording, or a numeric icon code, becomes the name of a picture, with an
 * empty name where there is none. The wording goes through ordered keyword rules in which the
 * first match wins, so many texts here satisfy several rules and show which one comes first. The
 * codes are looked up in a table, and the case-blind search beneath the keywords is tested by
 * itself at the edges of the alphabet.
 */
#include <string>

#include <gtest/gtest.h>

#include "forecast/product/icons.hpp"

namespace {

// The numbers beside the cases are those of the rules that decide them. Moving a rule changes
// results: "Thunderstorms, heavy rain." meets the thunderstorm rule, 12, before the rain rule, 13,
// while "Storms and rain." misses 12 and ends at 13.
TEST(Icons, EveryRuleAndItsOrder) {
    struct Case { const char* text; const char* icon; };
    const Case cases[] = {
        {"", ""},
        {"Frost.", ""},
        {"Fine, showers developing.", "suncloudrain.png"},      // 1
        {"A few showers.", "suncloudrain.png"},                 // 2
        {"Fine after a cool change.", "suncloud.png"},          // 3
        {"Change developing.", "suncloud.png"},                 // 4
        {"Showers with a change.", "suncloudrain.png"},         // 5
        {"Showers clearing.", "suncloudrain.png"},              // 6
        {"Cool change, isolated storms.", "suncloud.png"},      // 7: "late" inside "isolated"
        {"Fine.", "sunny.png"},                                 // 8
        {"FINE", "sunny.png"},
        {"Fine, a shower or two.", "sunny.png"},                // 8: rules 1 and 2 need "showers"
        {"Hot and sunny.", "sunny.png"},
        {"Hot and hazy.", "sunhaze.png"},                       // 9
        {"Hotter.", "sunhaze.png"},
        {"Snow showers.", "snow.png"},                          // 10
        {"Partly cloudy, chance of thunderstorms.", "cloudy.png"},  // 11
        {"Thunderstorms, heavy rain.", "suncloudstorm.png"},    // 12
        {"Rain.", "cloudrain.png"},                             // 13
        {"Storms and rain.", "cloudrain.png"},
        {"Storms.", "cloudstorm.png"},                          // 14
        {"Chance of a shower, mostly dry.", "suncloudrain.png"},  // 15
        {"Mostly dry, a shower or two.", "sunny.png"},          // 16
        {"Showers.", "suncloudrain.png"},                       // 17
        {"Drizzle.", "suncloud.png"},                           // 18
        {"Morning fog.", "sunhaze.png"},                        // 19
        {"Windy.", "sunny.png"},                                // 20
        {"Clear.", ""},                                         // 21
    };
    for (const Case& c : cases) EXPECT_EQ(forecast::geticon(c.text), c.icon) << c.text;
}

// Each keyword once, in capitals, in a text where that keyword decides the icon.
TEST(Icons, KeywordsInCapitals) {
    struct Case { const char* text; const char* icon; };
    // The extra words make the tested keyword count. Without CHANCE, for instance, "A SHOWER,
    // MOSTLY DRY" would get the sunny picture, as "Mostly dry, a shower or two." does.
    const Case cases[] = {
        {"A FEW SHOWERS, RAIN.", "suncloudrain.png"},  // without "few": rain
        {"FINE AFTER A CHANGE.", "suncloud.png"},
        {"CHANGE DEVELOPING.", "suncloud.png"},
        {"RAIN, SHOWERS CLEARING.", "suncloudrain.png"},
        {"CHANGE LATE.", "suncloud.png"},
        {"SUNNY.", "sunny.png"},
        {"HOT.", "sunhaze.png"},
        {"HAZY.", "sunhaze.png"},
        {"SNOW.", "snow.png"},
        {"CLOUDY.", "cloudy.png"},
        {"THUNDERSTORMS, RAIN.", "suncloudstorm.png"},
        {"RAIN.", "cloudrain.png"},
        {"STORMS.", "cloudstorm.png"},
        {"CHANCE OF A SHOWER, MOSTLY DRY.", "suncloudrain.png"},
        {"DRY.", "sunny.png"},
        {"DRIZZLE.", "suncloud.png"},
        {"FOG.", "sunhaze.png"},
        {"WINDY.", "sunny.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(forecast::geticon(c.text), c.icon) << c.text;
}

// Every code of the table, and values that are no code of it.
TEST(Icons, IconCodes) {
    // The index is the code. Codes 0, 5 and 7 belong to the table but have no picture, so they
    // give the same empty name as a code outside it.
    const char* const pictures[20] = {
        "", "sunny.png", "sunny.png", "suncloud.png", "cloudy.png",                               // 0 to 4
        "", "sunhaze.png", "", "cloudrain.png", "sunny.png",                                      // 5 to 9
        "sunhaze.png", "suncloudrain.png", "cloudrain.png", "sunhaze.png", "sunny.png",           // 10 to 14
        "snow.png", "cloudstorm.png", "suncloudrain.png", "suncloudrain.png", "cloudstorm.png"};  // 15 to 19
    for (int code = 0; code < 20; ++code) {
        EXPECT_EQ(forecast::iconforcode(std::to_string(code)), pictures[code]) << code;
    }
    EXPECT_EQ(forecast::iconforcode("03"), "suncloud.png");  // leading zeros are read as decimal
    // The whole text must be digits: a sign, a space or a decimal point spoils it. The last value
    // is 2^64 + 3, which would wrap round to 3 in 64 bits and wrongly give suncloud.png.
    for (const char* other : {"20", "99", "-1", "+3", " 3", "3 ", "3.0", "", "x", "18446744073709551619"}) {
        EXPECT_EQ(forecast::iconforcode(other), "") << other;
    }
}

TEST(Icons, OnlyAsciiLettersFoldCase) {
    EXPECT_TRUE(forecast::containsnocase("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"));
    // Each pair differs by 32, just as 'A' and 'a' do: '@' is 0x40 and '`' is 0x60. A range check
    // one byte too wide at either end would make them match.
    EXPECT_FALSE(forecast::containsnocase("@[", "`{"));  // the bytes beside 'A' and 'Z'

    EXPECT_TRUE(forecast::containsnocase("ShOwErS", "showers"));
    EXPECT_TRUE(forecast::containsnocase("x\x82y", "\x82"));
    // 0xC9 is 'I' (0x49) with the top bit set, so a comparison that dropped this bit would find
    // the word.
    EXPECT_FALSE(forecast::containsnocase("F\xc9NE", "fine"));
    EXPECT_FALSE(forecast::containsnocase("fin", "fine"));
    // The length is given because a string_view made from the bare literal would stop at the NUL
    // and hold just "fi".
    EXPECT_EQ(forecast::geticon(std::string_view("fi\0ne", 5)), "");  // a NUL byte is a byte like any other
}

}  // namespace
