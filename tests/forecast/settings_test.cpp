#include <cstring>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "forecast/settings.hpp"

namespace {

TEST(Settings, LoginsRefuseControlBytes) {
    for (int c = 0; c < 0x20; ++c) {
        EXPECT_FALSE(forecast::loginvalid("pa" + std::string(1, static_cast<char>(c)) + "ss")) << c;
    }
    EXPECT_FALSE(forecast::loginvalid("pa\x7fss"));
    for (const char* good : {"", "anonymous", "pa ss\"wo\\rd", "\x80\xff"}) EXPECT_TRUE(forecast::loginvalid(good)) << good;
}

// The environment of a call whose password ends in a carriage return.
const char* crpassword(const char* name) { return std::strcmp(name, "STRATOLUME_PASSWORD") == 0 ? "secret\r" : nullptr; }

TEST(Settings, APasswordWithACarriageReturnIsRefused) {
    const auto settings = forecast::readsettings(crpassword);
    ASSERT_TRUE(std::holds_alternative<std::string_view>(settings));
    EXPECT_EQ(std::get<std::string_view>(settings), "Invalid password setting.");
}

}  // namespace
