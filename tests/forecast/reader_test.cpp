#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/forecast/failingbuf.hpp"

#include "forecast/product/textreader.hpp"

namespace {

using forecast::ReadResult;

const std::string kHeader = "loc_id#location#state#forecast_date#issue_date#issue_time\n";

// A data line with the given fields set and `count` fields in all; unless
// `fields` says otherwise, it is issued on 7 March 2003 at 09:30, so that
// the file is a product.
std::string dataline(std::map<int, std::string> fields, int count = 30) {
    fields.emplace(4, "20030307");
    fields.emplace(5, "0930");
    std::string line;
    for (int i = 0; i < count; ++i) {
        if (i > 0) line += '#';
        if (const auto it = fields.find(i); it != fields.end() && i < count) line += it->second;
    }
    return line + "\n";
}

// A typical line: issued Friday 7 March 2003 at 09:30, first day the same.
std::map<int, std::string> typical(const std::string& town) {
    return {{1, town},      {3, "20030307"}, {4, "20030307"}, {5, "0930"},   {6, "12"},        {7, "25"},
            {8, "13"},      {9, "26"},       {10, "14"},      {11, "27"},    {12, "15"},       {13, "28"},
            {14, "16"},     {15, "29"},      {22, "Fine."},   {23, "Rain."}, {24, "Showers."}, {25, "Windy."},
            {26, "Snow."}};
}

struct Read {
    ReadResult result;
    std::string out;
};

Read read(const std::string& file, std::string_view argument) {
    std::istringstream in(file);
    std::ostringstream out;
    const ReadResult result = forecast::getfile(in, argument, out);
    return {result, out.str()};
}

const std::string kTypicalReply =
    "{ errMess: \"OK\", issueDay: \"7/3/03\", issueTime: \"9:30am\", "
    "icon0: \"sunny.png\", day0: \"FRI\", temp0: \"12-25\", forecast0: \"Fine.\", "
    "icon1: \"cloudrain.png\", day1: \"SAT\", temp1: \"13-26\", forecast1: \"Rain.\", "
    "icon2: \"suncloudrain.png\", day2: \"SUN\", temp2: \"14-27\", forecast2: \"Showers.\", "
    "icon3: \"sunny.png\", day3: \"MON\", temp3: \"15-28\", forecast3: \"Windy.\" }";

TEST(Reader, ForecastOfATown) {
    const std::string file = kHeader + dataline(typical("Sydney")) + dataline(typical("Newcastle"));
    EXPECT_EQ(read(file, "Newcastle").out, kTypicalReply);
    EXPECT_EQ(read(file, "Newcastle").result, ReadResult::forecast);
}

TEST(Reader, TownsInFileOrder) {
    const std::string file = kHeader + dataline({{1, "Sydney"}}) + "\n" + "no separator here\n" +
                             dataline({{1, "Sydney"}}) + dataline({{1, ""}}) + dataline({{1, "Broken \"Hill\""}});
    const Read r = read(file, "LISTALL");
    EXPECT_EQ(r.result, ReadResult::towns);
    EXPECT_EQ(r.out, "{ errMess: \"OK\", towns: [ \"Sydney\", \"Sydney\", \"\", \"Broken \\\"Hill\\\"\" ] }");
    EXPECT_EQ(read(kHeader + dataline({{1, "Darwin"}}), "LISTALL").out, "{ errMess: \"OK\", towns: [ \"Darwin\" ] }");
}

// What is no product is unreadable, whatever is asked: the call answers 94
// and stores nothing.
TEST(Reader, OnlyAProductIsReadable) {
    const std::string sydney = dataline(typical("Sydney"));
    std::string cut = dataline(typical("Newcastle"));
    cut.resize(40);  // inside field 6
    std::string onefieldshort = dataline(typical("Perth"), 29);
    onefieldshort.pop_back();
    struct Case { const char* name; std::string file; };
    const Case cases[] = {
        {"empty", ""},
        {"a header alone", kHeader},
        {"a header without a line end", "loc_id#location#state"},
        {"an HTML page", "<!DOCTYPE html>\n<html><head><style>h1 { color: #333; background: #fff }</style></head>\n"
                         "<body><h1>404 Not Found</h1><a href=\"#top\">top</a></body></html>\n"},
        {"an SSH banner", "SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n"},
        {"no issue date", kHeader + dataline({{1, "Sydney"}, {4, ""}})},
        {"no issue time", kHeader + dataline({{1, "Sydney"}, {5, ""}})},
        {"letters for digits", kHeader + dataline({{1, "Sydney"}, {4, "yyyymmdd"}, {5, "hhmm"}})},
        {"a date but a word for the time", kHeader + dataline({{1, "Sydney"}, {5, "noon"}})},
        {"a cut last row", kHeader + sydney + cut},
        {"a last row one field short", kHeader + sydney + onefieldshort},
        {"a last row cut in its first field", kHeader + sydney + "NSW_PT0"},
    };
    for (const Case& c : cases) {
        for (const char* argument : {"LISTALL", "Sydney", "Newcastle", "Perth", "Atlantis"}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << argument);
            const Read r = read(c.file, argument);
            EXPECT_EQ(r.result, ReadResult::unreadable);
            EXPECT_EQ(r.out, "");
        }
    }
}

// One dated line makes the file a product, wherever it stands; a last line
// of a data line's 30 fields needs no line end.
TEST(Reader, OneDatedLineMakesAProduct) {
    const std::string undated = dataline({{1, "Alice"}, {4, ""}, {5, ""}});
    std::string whole = dataline(typical("Perth"));
    whole.pop_back();
    struct Case { std::string file; const char* argument; ReadResult result; };
    const Case cases[] = {
        {kHeader + undated + dataline(typical("Sydney")), "LISTALL", ReadResult::towns},
        {kHeader + undated + dataline(typical("Sydney")), "Alice", ReadResult::forecast},  // found before the dated line
        {kHeader + undated + dataline(typical("Sydney")), "Atlantis", ReadResult::nomatch},
        {kHeader + dataline(typical("Sydney")) + undated, "Atlantis", ReadResult::nomatch},
        {kHeader + dataline({{1, "Sydney"}, {4, "2"}, {5, "9"}}), "Sydney", ReadResult::forecast},  // a first digit is enough
        {kHeader + dataline({{1, "Sydney"}, {4, " 2003"}, {5, "-930"}}), "Sydney", ReadResult::forecast},  // as the reply reads them
        {kHeader + undated + whole, "Alice", ReadResult::forecast},
        {kHeader + undated + whole, "LISTALL", ReadResult::towns},
        {kHeader + "x#Alice\n" + whole + "#more#fields", "Perth", ReadResult::forecast},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.argument << " in " << c.file);
        EXPECT_EQ(read(c.file, c.argument).result, c.result);
    }
}

// The last row's form is seen wherever the blocks of 64 kB end, and however
// long the row, for a town found early (skipped a block at a time) or not.
TEST(Reader, ACutLastRowWhereverBlocksEnd) {
    auto longtext = typical("Broome");
    longtext[24] = std::string(70000, 'w');
    std::string longrow = dataline(longtext);
    longrow.pop_back();
    const std::string sydney = dataline(typical("Sydney"));
    struct Case { std::string last; bool product; };
    const Case cases[] = {
        {longrow, true},
        {longrow.substr(0, 40000), false},
        {longrow.substr(0, longrow.size() - 4), false},  // in the forecast texts, past 70 kB
        {longrow + "\n", true},
        {longrow.substr(0, 40000) + "\n", true},  // cut at a line end: not seen
        {"#############################", true},   // 30 fields, all empty
        {"############################", false},
        {"x#Hobart\r", true},  // a '\r' at the end ends the line
        {"x#Hobart\rx", false},
    };
    for (const Case& c : cases) {
        for (const std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{17}, sydney.size(), sydney.size() + 5}) {
            const std::string file = std::string(65536 - at - 1, 'h') + "\n" + sydney + c.last;
            for (const char* argument : {"Sydney", "LISTALL", "Atlantis"}) {
                SCOPED_TRACE(testing::Message() << c.last.size() << " bytes at " << at << ", " << argument);
                EXPECT_EQ(read(file, argument).result != ReadResult::unreadable, c.product);
            }
        }
    }
}

TEST(Reader, TownsMatchExactBytes) {
    auto second = typical("Sydney");
    second[5] = "1345";
    const std::string file = kHeader + dataline(typical("Sydney")) + dataline(second) + dataline(typical("listall"));
    EXPECT_NE(read(file, "Sydney").out.find("9:30am"), std::string::npos);  // the first of two lines
    for (const char* other : {"sydney", "Sydney ", "Syd", ""}) {
        EXPECT_EQ(read(file, other).result, ReadResult::nomatch) << other;
    }
    EXPECT_EQ(read(file, "listall").result, ReadResult::forecast);  // only the upper case is the keyword
    EXPECT_EQ(read(kHeader + dataline({{1, "Sydney"}}), "Sydney\n").result, ReadResult::nomatch);
}

TEST(Reader, LaterFieldsAreNoTowns) {
    const std::string file = kHeader + "x#Perth#x#Sydney#x#Hobart\n" + dataline(typical("Sydney"));
    EXPECT_EQ(read(file, "Sydney").out, kTypicalReply);
    EXPECT_EQ(read(file, "Hobart").result, ReadResult::nomatch);
    EXPECT_EQ(read(file, "LISTALL").out, "{ errMess: \"OK\", towns: [ \"Perth\", \"Sydney\" ] }");
}

TEST(Reader, LineEndsAndLongLines) {
    std::string crlf = kHeader + dataline(typical("Sydney"));
    crlf.insert(crlf.size() - 1, "\r");
    EXPECT_EQ(read(crlf, "Sydney").out, kTypicalReply);
    EXPECT_EQ(read("h\r\nx#Hobart#x#x#2003#0930\r\n", "LISTALL").out, "{ errMess: \"OK\", towns: [ \"Hobart\" ] }");

    // The last line needs no line end, and lines of any length are read whole.
    std::string lastline = dataline(typical("Sydney"));
    lastline.pop_back();
    EXPECT_EQ(read(kHeader + lastline, "Sydney").out, kTypicalReply);

    auto longtext = typical("Sydney");
    longtext[25] = std::string(200000, 'w') + " windy";
    std::string longheader(100000, '#');
    const Read r = read(longheader + "\n" + dataline(longtext), "Sydney");
    EXPECT_NE(r.out.find("forecast3: \"" + longtext[25] + "\" }"), std::string::npos);
    EXPECT_EQ(read(longheader + "\n" + dataline(longtext), "LISTALL").out, "{ errMess: \"OK\", towns: [ \"Sydney\" ] }");
}

// The file is read in blocks of 64 kB: wherever a line's bytes fall, and
// however long its fields, the replies are the same.
TEST(Reader, RepliesDoNotDependOnWhereLinesFall) {
    auto carriage = typical("Port\rHedland");
    carriage[26] = "Snow\rand\r\rsleet\r";
    auto longtext = typical("Perth");
    longtext[22] = std::string(66000, 'f') + " fine";
    const std::string longtown(66000, 't');
    const std::string body = "x#Darwin#Broome#Sydney\n" + dataline(carriage, 27) + "\r\n" + "no town\r\n" +
                             dataline({{1, "Sydney"}, {2, std::string(66000, 'x')}}) + dataline(longtext) +
                             dataline({{0, std::string(66000, 'z')}, {1, longtown}}) + dataline(typical("Sydney"));
    for (const std::string& argument : {std::string("LISTALL"), std::string("Sydney"), std::string("Perth"),
                                        std::string("Port\rHedland"), longtown, std::string("Broome")}) {
        const Read expected = read(kHeader + body, argument);
        // A header after which the first block ends at byte `at` of the body:
        // each byte of the short lines in turn.
        for (std::size_t at = 0; at < 200; ++at) {
            SCOPED_TRACE(testing::Message() << argument.substr(0, 20) << " at " << at);
            const Read r = read(std::string(65536 - at - 1, 'h') + "\n" + body, argument);
            EXPECT_EQ(r.result, expected.result);
            EXPECT_EQ(r.out, expected.out);
        }
    }
    EXPECT_EQ(read(kHeader + body, "Broome").result, ReadResult::nomatch);  // a later field is no town
    EXPECT_EQ(read(kHeader + body, "LISTALL").out, "{ errMess: \"OK\", towns: [ \"Darwin\", \"Port\\rHedland\", \"Sydney\", "
                                                   "\"Perth\", \"" + longtown + "\", \"Sydney\" ] }");
    const Read perth = read(kHeader + body, "Perth");
    EXPECT_NE(perth.out.find("forecast0: \"" + longtext[22] + "\""), std::string::npos);
    EXPECT_NE(perth.out.find("forecast3: \"Windy.\""), std::string::npos);
    EXPECT_NE(read(kHeader + body, "Port\rHedland").out.find("day0: \"FRI\""), std::string::npos);
}

TEST(Reader, ShortLinesHaveEmptyFields) {
    // Only the town: every other field is empty, every number unread (0).
    // Day 0 of month 0 of year 0 is Tuesday 30 November -1; day 1 has no
    // temperatures, so days 2 to 5 are shown.
    const Read r = read(kHeader + "x#Alice Springs\n" + dataline(typical("Sydney")), "Alice Springs");
    EXPECT_EQ(r.out,
              "{ errMess: \"OK\", issueDay: \"0/0/-2000\", issueTime: \"12:00am\", "
              "icon0: \"\", day0: \"WED\", temp0: \"\", forecast0: \"\", "
              "icon1: \"\", day1: \"THU\", temp1: \"\", forecast1: \"\", "
              "icon2: \"\", day2: \"FRI\", temp2: \"\", forecast2: \"\", "
              "icon3: \"\", day3: \"SAT\", temp3: \"\", forecast3: \"\" }");
    // Fields past 29 are not looked at; a line cut after field 22 still works.
    auto fields = typical("Sydney");
    fields[30] = "ignored";
    EXPECT_EQ(read(kHeader + dataline(fields, 40), "Sydney").out, kTypicalReply);
    EXPECT_NE(read(kHeader + dataline(typical("Sydney"), 23), "Sydney").out.find("forecast3: \"\" }"), std::string::npos);
}

// What the reply shows for the date and time fields, through the whole reader.
TEST(Reader, DateAndTimeFields) {
    struct Case { const char* first, *issued, *time; const char* issueDay, *issueTime, *day0; };
    const Case cases[] = {
        {"20030307", "20030307", "0930", "7/3/03", "9:30am", "FRI"},
        {"20261220", "20000101", "0005", "1/1/00", "12:05am", "SUN"},
        {"20030307", "20031231", "1200", "31/12/03", "12:00pm", "FRI"},
        {"20030307", "19991231", "1345", "31/12/-1", "1:45pm", "FRI"},
        {"20030307", "21050101", "2359", "1/1/105", "11:59pm", "FRI"},
        {"20030307xx", "20030307zz", "0930zz", "7/3/03", "9:30am", "FRI"},  // characters past the template are ignored
        {"2004", "20030307", "0930", "7/3/03", "9:30am", "SUN"},    // a short first date keeps the issue date's month and day
        {"20030309", "2003", "09", "0/0/03", "9:00am", "SUN"},      // short issue fields: unread numbers are 0
        {"20030307", "abcd0307", "xx30", "0/0/-2000", "12:00am", "FRI"},  // reading stops at the first non-number
        {"20030307", "2003 3 7", "9 30", "7/3/03", "9:30am", "FRI"},  // blanks where digits belong
        {"20030307", "-0010307", "+930", "7/3/-2001", "9:30am", "FRI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ' ' << c.issued << ' ' << c.time);
        auto fields = typical("Perth");
        fields[3] = c.first;
        fields[4] = c.issued;
        fields[5] = c.time;
        // Another town's line is dated, for the fields that are not.
        const std::string out = read(kHeader + dataline(fields) + dataline(typical("Sydney")), "Perth").out;
        EXPECT_NE(out.find("issueDay: \"" + std::string(c.issueDay) + "\", issueTime: \"" + c.issueTime + "\","), std::string::npos) << out;
        EXPECT_NE(out.find("day0: \"" + std::string(c.day0) + "\""), std::string::npos) << out;
    }
}

TEST(Reader, TheChoiceOfDays) {
    // No temperatures on day 1: days 2 to 5, labelled from the day after field 3.
    auto gone = typical("Hobart");
    gone[6] = gone[7] = "";
    EXPECT_EQ(read(kHeader + dataline(gone), "Hobart").out,
              "{ errMess: \"OK\", issueDay: \"7/3/03\", issueTime: \"9:30am\", "
              "icon0: \"cloudrain.png\", day0: \"SAT\", temp0: \"13-26\", forecast0: \"Rain.\", "
              "icon1: \"suncloudrain.png\", day1: \"SUN\", temp1: \"14-27\", forecast1: \"Showers.\", "
              "icon2: \"sunny.png\", day2: \"MON\", temp2: \"15-28\", forecast2: \"Windy.\", "
              "icon3: \"snow.png\", day3: \"TUE\", temp3: \"16-29\", forecast3: \"Snow.\" }");

    // A maximum alone still shows day 1.
    auto maxonly = typical("Hobart");
    maxonly[6] = "";
    EXPECT_NE(read(kHeader + dataline(maxonly), "Hobart").out.find("day0: \"FRI\", temp0: \"25\""), std::string::npos);
}

TEST(Reader, HostileBytesAreEscaped) {
    auto fields = typical("Esperance");
    fields[22] = std::string("a\"b\\c\x01\x7f\x80\xff") + std::string(1, '\0') + "\t";
    const std::string out = read(kHeader + dataline(fields), "Esperance").out;
    EXPECT_NE(out.find(std::string("forecast0: \"a\\\"b\\\\c\\u0001\x7f\x80\xff\\u0000\\t\"")), std::string::npos) << out;
}

TEST(Reader, AFailingStreamIsNotAnEmptyFile) {
    for (const char* argument : {"LISTALL", "Perth"}) {
        forecasttest::FailingBuf buf(kHeader + dataline({{1, "Sydney"}}));
        std::istream in(&buf);
        std::ostringstream out;
        EXPECT_EQ(forecast::getfile(in, argument, out), ReadResult::unreadable);
        EXPECT_EQ(out.str(), "");
    }
}

}  // namespace
