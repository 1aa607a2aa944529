#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "forecast/cache.hpp"
#include "forecast/query.hpp"
#include "forecast/states.hpp"
#include "forecast/writers.hpp"

namespace {

forecast::ForecastRecord sydney() {
    forecast::ForecastRecord r;
    r.year = 2026, r.month = 12, r.day = 22, r.hour = 5, r.minute = 30;
    r.firstyear = 2026, r.firstmonth = 12, r.firstday = 22;
    r.days = {{{"16", "30", "Mostly sunny.", "1"}, {"20", "24", "Showers.", "11"}, {}, {"", "29", "", "3"}, {"1", "", "", ""}}};
    return r;
}

// All of a product of two towns, as the cache keeps it.
forecast::Entry entry(std::int64_t confirmed) {
    forecast::Entry e;
    e.product = forecast::Product::xml;
    e.filetime = 1797915600;
    e.confirmed = confirmed;
    e.contents.towns.add("Sydney");
    e.contents.records.push_back(sydney());
    e.contents.towns.add("Perth");
    e.contents.records.emplace_back();
    e.contents.all = true;
    return e;
}

std::string answered(forecast::Contents contents, std::string_view argument) {
    const auto reply = forecast::answer(std::move(contents), argument);
    return reply ? forecast::replytext(*reply, forecast::Format::literal) : "(none)";
}

TEST(Cache, AnEntryComesBackWhole) {
    const auto back = forecast::decodeentry("key", forecast::encodeentry("key", entry(1797915700)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->product, forecast::Product::xml);
    EXPECT_EQ(back->filetime, 1797915600);
    EXPECT_EQ(back->confirmed, 1797915700);
    EXPECT_TRUE(back->contents.all);
    EXPECT_EQ(answered(back->contents, "LISTALL"), "{ errMess: \"OK\", towns: [ \"Sydney\", \"Perth\" ] }");
    EXPECT_EQ(answered(back->contents, "Sydney"), forecast::forecastreply(sydney()));
}

TEST(Cache, ADamagedOrForeignEntryIsAbsent) {
    const std::string good = forecast::encodeentry("key", entry(1797915700));
    std::string renamed = good;
    renamed[renamed.find("Sydney") + 5] = 'z';  // still a well-formed entry, but for "Sydnez"
    std::string version = good;
    ++version[std::string_view("stratolume cache\n").size()];
    struct Case { const char* name; std::string bytes; std::string_view key; };
    const Case cases[] = {
        {"a byte of a town changed", renamed, "key"},
        {"another version", version, "key"},
        {"cut short", good.substr(0, good.size() - 1), "key"},
        {"a byte more", good + "x", "key"},
        {"another key", good, "kex"},
        {"empty", "", "key"},
    };
    for (const Case& c : cases) EXPECT_FALSE(forecast::decodeentry(c.key, c.bytes)) << c.name;
}

// An entry answers without the server while it is younger than max-age.
// Nothing listens on port 1, so asking the server ends in curl's error 7.
TEST(Cache, OnlyAFreshEntryAnswersWithoutTheServer) {
    std::string folder = (std::filesystem::temp_directory_path() / "stratolume-cache-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    forecast::Settings settings;
    settings.server = "ftp://127.0.0.1:1";
    settings.user = "anonymous";
    settings.product = forecast::Product::xml;
    settings.maxage = 60;
    settings.cache = folder;
    const forecast::State* nsw = forecast::findstate("NSW");
    ASSERT_NE(nsw, nullptr);

    struct Case { const char* name; std::int64_t age; bool fresh; };
    const Case cases[] = {
        {"just confirmed", 0, true},
        {"within max-age", 50, true},
        {"max-age old", 60, false},
        {"confirmed in the future", -30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forecast::Cache(folder).store(forecast::entrykey(settings, nsw->xml), entry(std::time(nullptr) - c.age));
        const forecast::Answer a = forecast::query(*nsw, settings, "Sydney");
        ASSERT_TRUE(a.reply);
        const std::string reply = forecast::replytext(*a.reply, forecast::Format::literal);
        if (c.fresh) {
            EXPECT_EQ(a.status, forecast::ExitStatus::ok);
            EXPECT_EQ(reply, forecast::forecastreply(sydney()));
        } else {
            EXPECT_EQ(a.status, forecast::ExitStatus::download);
            EXPECT_EQ(reply, "{ errMess: \"Curl error, status = 7\" }");
        }
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
