#include <string>

#include <gtest/gtest.h>

#include "forecast/replies.hpp"

namespace {

std::string escaped(std::string_view value) {
    std::string out;
    forecast::appendescaped(out, value);
    return out;
}

TEST(Replies, Escaping) {
    struct Case { std::string_view value; std::string_view written; };
    const Case cases[] = {
        {"Fine.", "Fine."},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"a\\b", "a\\\\b"},
        {"l1\nl2\r\tx", "l1\\nl2\\r\\tx"},
        {std::string_view("\0\x01\x1f\x7f", 4), "\\u0000\\u0001\\u001f\x7f"},
        {"\x80\xe9\xff", "\x80\xe9\xff"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(escaped(c.value), c.written) << c.written;
}

TEST(Replies, ErrorReply) {
    EXPECT_EQ(forecast::errorreply("Invalid State."), "{ errMess: \"Invalid State.\" }");
    EXPECT_EQ(forecast::errorreply("a\"b"), "{ errMess: \"a\\\"b\" }");
}

TEST(Replies, TownList) {
    forecast::TownList none;
    EXPECT_EQ(none.reply(), "{ errMess: \"OK\", towns: [  ] }");

    forecast::TownList two;
    two.add("Sydney");
    two.add("Newcastle");
    EXPECT_EQ(two.reply(), "{ errMess: \"OK\", towns: [ \"Sydney\", \"Newcastle\" ] }");

    forecast::TownList odd;
    odd.add("");
    odd.add("[ ");
    odd.add("Say \"G'day\"");
    EXPECT_EQ(odd.reply(), "{ errMess: \"OK\", towns: [ \"\", \"[ \", \"Say \\\"G'day\\\"\" ] }");
}

TEST(Replies, ForecastReplyKeyOrder) {
    const std::array<forecast::ForecastDay, 4> days = {{
        {"sunny.png", "MON", "1-2", "Fine."},
        {"", "TUE", "", ""},
        {"rain.png", "WED", "3", "Rain \\ hail"},
        {"snow.png", "THU", "-2-9", "Snow."},
    }};
    EXPECT_EQ(forecast::forecastreply("7/3/03", "9:30am", days),
              "{ errMess: \"OK\", issueDay: \"7/3/03\", issueTime: \"9:30am\", "
              "icon0: \"sunny.png\", day0: \"MON\", temp0: \"1-2\", forecast0: \"Fine.\", "
              "icon1: \"\", day1: \"TUE\", temp1: \"\", forecast1: \"\", "
              "icon2: \"rain.png\", day2: \"WED\", temp2: \"3\", forecast2: \"Rain \\\\ hail\", "
              "icon3: \"snow.png\", day3: \"THU\", temp3: \"-2-9\", forecast3: \"Snow.\" }");
}

}  // namespace
