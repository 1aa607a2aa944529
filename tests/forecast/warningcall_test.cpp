// The warnings in a call, through a runner that plays the server: when they
// are fetched, in which run, under the cache's rules, and what the reply
// shows of them. No curl and no network.
#include "forecast/warnings/call.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forecast/cache/cache.hpp"
#include "forecast/call/states.hpp"
#include "forecast/cache/store.hpp"
#include "forecast/warnings/writer.hpp"
#include "forecast/out/writers.hpp"
#include "tests/forecast/dbasetable.hpp"

namespace {

using forecast::ExitStatus;
using forecast::Outcome;
using forecast::Transfer;

const std::string kXml =
    "<product><forecast><area aac=\"NSW_PT073\" type=\"location\" description=\"Orange\" parent-aac=\"NSW_PW008\"><forecast-period index=\"0\" "
    "start-time-local=\"2026-11-04T00:00:00+11:00\"/></area></forecast></product>";
constexpr std::int64_t kTime = 1793700000;

std::string cap(const std::string& codes, const std::string& msgtype = "Alert", const std::string& expires = "2099-01-01T00:00:00+00:00") {
    std::string areas;
    std::string::size_type at = 0;
    while (at < codes.size()) {
        const auto end = std::min(codes.find(' ', at), codes.size());
        areas += "<geocode><valueName>AMOC-AreaCode</valueName><value>" + codes.substr(at, end - at) + "</value></geocode>";
        at = end + 1;
    }
    return "<alert xmlns=\"urn:oasis:names:tc:emergency:cap:1.2\"><status>Actual</status><msgType>" + msgtype +
           "</msgType><info><event>Frost</event><severity>Minor</severity><expires>" + expires +
           "</expires><headline>Frost Warning</headline><area><areaDesc>Central Tablelands</areaDesc>" + areas +
           "</area></info></alert>";
}

// Plays curl and the server; the folder's name list is "(list)" in the runs.
class FakeRunner final : public forecast::Runner {
public:
    std::map<std::string, std::string> files;  // the folder's list is "" here
    std::vector<std::string> runs;
    bool timeable() override { return true; }
    std::vector<Transfer> run(const forecast::Run& run, const std::vector<Read>& reads) override {
        std::vector<Transfer> transfers;
        std::string names;
        for (std::size_t i = 0; i < run.files.size(); ++i) {
            const std::string& url = run.files[i].url;
            const std::string file = url.substr(url.rfind('/') + 1);
            names += (names.empty() ? "" : " ") + (file.empty() ? std::string("(list)") : file);
            const auto it = files.find(file);
            if (it == files.end()) {
                transfers.push_back({true, false, file.empty() ? 9 : 78, Outcome::unknown, std::nullopt});
                continue;
            }
            const std::optional<std::int64_t> ifnewer = run.files[i].ifnewer;
            if (ifnewer && kTime <= *ifnewer) {
                transfers.push_back({true, false, std::nullopt, Outcome::skipped, kTime});
                continue;
            }
            std::istringstream in(it->second);
            reads[i](in);
            transfers.push_back({true, false, std::nullopt, Outcome::transferred,
                                 run.files[i].filetime ? std::optional<std::int64_t>(kTime) : std::nullopt});
        }
        runs.push_back(names);
        return transfers;
    }
};

class WarningsCall : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = (std::filesystem::temp_directory_path() / "stratolume-warnings-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(folder_.data()), nullptr);
        settings_.server = "ftp://127.0.0.1";
        settings_.format = forecast::Format::text;
        settings_.product = forecast::Product::xml;
        runner_.files["IDN11060.xml"] = kXml;
        runner_.files[""] = "IDN11060.xml\nIDN29000.cap.xml\nIDN29001.cap.xml\nIDV29002.cap.xml\nIDN29003.cap.xml\n";
        runner_.files["IDN29000.cap.xml"] = cap("NSW_PW008 NSW_PW009");
        runner_.files["IDN29001.cap.xml"] = cap("NSW_PW001");
        runner_.files["IDN29003.cap.xml"] = cap("NSW_PW008", "Cancel");
        runner_.files["IDV29002.cap.xml"] = cap("VIC_PW001");
        runner_.files["IDM00013.dbf"] = stratolume_test::table(
            {{"AAC", 'C', 12}, {"AAC_PW", 'C', 12}, {"AAC_FW", 'C', 12}}, {{' ', {"NSW_PT073", "NSW_PW008", "NSW_FW008"}}});
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    static forecast::Deadline later() { return std::chrono::steady_clock::now() + std::chrono::seconds(20); }

    // A forecast call of Orange; what its reply shows of the warnings, as JSON's keys.
    std::string town(const char* argument = "Orange") {
        runner_.runs.clear();
        forecast::WarningsAsked asked(*forecast::findstate("NSW"), settings_, argument);
        answer_ = forecast::query(*forecast::findstate("NSW"), settings_, argument, later(), runner_, asked.feeds());
        const forecast::Warnings* w = asked.shown(answer_, std::time(nullptr));
        if (w == nullptr) return "none";
        std::string out;
        forecast::writewarnings(out, *w, forecast::Format::json, [] {});
        return out;
    }

    std::string folder_;
    forecast::Settings settings_;
    FakeRunner runner_;
    forecast::Answer answer_{ExitStatus::ok, std::nullopt};
};

// Without a cache, the list comes in the forecast's run and the CAP files it names in one more; the text
// format shows them unless told not to, JSON when told to, the literal and LISTALL never.
TEST_F(WarningsCall, WhenAndInWhichRun) {
    const std::string shown = town();
    EXPECT_EQ(answer_.status, ExitStatus::ok);
    EXPECT_EQ(runner_.runs, (std::vector<std::string>{"IDN11060.xml IDM00013.dbf (list)", "IDN29000.cap.xml IDN29001.cap.xml IDN29003.cap.xml"}));
    EXPECT_NE(shown.find("\"product\": \"IDN29000\""), std::string::npos);
    EXPECT_NE(shown.find("\"areas\": [ \"NSW_PW008\", \"NSW_PW009\" ], \"areaDesc\": \"Central Tablelands\", \"here\": true"),
              std::string::npos);
    EXPECT_NE(shown.find("\"areas\": [ \"NSW_PW001\" ], \"areaDesc\": \"Central Tablelands\", \"here\": false"), std::string::npos);
    EXPECT_EQ(shown.find("IDN29003"), std::string::npos) << "cancelled";
    EXPECT_EQ(shown.find("IDV29002"), std::string::npos) << "another state's";

    struct Case {
        const char* name;
        forecast::Format format;
        forecast::Switch setting;
        const char* argument;
        bool shown;
    };
    const Case cases[] = {
        {"text, unset", forecast::Format::text, forecast::Switch::unset, "Orange", true},
        {"text, 0", forecast::Format::text, forecast::Switch::off, "Orange", false},
        {"text, 1", forecast::Format::text, forecast::Switch::on, "Orange", true},
        {"JSON, unset", forecast::Format::json, forecast::Switch::unset, "Orange", false},
        {"JSON, 1", forecast::Format::json, forecast::Switch::on, "Orange", true},
        {"the literal, unset", forecast::Format::literal, forecast::Switch::unset, "Orange", false},
        {"the literal, 1", forecast::Format::literal, forecast::Switch::on, "Orange", false},
        {"the towns", forecast::Format::text, forecast::Switch::on, "LISTALL", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.format = c.format;
        settings_.warnings = c.setting;
        EXPECT_EQ(town(c.argument) != "none", c.shown);
        EXPECT_EQ(runner_.runs.size(), c.shown ? 2u : 1u);
        EXPECT_EQ(runner_.runs.at(0), c.shown ? "IDN11060.xml IDM00013.dbf (list)" : "IDN11060.xml");
    }
}

// With the list fresh in the cache, its CAP files come in the forecast's run; held ones are confirmed by
// their time; a new name's file is downloaded.
TEST_F(WarningsCall, UnderTheCachesRules) {
    settings_.cache = folder_;
    settings_.maxage = 300;
    (void)town();
    EXPECT_EQ(runner_.runs.size(), 2u);
    // All fresh: no run.
    EXPECT_EQ(town(), town());
    EXPECT_TRUE(runner_.runs.empty());

    // Stale (max-age 0, stale-if-error on): the list again, and in its run the files that its entry names,
    // confirmed by their times; a new name's file in one more run.
    settings_.maxage = 0;
    settings_.staleiferror = 600;
    runner_.files[""] += "IDN29004.cap.xml\n";
    runner_.files["IDN29004.cap.xml"] = cap("NSW_PW008 NSW_ME001");
    const std::string shown = town();
    EXPECT_EQ(runner_.runs, (std::vector<std::string>{"IDN11060.xml (list) IDN29000.cap.xml IDN29001.cap.xml IDN29003.cap.xml",
                                                      "IDN29004.cap.xml"}));
    EXPECT_NE(shown.find("\"product\": \"IDN29004\""), std::string::npos);
    // A name that has left the list: its held file is asked once more, in the list's run, and never shown.
    {
        std::string& names = runner_.files[""];
        const std::string all = names;
        const std::string gone = "IDN29001.cap.xml\n";
        ASSERT_NE(names.find(gone), std::string::npos);
        names.erase(names.find(gone), gone.size());
        const std::string without = town();
        EXPECT_EQ(runner_.runs.size(), 1u);
        EXPECT_EQ(without.find("IDN29001"), std::string::npos);
        EXPECT_NE(without.find("IDN29004"), std::string::npos);
        names = all;
        (void)town();
    }

    // The list alone fresh in the cache: the forecast and the files that the list names, all in one run.
    settings_.maxage = 300;
    const std::string key = forecast::entrykey(settings_, "");
    std::optional<forecast::Framed> list;
    {
        const forecast::Store store(folder_);
        list = store.load(key);
    }
    ASSERT_TRUE(list);
    std::filesystem::remove_all(folder_);
    {
        const forecast::Store store(folder_);
        ASSERT_TRUE(store.replace(key, forecast::frame(key, list->header, [&](forecast::Encoder& out) { out.out += list->body(); }),
                                  [](const auto&) { return false; }));
    }
    EXPECT_EQ(town(), shown);
    EXPECT_EQ(runner_.runs, (std::vector<std::string>{"IDN11060.xml IDM00013.dbf IDN29000.cap.xml IDN29001.cap.xml IDN29003.cap.xml IDN29004.cap.xml"}));
}

// What becomes of the warnings never changes the forecast's answer; a CAP file that cannot be had is skipped.
TEST_F(WarningsCall, TheForecastComesFirst) {
    const std::string literal = forecast::replytext(*(town(), answer_.reply), forecast::Format::literal);
    runner_.files.erase("");
    EXPECT_EQ(town(), ", \"warningsError\": \"Curl error, status = 9\", \"warningsIncomplete\": true");
    EXPECT_EQ(answer_.status, ExitStatus::ok);
    EXPECT_EQ(forecast::replytext(*answer_.reply, forecast::Format::literal), literal);

    runner_.files[""] = "IDN29000.cap.xml\nIDN29001.cap.xml\nIDN29005.cap.xml\n";
    runner_.files["IDN29001.cap.xml"] = "<alert>not CAP</alert>";
    const std::string shown = town();
    EXPECT_NE(shown.find("\"product\": \"IDN29000\""), std::string::npos);
    EXPECT_NE(shown.find("\"warningsError\": \"Cannot read IDN29001.cap.xml, IDN29005.cap.xml "
                         "(Curl error, status = 78).\""),
              std::string::npos);
    EXPECT_EQ(answer_.status, ExitStatus::ok);

    // No forecast: nothing shown, whatever the warnings.
    runner_.files.erase("IDN11060.xml");
    EXPECT_EQ(town(), "none");
    EXPECT_EQ(answer_.status, ExitStatus::download);
}

// A list that the server cannot give, from a stale entry: its warnings are shown, marked not current and
// incomplete; STATE WARNINGS answers 97.
TEST_F(WarningsCall, AListFromAStaleEntry) {
    settings_.cache = folder_;
    settings_.maxage = 1;
    settings_.staleiferror = 600;
    const std::string fresh = town();
    EXPECT_EQ(fresh.find("warningsIncomplete"), std::string::npos);
    forecast::Warnings held;
    (void)forecast::warningsanswer(*forecast::findstate("NSW"), settings_, later(), runner_, held);
    settings_.maxage = 0;
    runner_.files.erase("");
    const std::string shown = town();
    EXPECT_EQ(answer_.status, ExitStatus::ok);
    EXPECT_NE(shown.find("\"product\": \"IDN29000\""), std::string::npos);
    EXPECT_NE(shown.find("\"warningsError\": \"The list of warnings is not current (Curl error, status = 9).\", "
                         "\"warningsIncomplete\": true"),
              std::string::npos)
        << shown;
    forecast::Warnings list;
    const forecast::Answer a = forecast::warningsanswer(*forecast::findstate("NSW"), settings_, later(), runner_, list);
    EXPECT_EQ(a.status, ExitStatus::stale);
    EXPECT_EQ(list.list.size(), 2u);
    EXPECT_TRUE(list.incomplete());
}

// The location table joins the town's fire weather district; one that cannot be had leaves the forecast
// as it is, the join to the district alone, and the reply says so. Its entry is fresh for a day, whatever
// max-age says, and the text product's towns, which have no code, never fetch it.
TEST_F(WarningsCall, TheLocationTable) {
    runner_.files["IDN29001.cap.xml"] = cap("NSW_FW008");
    const std::string joined = town();
    EXPECT_NE(joined.find("\"areas\": [ \"NSW_FW008\" ], \"areaDesc\": \"Central Tablelands\", \"here\": true"), std::string::npos);
    EXPECT_EQ(joined.find("locationsError"), std::string::npos);
    const std::string literal = forecast::replytext(*answer_.reply, forecast::Format::literal);

    runner_.files.erase("IDM00013.dbf");
    const std::string alone = town();
    EXPECT_NE(alone.find("\"areas\": [ \"NSW_FW008\" ], \"areaDesc\": \"Central Tablelands\", \"here\": false"), std::string::npos);
    EXPECT_NE(alone.find("\"areas\": [ \"NSW_PW008\", \"NSW_PW009\" ], \"areaDesc\": \"Central Tablelands\", \"here\": true"),
              std::string::npos);
    EXPECT_NE(alone.find(", \"locationsError\": \"Curl error, status = 78\""), std::string::npos);
    EXPECT_EQ(answer_.status, ExitStatus::ok);
    EXPECT_EQ(forecast::replytext(*answer_.reply, forecast::Format::literal), literal);

    settings_.cache = folder_;
    runner_.files["IDM00013.dbf"] = "not a table";
    EXPECT_NE(town().find(", \"locationsError\": \"Cannot read IDM00013.dbf\""), std::string::npos);
    runner_.files["IDM00013.dbf"] = stratolume_test::table({{"AAC", 'C', 12}, {"AAC_FW", 'C', 12}}, {{' ', {"NSW_PT073", "NSW_FW008"}}});
    settings_.maxage = 0;  // the cache stays on by stale-if-error
    settings_.staleiferror = 600;
    EXPECT_EQ(town(), joined);
    EXPECT_EQ(runner_.runs.at(0), "IDN11060.xml IDM00013.dbf (list)");
    EXPECT_EQ(town(), joined);
    EXPECT_EQ(runner_.runs.at(0).find("IDM00013.dbf"), std::string::npos) << "fresh for a day";

    settings_.product = forecast::Product::text;
    runner_.files["IDN10064.txt"] = "";
    (void)town();
    for (const std::string& run : runner_.runs) EXPECT_EQ(run.find("IDM00013.dbf"), std::string::npos) << run;
}

// STATE WARNINGS: the list and its files alone, no forecast; the list's failure is the answer.
TEST_F(WarningsCall, TheStatesList) {
    settings_.format = forecast::Format::literal;
    forecast::Warnings w;
    const forecast::Answer a = forecast::warningsanswer(*forecast::findstate("NSW"), settings_, later(), runner_, w);
    EXPECT_EQ(a.status, ExitStatus::ok);
    EXPECT_EQ(runner_.runs, (std::vector<std::string>{"(list)", "IDN29000.cap.xml IDN29001.cap.xml IDN29003.cap.xml"}));
    ASSERT_EQ(w.list.size(), 2u);
    EXPECT_TRUE(w.all);
    EXPECT_FALSE(w.list[0].here);
    forecast::Asked asked{"NSW", "WARNINGS"};
    asked.warnings = &w;
    const std::string literal = forecast::replytext(*a.reply, forecast::Format::literal, asked);
    EXPECT_EQ(literal.substr(0, 58), "{ errMess: \"OK\", warnings: [ { product: \"IDN29000\", event:");
    EXPECT_EQ(literal.back(), '}');

    runner_.runs.clear();
    runner_.files.erase("");
    forecast::Warnings none;
    const forecast::Answer failed = forecast::warningsanswer(*forecast::findstate("NSW"), settings_, later(), runner_, none);
    EXPECT_EQ(failed.status, ExitStatus::download);
    EXPECT_EQ(forecast::replytext(*failed.reply, forecast::Format::literal), "{ errMess: \"Curl error, status = 9\" }");
    EXPECT_EQ(runner_.runs, (std::vector<std::string>{"(list)"}));
}

}  // namespace
