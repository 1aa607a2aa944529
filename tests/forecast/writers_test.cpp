#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "forecast/replies.hpp"
#include "forecast/writers.hpp"

namespace {

using forecast::Format;

std::string json(std::string_view value) {
    std::string out;
    forecast::appendescaped(out, value, Format::json);
    return out;
}

#define FFFD "\xEF\xBF\xBD"

// Each value as the JSON writer gives it: escapes, then well-formed UTF-8 as it
// is and one U+FFFD for each maximal ill-formed subpart.
TEST(Writers, JsonEscapingAndReplacement) {
    struct Case { std::string_view value, written; };
    const Case cases[] = {
        {"Fine.", "Fine."},
        {"", ""},
        {"say \"hi\" a\\b", "say \\\"hi\\\" a\\\\b"},
        {"l1\nl2\r\tx", "l1\\nl2\\r\\tx"},
        {std::string_view("\0\x01\x1f\x20\x7e\x7f", 6), "\\u0000\\u0001\\u001f ~\\u007f"},
        {"</script>", "</script>"},
        // Well-formed, at the edges of each length and around the surrogates.
        {"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF", "\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF"},
        {"\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF \xE2\x80\xA8", "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF \xE2\x80\xA8"},
        // Leads that never begin a sequence, and lone continuation bytes.
        {"\xC0\xAF", FFFD FFFD},
        {"\xC1\xBF", FFFD FFFD},
        {"\xF5\xF8\xFC\xFE\xFF", FFFD FFFD FFFD FFFD FFFD},
        {"\x80\xBF", FFFD FFFD},
        // Overlong, surrogate and beyond U+10FFFF: the lead alone is the subpart.
        {"\xE0\x80\xAF", FFFD FFFD FFFD},
        {"\xE0\x9F\xBF", FFFD FFFD FFFD},
        {"\xED\xA0\x80", FFFD FFFD FFFD},
        {"\xED\xBF\xBF", FFFD FFFD FFFD},
        {"\xF0\x8F\xBF\xBF", FFFD FFFD FFFD FFFD},
        {"\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD},
        // Truncated: the valid start of a sequence is one subpart, wherever it ends.
        {"\xC3", FFFD},
        {"\xE2\x82", FFFD},
        {"\xF0\x9F\x98", FFFD},
        {"\xE2\x82" "A", FFFD "A"},
        {"\xF0\x9F\x98\"", FFFD "\\\""},
        {"\xE2\x82\xE2\x82\xAC", FFFD "\xE2\x82\xAC"},
        {"\xE1\x80\xC2\x80", FFFD "\xC2\x80"},
        {std::string_view("\xF1\x80\x80\0", 4), FFFD "\\u0000"},
        // The Unicode Standard's own example (its table 3-8).
        {"a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d", "a" FFFD FFFD FFFD "b" FFFD "c" FFFD FFFD "d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.value)));
        EXPECT_EQ(json(c.value), c.written);
        // The literal leaves every byte from 0x7F up as it is.
        std::string literal;
        forecast::appendescaped(literal, c.value, Format::literal);
        if (c.value.find_first_of(std::string_view("\"\\\n\r\t\0\x01\x1f", 8)) == std::string_view::npos) {
            EXPECT_EQ(literal, c.value);
        }
    }
}

// Issued Friday 7 March 2003 at 21:30, an evening issue: days 1 to 4 shown.
forecast::ForecastRecord evening() {
    forecast::ForecastRecord r;
    r.year = 2003, r.month = 3, r.day = 7, r.hour = 21, r.minute = 30;
    r.firstyear = 2003, r.firstmonth = 3, r.firstday = 7;
    r.days = {{{"", "", "Clear.", ""}, {"1", "2", "Fine \"hot\"", ""}, {"", "3", "Rain \\ hail", ""}, {"-2", "9", "Snow\x80.", ""}, {"4", "5", "", ""}}};
    return r;
}

TEST(Writers, BothFormatsOfEachRecord) {
    forecast::TownList towns;
    towns.add("Sydney");
    towns.add("Ba\xE9n");
    struct Case { forecast::Reply reply; std::string_view literal, json; };
    const Case cases[] = {
        {forecast::errorrecord("Invalid State."), "{ errMess: \"Invalid State.\" }", "{ \"errMess\": \"Invalid State.\" }\n"},
        {forecast::townsrecord(forecast::TownList()), "{ errMess: \"OK\", towns: [  ] }", "{ \"errMess\": \"OK\", \"towns\": [  ] }\n"},
        {forecast::townsrecord(towns), "{ errMess: \"OK\", towns: [ \"Sydney\", \"Ba\xE9n\" ] }",
         "{ \"errMess\": \"OK\", \"towns\": [ \"Sydney\", \"Ba" FFFD "n\" ] }\n"},
        {forecast::forecastrecord(evening()),
         "{ errMess: \"OK\", issueDay: \"7/3/03\", issueTime: \"9:30pm\", "
         "icon0: \"sunny.png\", day0: \"SAT\", temp0: \"1-2\", forecast0: \"Fine \\\"hot\\\"\", "
         "icon1: \"cloudrain.png\", day1: \"SUN\", temp1: \"3\", forecast1: \"Rain \\\\ hail\", "
         "icon2: \"snow.png\", day2: \"MON\", temp2: \"-2-9\", forecast2: \"Snow\x80.\", "
         "icon3: \"\", day3: \"TUE\", temp3: \"4-5\", forecast3: \"\" }",
         "{ \"errMess\": \"OK\", \"issueDay\": \"7/3/03\", \"issueTime\": \"9:30pm\", "
         "\"icon0\": \"sunny.png\", \"day0\": \"SAT\", \"temp0\": \"1-2\", \"forecast0\": \"Fine \\\"hot\\\"\", "
         "\"icon1\": \"cloudrain.png\", \"day1\": \"SUN\", \"temp1\": \"3\", \"forecast1\": \"Rain \\\\ hail\", "
         "\"icon2\": \"snow.png\", \"day2\": \"MON\", \"temp2\": \"-2-9\", \"forecast2\": \"Snow" FFFD ".\", "
         "\"icon3\": \"\", \"day3\": \"TUE\", \"temp3\": \"4-5\", \"forecast3\": \"\" }\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal);
        EXPECT_EQ(forecast::replytext(c.reply, Format::literal), c.literal);
        EXPECT_EQ(forecast::replytext(c.reply, Format::json), c.json);
    }
}

// A town list longer than one piece is handed over in pieces, each a whole
// number of values, with one line end at the very end.
TEST(Writers, LongTownListInPieces) {
    forecast::TownList towns;
    for (int i = 0; i < 20000; ++i) towns.add("Town \xE2\x82 " + std::to_string(i));
    const forecast::Reply reply = forecast::townsrecord(towns);
    std::string joined;
    int pieces = 0;
    EXPECT_TRUE(forecast::writereply(reply, Format::json, [&](std::string_view piece) {
        ++pieces;
        joined += piece;
        return true;
    }));
    EXPECT_GT(pieces, 1);
    EXPECT_EQ(joined, forecast::replytext(reply, Format::json));
    EXPECT_EQ(joined.find('\n'), joined.size() - 1);
    EXPECT_NE(joined.find("\"Town " FFFD " 19999\" ]"), std::string::npos);

    // A failed write ends the reply at once.
    int calls = 0;
    EXPECT_FALSE(forecast::writereply(reply, Format::json, [&](std::string_view) { return ++calls, false; }));
    EXPECT_EQ(calls, 1);
}

}  // namespace
