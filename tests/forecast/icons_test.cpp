#include <gtest/gtest.h>

#include "forecast/icons.hpp"

namespace {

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

TEST(Icons, OnlyAsciiLettersFoldCase) {
    EXPECT_TRUE(forecast::containsnocase("ShOwErS", "showers"));
    EXPECT_TRUE(forecast::containsnocase("x\x82y", "\x82"));
    EXPECT_FALSE(forecast::containsnocase("F\xc9NE", "fine"));
    EXPECT_FALSE(forecast::containsnocase("fin", "fine"));
    EXPECT_EQ(forecast::geticon(std::string_view("fi\0ne", 5)), "");  // a NUL byte is a byte like any other
}

}  // namespace
