#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "forecast/text/characters.hpp"
#include "forecast/out/replies.hpp"
#include "forecast/warnings/join.hpp"
#include "forecast/warnings/writer.hpp"
#include "forecast/out/writers.hpp"
#include "forecast/out/zone.hpp"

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
        {"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF", "\\u0080 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF"},
        {"\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF \xE2\x80\xA8", "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF \\u2028"},
        // What a terminal obeys or draws otherwise, as escapes: the C1
        // controls (U+009B starts a command), bidi overrides and isolates,
        // zero-width characters, the soft hyphen, a tag (a surrogate pair);
        // the characters beside them stay as they are.
        {"\xC2\x9B" "2J \xC2\x9F\xC2\xA0", "\\u009b2J \\u009f\xC2\xA0"},
        {"Syd\xE2\x80\xAEyen\xE2\x80\xAC \xE2\x81\xA6x\xE2\x81\xA9 \xE2\x80\x8F", "Syd\\u202eyen\\u202c \\u2066x\\u2069 \\u200f"},
        {"a\xE2\x80\x8B\xE2\x80\x8D\xEF\xBB\xBF\xC2\xAD" "b \xF3\xA0\x80\x81", "a\\u200b\\u200d\\ufeff\\u00adb \\udb40\\udc01"},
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
        {"\xE1\x80\xC2\x80", FFFD "\\u0080"},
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

// A morning issue from the XML product, with the chance and amount of rain and
// the icon codes: days 0 to 3 shown. Day 0's text holds "late" (in
// "isolated"), and the keyword rules make it partly cloudy; its code says storm.
forecast::ForecastRecord rainy() {
    forecast::ForecastRecord r = evening();
    r.hour = 5;
    r.days = {{{"", "30", "Cool change, isolated storms.", "16", "60%", "0 to 2 mm"},
               {"20", "24", "Showers.", "011", "90%", "5 to \"10\" mm"},
               {"15", "", "Fine.", "x3", "", "0 to 1 mm"},
               {"", "", "", "1000", "0%", ""},
               {"9", "9", "Day 4.", "3", "1%", "4 mm"}}};
    return r;
}

// Every format of each kind of reply; the text format shows the town and
// state as asked.
TEST(Writers, EachFormatOfEachRecord) {
    forecast::TownList towns;
    towns.add("Sydney");
    towns.add("Ba\xE9n");
    struct Case { forecast::Reply reply; std::string_view literal, json, text; };
    const Case cases[] = {
        // The call's own errors carry their help (Asked::help): none here.
        {forecast::errorrecord("Invalid State."), "{ errMess: \"Invalid State.\" }", "{ \"errMess\": \"Invalid State.\" }\n",
         "Invalid State.\n"},
        {forecast::errorrecord("Invalid number of arguments."), "{ errMess: \"Invalid number of arguments.\" }",
         "{ \"errMess\": \"Invalid number of arguments.\" }\n", "Invalid number of arguments.\n"},
        // The download's errors carry theirs too (errors.hpp): the writer
        // never works a help line out of a message.
        {forecast::errorrecord("Curl error, status = 6"), "{ errMess: \"Curl error, status = 6\" }",
         "{ \"errMess\": \"Curl error, status = 6\" }\n", "Curl error, status = 6\n"},
        {forecast::errorrecord("Cannot read forecast file."), "{ errMess: \"Cannot read forecast file.\" }",
         "{ \"errMess\": \"Cannot read forecast file.\" }\n", "Cannot read forecast file.\n"},
        {forecast::townsrecord(forecast::TownList()), "{ errMess: \"OK\", towns: [  ] }", "{ \"errMess\": \"OK\", \"towns\": [  ] }\n", ""},
        {forecast::townsrecord(towns), "{ errMess: \"OK\", towns: [ \"Sydney\", \"Ba\xE9n\" ] }",
         "{ \"errMess\": \"OK\", \"towns\": [ \"Sydney\", \"Ba" FFFD "n\" ] }\n", "Sydney\nBa" FFFD "n\n"},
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
         "\"icon3\": \"\", \"day3\": \"TUE\", \"temp3\": \"4-5\", \"forecast3\": \"\", "
         "\"issued\": \"2003-03-07T21:30:00\", \"days\": [ "
         "{ \"date\": \"2003-03-08\", \"day\": \"SAT\", \"minimum\": 1, \"maximum\": 2, \"icon\": \"sunny.png\", "
         "\"text\": \"Fine \\\"hot\\\"\" }, "
         "{ \"date\": \"2003-03-09\", \"day\": \"SUN\", \"maximum\": 3, \"icon\": \"cloudrain.png\", \"text\": \"Rain \\\\ hail\" }, "
         "{ \"date\": \"2003-03-10\", \"day\": \"MON\", \"minimum\": -2, \"maximum\": 9, \"icon\": \"snow.png\", "
         "\"text\": \"Snow" FFFD ".\" }, "
         "{ \"date\": \"2003-03-11\", \"day\": \"TUE\", \"minimum\": 4, \"maximum\": 5, \"icon\": \"\", \"text\": \"\" } ] }\n",
         "Melbourne, VIC: issued Friday 7 March 2003 at 9:30pm\n"
         "  Saturday  min  1  max 2 \u00B0C  sunny  Fine \"hot\"\n"
         "  Sunday            max 3 \u00B0C  rain   Rain \\ hail\n"
         "  Monday    min -2  max 9 \u00B0C  snow   Snow" FFFD ".\n"
         "  Tuesday   min  4  max 5 \u00B0C\n"},
        // The literal gains nothing; JSON gains the rain as the product writes
        // it and the icon codes that are plain numbers, then the issue and the
        // days in typed values (a value that is no number left out: "5 to
        // \"10\" mm", an empty maximum); the text shows both,
        // with the forecast service's word for a code where it has one.
        {forecast::forecastrecord(rainy()),
         "{ errMess: \"OK\", issueDay: \"7/3/03\", issueTime: \"5:30am\", "
         "icon0: \"suncloud.png\", day0: \"FRI\", temp0: \"30\", forecast0: \"Cool change, isolated storms.\", "
         "icon1: \"suncloudrain.png\", day1: \"SAT\", temp1: \"20-24\", forecast1: \"Showers.\", "
         "icon2: \"sunny.png\", day2: \"SUN\", temp2: \"15-\", forecast2: \"Fine.\", "
         "icon3: \"\", day3: \"MON\", temp3: \"\", forecast3: \"\" }",
         "{ \"errMess\": \"OK\", \"issueDay\": \"7/3/03\", \"issueTime\": \"5:30am\", "
         "\"icon0\": \"suncloud.png\", \"day0\": \"FRI\", \"temp0\": \"30\", \"forecast0\": \"Cool change, isolated storms.\", "
         "\"icon1\": \"suncloudrain.png\", \"day1\": \"SAT\", \"temp1\": \"20-24\", \"forecast1\": \"Showers.\", "
         "\"icon2\": \"sunny.png\", \"day2\": \"SUN\", \"temp2\": \"15-\", \"forecast2\": \"Fine.\", "
         "\"icon3\": \"\", \"day3\": \"MON\", \"temp3\": \"\", \"forecast3\": \"\", "
         "\"rainChance0\": \"60%\", \"rainRange0\": \"0 to 2 mm\", \"iconCode0\": 16, "
         "\"rainChance1\": \"90%\", \"rainRange1\": \"5 to \\\"10\\\" mm\", \"iconCode1\": 11, "
         "\"rainRange2\": \"0 to 1 mm\", \"rainChance3\": \"0%\", "
         "\"issued\": \"2003-03-07T05:30:00\", \"days\": [ "
         "{ \"date\": \"2003-03-07\", \"day\": \"FRI\", \"maximum\": 30, \"rainChance\": 60, \"rainMinMm\": 0, "
         "\"rainMaxMm\": 2, \"iconCode\": 16, \"icon\": \"suncloud.png\", \"text\": \"Cool change, isolated storms.\" }, "
         "{ \"date\": \"2003-03-08\", \"day\": \"SAT\", \"minimum\": 20, \"maximum\": 24, \"rainChance\": 90, "
         "\"iconCode\": 11, \"icon\": \"suncloudrain.png\", \"text\": \"Showers.\" }, "
         "{ \"date\": \"2003-03-09\", \"day\": \"SUN\", \"minimum\": 15, \"rainMinMm\": 0, \"rainMaxMm\": 1, "
         "\"icon\": \"sunny.png\", \"text\": \"Fine.\" }, "
         "{ \"date\": \"2003-03-10\", \"day\": \"MON\", \"rainChance\": 0, \"icon\": \"\", \"text\": \"\" } ] }\n",
         "Melbourne, VIC: issued Friday 7 March 2003 at 5:30am\n"
         "  Friday            max 30 \u00B0C  storm   60% chance, 0 to 2 mm     Cool change, isolated storms.\n"
         "  Saturday  min 20  max 24 \u00B0C  shower  90% chance, 5 to \"10\" mm  Showers.\n"
         "  Sunday    min 15         \u00B0C  sunny   0 to 1 mm                 Fine.\n"
         "  Monday                               0% chance\n"},
    };
    const forecast::Asked asked{"VIC", "Melbourne"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal);
        EXPECT_EQ(forecast::replytext(c.reply, Format::literal, asked), c.literal);
        EXPECT_EQ(forecast::replytext(c.reply, Format::json, asked), c.json);
        EXPECT_EQ(forecast::replytext(c.reply, Format::text, asked), c.text);
    }
}

// An error with its help: the text format writes it after the message;
// the literal and JSON keep the bare message.
TEST(Writers, AnErrorsOwnHelp) {
    struct Case { std::string_view message, help, text; };
    const Case cases[] = {
        {"Invalid max-age setting.", "STRATOLUME_MAX_AGE is whole seconds from 0 to 86400, in digits.",
         "Invalid max-age setting.\nSTRATOLUME_MAX_AGE is whole seconds from 0 to 86400, in digits.\n"},
        {"Unknown option --jsn.", "Did you mean --json?\nUsage: stratolume STATE TOWN|LISTALL",
         "Unknown option --jsn.\nDid you mean --json?\nUsage: stratolume STATE TOWN|LISTALL\n"},
        {"Curl error, status = 6", "Its own.", "Curl error, status = 6\nIts own.\n"},
        {"Curl error, status = 6", "", "Curl error, status = 6\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        forecast::Asked asked{"NSW", "Sydney"};
        asked.help = c.help;
        const forecast::Reply reply = forecast::errorrecord(c.message);
        EXPECT_EQ(forecast::replytext(reply, Format::text, asked), c.text);
        EXPECT_EQ(forecast::replytext(reply, Format::literal, asked), forecast::replytext(reply, Format::literal));
        EXPECT_EQ(forecast::replytext(reply, Format::json, asked), forecast::replytext(reply, Format::json));
    }
}

std::string missing(const std::vector<std::string>& suggestions, Format format, const forecast::Asked& asked) {
    std::string text;
    EXPECT_TRUE(forecast::writemissing(suggestions, format, [&](std::string_view piece) { return text += piece, true; }, asked));
    return text;
}

// A town that the product does not hold: the widget's silence in the
// literal, a line for a person in text.
TEST(Writers, ATownThatIsNotThere) {
    struct Case { std::vector<std::string> suggestions; forecast::Asked asked; std::string_view text; };
    const Case cases[] = {
        {{}, {"TAS", "Atlantis"}, "No town \"Atlantis\" in the TAS forecast. stratolume TAS LISTALL lists the towns.\n"},
        {{"Sydney"}, {"NSW", "sydney"},
         "No town \"sydney\" in the NSW forecast. Did you mean \"Sydney\"? stratolume NSW LISTALL lists the towns.\n"},
        {{"Town 8", "Town 80"}, {"WA", "town 8"},
         "No town \"town 8\" in the WA forecast. Did you mean \"Town 8\" or \"Town 80\"? stratolume WA LISTALL lists the towns.\n"},
        {{"Town 8", "Town 80", "Town 81"}, {"WA", "town 8"},
         "No town \"town 8\" in the WA forecast. Did you mean \"Town 8\", \"Town 80\" or \"Town 81\"? "
         "stratolume WA LISTALL lists the towns.\n"},
        // What was asked, and what the product holds, reach the terminal safely.
        {{"Bad\x1b[2J"}, {"NSW", "\x1b]0;x\x07"},
         "No town \"" FFFD "]0;x" FFFD "\" in the NSW forecast. Did you mean \"Bad" FFFD "[2J\"? stratolume NSW LISTALL lists the towns.\n"},
        // LISTALL in another letter case: a line that says how it is written.
        {{}, {"NSW", "listall"},
         "No town \"listall\" in the NSW forecast. stratolume NSW LISTALL lists the towns.\nLISTALL is written in capitals.\n"},
        {{"Listowel"}, {"VIC", "ListAll"},
         "No town \"ListAll\" in the VIC forecast. Did you mean \"Listowel\"? stratolume VIC LISTALL lists the towns.\n"
         "LISTALL is written in capitals.\n"},
        {{}, {"NSW", "listalls"}, "No town \"listalls\" in the NSW forecast. stratolume NSW LISTALL lists the towns.\n"},
        {{}, {"NSW", "list all"}, "No town \"list all\" in the NSW forecast. stratolume NSW LISTALL lists the towns.\n"},
        // In another state's forecast: the command to type, its name one word of a shell, whatever the server named.
        {{}, {"SA", "alice springs", {}, {}, "NT", "Alice Springs"},
         "No town \"alice springs\" in the SA forecast. stratolume SA LISTALL lists the towns.\n"
         "Alice Springs is in the NT forecast: stratolume NT \"Alice Springs\"\n"},
        {{}, {"SA", "x", {}, {}, "NT", "O'Hara"},
         "No town \"x\" in the SA forecast. stratolume SA LISTALL lists the towns.\nO'Hara is in the NT forecast: stratolume NT \"O'Hara\"\n"},
        {{}, {"SA", "x", {}, {}, "NT", "$(id)`id` \"it's\"\\!\x1b"},
         "No town \"x\" in the SA forecast. stratolume SA LISTALL lists the towns.\n"
         "$(id)`id` \"it's\"\\!" FFFD " is in the NT forecast: stratolume NT '$(id)`id` \"it'\\''s\"\\!" FFFD "'\n"},
        // A '!' alone: in double quotes, interactive bash would expand it from the history.
        {{}, {"SA", "x", {}, {}, "NT", "Westward Ho!"},
         "No town \"x\" in the SA forecast. stratolume SA LISTALL lists the towns.\n"
         "Westward Ho! is in the NT forecast: stratolume NT 'Westward Ho!'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(missing(c.suggestions, Format::literal, c.asked), "");
        EXPECT_EQ(missing(c.suggestions, Format::text, c.asked), c.text);
    }
}

// JSON's record for a town that is not there: the message and the
// suggestions, escaped, an empty array for none; whatever else was asked.
TEST(Writers, ATownThatIsNotThereInJson) {
    const std::pair<std::vector<std::string>, std::string_view> cases[] = {
        {{}, "{ \"errMess\": \"No forecast for this town.\", \"suggestions\": [] }\n"},
        {{"Sydney"}, "{ \"errMess\": \"No forecast for this town.\", \"suggestions\": [ \"Sydney\" ] }\n"},
        {{"Town 8", "Bad\x1b\"q\"\\", "\xff"},
         "{ \"errMess\": \"No forecast for this town.\", \"suggestions\": [ \"Town 8\", \"Bad\\u001b\\\"q\\\"\\\\\", \"\uFFFD\" ] }\n"},
    };
    for (const auto& [suggestions, json] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(missing(suggestions, Format::json, {"SA", "x", {}, {}, "NT", "X"}), json);
    }
}

// The weekday names by the record's labels, and the icon words by file, as a person reads them.
std::string dayname(std::string_view label) {
    constexpr std::array<std::string_view, 7> names = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    for (std::size_t i = 0; i < 7; ++i) {
        if (forecast::daylits[i] == label) return std::string(names[i]);
    }
    return "?";
}

std::string iconword(std::string_view icon) {
    constexpr std::pair<std::string_view, std::string_view> words[] = {
        {"sunny.png", "sunny"}, {"sunhaze.png", "hazy"}, {"suncloud.png", "partly cloudy"}, {"suncloudrain.png", "showers"},
        {"suncloudstorm.png", "thunderstorms"}, {"cloudy.png", "cloudy"}, {"cloudrain.png", "rain"},
        {"cloudstorm.png", "storms"}, {"snow.png", "snow"}, {"", ""}};
    for (const auto& [file, word] : words) {
        if (file == icon) return std::string(word);
    }
    return "?";
}

// The forecast service's words for its icon codes 1 to 19, none for 5 and 7.
std::string codeword(std::string_view code) {
    constexpr std::string_view words[] = {"",     "sunny", "clear",      "partly cloudy", "cloudy", "",      "hazy",
                                          "",     "light rain", "windy", "fog",           "shower", "rain",  "dusty",
                                          "frost", "snow", "storm",      "light shower",  "heavy shower", "cyclone"};
    for (std::size_t i = 0; i < std::size(words); ++i) {
        if (code == std::to_string(i)) return std::string(words[i]);
    }
    return "";
}

// A value of the reply's record; "?" when it has none.
std::string valueof(const forecast::Reply& reply, std::string_view key) {
    std::optional<std::string> found;
    forecast::eachfield(reply, [&](const forecast::Field& field) {
        if (!found && field.key == key) found = std::string(field.value);
    });
    return found.value_or("?");
}

// The characters of UTF-8 text.
std::size_t chars(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The text of a forecast holds what the record holds, day by day, in columns
// that line up: the weekday; the minimum and the maximum, labelled, their
// numbers to the right and the unit after them; the forecast service's word
// for the icon code, else the icon's word; the rain; then the text.
TEST(Writers, TheTextLinesHoldTheRecord) {
    std::vector<forecast::ForecastRecord> records = {evening()};
    records[0].days[3].text = "Snow.";  // the safe text of other bytes is tested below
    forecast::ForecastRecord morning;  // Sydney's, from the XML product: day 1 has a maximum alone
    morning.year = 2026, morning.month = 12, morning.day = 22, morning.hour = 5, morning.minute = 30;
    morning.firstyear = 2026, morning.firstmonth = 12, morning.firstday = 22;
    morning.days = {{{"", "30", "Mostly sunny.", "3", "60%", "0 to 2 mm"}, {"20", "24", "Fine, showers developing.", "11", "10%"},
                     {"15", "32", "Partly cloudy", "3", "0%"}, {"-15", "-2", "Blizzard", "15", "", "10 to 15 mm"}, {"", "", "", ""}}};
    records.push_back(morning);
    forecast::ForecastRecord bare = morning;  // no icon, no text, no temperature on some days
    bare.days = {{{"", "1", "", ""}, {"", "", "Calm.", ""}, {"100", "1000", "", ""}, {"7", "", "", ""}, {"", "", "", ""}}};
    records.push_back(bare);
    forecast::ForecastRecord wednesday = morning;  // the longest weekday name
    wednesday.firstday = 23;
    records.push_back(wednesday);
    forecast::ForecastRecord codes = morning;  // every code, and codes with no word
    for (int first = 0; first < 22; first += 4) {
        for (std::size_t k = 0; k < 4; ++k) codes.days[k].iconcode = std::to_string(first + static_cast<int>(k));
        records.push_back(codes);
    }

    for (const forecast::ForecastRecord& record : records) {
        const forecast::Reply reply = forecast::forecastrecord(record);
        const std::string text = forecast::replytext(reply, Format::text, {"NSW", "Sydney"});
        SCOPED_TRACE(text);
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) lines.push_back(text.substr(at, end - at));
        ASSERT_EQ(lines.size(), 5u);
        ASSERT_EQ(text.back(), '\n');
        EXPECT_EQ(lines[0].substr(0, 20), "Sydney, NSW: issued ");
        EXPECT_EQ(lines[0].substr(lines[0].size() - 4 - valueof(reply, "issueTime").size()),
                  " at " + std::string(valueof(reply, "issueTime")));

        // The shown days' values, from the record itself.
        const std::size_t skip = record.days[0].minimum.empty() && record.days[0].maximum.empty() ? 1 : 0;
        std::array<std::size_t, 2> numbers{};
        for (std::size_t k = 0; k < 4; ++k) {
            numbers[0] = std::max(numbers[0], record.days[k + skip].minimum.size());
            numbers[1] = std::max(numbers[1], record.days[k + skip].maximum.size());
        }
        std::array<std::array<std::string, 6>, 4> cells;
        std::array<std::size_t, 5> widths{};
        for (std::size_t k = 0; k < 4; ++k) {
            const forecast::DayRecord& day = record.days[k + skip];
            const std::string n = std::to_string(k);
            const auto number = [&](const std::string& label, const std::string& value, std::size_t t) {
                return value.empty() ? std::string() : label + std::string(numbers[t] - value.size(), ' ') + value;
            };
            const std::string word = codeword(day.iconcode);
            std::string rain = day.rainchance.empty() ? "" : day.rainchance + " chance";
            if (!day.rainchance.empty() && !day.rainrange.empty()) rain += ", ";
            rain += day.rainrange;
            cells[k] = {dayname(valueof(reply, "day" + n)),
                        number("min ", day.minimum, 0),
                        day.maximum.empty() ? (day.minimum.empty() ? "" : "\u00B0C") : number("max ", day.maximum, 1) + " \u00B0C",
                        word.empty() ? iconword(valueof(reply, "icon" + n)) : word,
                        rain,
                        day.text};
            for (std::size_t c = 0; c < 5; ++c) widths[c] = std::max(widths[c], chars(cells[k][c]));
        }
        for (std::size_t k = 0; k < 4; ++k) {
            std::string want = "  ";
            for (std::size_t c = 0; c < 5; ++c) {
                if (widths[c] == 0) continue;
                const std::string pad(widths[c] - chars(cells[k][c]), ' ');
                // The unit alone stands where the others' units do.
                want += (c == 2 && cells[k][c] == "\u00B0C" ? pad + cells[k][c] : cells[k][c] + pad) + "  ";
            }
            want += cells[k][5];
            while (want.back() == ' ') want.pop_back();
            EXPECT_EQ(lines[1 + k], want) << k;
        }
    }
}

bool validutf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = [&](std::size_t j) { return j < s.size() ? static_cast<unsigned char>(s[j]) : 0u; };
        const unsigned c = b(i);
        std::size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (n == 0) return false;
        std::uint32_t cp = n == 1 ? c : c & (0x7Fu >> n);
        for (std::size_t j = 1; j < n; ++j) {
            if ((b(i + j) & 0xC0) != 0x80) return false;
            cp = cp << 6 | (b(i + j) & 0x3F);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

// A control character: C0, DEL or C1, as the decoded text holds them.
bool holdscontrol(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) return true;
    }
    return false;
}

// Valid UTF-8 with each format character replaced by U+FFFD.
std::string withoutformat(std::string_view s) {
    std::string out;
    while (!s.empty()) {
        const auto n = static_cast<std::size_t>(forecast::utf8sequence(s));
        char32_t c = static_cast<unsigned char>(s[0]) & (n == 1 ? 0x7F : 0x7F >> n);
        for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
        if (forecast::characterkind(c) == forecast::CharacterKind::format) out += FFFD;
        else out.append(s.substr(0, n));
        s.remove_prefix(n);
    }
    return out;
}

// JSON's output with each \u escape of a character (a surrogate pair as
// one) replaced by U+FFFD, as the text format shows it.
std::string escapesasfffd(std::string_view s) {
    std::string out;
    while (!s.empty()) {
        if (s.substr(0, 2) == "\\u" && s.size() >= 6) {
            const bool pair = s.substr(2, 2) == "d8" || s.substr(2, 2) == "d9" || s.substr(2, 2) == "da" || s.substr(2, 2) == "db";
            s.remove_prefix(pair ? 12 : 6);
            out += FFFD;
            continue;
        }
        out += s.front();
        s.remove_prefix(1);
    }
    return out;
}

std::string text(std::string_view value) {
    std::string out;
    forecast::appendescaped(out, value, Format::text);
    return out;
}

// What each byte becomes on its way to a terminal.
TEST(Writers, TextIsSafeForATerminal) {
    struct Case { std::string_view value, written; };
    const Case cases[] = {
        {"Fine, \"hot\" a\\b", "Fine, \"hot\" a\\b"},
        {"\t\n\v\f\r", "     "},  // white space: blanks, so a value never starts a line
        {std::string_view("\0\x01\x07\x08\x1b\x1f\x7f", 7), FFFD FFFD FFFD FFFD FFFD FFFD FFFD},
        {"\x1b[31mred\x1b[0m \x1b]0;title\x07", FFFD "[31mred" FFFD "[0m " FFFD "]0;title" FFFD},
        // The C1 controls, CSI among them, but not the characters after them.
        {"\xC2\x80 \xC2\x9B" "31m \xC2\x9F \xC2\xA0 \xC2\xBF", FFFD " " FFFD "31m " FFFD " \xC2\xA0 \xC2\xBF"},
        {"Ba\xC3\xA9n 5\xE2\x82\xAC \xF0\x9D\x84\x9E", "Ba\xC3\xA9n 5\xE2\x82\xAC \xF0\x9D\x84\x9E"},
        {"Ba\xE9n \xC0\xAF \xED\xA0\x80 \xF0\x9F\x98", "Ba" FFFD "n " FFFD FFFD " " FFFD FFFD FFFD " " FFFD},
        // Format characters: bidi overrides, embeddings, isolates and marks, zero-width
        // characters, the soft hyphen, tags, and the line and paragraph separators.
        {"Syd\xE2\x80\xAEyen\xE2\x80\xAC", "Syd" FFFD "yen" FFFD},                    // U+202E, U+202C
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAD", FFFD FFFD FFFD},                      // U+202A, U+202B, U+202D
        {"a\xE2\x81\xA6" "b\xE2\x81\xA7" "c\xE2\x81\xA8" "d\xE2\x81\xA9", "a" FFFD "b" FFFD "c" FFFD "d" FFFD},  // U+2066..U+2069
        {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", FFFD FFFD FFFD},                      // LRM, RLM, ALM
        {"Ho\xE2\x80\x8B" "b\xE2\x80\x8C" "a\xE2\x80\x8D" "r\xE2\x81\xA0t\xEF\xBB\xBF", "Ho" FFFD "b" FFFD "a" FFFD "r" FFFD "t" FFFD},
        {"Hob\xC2\xAD" "art", "Hob" FFFD "art"},                                     // soft hyphen
        {"x\xF3\xA0\x80\x81\xF3\xA0\x81\xA1\xF3\xA0\x81\xBF", "x" FFFD FFFD FFFD},         // tags U+E0001, U+E0061, U+E007F
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "a" FFFD "b" FFFD "c"},                   // U+2028, U+2029
        {"\xD8\x80\xF0\x91\x82\xBD\xF0\x9D\x85\xB3", FFFD FFFD FFFD},                 // U+0600, U+110BD, U+1D173
        // Their neighbours pass.
        {"\xC2\xAC\xC2\xAE\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xE2\x81\x9F\xF3\xA0\x82\x80", "\xC2\xAC\xC2\xAE\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xE2\x81\x9F\xF3\xA0\x82\x80"},
        // Combining marks: three after a character, the rest of the run dropped.
        {"e\xCC\x81", "e\xCC\x81"},
        {"e\xCC\x81\xCC\x82\xCC\x83", "e\xCC\x81\xCC\x82\xCC\x83"},
        {"e\xCC\x81\xCC\x82\xCC\x83\xCC\x84\xCD\xAF", "e\xCC\x81\xCC\x82\xCC\x83"},             // U+0300 to U+036F
        {"e\xCC\x80\xE2\x83\x90\xE2\x83\x9D\xD2\x88\xE1\xAA\xB0" "f", "e\xCC\x80\xE2\x83\x90\xE2\x83\x9D" "f"},  // Mn and Me of other blocks
        {"a\xCC\x81\xCC\x81\xCC\x81\xCC\x81" "b\xCC\x81\xCC\x81\xCC\x81\xCC\x81", "a\xCC\x81\xCC\x81\xCC\x81" "b\xCC\x81\xCC\x81\xCC\x81"},  // per character
        {"\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7", "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7"},  // Devanagari: a virama between letters
        {"\xE2\x80\xAE\xCC\x81\xCC\x81\xCC\x81\xCC\x81", FFFD "\xCC\x81\xCC\x81\xCC\x81"},  // a replaced character is one too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.value)));
        EXPECT_EQ(text(c.value), c.written);
    }

    // Every pair of bytes, and three and four from each lead of a longer
    // sequence: always valid UTF-8 with no control character; and where the
    // value holds no control byte nor a byte that JSON escapes, the text is
    // JSON's, U+FFFD for U+FFFD.
    const unsigned char edges[] = {0x00, 0x1B, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9B, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xED, 0xF0, 0xF4, 0xF5, 0xFF};
    std::vector<std::string> values;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) values.push_back({static_cast<char>(a), static_cast<char>(b)});
    }
    for (int a = 0xE0; a < 0xF5; ++a) {
        for (const unsigned char b : edges) {
            for (const unsigned char c : edges) {
                values.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
                for (const unsigned char d : edges) values.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)});
            }
        }
    }
    for (const std::string& value : values) {
        const std::string written = text(value);
        ASSERT_TRUE(validutf8(written)) << testing::PrintToString(value);
        ASSERT_FALSE(holdscontrol(written)) << testing::PrintToString(value);
        if (!holdscontrol(value) && value.find_first_of("\"\\") == std::string::npos) {
            ASSERT_EQ(written, withoutformat(escapesasfffd(json(value)))) << testing::PrintToString(value);
        }
    }
}

// Hostile values through the whole text writer: the lines stay the lines,
// and one long value does not push the other days' columns across.
TEST(Writers, HostileValuesKeepTheTextsLines) {
    forecast::ForecastRecord r = evening();
    const std::string megabyte(1 << 20, 'x');
    r.days[1] = {"1", "2", "line\nbreak\r\x1b[2J\xC2\x9B" "2J\xFF", ""};
    r.days[2] = {megabyte, "3", "Rain.", ""};
    r.days[3] = {"5", "6", megabyte + "\x07", ""};
    std::string red;  // a rain value of escape sequences, too wide to line up
    for (int i = 0; i < 8; ++i) red += "\x1b[31m";
    r.days[4] = {"4", "5", "", "\x1b[1m", red + "50%", "\xC2\x9B" "2J"};
    const std::string written = forecast::replytext(forecast::forecastrecord(r), Format::text, {"NSW", "Syd\nney\x1b"});
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 5);
    EXPECT_TRUE(validutf8(written));
    EXPECT_FALSE(holdscontrol(std::string_view(written).substr(0, written.find('\n'))));
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = written.find('\n', at)) != std::string::npos; at = end + 1) lines.push_back(written.substr(at, end - at));
    ASSERT_EQ(lines.size(), 5u);
    for (const std::string& line : lines) EXPECT_FALSE(holdscontrol(line));
    EXPECT_EQ(lines[0], "Syd ney" FFFD ", NSW: issued Friday 7 March 2003 at 9:30pm");
    // The columns: the weekday, the range (one too long to line up), the
    // icon word of the one day that has one, the text.
    EXPECT_EQ(lines[1], "  Saturday  min 1  max 2 \u00B0C        line break " FFFD "[2J" FFFD "2J" FFFD);
    EXPECT_TRUE(lines[2] == "  Sunday    min " + megabyte + "  max 3 \u00B0C  rain  Rain.");
    EXPECT_TRUE(lines[3] == "  Monday    min 5  max 6 \u00B0C        " + megabyte + FFFD);
    std::string shown;
    for (int i = 0; i < 8; ++i) shown += FFFD "[31m";
    EXPECT_EQ(lines[4], "  Tuesday   min 4  max 5 \u00B0C        " + shown + "50% chance, " FFFD "2J");

    // A range of a few more characters than a column lines up does not widen
    // the others either.
    r.days[2].minimum = "12345678901234567890";
    const std::string shorter = forecast::replytext(forecast::forecastrecord(r), Format::text, {"NSW", "Sydney"});
    EXPECT_NE(shorter.find("\n  Saturday  min 1  max 2 \u00B0C        line break "), std::string::npos) << shorter.substr(0, 200);
    EXPECT_NE(shorter.find("\n  Sunday    min 12345678901234567890  max 3 \u00B0C  rain  Rain.\n"), std::string::npos);

    // A town list: one line a town, whatever the names hold.
    forecast::TownList towns;
    for (const std::string_view town : {"A\nB", "\x1b[1mC", "", "D\r"}) towns.add(town);
    EXPECT_EQ(forecast::replytext(forecast::townsrecord(towns), Format::text), "A B\n" FFFD "[1mC\n\nD \n");
}

// An issue day that is no date of the calendar is shown as the record gives it.
TEST(Writers, TheIssueDayInWords) {
    struct Case { int year, month, day; std::string_view words; };
    const Case cases[] = {
        {2026, 12, 22, "Tuesday 22 December 2026"}, {2000, 1, 1, "Saturday 1 January 2000"},
        {2024, 2, 29, "Thursday 29 February 2024"}, {1999, 12, 31, "Friday 31 December 1999"},
        {9999, 12, 31, "Friday 31 December 9999"},  {2023, 2, 29, "29/2/23"},
        {0, 0, 0, "0/0/-2000"},                     {2003, 13, 1, "1/13/03"},
    };
    for (const Case& c : cases) {
        forecast::ForecastRecord r = evening();
        r.year = c.year, r.month = c.month, r.day = c.day;
        const std::string written = forecast::replytext(forecast::forecastrecord(r), Format::text, {"NSW", "Sydney"});
        EXPECT_EQ(written.substr(0, written.find('\n')), "Sydney, NSW: issued " + std::string(c.words) + " at 9:30pm");
    }
}

// The stale note names the confirmation's date and time in the local zone:
// each case in a zone where UTC would name another hour, and another day.
TEST(Writers, TheStaleNoteInTheLocalZone) {
    struct Case { const char* zone; std::int64_t confirmed; std::string_view when; };
    const Case cases[] = {
        {"Australia/Sydney", 1793750400, "Wednesday 4 November 2026 at 11:00am"},  // 2026-11-04T00:00Z, daylight time
        {"Australia/Sydney", 1793797200, "Thursday 5 November 2026 at 12:00am"},   // 13:00Z: the next day there
        {"Australia/Sydney", 1782916200, "Thursday 2 July 2026 at 12:30am"},       // 2026-07-01T14:30Z, standard time
        {"Australia/Perth", 1793797200, "Wednesday 4 November 2026 at 9:00pm"},
        {"UTC", 1793797200, "Wednesday 4 November 2026 at 1:00pm"},
    };
    const char* saved = std::getenv("TZ");
    const std::optional<std::string> had = saved ? std::optional<std::string>(saved) : std::nullopt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        setenv("TZ", c.zone, 1);
        tzset();
        EXPECT_EQ(forecast::stalenote(c.confirmed, "Curl error, status = 7"),
                  "Not current: last confirmed " + std::string(c.when) + "; the server could not be read (Curl error, status = 7).");
    }
    if (had) setenv("TZ", had->c_str(), 1);
    else unsetenv("TZ");
    tzset();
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

    // The text format too: each piece a whole number of lines.
    joined.clear();
    pieces = 0;
    EXPECT_TRUE(forecast::writereply(reply, Format::text, [&](std::string_view piece) {
        ++pieces;
        EXPECT_EQ(piece.back(), '\n');
        joined += piece;
        return true;
    }));
    EXPECT_GT(pieces, 1);
    EXPECT_EQ(joined, forecast::replytext(reply, Format::text));
    EXPECT_EQ(std::count(joined.begin(), joined.end(), '\n'), 20000);

    // A failed write ends the reply at once.
    int calls = 0;
    EXPECT_FALSE(forecast::writereply(reply, Format::json, [&](std::string_view) { return ++calls, false; }));
    EXPECT_EQ(calls, 1);
}

// A value longer than a piece is written a piece at a time, never cut inside
// a UTF-8 sequence: the pieces together are the value escaped whole, in each
// format, wherever the cuts fall among sequences of every length.
TEST(Writers, LongValuesInPieces) {
    std::string text;
    const std::string_view units[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE2\x82", "\x80", "\x1B", "\""};
    for (std::size_t i = 0; text.size() < 300000; ++i) text += units[i % 7 == 6 ? i % 8 : (i * 5) % 7];
    forecast::ForecastRecord record;
    record.year = 2026, record.month = 12, record.day = 22, record.hour = 5, record.minute = 30;
    record.firstyear = 2026, record.firstmonth = 12, record.firstday = 22;
    record.days[0] = {"16", "30", "Fine.", ""};
    record.days[1] = {"", "24", text, ""};
    const forecast::Reply reply = forecast::forecastrecord(record);
    for (const Format format : {Format::literal, Format::json, Format::text}) {
        SCOPED_TRACE(static_cast<int>(format));
        std::string whole;
        forecast::appendescaped(whole, text, format);
        std::string joined;
        int pieces = 0;
        EXPECT_TRUE(forecast::writereply(reply, format, [&](std::string_view piece) {
            ++pieces;
            joined += piece;
            return true;
        }, {"NSW", "Sydney"}));
        EXPECT_GT(pieces, 2);
        // JSON holds the text twice: as forecast1, and in its day's object.
        const std::size_t copies = format == Format::json ? 2 : 1;
        const std::size_t at = joined.find(whole);
        EXPECT_NE(at, std::string::npos);
        if (copies == 2) {
            EXPECT_NE(joined.find(whole, at + whole.size()), std::string::npos);
        }
        EXPECT_LT(joined.size(), copies * whole.size() + 1000);
    }
}

// Sydney's morning forecast from the XML product, issued at 5:30am EDT
// (+11:00), with a long text and a long stale note.
forecast::ForecastRecord sydneymorning() {
    forecast::ForecastRecord r;
    r.year = 2026, r.month = 12, r.day = 22, r.hour = 5, r.minute = 30;
    r.firstyear = 2026, r.firstmonth = 12, r.firstday = 22;
    r.zone = "EDT", r.offset = 660;
    r.days = {{{"", "30", "Partly cloudy. High chance of showers, most likely in the afternoon and evening.", "3", "60%", "0 to 2 mm"},
               {"20", "24", "Fine.", "1", "10%"},
               {"15", "32", "\u6771\u4EAC\u5927\u962A\u540D\u53E4\u5C4B\u672D\u5E4C\u795E\u6238\u4EAC\u90FD\u798F\u5CA1\u5DDD\u5D0E\u5E83\u5CF6",
                "3", "0%"},
               {"15", "29", "Averyveryverylongwordthatnolinecanholdwhole,cut.", "17", "0%"},
               {"", "", "", ""}}};
    return r;
}

// The text fits the width asked for: a long line goes on 4 columns in, a
// day's text under its own column while that leaves it 30 columns; wide
// characters count two; a word longer than the line is cut, never lost.
// The literal and JSON never change with the width.
TEST(Writers, TheTextFitsTheWidth) {
    const forecast::Reply reply = forecast::forecastrecord(sydneymorning());
    forecast::Asked asked{"NSW", "Sydney"};
    asked.note = "Not current: last confirmed Tuesday 22 December 2026 at 6:05pm; the server could not be read (Curl error, status = 6).";
    struct Case { std::size_t columns; std::string_view text; };
    const Case cases[] = {
        {0,
         "Sydney, NSW: issued Tuesday 22 December 2026 at 5:30am EDT\n"
         "Not current: last confirmed Tuesday 22 December 2026 at 6:05pm; the server could not be read (Curl error, status = 6).\n"
         "  Tuesday            max 30 \u00B0C  partly cloudy  60% chance, 0 to 2 mm  Partly cloudy. High chance of showers, most likely in the afternoon and evening.\n"
         "  Wednesday  min 20  max 24 \u00B0C  sunny          10% chance             Fine.\n"
         "  Thursday   min 15  max 32 \u00B0C  partly cloudy  0% chance              "
         "\u6771\u4EAC\u5927\u962A\u540D\u53E4\u5C4B\u672D\u5E4C\u795E\u6238\u4EAC\u90FD\u798F\u5CA1\u5DDD\u5D0E\u5E83\u5CF6\n"
         "  Friday     min 15  max 29 \u00B0C  light shower   0% chance              Averyveryverylongwordthatnolinecanholdwhole,cut.\n"},
        {100,
         "Sydney, NSW: issued Tuesday 22 December 2026 at 5:30am EDT\n"
         "Not current: last confirmed Tuesday 22 December 2026 at 6:05pm; the server could not be read (Curl\n"
         "    error, status = 6).\n"
         "  Tuesday            max 30 \u00B0C  partly cloudy  60% chance, 0 to 2 mm  Partly cloudy. High chance of\n"
         "                                                                      showers, most likely in the\n"
         "                                                                      afternoon and evening.\n"
         "  Wednesday  min 20  max 24 \u00B0C  sunny          10% chance             Fine.\n"
         "  Thursday   min 15  max 32 \u00B0C  partly cloudy  0% chance\n"
         "                                                                      \u6771\u4EAC\u5927\u962A\u540D\u53E4\u5C4B\u672D\u5E4C\u795E\u6238\u4EAC\u90FD\u798F\u5CA1\n"
         "                                                                      \u5DDD\u5D0E\u5E83\u5CF6\n"
         "  Friday     min 15  max 29 \u00B0C  light shower   0% chance\n"
         "                                                                      Averyveryverylongwordthatnolin\n"
         "                                                                      ecanholdwhole,cut.\n"},
        // Too narrow for the text's column: the lines go on 4 columns in.
        {60,
         "Sydney, NSW: issued Tuesday 22 December 2026 at 5:30am EDT\n"
         "Not current: last confirmed Tuesday 22 December 2026 at\n"
         "    6:05pm; the server could not be read (Curl error, status\n"
         "    = 6).\n"
         "  Tuesday            max 30 \u00B0C  partly cloudy  60% chance, 0\n"
         "    to 2 mm  Partly cloudy. High chance of showers, most\n"
         "    likely in the afternoon and evening.\n"
         "  Wednesday  min 20  max 24 \u00B0C  sunny          10% chance\n"
         "    Fine.\n"
         "  Thursday   min 15  max 32 \u00B0C  partly cloudy  0% chance\n"
         "    \u6771\u4EAC\u5927\u962A\u540D\u53E4\u5C4B\u672D\u5E4C\u795E\u6238\u4EAC\u90FD\u798F\u5CA1\u5DDD\u5D0E\u5E83\u5CF6\n"
         "  Friday     min 15  max 29 \u00B0C  light shower   0% chance\n"
         "    Averyveryverylongwordthatnolinecanholdwhole,cut.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        asked.columns = c.columns;
        const std::string text = forecast::replytext(reply, Format::text, asked);
        EXPECT_EQ(text, c.text);
        for (std::size_t at = 0, end; c.columns > 0 && (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            EXPECT_LE(forecast::columns(std::string_view(text).substr(at, end - at)), c.columns);
        }
        for (const Format format : {Format::literal, Format::json}) {
            EXPECT_EQ(forecast::replytext(reply, format, asked), forecast::replytext(reply, format, {"NSW", "Sydney"}));
        }
    }
}

// The times of the town in its zone, with the zone's name: the product's
// (the issue as it is, EDT), or the station's (the issue moved into it);
// the text product's issue names none. A warning's expiry too. The
// machine's zone shows in none of them.
TEST(Writers, TimesInTheTownsZone) {
    forecast::Warnings warnings;
    warnings.state = "NSW";
    warnings.district = true;
    forecast::Warning w;
    w.headline = "Severe Weather Warning";
    w.severity = "Severe";
    w.until = 1797944400;  // 2026-12-22T13:00:00Z
    w.here = true;
    warnings.list = {w};
    const forecast::ForecastRecord xml = sydneymorning();
    forecast::ForecastRecord text = xml;
    text.zone.clear(), text.offset = 0;
    const forecast::Zone brokenhill = *forecast::stationzone("Australia/Broken_Hill");
    const forecast::Zone perth = *forecast::stationzone("Australia/Perth");
    struct Case { const char* name; const forecast::ForecastRecord& record; const forecast::Zone* zone; std::string_view heading, warning; };
    const Case cases[] = {
        {"the product's zone", xml, nullptr, "Tuesday 22 December 2026 at 5:30am EDT", "Wednesday 23 December 12:00am EDT"},
        {"a station's zone", xml, &brokenhill, "Tuesday 22 December 2026 at 5:00am CDT", "Tuesday 22 December 11:30pm CDT"},
        {"another day in it", xml, &perth, "Tuesday 22 December 2026 at 2:30am WST", "Tuesday 22 December 9:00pm WST"},
        {"the text product's issue", text, nullptr, "Tuesday 22 December 2026 at 5:30am", "Tuesday 22 December 1:00pm"},
        {"the text product's with a station", text, &perth, "Tuesday 22 December 2026 at 5:30am", "Tuesday 22 December 9:00pm WST"},
    };
    for (const char* machine : {"UTC", "Australia/Sydney", "America/New_York"}) {
        const char* was = std::getenv("TZ");
        const std::optional<std::string> saved = was != nullptr ? std::optional<std::string>(was) : std::nullopt;
        setenv("TZ", machine, 1);
        tzset();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + machine);
            forecast::Asked asked{"NSW", "Sydney"};
            asked.zone = c.zone;
            asked.warnings = &warnings;
            const std::string written = forecast::replytext(forecast::forecastrecord(c.record), Format::text, asked);
            EXPECT_EQ(written.substr(0, written.find('\n')), "Sydney, NSW: issued " + std::string(c.heading));
            // With no zone of the town's, the expiry is in the machine's.
            std::string warning = std::string(c.warning);
            if (c.record.zone.empty() && c.zone == nullptr) warning = forecast::expiryinwords(w.until);
            EXPECT_NE(written.find("\nWarning (Severe): Severe Weather Warning until " + warning + "\n"), std::string::npos) << written;
        }
        if (saved) setenv("TZ", saved->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
}

}  // namespace
