#include "forecast/product/contents.hpp"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "forecast/product/textreader.hpp"
#include "forecast/out/writers.hpp"
#include "forecast/product/xmlreader.hpp"

namespace {

using forecast::Contents;
using forecast::Keeper;

forecast::ForecastRecord recordof(const std::string& text) {
    forecast::ForecastRecord r;
    r.firstyear = 2026, r.firstmonth = 12, r.firstday = 22;
    r.days[0] = {"1", "2", text, ""};
    return r;
}

std::string replyof(Contents contents, std::string_view argument) {
    const auto reply = forecast::answer(std::move(contents), argument);
    return reply ? forecast::replytext(*reply, forecast::Format::literal) : "";
}

// The towns A, B, A (a duplicate) and C, each with its record, as a reader hands them over.
void feed(Keeper& keeper, std::size_t consumedafter = 0) {
    const char* towns[] = {"A", "B", "A", "C"};
    for (std::size_t i = 0; i < 4; ++i) {
        if (keeper.found()) return;
        if (keeper.town(towns[i])) keeper.record(recordof(std::string(towns[i]) + std::to_string(i)));
        if (consumedafter != 0 && i + 1 == consumedafter) keeper.consumed(forecast::kKeepLimit + 1);
    }
    keeper.finish();
}

TEST(Contents, TheFirstTownOfANameAnswersAlikeKeptOrNot) {
    for (const bool keepall : {false, true}) {
        for (const char* argument : {"A", "B", "C", "D", "LISTALL"}) {
            Contents kept;
            Keeper keeper(argument, keepall, kept);
            feed(keeper);
            EXPECT_EQ(kept.all, keepall);
            Contents plain;
            Keeper plainkeeper(argument, false, plain);
            feed(plainkeeper);
            EXPECT_EQ(replyof(std::move(kept), argument), replyof(std::move(plain), argument)) << argument << keepall;
        }
    }
    Contents all;
    Keeper keeper("x", true, all);
    feed(keeper);
    EXPECT_EQ(all.towns.size(), 4u);
    EXPECT_EQ(all.records.size(), 4u);
    EXPECT_NE(replyof(std::move(all), "A").find("A0"), std::string::npos);  // not the duplicate's A2
}

TEST(Contents, PastTheLimitOnlyTheArgumentIsKept) {
    // The limit passed after each of the four towns: the answer stays the same, nothing is kept for the cache.
    for (std::size_t after = 1; after <= 4; ++after) {
        for (const char* argument : {"A", "C", "D", "LISTALL"}) {
            Contents contents;
            Keeper keeper(argument, true, contents);
            feed(keeper, after);
            EXPECT_FALSE(contents.all);
            EXPECT_LE(contents.records.size(), 1u);
            Contents plain;
            Keeper plainkeeper(argument, false, plain);
            feed(plainkeeper);
            EXPECT_EQ(replyof(std::move(contents), argument), replyof(std::move(plain), argument)) << argument << after;
        }
    }
}

TEST(Contents, ARecordNoLongerWantedIsDropped) {
    // The limit passes while B's record is being read: B is not the argument, so it is not kept.
    Contents contents;
    Keeper keeper("C", true, contents);
    EXPECT_TRUE(keeper.town("B"));
    keeper.consumed(forecast::kKeepLimit + 1);
    EXPECT_FALSE(keeper.wanted());
    keeper.record(recordof("B"));
    EXPECT_TRUE(contents.records.empty());
    EXPECT_TRUE(keeper.town("C"));
    keeper.record(recordof("C"));
    keeper.finish();
    EXPECT_NE(replyof(std::move(contents), "C").find("forecast0: \"C\""), std::string::npos);
}

TEST(Contents, BothReadersKeepEveryTown) {
    const std::string text = "header\n1#Alpha#x#20261222#20261222#0530#1#2\n2#Beta#x#20261222#20261222#0530#3#4\n";
    const std::string xml =
        "<product><amoc><issue-time-local>2026-12-22T05:30:00+11:00</issue-time-local></amoc><forecast>"
        "<area type=\"location\" description=\"Alpha\"><forecast-period index=\"0\" start-time-local=\"2026-12-22T05:00\">"
        "<element type=\"air_temperature_maximum\">2</element></forecast-period></area>"
        "<area type=\"location\" description=\"Beta\"/></forecast></product>";
    for (const bool isxml : {false, true}) {
        std::istringstream in(isxml ? xml : text);
        Contents contents;
        Keeper keeper("Beta", true, contents);
        EXPECT_TRUE(isxml ? forecast::readxml(in, keeper) : forecast::readtext(in, keeper));
        EXPECT_TRUE(contents.all);
        EXPECT_EQ(contents.towns.size(), 2u);
        EXPECT_EQ(contents.records.size(), 2u);
        EXPECT_EQ(contents.records[0].hour, 5);  // the XML product's issue, stamped on every record
        EXPECT_EQ(contents.records[1].minute, 30);
    }
}

// A town's days as both readers get them: day d's values are "1d", "2d", a
// text and the icon code "d"; the text of the day that the reply does not
// show is 1 MB long.
struct Product {
    std::string text, xml;
};

Product product(bool evening) {
    const std::size_t hidden = evening ? 0 : 4;
    const auto text = [&](std::size_t d) { return d == hidden ? std::string(1u << 20, 'x') : "Day " + std::to_string(d) + "."; };
    const auto temperature = [&](char c, std::size_t d) { return evening && d == 0 ? std::string() : c + std::to_string(d); };
    std::string line = "1#Alpha#x#20261222#20261222#0530";
    for (std::size_t d = 0; d < 5; ++d) line += "#" + temperature('1', d) + "#" + temperature('2', d);
    line += "######";
    for (std::size_t d = 0; d < 5; ++d) line += "#" + text(d);
    std::string periods;
    for (std::size_t d = 0; d < 5; ++d) {
        periods += "<forecast-period index=\"" + std::to_string(d) + "\"><element type=\"forecast_icon_code\">" + std::to_string(d) +
                   "</element><element type=\"air_temperature_minimum\">" + temperature('1', d) +
                   "</element><element type=\"air_temperature_maximum\">" + temperature('2', d) +
                   "</element><text type=\"precis\">" + text(d) + "</text></forecast-period>";
    }
    return {"header\n" + line + "\n2#Beta#x\n",
            "<product><forecast><area type=\"location\" description=\"Alpha\">" + periods +
                "</area><area type=\"location\" description=\"Beta\"/></forecast></product>"};
}

TEST(Contents, OnlyTheShownDaysAreHeld) {
    // Days 0 to 3 in a morning issue, 1 to 4 in an evening one; asked for, or
    // kept with every town for the cache.
    for (const bool evening : {false, true}) {
        for (const bool isxml : {false, true}) {
            for (const bool keepall : {false, true}) {
                SCOPED_TRACE(testing::Message() << "evening " << evening << ", XML " << isxml << ", all kept " << keepall);
                const Product p = product(evening);
                std::istringstream in(isxml ? p.xml : p.text);
                Contents contents;
                Keeper keeper(keepall ? "Beta" : "Alpha", keepall, contents);
                ASSERT_TRUE(isxml ? forecast::readxml(in, keeper) : forecast::readtext(in, keeper));
                ASSERT_EQ(contents.records.size(), keepall ? 2u : 1u);
                const forecast::ForecastRecord& alpha = contents.records[0];
                for (std::size_t d = 0; d < 5; ++d) {
                    const forecast::DayRecord& day = alpha.days[d];
                    if (d == (evening ? 0 : 4)) {
                        EXPECT_TRUE(day.minimum.empty() && day.maximum.empty() && day.text.empty() && day.iconcode.empty()) << d;
                        continue;
                    }
                    EXPECT_EQ(day.minimum, "1" + std::to_string(d));
                    EXPECT_EQ(day.maximum, "2" + std::to_string(d));
                    EXPECT_EQ(day.text, "Day " + std::to_string(d) + ".");
                    EXPECT_EQ(day.iconcode, isxml ? std::to_string(d) : "");
                }
            }
        }
    }
}

// With every town kept, a record that lost a value its reply shows
// (forecast/product/xmlreader.hpp) keeps the product from the cache; the answer is
// lost only when it is the argument's first record.
TEST(Contents, ALostRecordIsNotKept) {
    struct Case { const char* argument; bool keepall; bool lost; const char* answer; };
    const Case cases[] = {
        {"A", false, true, ""},   {"A", true, true, ""},
        {"B", false, false, "B1"}, {"B", true, false, "B1"},
        {"C", true, false, "C3"},  {"LISTALL", true, false, "[ \"A\", \"B\", \"A\", \"C\" ]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.argument << ", all kept " << c.keepall);
        Contents contents;
        Keeper keeper(c.argument, c.keepall, contents);
        const char* towns[] = {"A", "B", "A", "C"};
        for (std::size_t i = 0; i < 4 && !keeper.found(); ++i) {
            if (!keeper.town(towns[i])) continue;
            if (i == 0) keeper.lostrecord();  // the first A
            else keeper.record(recordof(std::string(towns[i]) + std::to_string(i)));
        }
        keeper.finish();
        EXPECT_EQ(keeper.lost(), c.lost);
        EXPECT_FALSE(contents.all);
        const std::string reply = replyof(std::move(contents), c.argument);
        if (*c.answer == '\0') {
            EXPECT_EQ(reply, "");  // not the duplicate's A2
        } else {
            EXPECT_NE(reply.find(c.answer), std::string::npos) << reply;
        }
    }
}

TEST(Contents, WhatIsHeldCountsAsWellAsTheProductsSize) {
    // Millions of empty town lines make a small product but would hold a
    // record each: past the limit of what is held, nothing more is kept.
    Contents contents;
    Keeper keeper("x", true, contents);
    const std::size_t towns = forecast::kKeepLimit / sizeof(forecast::ForecastRecord) + 10;
    for (std::size_t i = 0; i < towns; ++i) {
        if (keeper.town("")) keeper.record(recordof(""));
    }
    keeper.finish();
    EXPECT_FALSE(contents.all);
    EXPECT_TRUE(contents.records.empty());
    EXPECT_EQ(contents.towns.size(), 0u);
}

TEST(Contents, ALongTownFieldPastTheLimitIsNotHeld) {
    // With all kept, a town field longer than the limit that is not the argument.
    std::string text = "header\n1#" + std::string(forecast::kKeepLimit + 1000, 'T') + "#x\n";
    text += "2#Perth#x#20261222#20261222#0530#1#2\n";
    std::istringstream in(text);
    Contents contents;
    Keeper keeper("Perth", true, contents);
    EXPECT_TRUE(forecast::readtext(in, keeper));
    EXPECT_FALSE(contents.all);
    EXPECT_EQ(contents.towns.size(), 0u);
    EXPECT_NE(replyof(std::move(contents), "Perth").find("temp0: \"1-2\""), std::string::npos);
}

}  // namespace

// The towns reply is bounded in towns and in the bytes of their names: past
// either bound, LISTALL cannot be answered (the reader reports the product
// unreadable, 94) and nothing is kept for the cache. A town asked for ("x",
// first) is still answered.
TEST(Contents, TheTownsReplyIsBounded) {
    constexpr std::size_t kMegabyte = 1u << 20;
    constexpr std::size_t kMegabytes = forecast::kTownBytesLimit / kMegabyte;
    // `towns` names of `length` bytes, then one of `last` bytes (none for 0).
    struct Case { const char* name; std::size_t towns, length, last; const char* argument; bool keepall, lost, all; };
    const Case cases[] = {
        {"the most towns", forecast::kTownsLimit, 0, 0, "LISTALL", false, false, false},
        {"one town more", forecast::kTownsLimit, 1, 1, "LISTALL", false, true, false},
        {"the most bytes", kMegabytes, kMegabyte, 0, "LISTALL", false, false, false},
        {"one byte more", kMegabytes, kMegabyte, 1, "LISTALL", false, true, false},
        {"one byte more, kept", kMegabytes, kMegabyte, 1, "LISTALL", true, true, false},
        {"the most bytes, kept", kMegabytes - 1, kMegabyte, kMegabyte - 1, "x", true, false, true},
        {"one byte more, a town asked", kMegabytes - 1, kMegabyte, kMegabyte, "x", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool listall = std::string_view(c.argument) == "LISTALL";
        Contents contents;
        Keeper keeper(c.argument, c.keepall, contents);
        if (!listall && keeper.town("x")) keeper.record(recordof("x"));
        const std::string name(c.length, 'n');
        for (std::size_t i = 0; i < c.towns && !keeper.found(); ++i) (void)keeper.town(name);
        if (c.last != 0 && !keeper.found()) (void)keeper.town(std::string(c.last, 'l'));
        keeper.finish();
        EXPECT_EQ(keeper.lost(), c.lost);
        EXPECT_EQ(contents.all, c.all);
        if (c.lost) {
            EXPECT_EQ(contents.towns.size(), 0u);  // let go at once
        } else if (listall) {
            EXPECT_EQ(contents.towns.size(), c.towns + (c.last != 0 ? 1 : 0));
        } else {
            EXPECT_NE(replyof(std::move(contents), "x").find("forecast0: \"x\""), std::string::npos);
        }
    }
}

// Through both readers: the towns reply past its bounds is unreadable, a
// town of the same product is not.
TEST(Contents, AHugeTownListIsUnreadable) {
    std::string text = "header\n1#Perth#x#20261222#20261222#0530\n";
    std::string xml = "<product><forecast><area type=\"location\" description=\"Perth\"/>";
    for (std::size_t i = 0; i < forecast::kTownsLimit; ++i) {
        text += "x#\n";
        xml += "<area type=\"location\" description=\"\"/>";
    }
    xml += "</forecast></product>";
    for (const bool isxml : {false, true}) {
        for (const char* argument : {"LISTALL", "Perth"}) {
            SCOPED_TRACE(testing::Message() << "XML " << isxml << ", " << argument);
            std::istringstream in(isxml ? xml : text);
            Contents contents;
            Keeper keeper(argument, false, contents);
            const bool read = isxml ? forecast::readxml(in, keeper) : forecast::readtext(in, keeper);
            EXPECT_EQ(read, std::string_view(argument) != "LISTALL");
        }
    }
}
