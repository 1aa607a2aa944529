/*
 * Checks the exact text of replies, from single pieces (escaping, clock times, issue days,
 * temperature ranges) up to whole town and forecast replies. The forecast tests start from the
 * sample that record() makes, change a few fields in their own copy and pass it on: forecastreply
 * gives the literal text, forecastrecord gives a Reply whose fields extras picks out by kind. The
 * tests share no state, so their order does not matter.
 */
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "calendar/calendar.hpp"
#include "forecast/out/replies.hpp"
#include "forecast/out/writers.hpp"

namespace {

// The output starts empty, so the result is just what appendescaped adds to it.
std::string escaped(std::string_view value) {
    std::string out;
    forecast::appendescaped(out, value);
    return out;
}

TEST(Replies, Escaping) {
    struct Case { std::string_view value; std::string_view written; };
    // The value that starts with a NUL has its length given, since a string_view made from the
    // bare literal would end before its first byte. Control bytes with no short escape become a u
    // escape with four hex digits, while 0x7f and the bytes from 0x80 up pass unchanged.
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
    // The key is written bare; only the message is quoted and escaped.
    EXPECT_EQ(forecast::errorreply("Invalid State."), "{ errMess: \"Invalid State.\" }");
    EXPECT_EQ(forecast::errorreply("a\"b"), "{ errMess: \"a\\\"b\" }");
}

TEST(Replies, TownList) {
    // An empty list keeps the space after the opening bracket and the one before the closing
    // bracket, hence two in a row.
    forecast::TownList none;
    EXPECT_EQ(forecast::replytext(forecast::townsrecord(none), forecast::Format::literal), "{ errMess: \"OK\", towns: [  ] }");

    forecast::TownList two;
    two.add("Sydney");
    two.add("Newcastle");
    EXPECT_EQ(forecast::replytext(forecast::townsrecord(two), forecast::Format::literal), "{ errMess: \"OK\", towns: [ \"Sydney\", \"Newcastle\" ] }");

    // An empty name still takes its place and its comma, and a name that looks like the start of a
    // list does not upset the separators.
    forecast::TownList odd;
    odd.add("");
    odd.add("[ ");
    odd.add("Say \"G'day\"");
    EXPECT_EQ(forecast::replytext(forecast::townsrecord(odd), forecast::Format::literal), "{ errMess: \"OK\", towns: [ \"\", \"[ \", \"Say \\\"G'day\\\"\" ] }");
}

TEST(Replies, TwelveHourClockAndIssueDay) {
    struct Case { int hour, minute; const char* text; };
    // Hours 0 and 12 both show as 12; past 12, 12 is taken off, so 13 gives 1. Hours out of range
    // are not refused: 99 gives 87 and pm, and -3 stays as it is with am. Minutes are padded to
    // two digits.
    const Case cases[] = {{0, 5, "12:05am"}, {9, 30, "9:30am"}, {11, 59, "11:59am"}, {12, 0, "12:00pm"},
                          {13, 45, "1:45pm"}, {23, 1, "11:01pm"}, {-3, 7, "-3:07am"}, {99, 99, "87:99pm"}};
    for (const Case& c : cases) EXPECT_EQ(forecast::issuetime(c.hour, c.minute), c.text);
    // The year is written as what it has over 2000, padded to two digits: 2003 gives 03, and 9999
    // gives 7999, not 99.
    EXPECT_EQ(forecast::issueday(2003, 3, 7), "7/3/03");
    EXPECT_EQ(forecast::issueday(2000, 1, 1), "1/1/00");
    EXPECT_EQ(forecast::issueday(9999, 12, 31), "31/12/7999");
}

TEST(Replies, Ranges) {
    // The dash goes with the minimum: a minimum alone keeps it, a maximum alone has none.
    EXPECT_EQ(forecast::getrange("-2", "9"), "-2-9");
    EXPECT_EQ(forecast::getrange("", "9"), "9");
    EXPECT_EQ(forecast::getrange("5", ""), "5-");
    EXPECT_EQ(forecast::getrange("", ""), "");
    EXPECT_EQ(forecast::getrange("123456", "7890123"), "123456-7890123");
}

// Issued Friday 7 March 2003 at 09:30, the first day Sunday 9 March.
forecast::ForecastRecord record() {
    forecast::ForecastRecord r;
    r.year = 2003, r.month = 3, r.day = 7, r.hour = 9, r.minute = 30;
    r.firstyear = 2003, r.firstmonth = 3, r.firstday = 9;
    // A day's first four fields are minimum, maximum, text and icon code. The fifth day is shown
    // only when the first is skipped.
    r.days = {{{"1", "2", "Fine.", ""}, {"", "", "", ""}, {"", "3", "Rain \\ hail", "15"}, {"-2", "9", "", "15"}, {"4", "5", "", ""}}};
    return r;
}

TEST(Replies, ForecastReplyKeyOrder) {
    // Sunday has a range, so days 0 to 3 are shown and the fifth day's 4-5 appears nowhere. Monday
    // has neither text nor code and so no icon; Wednesday has no text, so code 15 picks its
    // picture.
    EXPECT_EQ(forecast::forecastreply(record()),
              "{ errMess: \"OK\", issueDay: \"7/3/03\", issueTime: \"9:30am\", "
              "icon0: \"sunny.png\", day0: \"SUN\", temp0: \"1-2\", forecast0: \"Fine.\", "
              "icon1: \"\", day1: \"MON\", temp1: \"\", forecast1: \"\", "
              "icon2: \"cloudrain.png\", day2: \"TUE\", temp2: \"3\", forecast2: \"Rain \\\\ hail\", "
              "icon3: \"snow.png\", day3: \"WED\", temp3: \"-2-9\", forecast3: \"\" }");
}

TEST(Replies, TheBuilderChoosesDaysAndIcons) {
    // A first day with no range has passed: days 1 to 4, labelled from the day after the first date.
    forecast::ForecastRecord evening = record();
    // Both ends must be empty for the day to be skipped; the record's day k + 1 then becomes shown
    // day k.
    evening.days[0].minimum = evening.days[0].maximum = "";
    const std::string reply = forecast::forecastreply(evening);
    EXPECT_NE(reply.find("icon0: \"\", day0: \"MON\", temp0: \"\""), std::string::npos) << reply;
    // The closing brace is part of the text looked for, so this also shows that nothing follows
    // the fourth day.
    EXPECT_NE(reply.find("day3: \"THU\", temp3: \"4-5\", forecast3: \"\" }"), std::string::npos) << reply;

    // Any temperature keeps the first day: only an empty range skips it.
    struct Case { const char* minimum; const char* maximum; const char* shown; };
    const Case firstdays[] = {{"12", "", "day0: \"SUN\", temp0: \"12-\", forecast0: \"Fine.\""},
                              {"", "25", "day0: \"SUN\", temp0: \"25\", forecast0: \"Fine.\""}};
    for (const Case& c : firstdays) {
        forecast::ForecastRecord r = record();
        r.days[0].minimum = c.minimum;
        r.days[0].maximum = c.maximum;
        const std::string shown = forecast::forecastreply(r);
        EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
    }

    // The icon code serves only where the text names no weather: "Rain" wins over snow (15).
    forecast::ForecastRecord codes = record();
    codes.days[0] = {"1", "2", "Frost.", "3"};
    // This day has no text either, so a code that cannot be read leaves the icon empty and is no
    // error.
    codes.days[3].iconcode = "not a number";
    const std::string icons = forecast::forecastreply(codes);
    EXPECT_NE(icons.find("icon0: \"suncloud.png\""), std::string::npos) << icons;
    EXPECT_NE(icons.find("icon2: \"cloudrain.png\""), std::string::npos) << icons;
    EXPECT_NE(icons.find("icon3: \"\""), std::string::npos) << icons;
}


// The fields of a reply that JSON alone has: what a shown day has of rain,
// and its icon code as a number; nothing of a day that is not shown. The
// temperatures apart, for the text format, are the shown days' own.
std::vector<std::pair<std::string, std::string>> extras(const forecast::Reply& reply, forecast::Field::Shown shown) {
    // Pairs in a vector keep the order in which eachfield visits the fields, so the comparisons
    // below check that order too.
    std::vector<std::pair<std::string, std::string>> found;
    forecast::eachfield(reply, [&](const forecast::Field& field) {
        if (field.shown == shown) found.emplace_back(field.key, field.value);
    });
    return found;
}

TEST(Replies, TheExtrasOfTheShownDays) {
    using Shown = forecast::Field::Shown;
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Day 0 is skipped, so the record's days 1 to 4 take the suffixes 0 to 3: the 90% of day 4
    // comes out as rainChance3. An empty rain text leaves its key out, so there is no rainChance0.
    forecast::ForecastRecord evening = record();
    evening.days[0] = {"", "", "Passed.", "3", "10%", "0 to 1 mm"};  // not shown
    evening.days[1] = {"", "", "", "7", "", "1 to 5 mm"};
    evening.days[4] = {"4", "5", "", "016", "90%", "10 to 20 mm"};
    const forecast::Reply reply = forecast::forecastrecord(evening);
    EXPECT_EQ(extras(reply, Shown::json), (Pairs{{"rainRange0", "1 to 5 mm"}, {"rainChance3", "90%"}, {"rainRange3", "10 to 20 mm"}}));
    // The code "016" comes out as 16, since a JSON number may not have a leading zero.
    EXPECT_EQ(extras(reply, Shown::number), (Pairs{{"iconCode0", "7"}, {"iconCode1", "15"}, {"iconCode2", "15"}, {"iconCode3", "16"}}));
    Pairs temperatures;
    for (const forecast::ShownDay& day : std::get<forecast::ForecastReply>(reply).days) temperatures.emplace_back(day.minimum, day.maximum);
    EXPECT_EQ(temperatures, (Pairs{{"", ""}, {"", "3"}, {"-2", "9"}, {"4", "5"}}));
    // The shown days' dates: from the day after the first date, the first day having passed.
    for (std::int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(std::get<forecast::ForecastReply>(reply).days[static_cast<std::size_t>(k)].daynumber, calendar::datetodn(2003, 3, 10) + k);
    }

    // The literal is the same with and without them.
    forecast::ForecastRecord bare = evening;
    // The icon codes stay, because they pick pictures that the literal does show.
    for (forecast::DayRecord& day : bare.days) day.rainchance = day.rainrange = "";
    EXPECT_EQ(forecast::forecastreply(evening), forecast::forecastreply(bare));

    // An icon code is a number for JSON when it is a plain decimal number below 1000.
    struct Case { const char* code; const char* number; };  // nullptr: left out
    // The limit is on the value, not on the count of digits: ten digits with leading zeros still
    // give 42. The longest code is 2 to the power 64 plus 3, which would wrap round to 3 in a
    // 64-bit sum.
    const Case cases[] = {{"0", "0"},       {"3", "3"},       {"019", "19"},    {"999", "999"},   {"0000000042", "42"},
                          {"1000", nullptr}, {"", nullptr},    {"-1", nullptr},  {"+3", nullptr},  {" 3", nullptr},
                          {"3 ", nullptr},  {"3.0", nullptr}, {"0x3", nullptr}, {"1e2", nullptr}, {"18446744073709551619", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        forecast::ForecastRecord r = record();
        for (forecast::DayRecord& day : r.days) day.iconcode = "";
        // The first day of record() has a range, so nothing shifts and the record's day 1 keeps
        // the suffix 1.
        r.days[1].iconcode = c.code;
        const Pairs numbers = extras(forecast::forecastrecord(r), Shown::number);
        EXPECT_EQ(numbers, (c.number != nullptr ? Pairs{{"iconCode1", c.number}} : Pairs{}));
    }
}

}  // namespace
