/*
 * Entries are built by hand, encoded and decoded in memory, then stored in and loaded from a real
 * temporary folder, and at last used to answer a query whose server cannot be reached. What goes
 * in is an Entry with its contents; what comes back is a decoded form that hands out records by
 * town, so the tests compare the two through small helpers. The rules under test are that damage
 * reads as absence, that older data does not replace newer, and that age decides whether an entry
 * may answer. Times are fixed numbers except in the last test, which needs the real clock.
 */
#include "forecast/cache/cache.hpp"
#include "forecast/out/writers.hpp"
#include "forecast/call/states.hpp"
#include "forecast/call/query.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <tuple>
#include <utility>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

using forecast::Entry;

// Towns and records are added in step, so the record at an index belongs to the town at that
// index. The names are chosen to be awkward for an encoding: one is empty, one holds quotes and a
// newline, and Sydney comes twice.
Entry sample() {
    Entry e;
    e.product = forecast::Product::text;
    e.filetime = 1797915600;
    e.confirmed = 1797916000;
    const char* towns[] = {"Sydney", "", "Say \"G'day\"\n", "Sydney"};
    for (const char* t : towns) {
        e.contents.towns.add(t);
        forecast::ForecastRecord r;
        // The negative hour checks that the numbers keep their sign when encoded.
        r.year = 2026, r.month = 12, r.day = 22, r.hour = -5, r.minute = 30;
        r.firstyear = 2026, r.firstmonth = 12, r.firstday = 23;
        r.days[0] = {"16", "30", std::string(t) + " sunny.", "3", "60%", std::string(t) + " 0 to 2 mm"};
        r.days[2] = {"", "", "", "", "", "5 mm"};  // an amount of rain without its chance
        // The explicit length 2 is needed: built from the literal alone, the string would end at
        // the NUL and be empty. Days 1 and 3 stay wholly empty, so gaps between filled days are
        // covered too.
        r.days[4] = {"", "", std::string("\0\xff", 2), "", std::string("\0%", 2), ""};
        e.contents.records.push_back(r);
    }
    e.contents.all = true;
    return e;
}

// Ends each name with a bar, so that order, number and empty names all show: sample() gives
// "Sydney", then two bars in a row around the empty name, and Sydney again at the end.
std::string townsof(const forecast::Contents& c) {
    std::string all;
    c.towns.each([&](std::string_view t) { all.append(t).append("|"); });
    return all;
}

// The numbers are compared as one tuple, the day values one by one, so that a failure names the
// text that differs.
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

// The key given to decodeentry must be the one the entry was encoded with; here both are "key".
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
        // Sydney is in the sample twice and must still give one record. The check is fatal because
        // records[0] is read next.
        ASSERT_EQ(c.records.size(), 1u) << town;
        expectsame(c.records[0], e.contents.records[static_cast<std::size_t>(index)]);
    }
    EXPECT_TRUE(back->contents("Perth").records.empty());

    // A file time that is not known has to come back as absent, not as some number such as 0. The
    // other product kind is checked on the way.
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
    // Each proper prefix is tried, from no bytes at all to all but the last.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_FALSE(forecast::decodeentry("ftp://a\nanonymous\nIDN11060.xml", bytes.substr(0, cut))) << cut;
    }
    // One bit is flipped in one byte at a time. A changed letter inside a town's name leaves the
    // layout intact, so refusing it takes a check over the content and not only over lengths and
    // markers.
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        std::string flipped = bytes;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x04);
        EXPECT_FALSE(forecast::decodeentry("ftp://a\nanonymous\nIDN11060.xml", flipped)) << at;
    }
    EXPECT_FALSE(forecast::decodeentry("ftp://a\nanonymous\nIDN11060.xml", bytes + "x")) << "trailing bytes";
}

// Gives each test its own new directory, since GoogleTest makes a new fixture object for each one,
// and removes it with all it holds afterwards.
class Folder : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // picked.
        char pattern[] = "/tmp/stratolume-cache-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    std::filesystem::path root;
};

TEST_F(Folder, StoredEntriesAreFoundInAPrivateFolder) {
    // None of the three levels exists yet, so the cache has to create the parents as well, and the
    // modes checked below are those it gave them.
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
    // The mask drops the file type bits of st_mode and leaves the permissions: 0700 is access for
    // the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((root / "a").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The entry, and the lock that its rename took.
    std::set<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(folder)) {
        // A name that only starts with a dot has no extension for std::filesystem, so the lock is
        // recognised by its whole name. A leftover temporary file such as .tmp-1-1 would give an
        // empty string and make the set differ.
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
    // Ten minutes later than the stored file's time, with the same issue, so this store replaces
    // the first entry.
    newer.filetime = *newer.filetime + 600;
    newer.contents.towns = forecast::TownList();
    newer.contents.towns.add("Newer");
    newer.contents.records.resize(1);
    cache.store("k", newer);
    // The confirmation carries the entry loaded before the second store. Writing that one back
    // with a new time would lose the newer download, so confirm must notice that the stored entry
    // is another one by now.
    cache.confirm("k", *loaded, 1797999999);
    const auto now = cache.load("k");
    ASSERT_TRUE(now);
    EXPECT_EQ(now->filetime, newer.filetime);
    EXPECT_EQ(townsof(now->contents("LISTALL")), "Newer|");
}

// An entry of one town issued at `issue`, from a file of time `filetime`,
// known current at `confirmed`.
Entry issued(forecast::Issue issue, std::optional<std::int64_t> filetime, std::int64_t confirmed) {
    Entry e;
    e.filetime = filetime;
    e.confirmed = confirmed;
    e.contents.towns.add("Sydney");
    forecast::ForecastRecord r;
    r.year = issue.year, r.month = issue.month, r.day = issue.day, r.hour = issue.hour, r.minute = issue.minute;
    e.contents.records.push_back(r);
    e.contents.all = true;
    return e;
}

// The latest issue is put second of four, so taking the first or the last record would fail. The
// record of 2025 has the latest clock time, 23:59, and must still lose by its year; the empty
// issue counts as none.
TEST(Cache, AnEntrysIssueIsItsLatestRecords) {
    Entry e = issued({2026, 12, 22, 5, 30}, 1, 1);
    for (const forecast::Issue i : {forecast::Issue{2026, 12, 22, 16, 15}, {2025, 12, 31, 23, 59}, {}}) {
        forecast::ForecastRecord r;
        r.year = i.year, r.month = i.month, r.day = i.day, r.hour = i.hour, r.minute = i.minute;
        e.contents.records.push_back(r);
    }
    EXPECT_EQ(e.issue(), (forecast::Issue{2026, 12, 22, 16, 15}));
    const auto back = forecast::decodeentry("k", forecast::encodeentry("k", e));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->issue, e.issue());
    EXPECT_EQ(Entry{}.issue(), forecast::Issue{}) << "no records: no issue";
}

// A stored entry with a later issue wins whatever the file times say. With equal issues, or one
// that does not count, it wins only if its file is newer and it was confirmed later than the
// download; a tie or a missing file time lets the download in.
TEST(Cache, OnlyANewerStoredEntryHoldsBackADownload) {
    const std::int64_t now = 1797916000;  // 22 December 2026, 05:06:40 UTC
    const forecast::Issue morning{2026, 12, 22, 5, 30};
    struct Case {
        const char* name;
        forecast::Issue stored;
        std::optional<std::int64_t> storedtime;
        // Set against now, which is the confirmation time of the downloaded entry: now + 5 stands
        // for a later call, now - 5 for an earlier one.
        std::int64_t storedconfirmed;
        forecast::Issue downloaded;
        std::optional<std::int64_t> downloadedtime;
        bool newer;
    };
    // A day after now is 23 December, 05:06:40. A stored issue of 05:07 lies beyond that and is
    // disregarded, so file times 100 and 200 decide for the download; one of 05:06 still counts
    // and holds it back.
    const Case cases[] = {
        {"a replayed older issue, in a newer file", morning, 100, now - 600, {2025, 12, 22, 5, 30}, 200, true},
        {"a minute earlier", morning, 100, now - 600, {2026, 12, 22, 5, 29}, 200, true},
        {"a later issue, in an older file", morning, 200, now + 5, {2026, 12, 22, 16, 15}, 100, false},
        {"the same issue, in a newer file", morning, 100, now + 5, morning, 200, false},
        {"the same issue, stored from a newer file by a later call", morning, 200, now + 5, morning, 100, true},
        {"the same issue, stored from a newer file by an earlier call", morning, 200, now - 5, morning, 100, false},
        {"the same issue, stored from a newer file in the same second", morning, 200, now, morning, 100, false},
        {"the same issue, no time of the stored file", morning, std::nullopt, now + 5, morning, 100, false},
        {"the same issue, no time of the downloaded file", morning, 200, now + 5, morning, std::nullopt, false},
        {"no issue stored, a later call's newer file", {}, 200, now + 5, morning, 100, true},
        {"no issue downloaded, an earlier call's newer file", morning, 200, now - 5, {}, 100, false},
        {"a stored issue a day and more ahead of the clock", {2026, 12, 23, 5, 7}, 100, now - 600, morning, 200, false},
        {"a stored issue within a day of the clock", {2026, 12, 23, 5, 6}, 100, now - 600, morning, 200, true},
        {"a downloaded issue a day and more ahead of the clock", morning, 100, now - 600, {2099, 1, 1, 0, 0}, 200, false},
        {"a stored issue far ahead, stored by a later call from a newer file", {2099, 1, 1, 0, 0}, 200, now + 5, morning, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entry stored = issued(c.stored, c.storedtime, c.storedconfirmed);
        // The stored side goes through the encoding because newer() takes a decoded entry there
        // and a plain one for the download.
        const auto loaded = forecast::decodeentry("k", forecast::encodeentry("k", stored));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(forecast::newer(*loaded, issued(c.downloaded, c.downloadedtime, now)), c.newer);
    }
}

TEST_F(Folder, ANewerEntryStaysAndIsGivenBack) {
    const forecast::Cache cache((root / "c").string());
    const Entry newer = issued({2026, 12, 22, 5, 30}, 100, 1797916000);
    EXPECT_FALSE(cache.store("k", newer)) << "stored: nothing given back";
    // An issue a year older, though its file is newer (200 against 100) and it was confirmed ten
    // minutes later. store gives back the entry that stays, so the caller can answer from it.
    const auto kept = cache.store("k", issued({2025, 12, 22, 5, 30}, 200, 1797916600));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->issue, newer.issue());
    const auto now = cache.load("k");
    ASSERT_TRUE(now);
    EXPECT_EQ(now->issue, newer.issue());
    EXPECT_EQ(now->filetime, 100);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "c"), std::filesystem::directory_iterator()), 2) << "the entry and the lock: no copy left";
    EXPECT_FALSE(cache.store("k", issued({2026, 12, 22, 16, 15}, 50, 1797916600))) << "a later issue replaces it";
    EXPECT_EQ(cache.load("k")->issue, (forecast::Issue{2026, 12, 22, 16, 15}));
}

TEST_F(Folder, AFolderOpenToOthersIsNotUsed) {
    const std::string folder = (root / "open").string();
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The mode passed to mkdir is reduced by the umask; chmod sets exactly 0777.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    const forecast::Cache cache(folder);
    cache.store("k", sample());
    EXPECT_FALSE(cache.load("k"));
    // Not even a lock file may be left in such a folder.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(Folder, OldTemporaryFilesAreCleared) {
    const std::string folder = (root / "c").string();
    // The cache has to be constructed before the files are written: nothing else in this test
    // makes the folder.
    const forecast::Cache cache(folder);
    const std::string old = folder + "/.tmp-1-1", young = folder + "/.tmp-2-2";
    for (const std::string& f : {old, young}) std::ofstream(f) << "half an entry";
    // Set back two hours, so that the file's age and not its name tells it from the young one.
    // Both are written after the construction, so it is the store that clears the old one.
    std::filesystem::last_write_time(old, std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
    cache.store("k", sample());
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(std::filesystem::exists(young));  // perhaps a call that is storing now
}

forecast::ForecastRecord sydney() {
    forecast::ForecastRecord r;
    r.year = 2026, r.month = 12, r.day = 22, r.hour = 5, r.minute = 30;
    r.firstyear = 2026, r.firstmonth = 12, r.firstday = 22;
    // The days have gaps on purpose: day 2 is empty, day 3 lacks its minimum and day 4 its
    // maximum, and the cached reply must show them just as forecastreply does.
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
    // An empty record for Perth keeps the records in step with the towns.
    e.contents.records.emplace_back();
    e.contents.all = true;
    return e;
}

// An entry answers without the server while it is younger than max-age;
// with stale-if-error, one confirmed in the past, within max-age and that
// window, answers the failure instead, marked stale. Nothing listens on
// port 1, so asking the server ends in curl's error 7.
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

    // With neither fresh nor stale set, the expected outcome is the download's failure.
    struct Case { const char* name; std::int64_t confirmed; bool fresh; int staleiferror = 0; bool stale = false; };
    // The real clock, because query takes no time as an argument. An entry 50 seconds old leaves
    // the case 10 seconds to run before max-age; one of 60 can only grow older. For INT64_MIN a
    // plain subtraction from now would overflow.
    const std::int64_t now = std::time(nullptr);
    const Case cases[] = {
        {"just confirmed", now, true},
        {"within max-age", now - 50, true},
        {"max-age old", now - 60, false},
        {"confirmed in the future", now + 30, false},
        {"confirmed at the earliest time there is", INT64_MIN, false},
        {"max-age old, within stale-if-error", now - 60, false, 3600, true},
        // A clock set back since: no time since the confirmation is known, so it is no stale answer either.
        {"confirmed in the future, with stale-if-error", now + 30, false, 3600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.staleiferror = c.staleiferror;
        // The key is made from the same settings and file that the query uses, or the entry would
        // not be found. All cases share one issue and one file time, so no stored entry counts as
        // newer and each replaces the one before, even when its confirmation is earlier.
        forecast::Cache(folder).store(forecast::entrykey(settings, nsw->xml), twotowns(c.confirmed));
        const forecast::Answer a = forecast::query(*nsw, settings, "Sydney");
        ASSERT_TRUE(a.reply);
        const std::string reply = forecast::replytext(*a.reply, forecast::Format::literal);
        if (c.fresh || c.stale) {
            // A stale answer has the same text as a fresh one; only the status tells them apart.
            EXPECT_EQ(a.status, c.fresh ? forecast::ExitStatus::ok : forecast::ExitStatus::stale);
            EXPECT_EQ(reply, forecast::forecastreply(sydney()));
        } else {
            EXPECT_EQ(a.status, forecast::ExitStatus::download);
            EXPECT_EQ(reply, "{ errMess: \"Curl error, status = 7\" }");
        }
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
