/*
 * Checks how a forecast product in XML becomes a reply or a stored record. Small builders nest
 * into a document: values in a period, periods in a town, towns under the forecast, with the issue
 * details beside it. fullrecord() states what the standard town must give, and expected replies
 * are made from such records by the library's own writer, so the reply's format is hardly spelled
 * out here. read() runs the whole path from stream to reply, while readrecord() stops at the
 * record, for fields that the reply does not show.
 */
#include <array>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/forecast/failingbuf.hpp"

#include "forecast/out/replies.hpp"
#include "forecast/out/writers.hpp"
#include "forecast/product/codec.hpp"
#include "forecast/product/xmlreader.hpp"

namespace {

using forecast::ForecastRecord;
using forecast::ReadResult;

// The time is written with +11:00, which is 660 minutes. Tests of the issue time and of the zone
// both rest on this value.
const std::string kIssued = "<amoc><issue-time-local tz=\"EDT\">2003-03-07T09:30:00+11:00</issue-time-local></amoc>";

// One forecast period; `body` holds its elements.
std::string period(const std::string& index, const std::string& body, const std::string& begins = "") {
    // An empty `begins` leaves the attribute out altogether, which is not the same as writing it
    // empty.
    std::string p = "<forecast-period index=\"" + index + "\"";
    if (!begins.empty()) p += " start-time-local=\"" + begins + "\"";
    return p + ">" + body + "</forecast-period>";
}

// `value` goes in as it stands, unescaped, so that cases can pass child elements, CDATA sections
// and references through it.
std::string element(const std::string& type, const std::string& value) {
    return "<element type=\"" + type + "\">" + value + "</element>";
}

// A day's words are in a `text` and its temperatures in an `element`. The reader goes by the tag
// and the type together, so an `element` of type precis is no value.
std::string precis(const std::string& value) { return "<text type=\"precis\">" + value + "</text>"; }

// A day with a minimum, a maximum and a text.
std::string day(int k, const std::string& text) {
    // The numbers follow from the index, so a mixed-up day shows: day 3 has 13 and 23. Only day 0
    // gets a start date, because the record's first date is taken from it.
    return period(std::to_string(k), element("air_temperature_minimum", std::to_string(10 + k)) +
                                         element("air_temperature_maximum", std::to_string(20 + k)) + precis(text),
                  k == 0 ? "2003-03-07T00:00:00+11:00" : "");
}

// The type can be changed because areas of other types must be passed over, even when they have
// the name that is asked for.
std::string town(const std::string& description, const std::string& periods, const std::string& type = "location") {
    return "<area type=\"" + type + "\" description=\"" + description + "\">" + periods + "</area>";
}

// A town named `name` with days 0 to 4, "Day 0." to "Day 4.".
std::string fulltown(const std::string& name) {
    std::string periods;
    for (int k = 0; k < 5; ++k) periods += day(k, "Day " + std::to_string(k) + ".");
    return town(name, periods);
}

std::string document(const std::string& areas, const std::string& amoc = kIssued) {
    // `amoc` and `areas` are put in as raw markup. A test that wants the amoc behind the forecast
    // has to build its document itself.
    return "<?xml version=\"1.0\"?>\n<product>" + amoc + "<forecast>" + areas + "</forecast></product>\n";
}

// The record that fulltown() gives.
ForecastRecord fullrecord() {
    ForecastRecord r;
    // Hour and minute are those written in the issue time, local and not shifted by the offset.
    // The first date comes from day 0's start and is a separate value, though both are 7 March
    // here.
    r.year = 2003, r.month = 3, r.day = 7, r.hour = 9, r.minute = 30;
    r.firstyear = 2003, r.firstmonth = 3, r.firstday = 7;
    for (int k = 0; k < 5; ++k) {
        // The order is minimum, maximum, text and icon code. The code is empty because day()
        // writes none.
        r.days[static_cast<std::size_t>(k)] = {std::to_string(10 + k), std::to_string(20 + k), "Day " + std::to_string(k) + ".", ""};
    }
    return r;
}

struct Read {
    ReadResult result;
    std::string out;
};

// No expected identifier is passed, so the document is read whatever product it names. The result
// and the output are returned together, since a refusal must leave the output empty too.
Read read(const std::string& xml, std::string_view argument) {
    std::istringstream in(xml);
    std::ostringstream out;
    const ReadResult result = forecast::getxmlfile(in, argument, out);
    return {result, out.str()};
}

// Builds the expected list through the same list type and writer as the reply, so a comparison
// tests which names were found and in what order, not how a list is written.
std::string towns(const std::vector<std::string>& names) {
    forecast::TownList list;
    for (const std::string& name : names) list.add(name);
    return forecast::replytext(forecast::townsrecord(std::move(list)), forecast::Format::literal);
}

TEST(XmlReader, Towns) {
    const std::string areas = "<area type=\"region\" description=\"New South Wales\"/>" +
                              town("Sydney", "", "metropolitan") + fulltown("Sydney") + fulltown("Say &quot;G&apos;day&quot;") +
                              "<area type=\"location\"/>" + "<area description=\"No type\"/>" + fulltown("Sydney") +
                              town("Inner", "<area type=\"location\" description=\"Nested\"/>") + fulltown("");
    const std::string xml = document(areas);
    const Read all = read(xml, "LISTALL");
    EXPECT_EQ(all.result, ReadResult::towns);
    // A town is an area of type location directly under the forecast that has a description. That
    // leaves out the region, the metropolitan Sydney, the areas lacking a type or a description,
    // and the nested one. An empty description still counts as a name, hence the last entry.
    EXPECT_EQ(all.out, towns({"Sydney", "Say \"G'day\"", "Sydney", "Inner", ""}));
    // A forecast without towns gives the reply of an empty list, not an empty output.
    EXPECT_EQ(read(document(""), "LISTALL").out, towns({}));

    // The metropolitan "Sydney" comes first but never matches; the first location does.
    EXPECT_EQ(read(xml, "Sydney").out, forecast::forecastreply(fullrecord()));
    // The name must match exactly, in case and in blanks. "listall" in small letters is taken as a
    // town's name, not as the request for the list.
    for (const char* other : {"sydney", "Sydney ", "Nested", "New South Wales", "No type", "listall"}) {
        SCOPED_TRACE(other);
        const Read r = read(xml, other);
        EXPECT_EQ(r.result, ReadResult::nomatch);
        EXPECT_EQ(r.out, "");
    }
    // Areas outside /product/forecast are no towns.
    EXPECT_EQ(read("<product>" + fulltown("Stray") + "<forecast/></product>", "LISTALL").out, towns({}));
}

// The document's product is the first identifier in its amoc: one that
// names another product is unreadable, whatever is asked; none is read.
TEST(XmlReader, TheDocumentNamesItsProduct) {
    // Puts `inside` ahead of the issue time. substr(6) drops the six bytes "<amoc>" from kIssued,
    // so that constant must go on beginning with just this tag.
    const auto amoc = [](const std::string& inside) { return "<amoc>" + inside + kIssued.substr(6); };
    struct Case { const char* name; std::string amoc; bool product; };
    // The first identifier decides, so the right one behind a wrong one does not help. White space
    // at its ends is stripped, even a run too long to keep. Where something follows 60 blanks, the
    // part kept would strip to the right name, so the fact that it was cut has to count against
    // it.
    const Case cases[] = {
        {"its own", amoc("<identifier>IDN11060</identifier>"), true},
        {"with white space", amoc("<identifier>\n  IDN11060 \t</identifier>"), true},
        {"in pieces", amoc("<identifier>IDN<![CDATA[110]]>&#54;0</identifier>"), true},
        {"blanks past the bytes kept", amoc("<identifier>IDN11060" + std::string(100, ' ') + "</identifier>"), true},
        {"none", kIssued, true},
        {"another's later", amoc("<identifier>IDN11060</identifier><identifier>IDV10753</identifier>"), true},
        {"another state's", amoc("<identifier>IDV10753</identifier>"), false},
        {"another case", amoc("<identifier>idn11060</identifier>"), false},
        {"longer", amoc("<identifier>IDN110601</identifier>"), false},
        {"shorter", amoc("<identifier>IDN1106</identifier>"), false},
        {"empty", amoc("<identifier/>"), false},
        {"more past the bytes kept", amoc("<identifier>IDN11060" + std::string(60, ' ') + "x</identifier>"), false},
        {"its own later", amoc("<identifier>IDV10753</identifier><identifier>IDN11060</identifier>"), false},
    };
    const std::string areas = fulltown("Sydney") + fulltown("Newcastle");
    for (const Case& c : cases) {
        // One argument asks for the list, one names a town in the document and one a town that is
        // not there. A wrong product must give unreadable for the last as well, not nomatch.
        for (const char* argument : {"LISTALL", "Newcastle", "Melbourne"}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << argument);
            std::istringstream in(document(areas, c.amoc));
            std::ostringstream out;
            const ReadResult result = forecast::getxmlfile(in, argument, out, "IDN11060");
            if (c.product) {
                // The right result differs with the argument, so this rules out just the refusal;
                // the output is then compared with that of a plain read.
                EXPECT_NE(result, ReadResult::unreadable);
                EXPECT_EQ(out.str(), read(document(areas), argument).out);
            } else {
                EXPECT_EQ(result, ReadResult::unreadable);
                EXPECT_EQ(out.str(), "");
            }
        }
    }
    // Outside the amoc it names nothing; with no identifier expected, any is read.
    std::istringstream stray(document("<identifier>IDV10753</identifier>" + areas));
    std::ostringstream out;
    EXPECT_EQ(forecast::getxmlfile(stray, "LISTALL", out, "IDN11060"), ReadResult::towns);
    EXPECT_EQ(read(document(areas, amoc("<identifier>IDV10753</identifier>")), "LISTALL").result, ReadResult::towns);
}

TEST(XmlReader, IssueDateAndTime) {
    struct Case { std::string amoc; bool after; int year, month, day, hour, minute; };
    const std::string second = "<issue-time-local>2011-11-11T11:11:00</issue-time-local>";
    // The first issue-time-local in the amoc counts even when it cannot be read: "2003-03-07
    // 09:30" lacks the T and gives zeros, and the good time behind it is not tried. Seconds may be
    // missing, but the other parts need their full digits: T16:15 is read, T09:3 is not. Zeros
    // stand for an unknown issue time, and the town is still answered.
    const Case cases[] = {
        {kIssued, false, 2003, 3, 7, 9, 30},
        {kIssued, true, 2003, 3, 7, 9, 30},  // the amoc after the forecast
        {"<amoc><issue-time-local>\n\t 2026-12-22T16:15 </issue-time-local>" + second + "</amoc>", false, 2026, 12, 22, 16, 15},
        {"<amoc><x>" + second + "</x></amoc><amoc><issue-time-local>2003-03-07T09:30<b>:00</b></issue-time-local></amoc>",
         false, 2003, 3, 7, 9, 30},  // only a child of amoc counts; character data of descendants counts
        {"<amoc><issue-time-local>2003-03-07 09:30</issue-time-local>" + second + "</amoc>", false, 0, 0, 0, 0, 0},
        {"<amoc><issue-time-local>2003-3-07T09:30</issue-time-local></amoc>", false, 0, 0, 0, 0, 0},
        {"<amoc><issue-time-local>2003-03-07T09:3</issue-time-local></amoc>", false, 0, 0, 0, 0, 0},
        {"<amoc><issue-time-local/></amoc>", false, 0, 0, 0, 0, 0},
        {"<amoc/>", false, 0, 0, 0, 0, 0},
        {"<forecast><amoc>" + kIssued + "</amoc></forecast>", false, 0, 0, 0, 0, 0},  // not a child of the root
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amoc);
        // With the amoc last, the town has been read before its issue time is known, and the reply
        // must still carry that time.
        const std::string xml = c.after ? "<product><forecast>" + fulltown("Perth") + "</forecast>" + c.amoc + "</product>"
                                        : document(fulltown("Perth"), c.amoc);
        ForecastRecord expected = fullrecord();
        expected.year = c.year, expected.month = c.month, expected.day = c.day, expected.hour = c.hour, expected.minute = c.minute;
        EXPECT_EQ(read(xml, "Perth").out, forecast::forecastreply(expected));
    }
}

TEST(XmlReader, DaysAndValues) {
    struct Case { const char* name; std::string periods; ForecastRecord expected; };
    std::vector<Case> cases;
    // Starts from the full record and applies one change, so that a case states only where it
    // differs from the standard town.
    const auto record = [](auto change) { ForecastRecord r = fullrecord(); change(r); return r; };
    // The same five days that fulltown() writes, kept apart so that cases can put other periods
    // before or after them.
    std::string full;
    for (int k = 0; k < 5; ++k) full += day(k, "Day " + std::to_string(k) + ".");

    cases.push_back({"periods in any order, beyond 4 ignored", period("6", precis("Six")) + day(4, "Day 4.") + day(2, "Day 2.") +
                     day(0, "Day 0.") + day(3, "Day 3.") + day(1, "Day 1."), fullrecord()});
    cases.push_back({"the first period of an index counts", full + day(1, "Again."), fullrecord()});
    cases.push_back({"a repeated index is ignored wholly, its other date and the value the first lacked too",
                     day(0, "Day 0.") + period("0", element("forecast_icon_code", "15"), "2003-03-08T00:00:00+11:00") +
                         day(1, "Day 1.") + day(2, "Day 2.") + period("2", element("forecast_icon_code", "16")) +
                         day(3, "Day 3.") + day(4, "Day 4."),
                     fullrecord()});
    // The odd periods stand before the good ones, and the first period of an index counts. So if
    // "+1" or " 1" were read as 1, its text would displace the real day 1 and the case would fail.
    // Twenty nines are more than 64 bits can hold, and that index must be ignored, not wrapped
    // round to a small one.
    cases.push_back({"missing and non-numeric indexes are ignored",
                     "<forecast-period>" + precis("None") + "</forecast-period>" + period("", precis("Empty")) +
                     period("x", precis("X")) + period("+1", precis("Plus")) + period(" 1", precis("Blank")) +
                     period("1.0", precis("Decimal")) + period("99999999999999999999", precis("Huge")) + full,
                     fullrecord()});
    // Period 2 has a text and no temperatures, so its day keeps just that text. Days 1, 3 and 4
    // have no period and stay wholly empty.
    cases.push_back({"missing days and values are empty", day(0, "Day 0.") + period("2", precis("Two")),
                     record([](ForecastRecord& r) {
                         for (std::size_t k = 1; k < 5; ++k) r.days[k] = {};
                         r.days[2].text = "Two";
                     })});
    // Being first counts, not being filled: the empty precis wins over "Later.", so the text is
    // empty. The maximum is put together from a child element's "1" and a CDATA section's "9" and
    // gives "19".
    cases.push_back({"the first value of a type counts; values are stripped, with descendants and CDATA",
                     period("0", element("air_temperature_minimum", " \t\r\n-2\n") + element("air_temperature_minimum", "7") +
                                     element("air_temperature_maximum", "<u>1</u><![CDATA[9]]>") + precis("") +
                                     precis("Later.") + element("forecast_icon_code", " 15 ") +
                                     element("forecast_icon_code", "1"),
                            "2003-03-07T00:00:00+11:00") +
                         day(1, "Day 1.") + day(2, "Day 2.") + day(3, "Day 3.") + day(4, "Day 4."),
                     record([](ForecastRecord& r) { r.days[0] = {"-2", "19", "", "15"}; })});
    // The expected text keeps its no-break spaces, the bytes C2 A0, because XML does not count
    // them as white space. The start has a date without a time, and that is enough for the first
    // date.
    cases.push_back({"other elements and other types are no values",
                     period("0", "<element>1</element><element type=\"precis\">P</element><text type=\"forecast\">F</text>"
                                 "<x><text type=\"precis\">Deep</text></x>" + precis("\xC2\xA0Kept\xC2\xA0"),
                            "2003-03-07") + day(1, "Day 1.") + day(2, "Day 2.") + day(3, "Day 3.") + day(4, "Day 4."),
                     record([](ForecastRecord& r) { r.days[0] = {"", "", "\xC2\xA0Kept\xC2\xA0", ""}; })});
    cases.push_back({"an unreadable first date is 0, 0, 0", period("0", precis("Day 0."), "07/03/2003") + day(1, "Day 1."),
                     record([](ForecastRecord& r) {
                         r.firstyear = r.firstmonth = r.firstday = 0;
                         r.days[0] = {"", "", "Day 0.", ""};
                         for (std::size_t k = 2; k < 5; ++k) r.days[k] = {};
                     })});
    // Without period 0 there is no start to take the first date from. The issue date is not put in
    // its place.
    cases.push_back({"no day 0: the first date is 0, 0, 0", day(1, "Day 1."),
                     record([](ForecastRecord& r) {
                         r.firstyear = r.firstmonth = r.firstday = 0;
                         r.days = {};
                         r.days[1] = {"11", "21", "Day 1.", ""};
                     })});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = read(document(town("Perth", c.periods)), "Perth");
        EXPECT_EQ(r.result, ReadResult::forecast);
        EXPECT_EQ(r.out, forecast::forecastreply(c.expected));
    }
}

TEST(XmlReader, WellFormedOrNothing) {
    const std::string good = document(fulltown("Perth"));
    // Some of these are well-formed and refused all the same: a document type declaration is
    // enough, even when nothing uses it, and so is a root other than product. &#1; names a
    // character that XML 1.0 forbids, and the byte FF cannot occur in UTF-8.
    const std::string refused[] = {
        "",
        "<?xml version=\"1.0\"?>",
        good.substr(0, good.size() / 2),
        good + "<product/>",
        good + "junk",
        "<!DOCTYPE product><product><forecast>" + fulltown("Perth") + "</forecast></product>",
        "<!DOCTYPE product [<!ENTITY e \"Perth\">]><product><forecast>" + town("&e;", "") + "</forecast></product>",
        "<html><body>Not Found</body></html>",
        "<forecast>" + fulltown("Perth") + "</forecast>",
        document(town("Perth", precis("&undeclared;"))),
        document(town("Perth", precis("&#1;"))),
        document(town("Perth", precis("\xff"))),
        "<?xml version=\"1.0\" encoding=\"EBCDIC-unknown\"?><product/>",
    };
    for (const std::string& xml : refused) {
        SCOPED_TRACE(xml.substr(0, 120));
        // With "junk" or a second root at the end, the town was complete before the fault
        // appeared. The output must still be empty, so a reply may not be written until the
        // document has been read to its end.
        for (const char* argument : {"LISTALL", "Perth"}) {
            const Read r = read(xml, argument);
            EXPECT_EQ(r.result, ReadResult::unreadable);
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST(XmlReader, NestingIsBoundedAt256Levels) {
    // product, forecast, area, forecast-period and text are 5 levels; the
    // rest is markup inside the text.
    struct Case { int opened; std::string innermost; bool read; };
    // `opened` counts the five outer levels as well. 256 levels are read, and one more is refused,
    // whether it is one more nested element or an empty <b/> at the innermost place: 255 and <b/>
    // pass, 256 and <b/> do not.
    const Case cases[] = {
        {256, "Fine.", true},
        {255, "<b/>Fine.", true},   // an empty element is one level too
        {257, "Fine.", false},
        {256, "<b/>Fine.", false},
        {3000, "Fine.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.opened << " " << c.innermost);
        // The levels left for the markup: 256 opened leaves 251 nested <b> elements inside the
        // text.
        const auto inside = static_cast<std::size_t>(c.opened - 5);
        std::string markup;
        for (std::size_t i = 0; i < inside; ++i) markup += "<b>";
        markup += c.innermost;
        for (std::size_t i = 0; i < inside; ++i) markup += "</b>";
        // The maximum makes day 0 the first day shown; without it the text would not appear as
        // forecast0.
        const std::string xml = document(town("Perth", period("0", element("air_temperature_maximum", "30") + precis(markup))));
        const Read r = read(xml, "Perth");
        EXPECT_EQ(r.result, c.read ? ReadResult::forecast : ReadResult::unreadable);
        if (c.read) {
            EXPECT_NE(r.out.find("forecast0: \"Fine.\""), std::string::npos) << r.out;
        }
        // The list needs nothing from inside the periods, yet the bound holds there too, and a
        // document nested too deeply gives no list.
        EXPECT_EQ(read(xml, "LISTALL").result, c.read ? ReadResult::towns : ReadResult::unreadable);
    }
}

TEST(XmlReader, ExpatMemoryIsBounded) {
    // expat holds a token whole, and more than once: 1 MB is read, 20 MB is refused.
    const std::string one(1u << 20, 'n');
    // One name of 1048576 bytes must still come through whole, which keeps the bound from being
    // set too low.
    EXPECT_EQ(read(document(town(one, "")), "LISTALL").out, towns({one}));
    const std::string twenty(20u << 20, 'n');
    EXPECT_EQ(read(document(town(twenty, "")), "LISTALL").result, ReadResult::unreadable);
    // The long value is here the type of an element inside a period, so the bound covers
    // attributes beyond the area's name.
    EXPECT_EQ(read(document(town("Perth", period("0", "<element type=\"" + twenty + "\"/>"))), "Perth").result,
              ReadResult::unreadable);
    // Just above the bound, which is about 2 MB for a single name: refused too.
    const std::string three(3u << 20, 'n');
    EXPECT_EQ(read(document(town(three, "")), "LISTALL").result, ReadResult::unreadable);
    // expat keeps each distinct element and attribute name.
    for (const char* form : {"<e%d/>", "<e a%d=''/>"}) {
        SCOPED_TRACE(form);
        const auto names = [form](int count) {
            std::string all;
            char name[32];
            // snprintf fills `name` and returns the length. Both happen before append() runs, so
            // the bytes are there when they are copied. The longest piece, <e a399999=''/>, has 15
            // characters and fits the 32 bytes.
            for (int i = 0; i < count; ++i) all.append(name, static_cast<std::size_t>(std::snprintf(name, sizeof name, form, i)));
            return all;
        };
        // 20000 distinct names must leave room to read the town behind them, while 400000 must use
        // up the budget before it.
        EXPECT_EQ(read(document(names(20000) + fulltown("Perth")), "Perth").result, ReadResult::forecast);
        EXPECT_EQ(read(document(names(400000) + fulltown("Perth")), "Perth").result, ReadResult::unreadable);
    }
}

// Of a value that the reply does not show, only the first 64 bytes after the
// leading white space are kept; the values that the reply shows stay whole.
TEST(XmlReader, ValuesTheReplyDoesNotShowAreKeptShort) {
    // A megabyte of blanks on both sides of a value must change nothing: those in front are not
    // counted among the 64 bytes, and those behind are stripped.
    const std::string blanks(1u << 20, ' ');
    const std::string junk(1u << 20, 'j');
    // 100002 bytes with a blank inside. The reply shows this text, so it must stay whole, far
    // beyond the 64 bytes that other values get.
    const std::string longtext = std::string(100000, 'r') + " r";  // no weather words
    // The time stands at the front of the value and is read from there, so the junk right behind
    // it does not make the issue unknown.
    const std::string amoc = "<amoc><issue-time-local>" + blanks + "2003-03-07T09:30:00+11:00" + junk + "</issue-time-local></amoc>";
    // The icon codes of days 1 and 2 lie on either side of the limit. "3", 62 blanks and "x" make
    // 64 bytes: the x is kept, and the value is no code. With 63 blanks the x is the 65th byte and
    // is cut off, and what remains strips to "3".
    const std::string periods = period("0", element("air_temperature_minimum", blanks + "12" + blanks) +
                                                element("air_temperature_maximum", "25") + precis(blanks + longtext + blanks) +
                                                element("forecast_icon_code", blanks + "3" + blanks),
                                       "2003-03-07T00:00:00+11:00") +
                                period("1", element("air_temperature_maximum", "26") + precis("Day 1.") +
                                                element("forecast_icon_code", "3" + std::string(62, ' ') + "x")) +
                                period("2", element("air_temperature_maximum", "27") + precis("Day 2.") +
                                                element("forecast_icon_code", "3" + std::string(63, ' ') + "x"));
    ForecastRecord expected = fullrecord();
    expected.days[0] = {"12", "25", longtext, "3"};
    expected.days[1] = {"", "26", "Day 1.", ""};
    expected.days[2] = {"", "27", "Day 2.", "3"};  // read from its first 64 bytes
    expected.days[3] = expected.days[4] = {};
    const Read r = read(document(town("Perth", periods), amoc), "Perth");
    EXPECT_EQ(r.out, forecast::forecastreply(expected));
    // With no weather in the words, the picture has to come from the icon code 3, which shows that
    // the code was read in spite of its blanks.
    EXPECT_NE(r.out.find("icon0: \"suncloud.png\""), std::string::npos);  // the long text names no weather
}

// Until day 0's temperatures tell whether day 0 or day 4 is shown, their
// values are undecided, as is white space at the end of a value read so far:
// such bytes are held up to kUndecided, and a record whose shown value let
// bytes go past it is unreadable.
TEST(XmlReader, UndecidedBytesAreBounded) {
    const std::size_t bound = forecast::kUndecided;
    // Day 4's temperatures, "14" and "24", come before its text and count too.
    const std::string whole(bound, 'f'), whole4(bound - 4, 'f'), past(bound + 1, 'f'), half(bound / 2, 'f');
    // expat hands character data over in pieces of up to 64 kB: white space
    // followed by more in the same piece is never set aside.
    const std::string blanks = "\t" + std::string(bound - 1, ' '), moreblanks(2 * 65536, ' ');
    const std::string temperatures = element("air_temperature_minimum", "10") + element("air_temperature_maximum", "20");
    // The text stands before the temperatures on purpose: when it is read, it is not yet known
    // whether day 0 will be shown, so its bytes must be held.
    const auto morning = [&](const std::string& text0) { return period("0", precis(text0) + temperatures, "2003-03-07T00:00:00+11:00"); };
    // Without temperatures day 0 is over, and the reply shows day 4 in its place. This is known
    // only when the period ends.
    const auto evening = [&](const std::string& text0) { return period("0", precis(text0), "2003-03-07T00:00:00+11:00"); };
    const auto fourth = [&](const std::string& text4) { return period("4", element("air_temperature_minimum", "14") +
                                                                          element("air_temperature_maximum", "24") + precis(text4)); };
    // Days 1 to 3 are shown in a morning and in an evening issue alike, so their text is not held
    // for that reason. Just white space at its end is.
    const auto days = [](const std::string& text1) { return day(1, text1) + day(2, "Day 2.") + day(3, "Day 3."); };
    const std::string middle = days("Day 1.");
    const auto withtext = [](std::size_t k, const std::string& text) {
        ForecastRecord r = fullrecord();
        r.days[k].text = text;
        return r;
    };
    // What an evening issue gives: day 0 is left empty and day 4 is shown.
    ForecastRecord passed = fullrecord();
    passed.days[0] = {};
    const auto passedwith = [&](const std::string& text4) {
        ForecastRecord r = passed;
        r.days[4].text = text4;
        return r;
    };
    // Without period 0 there is no first date, and day 4 is shown as in an evening issue.
    ForecastRecord undated = passedwith(whole4);
    undated.firstyear = undated.firstmonth = undated.firstday = 0;
    struct Case { const char* name; std::string periods; std::optional<ForecastRecord> expected; };  // nothing: unreadable
    // What matters is whose bytes went past the bound. With half the bound for day 4 and then half
    // for day 0, the four bytes of day 4's temperatures push the sum over it while day 0 is being
    // read. If day 0 is then shown, the record is lost; if day 4 is shown, its bytes were all held
    // in time and the reply is good. Text read once the choice is made is not held, so twice the
    // bound passes.
    const Case cases[] = {
        {"day 4 first, as much as the bound, in an evening issue: shown", fourth(whole4) + evening("Day 0.") + middle,
         passedwith(whole4)},
        {"day 4 first, past the bound, in an evening issue: lost", fourth(whole4 + "f") + evening("Day 0.") + middle, std::nullopt},
        {"day 4 first, past the bound, in a morning issue: not shown", fourth(past) + morning("Day 0.") + middle, fullrecord()},
        {"day 0's text after its temperatures, as the Bureau's products have it, is never undecided",
         period("0", temperatures + precis(past + past), "2003-03-07T00:00:00+11:00") + middle, withtext(0, past + past)},
        {"day 0's text before its temperatures, as much as the bound: shown", morning(whole) + middle + day(4, "Day 4."),
         withtext(0, whole)},
        {"day 0's text before its temperatures, past the bound: lost", morning(past) + middle + day(4, "Day 4."), std::nullopt},
        {"day 0's text past the bound and no temperatures: not shown", evening(past) + middle + day(4, "Day 4."), passedwith("Day 4.")},
        {"no period 0: day 4, as much as the bound, is shown", middle + fourth(whole4), undated},
        {"the bound is shared: day 4 and day 0 past it together, day 0 shown", fourth(half) + morning(half) + middle, std::nullopt},
        {"the bound is shared: day 4 and day 0 past it together, day 4 shown", fourth(half) + evening(half) + middle,
         passedwith(half)},
        {"day 4 after a morning's period 0 is never held", morning("Day 0.") + middle + fourth(past + past), fullrecord()},
        {"white space at the end, past the bound", day(0, "Day 0.") + days("Day 1." + blanks + " "), fullrecord()},
        {"white space as much as the bound, then more", day(0, "Day 0.") + days("Day 1." + blanks + "x"),
         withtext(1, "Day 1." + blanks + "x")},
        {"white space past the bound, then more: lost", day(0, "Day 0.") + days("Day 1." + blanks + moreblanks + "x"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xml = document(town("Perth", c.periods) + fulltown("Other"));
        const Read r = read(xml, "Perth");
        EXPECT_EQ(r.result, c.expected ? ReadResult::forecast : ReadResult::unreadable);
        if (c.expected) {
            // Compared inside EXPECT_TRUE so that a failure prints the first 300 bytes and not two
            // replies as long as the bound.
            EXPECT_TRUE(r.out == forecast::forecastreply(*c.expected)) << r.out.substr(0, 300);
        }
        // Another town's lost record costs its own answer only.
        EXPECT_EQ(read(xml, "Other").out, forecast::forecastreply(fullrecord()));
        EXPECT_EQ(read(xml, "LISTALL").out, towns({"Perth", "Other"}));
    }
}

TEST(XmlReader, EncodingsComeOutInUtf8) {
    // "Baén" in ISO-8859-1, with a character reference beyond Latin-1 in the text.
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><product><forecast>" +
                               town("Ba\xe9n", period("0", element("air_temperature_maximum", "30") + precis("Fine &#8212; \xb0"))) + "</forecast></product>";
    // The name asked for is in UTF-8 although the document is not. Names are compared after
    // conversion, when the byte E9 has become C3 A9.
    const Read r = read(latin1, "Ba\xc3\xa9n");
    EXPECT_EQ(r.result, ReadResult::forecast);
    // The reference &#8212; comes out as E2 80 94 and the Latin-1 byte B0 as C2 B0, so both ways
    // of writing a character end in the same encoding.
    EXPECT_NE(r.out.find("forecast0: \"Fine \xe2\x80\x94 \xc2\xb0\""), std::string::npos) << r.out;
    EXPECT_EQ(read(latin1, "LISTALL").out, towns({"Ba\xc3\xa9n"}));
    // Control characters that XML allows are escaped as the text product's are. (Day 0 shows
    // because it has a maximum.)
    const Read tab = read(document(town("Perth", period("0", element("air_temperature_maximum", "30") + precis("a&#9;b&#10;\"c\"\\")))), "Perth");
    EXPECT_NE(tab.out.find("forecast0: \"a\\tb\\n\\\"c\\\"\\\\\""), std::string::npos) << tab.out;
}

TEST(XmlReader, LargeDocumentsAreReadInChunks) {
    std::string areas;
    std::vector<std::string> names;
    // Towns with one short period each, to fill the document. The town that is asked for comes
    // after them, so the answer depends on the chunks before it having been read rightly.
    for (int i = 0; i < 3000; ++i) {
        names.push_back("Town " + std::to_string(i));
        areas += town(names.back(), period("1", precis(std::string(50, 'x'))));
    }
    const std::string xml = document(areas + fulltown("Last"));
    // Guards the point of the test: above 196608 bytes, at least three chunk boundaries fall
    // inside the document. If the towns were made shorter, this would say so.
    ASSERT_GT(xml.size(), 3u * 65536);
    names.emplace_back("Last");
    EXPECT_EQ(read(xml, "Last").out, forecast::forecastreply(fullrecord()));
    EXPECT_EQ(read(xml, "LISTALL").out, towns(names));
}

TEST(XmlReader, AFailingStreamIsUnreadable) {
    const std::string xml = document(fulltown("Perth"));
    // The stream does not own its buffer, so `buf` has to be declared before `in` and outlive it.
    forecasttest::FailingBuf buf(xml.substr(0, 100));
    std::istream in(&buf);
    std::ostringstream out;
    EXPECT_EQ(forecast::getxmlfile(in, "LISTALL", out), ReadResult::unreadable);
    EXPECT_EQ(out.str(), "");
}


std::string chance(const std::string& value) { return "<text type=\"probability_of_precipitation\">" + value + "</text>"; }
std::string amount(const std::string& value) { return element("precipitation_range", value); }

// The record that the reader keeps for `name`; nothing when it keeps none.
std::optional<ForecastRecord> readrecord(const std::string& xml, std::string_view name) {
    std::istringstream in(xml);
    forecast::Contents contents;
    forecast::Keeper keeper(name, false, contents);
    // The records are looked at only after the whole document has been read without error. More
    // than one record gives nothing as well, so a caller that gets a record knows it was the only
    // one.
    if (!forecast::readxml(in, keeper) || contents.records.size() != 1) return std::nullopt;
    return contents.records.front();
}

// The chance and the amount of rain: as the Bureau writes them, a `text` and
// an `element`; the first of each in a period, stripped; only the first 64
// bytes after the leading white space kept; and, like every value, held only
// for the days that the reply shows.
TEST(XmlReader, TheChanceAndAmountOfRain) {
    using Rain = std::array<std::pair<std::string, std::string>, 5>;  // each day's chance and amount
    const std::string temperatures = element("air_temperature_minimum", "10") + element("air_temperature_maximum", "20");
    // Adds the start date to day 0 alone and leaves the body to the case, because the order of
    // rain and temperatures inside a period is part of what is tested.
    const auto rainy = [&](int k, const std::string& body) {
        return period(std::to_string(k), body, k == 0 ? "2003-03-07T00:00:00+11:00" : "");
    };
    // Both ends are included, so days(4, 4) is one period. Day 3 gets "3 to 5 mm" and "30%", which
    // tells the days apart in the results.
    const auto days = [&](int from, int to) {
        std::string periods;
        for (int k = from; k <= to; ++k) {
            periods += rainy(k, temperatures + amount(std::to_string(k) + " to 5 mm") + chance(std::to_string(k) + "0%"));
        }
        return periods;
    };
    const std::string blanks(1u << 20, ' ');
    const std::string x100(100, 'x');
    struct Case { const char* name; std::string periods; Rain expected; };
    // Day 0's temperatures decide which days are held: with them days 0 to 3, without them days 1
    // to 4. In the third case day 4 is read before that is known and must be dropped again. In the
    // last, "30%" leaves room for 61 of the x, while "0 to 1 mm" and 55 blanks fill the 64 bytes
    // exactly, so the x behind them is cut and the blanks are stripped.
    const Case cases[] = {
        {"a morning issue: days 0 to 3, day 4 not held", days(0, 4),
         {{{"00%", "0 to 5 mm"}, {"10%", "1 to 5 mm"}, {"20%", "2 to 5 mm"}, {"30%", "3 to 5 mm"}, {"", ""}}}},
        {"an evening issue: days 1 to 4, day 0 not held",
         rainy(0, amount("0 to 5 mm") + chance("00%")) + days(1, 4),
         {{{"", ""}, {"10%", "1 to 5 mm"}, {"20%", "2 to 5 mm"}, {"30%", "3 to 5 mm"}, {"40%", "4 to 5 mm"}}}},
        {"day 0's rain before its temperatures, and day 4 before day 0, in a morning issue",
         days(4, 4) + rainy(0, chance("00%") + amount("0 mm") + temperatures) + days(1, 3),
         {{{"00%", "0 mm"}, {"10%", "1 to 5 mm"}, {"20%", "2 to 5 mm"}, {"30%", "3 to 5 mm"}, {"", ""}}}},
        {"the first of each counts, stripped, with descendants and CDATA",
         rainy(0, temperatures + chance(" \t\r\n30%\n") + chance("99%") + amount("<b>0</b><![CDATA[ to 1]]> mm ") + amount("9 mm")),
         {{{"30%", "0 to 1 mm"}, {"", ""}, {"", ""}, {"", ""}, {"", ""}}}},
        {"the other kinds of element are no rain",
         rainy(0, temperatures + element("probability_of_precipitation", "1%") + "<text type=\"precipitation_range\">1 mm</text>" +
                      "<x>" + chance("2%") + amount("2 mm") + "</x>"),
         {{{"", ""}, {"", ""}, {"", ""}, {"", ""}, {"", ""}}}},
        {"the first 64 bytes after the leading white space",
         rainy(0, temperatures + chance(blanks + "30%" + x100 + blanks) + amount("0 to 1 mm" + std::string(55, ' ') + "x")),
         {{{"30%" + x100.substr(0, 61), "0 to 1 mm"}, {"", ""}, {"", ""}, {"", ""}, {"", ""}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xml = document(town("Perth", c.periods) + fulltown("Other"));
        const std::optional<ForecastRecord> r = readrecord(xml, "Perth");
        ASSERT_TRUE(r);
        for (std::size_t k = 0; k < 5; ++k) {
            EXPECT_EQ(r->days[k].rainchance, c.expected[k].first) << k;
            EXPECT_EQ(r->days[k].rainrange, c.expected[k].second) << k;
        }
        // The widget's literal shows none of it.
        std::string dry = xml;
        // Gives both rain types a name that the reader does not know and asks again: the two
        // replies must be equal. The loop ends because "other" contains neither of the names
        // searched for.
        for (const std::string_view type : {"probability_of_precipitation", "precipitation_range"}) {
            for (std::size_t at; (at = dry.find(type)) != std::string::npos;) dry.replace(at, type.size(), "other");
        }
        EXPECT_TRUE(read(xml, "Perth").out == read(dry, "Perth").out);
    }
}

// The town's district, its location's parent-aac, for the reading now and the warnings: none when it has none,
// or one longer than any code of the Bureau's; kept in the cache's entry with the rest of the record.
TEST(XmlReader, TheTownsDistrict) {
    const auto located = [](const std::string& attribute) {
        return document("<area aac=\"NSW_PT131\" description=\"Sydney\" type=\"location\"" + attribute + ">" + day(0, "Sunny.") + "</area>");
    };
    struct Case { const char* name; std::string attribute, district; };
    // 64 bytes are kept, and 65 give no district at all, not the first 64 bytes, since a shortened
    // code would be a different code.
    const Case cases[] = {
        {"given", " parent-aac=\"NSW_PW005\"", "NSW_PW005"},
        {"none", "", ""},
        {"too long", " parent-aac=\"" + std::string(65, 'x') + "\"", ""},
        {"the longest", " parent-aac=\"" + std::string(64, 'x') + "\"", std::string(64, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ForecastRecord> r = readrecord(located(c.attribute), "Sydney");
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->district, c.district);
        // Takes the record through the cache's form and back, so the encoding and the reading have
        // to agree on this field, for an empty district too.
        forecast::Encoder out;
        forecast::Contents contents;
        // The list of towns and the records are separate parts of the contents, so the town is
        // entered in both.
        contents.towns.add("Sydney");
        contents.records.push_back(*r);
        contents.all = true;
        forecast::encodecontents(out, contents);
        ASSERT_TRUE(forecast::wholecontents(out.out));
        const forecast::Contents back = forecast::readcontents(out.out, "Sydney", false);
        ASSERT_EQ(back.records.size(), 1U);
        EXPECT_EQ(back.records.front().district, c.district);
    }
}

// The issue's zone: the offset that its time is written with, named by its
// tz when that is a name (2 to 5 capitals), else by the Bureau's name for the
// offset; none without an offset. Kept in the cache's entry with the rest.
TEST(XmlReader, TheIssuesZone) {
    // Hides the town() builder inside this test. The area is written out by hand here.
    const std::string town = "<area aac=\"NSW_PT131\" description=\"Sydney\" type=\"location\">" + day(0, "Sunny.") + "</area>";
    struct Case { const char* name; std::string amoc, zone; int offset; };
    // Offsets are in minutes: +09:30 is 570 and +10:30 is 630. A tz that does not look like a
    // name, by its small letters or its length, gives way to the name that belongs to the offset.
    // Without an offset the tz is not used either, so "EDT" alone leaves the zone empty.
    const Case cases[] = {
        {"EDT", kIssued, "EDT", 660},
        {"WST", "<amoc><issue-time-local tz=\"WST\">2026-12-22T05:30:00+08:00</issue-time-local></amoc>", "WST", 480},
        {"a name of its own", "<amoc><issue-time-local tz=\"AEDT\">2026-12-22T05:30:00+11:00</issue-time-local></amoc>", "AEDT", 660},
        {"no tz", "<amoc><issue-time-local>2026-12-22T05:30:00+09:30</issue-time-local></amoc>", "CST", 570},
        {"a tz that is no name", "<amoc><issue-time-local tz=\"Edt &amp; more\">2026-12-22T05:30:00+10:30</issue-time-local></amoc>",
         "CDT", 630},
        {"a long tz", "<amoc><issue-time-local tz=\"" + std::string(100000, 'E') + "\">2026-12-22T05:30:00+10:00</issue-time-local></amoc>",
         "EST", 600},
        {"no offset", "<amoc><issue-time-local tz=\"EDT\">2026-12-22T05:30:00</issue-time-local></amoc>", "", forecast::kNoOffset},
        {"no issue", "<amoc/>", "", forecast::kNoOffset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ForecastRecord> r = readrecord(document(town, c.amoc), "Sydney");
        ASSERT_TRUE(r.has_value());
        // Zone and offset are compared as a pair, since one without the other would be a wrong
        // zone.
        EXPECT_EQ(std::tie(r->zone, r->offset), std::tie(c.zone, c.offset));
        forecast::Encoder out;
        forecast::Contents contents;
        contents.towns.add("Sydney");
        contents.records.push_back(*r);
        forecast::encodecontents(out, contents);
        const forecast::Contents back = forecast::readcontents(out.out, "Sydney", false);
        ASSERT_EQ(back.records.size(), 1U);
        EXPECT_EQ(std::tie(back.records.front().zone, back.records.front().offset), std::tie(c.zone, c.offset));
    }
}

}  // namespace
