#include "forecast/cache.hpp"
#include "forecast/writers.hpp"
#include "forecast/states.hpp"
#include "forecast/query.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <utility>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

using forecast::Entry;

Entry sample() {
    Entry e;
    e.product = forecast::Product::text;
    e.filetime = 1797915600;
    e.confirmed = 1797916000;
    const char* towns[] = {"Sydney", "", "Say \"G'day\"\n", "Sydney"};
    for (const char* t : towns) {
        e.contents.towns.add(t);
        forecast::ForecastRecord r;
        r.year = 2026, r.month = 12, r.day = 22, r.hour = -5, r.minute = 30;
        r.firstyear = 2026, r.firstmonth = 12, r.firstday = 23;
        r.days[0] = {"16", "30", std::string(t) + " sunny.", "3", "60%", std::string(t) + " 0 to 2 mm"};
        r.days[2] = {"", "", "", "", "", "5 mm"};  // an amount of rain without its chance
        r.days[4] = {"", "", std::string("\0\xff", 2), "", std::string("\0%", 2), ""};
        e.contents.records.push_back(r);
    }
    e.contents.all = true;
    return e;
}

std::string townsof(const forecast::Contents& c) {
    std::string all;
    c.towns.each([&](std::string_view t) { all.append(t).append("|"); });
    return all;
}

void expectsame(const forecast::ForecastRecord& a, const forecast::ForecastRecord& b) {
    EXPECT_EQ(std::tie(a.year, a.month, a.day, a.hour, a.minute, a.firstyear, a.firstmonth, a.firstday),
              std::tie(b.year, b.month, b.day, b.hour, b.minute, b.firstyear, b.firstmonth, b.firstday));
    for (std::size_t d = 0; d < 5; ++d) {
        EXPECT_EQ(a.days[d].minimum, b.days[d].minimum);
        EXPECT_EQ(a.days[d].maximum, b.days[d].maximum);
        EXPECT_EQ(a.days[d].text, b.days[d].text);
        EXPECT_EQ(a.days[d].iconcode, b.days[d].iconcode);
        EXPECT_EQ(a.days[d].rainchance, b.days[d].rainchance);
        EXPECT_EQ(a.days[d].rainrange, b.days[d].rainrange);
    }
}

TEST(Cache, AnEntryComesBackAsItWasStored) {
    const Entry e = sample();
    const auto back = forecast::decodeentry("key", forecast::encodeentry("key", e));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->product, e.product);
    EXPECT_EQ(back->filetime, e.filetime);
    EXPECT_EQ(back->confirmed, e.confirmed);
    EXPECT_EQ(townsof(back->contents("LISTALL")), townsof(e.contents));
    // Each town gives its first record; a town the entry lacks, none.
    for (const auto& [town, index] : {std::pair{"Sydney", 0}, {"", 1}, {"Say \"G'day\"\n", 2}}) {
        const forecast::Contents c = back->contents(town);
        ASSERT_EQ(c.records.size(), 1u) << town;
        expectsame(c.records[0], e.contents.records[static_cast<std::size_t>(index)]);
    }
    EXPECT_TRUE(back->contents("Perth").records.empty());

    Entry unknown = sample();
    unknown.filetime.reset();
    unknown.product = forecast::Product::xml;
    const auto none = forecast::decodeentry("key", forecast::encodeentry("key", unknown));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->filetime, std::nullopt);
    EXPECT_EQ(none->product, forecast::Product::xml);
}

TEST(Cache, ADamagedOrForeignEntryIsAbsent) {
    const std::string bytes = forecast::encodeentry("ftp://a\nanonymous\nIDN11060.xml", sample());
    EXPECT_FALSE(forecast::decodeentry("ftp://b\nanonymous\nIDN11060.xml", bytes)) << "another key";
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_FALSE(forecast::decodeentry("ftp://a\nanonymous\nIDN11060.xml", bytes.substr(0, cut))) << cut;
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        std::string flipped = bytes;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x04);
        EXPECT_FALSE(forecast::decodeentry("ftp://a\nanonymous\nIDN11060.xml", flipped)) << at;
    }
    EXPECT_FALSE(forecast::decodeentry("ftp://a\nanonymous\nIDN11060.xml", bytes + "x")) << "trailing bytes";
}

class Folder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/stratolume-cache-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    std::filesystem::path root;
};

TEST_F(Folder, StoredEntriesAreFoundInAPrivateFolder) {
    const std::string folder = (root / "a" / "b" / "stratolume").string();
    {
        const forecast::Cache cache(folder);
        EXPECT_FALSE(cache.load("k"));
        cache.store("k", sample());
        auto stored = cache.load("k");
        ASSERT_TRUE(stored);
        EXPECT_FALSE(cache.load("other"));
        // Confirmed again: the same entry with the new time, still whole.
        cache.confirm("k", *stored, 1797999999);
        const auto again = cache.load("k");
        ASSERT_TRUE(again);
        EXPECT_EQ(again->confirmed, 1797999999);
        EXPECT_EQ(townsof(again->contents("LISTALL")), townsof(sample().contents));
    }
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((root / "a").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The entry, and the lock that its rename took.
    std::set<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(folder)) {
        files.insert(f.path().filename() == ".lock" ? ".lock" : f.path().extension().string());
        ASSERT_EQ(stat(f.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(files, (std::set<std::string>{".entry", ".lock"}));
}

TEST_F(Folder, AConfirmationNeverPutsBackAnOlderEntry) {
    // A call loads the entry; meanwhile another stores a newer download; the
    // first one's server said "not newer" just before the file changed.
    const forecast::Cache cache((root / "c").string());
    cache.store("k", sample());
    auto loaded = cache.load("k");
    ASSERT_TRUE(loaded);
    Entry newer = sample();
    newer.filetime = *newer.filetime + 600;
    newer.contents.towns = forecast::TownList();
    newer.contents.towns.add("Newer");
    newer.contents.records.resize(1);
    cache.store("k", newer);
    cache.confirm("k", *loaded, 1797999999);
    const auto now = cache.load("k");
    ASSERT_TRUE(now);
    EXPECT_EQ(now->filetime, newer.filetime);
    EXPECT_EQ(townsof(now->contents("LISTALL")), "Newer|");
}

TEST_F(Folder, AFolderOpenToOthersIsNotUsed) {
    const std::string folder = (root / "open").string();
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    const forecast::Cache cache(folder);
    cache.store("k", sample());
    EXPECT_FALSE(cache.load("k"));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(Folder, OldTemporaryFilesAreCleared) {
    const std::string folder = (root / "c").string();
    const forecast::Cache cache(folder);
    const std::string old = folder + "/.tmp-1-1", young = folder + "/.tmp-2-2";
    for (const std::string& f : {old, young}) std::ofstream(f) << "half an entry";
    std::filesystem::last_write_time(old, std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
    cache.store("k", sample());
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(std::filesystem::exists(young));  // perhaps a call that is storing now
}

forecast::ForecastRecord sydney() {
    forecast::ForecastRecord r;
    r.year = 2026, r.month = 12, r.day = 22, r.hour = 5, r.minute = 30;
    r.firstyear = 2026, r.firstmonth = 12, r.firstday = 22;
    r.days = {{{"16", "30", "Mostly sunny.", "1"}, {"20", "24", "Showers.", "11"}, {}, {"", "29", "", "3"}, {"1", "", "", ""}}};
    return r;
}

// All of a product of two towns, as the cache keeps it.
forecast::Entry twotowns(std::int64_t confirmed) {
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

    struct Case { const char* name; std::int64_t confirmed; bool fresh; };
    const std::int64_t now = std::time(nullptr);
    const Case cases[] = {
        {"just confirmed", now, true},
        {"within max-age", now - 50, true},
        {"max-age old", now - 60, false},
        {"confirmed in the future", now + 30, false},
        {"confirmed at the earliest time there is", INT64_MIN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forecast::Cache(folder).store(forecast::entrykey(settings, nsw->xml), twotowns(c.confirmed));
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
