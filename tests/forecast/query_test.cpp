// The call's rules driven through a runner that plays the server: which
// product is asked first and when the other one is, the cache's freshness,
// the exact-time confirmation, the time left for a later run, what a run
// that ends at the deadline counts for, the stale and the offline answers.
// No curl and no network.
#include "forecast/call/query.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "forecast/cache/cache.hpp"
#include "forecast/call/elsewhere.hpp"
#include "forecast/call/errors.hpp"
#include "forecast/call/feed.hpp"
#include "forecast/cache/store.hpp"
#include "forecast/call/runner.hpp"
#include "forecast/out/writers.hpp"

namespace {

using forecast::ExitStatus;
using forecast::Outcome;
using forecast::Product;
using forecast::Transfer;

const std::string kXml = "<product><forecast><area type=\"location\" description=\"Served\"/></forecast></product>";
const std::string kText = "h\nx#Texty#x#x#2003#0930\n";
constexpr std::int64_t kFileTime = 1797915600;

// What the server holds of one file: its bytes and time, or the error that
// curl ends with when it is asked for it (78: no such file).
struct Served {
    std::string bytes;
    std::int64_t time = kFileTime;
    std::optional<int> error = std::nullopt;
};

// One run, as the call asked for it.
struct Asked {
    std::string file, maxtime;
    bool filetime;
    std::optional<std::int64_t> ifnewer;
};

// Plays curl and the server: a file that it does not hold is curl's 78; with
// a time condition, a server time that is not newer sends nothing, as curl
// does.
class FakeRunner final : public forecast::Runner {
public:
    std::map<std::string, Served> files;
    bool reachable = true;
    std::vector<Asked> asked;
    std::vector<std::string> runs;  // the files of each run, by name
    // With it, each run ends that long before the call's deadline (0: at
    // it, as curl killed there in a goodbye that the server never answers).
    std::optional<std::chrono::milliseconds> endsbefore;

    void reset() {
        files.clear();
        reachable = true;
        asked.clear();
        runs.clear();
        endsbefore.reset();
    }
    bool timeable() override { return reachable; }
    std::vector<Transfer> run(const forecast::Run& run, const std::vector<Read>& reads) override {
        if (endsbefore && run.deadline) std::this_thread::sleep_until(*run.deadline - *endsbefore);
        std::vector<Transfer> transfers;
        std::string names;
        for (std::size_t i = 0; i < run.files.size(); ++i) {
            transfers.push_back(one(run.files[i], run.maxtime, reads[i]));
            names += (names.empty() ? "" : " ") + asked.back().file;
            // Told of each file as curl's account of it comes; as curl is ended once the rest are not needed.
            if (run.known && !run.known(i, transfers.back()) && i + 1 < run.files.size()) {
                transfers.resize(run.files.size(), Transfer{true, false, 28, Outcome::unknown, std::nullopt});
                break;
            }
        }
        runs.push_back(names);
        return transfers;
    }

private:
    Transfer one(const forecast::Fetch& fetch, const std::string& maxtime, const Read& read) {
        const std::string& url = fetch.url;
        const std::string file = url.substr(url.rfind('/') + 1);
        asked.push_back({file, fetch.maxtime.empty() ? maxtime : fetch.maxtime, fetch.filetime, fetch.ifnewer});
        const auto it = files.find(file);
        if (it == files.end()) return {true, false, 78, Outcome::unknown, std::nullopt};
        const Served& s = it->second;
        if (s.error) return {true, false, s.error, Outcome::unknown, std::nullopt};
        const bool timed = fetch.filetime || fetch.ifnewer;
        const std::optional<std::int64_t> time = timed ? std::optional<std::int64_t>{s.time} : std::nullopt;
        if (fetch.ifnewer && s.time <= *fetch.ifnewer) return {true, false, std::nullopt, Outcome::skipped, time};
        std::istringstream in(s.bytes);
        read(in);
        return {true, false, std::nullopt, Outcome::transferred, time};
    }
};

class Call : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = (std::filesystem::temp_directory_path() / "stratolume-query-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(folder_.data()), nullptr);
        settings_.server = "ftp://127.0.0.1";
        settings_.user = "anonymous";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void cache(int maxage, int staleiferror = 0) {
        settings_.maxage = maxage;
        settings_.staleiferror = staleiferror;
        settings_.cache = folder_;
    }

    // Stores an entry of `file` that lists the town `town`.
    void store(std::string_view file, Product product, std::int64_t confirmed, const char* town,
               std::optional<std::int64_t> filetime = kFileTime) {
        forecast::Entry e;
        e.product = product;
        e.filetime = filetime;
        e.confirmed = confirmed;
        e.contents.towns.add(town);
        e.contents.records.emplace_back();
        e.contents.all = true;
        forecast::Cache(folder_).store(forecast::entrykey(settings_, file), e);
    }

    std::optional<std::int64_t> confirmed(std::string_view file) {
        const auto entry = forecast::Cache(folder_).load(forecast::entrykey(settings_, file));
        if (!entry) return std::nullopt;
        return entry->confirmed;
    }

    forecast::Answer ask(std::chrono::seconds left = std::chrono::seconds(20)) {
        return forecast::query(nsw_, settings_, "LISTALL", std::chrono::steady_clock::now() + left, runner_);
    }

    static std::string files(const std::vector<Asked>& asked) {
        std::string all;
        for (const Asked& a : asked) all += (all.empty() ? "" : " ") + a.file;
        return all;
    }

    static std::string reply(const forecast::Answer& a) {
        return a.reply ? forecast::replytext(*a.reply, forecast::Format::literal) : "(none)";
    }

    static std::string towns(const char* town) { return std::string("{ errMess: \"OK\", towns: [ \"") + town + "\" ] }"; }

    std::string folder_;
    forecast::Settings settings_;
    FakeRunner runner_;
    const forecast::State& nsw_ = *forecast::findstate("NSW");
    const std::int64_t now_ = std::time(nullptr);
};

// auto asks for the XML document, and for the text file only when the server
// has no XML document; a product named asks for that one alone; another error
// is the answer.
TEST_F(Call, AskedInTheProductsOrder) {
    struct Case {
        const char* name;
        Product product;
        std::optional<int> xmlerror, texterror;
        const char* asked;
        ExitStatus status;
        std::string reply;
    };
    const Case cases[] = {
        {"auto, both there", Product::automatic, {}, {}, "IDN11060.xml", ExitStatus::ok, towns("Served")},
        {"auto, no XML document", Product::automatic, 78, {}, "IDN11060.xml IDA00002.dat", ExitStatus::ok, towns("Texty")},
        {"auto, neither", Product::automatic, 78, 78, "IDN11060.xml IDA00002.dat", ExitStatus::download,
         "{ errMess: \"Curl error, status = 78\" }"},
        {"auto, XML unreachable", Product::automatic, 7, {}, "IDN11060.xml", ExitStatus::download,
         "{ errMess: \"Curl error, status = 7\" }"},
        {"text", Product::text, {}, {}, "IDA00002.dat", ExitStatus::ok, towns("Texty")},
        {"xml, no XML document", Product::xml, 78, {}, "IDN11060.xml", ExitStatus::download,
         "{ errMess: \"Curl error, status = 78\" }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.product = c.product;
        runner_.reset();
        runner_.files["IDN11060.xml"] = {kXml, kFileTime, c.xmlerror};
        runner_.files["IDA00002.dat"] = {kText, kFileTime, c.texterror};
        const forecast::Answer a = ask();
        EXPECT_EQ(files(runner_.asked), c.asked);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(reply(a), c.reply);
        for (const Asked& asked : runner_.asked) EXPECT_FALSE(asked.filetime || asked.ifnewer) << "no cache, no time";
    }
}

// The first run has the call's 20 seconds (the deadline ends it in time);
// the fallback what is left until the deadline, and none at all once the deadline has passed: curl's time-out then,
// without a run.
TEST_F(Call, FallbackHasWhatIsLeftOfTheTime) {
    runner_.files["IDA00002.dat"] = {kText};
    forecast::Answer a = ask(std::chrono::seconds(15));
    ASSERT_EQ(runner_.asked.size(), 2U);
    EXPECT_EQ(runner_.asked[0].maxtime, "20");
    const double second = std::stod(runner_.asked[1].maxtime);
    EXPECT_GT(second, 10.0);
    EXPECT_LE(second, 15.0);
    EXPECT_EQ(runner_.asked[1].maxtime.size(), std::string("14.999").size()) << "in thousandths";
    EXPECT_EQ(a.status, ExitStatus::ok);

    runner_.reset();
    runner_.files["IDA00002.dat"] = {kText};
    a = ask(std::chrono::seconds(0));
    EXPECT_EQ(files(runner_.asked), "IDN11060.xml");
    EXPECT_EQ(a.status, ExitStatus::download);
    EXPECT_EQ(reply(a), "{ errMess: \"Curl error, status = 28\" }");
}

// A run that ends at the deadline, as curl killed in a goodbye that the
// server never answers, counts by what it brought: a download is answered
// and stored (the lock is tried once), a check confirms the entry; a check
// whose server time went back leaves no time for the download again, and
// curl's time-out answers, without a run. A run that ends just before the
// deadline, with the cache's lock held by another call, waits for the lock
// only in what is left: answered by the deadline, nothing stored.
TEST_F(Call, ARunThatEndsAtTheDeadline) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        std::optional<std::int64_t> stored;  // an entry's file time, confirmed 1000 s ago
        std::int64_t servertime;
        milliseconds endsbefore;
        bool locked;
        const char* runs;
        ExitStatus status;
        std::string reply;
        std::string after;  // the next call's answer, offline: from the entry
    };
    const std::string timedout = "{ errMess: \"Curl error, status = 28\" }";
    const Case cases[] = {
        {"a download", {}, kFileTime, milliseconds(0), false, "IDN11060.xml", ExitStatus::ok, towns("Served"), towns("Served")},
        {"a check, the time unchanged", kFileTime, kFileTime, milliseconds(0), false, "IDN11060.xml", ExitStatus::ok,
         towns("Cached XML"), towns("Cached XML")},
        {"a check, the time gone back", kFileTime, kFileTime - 100, milliseconds(0), false, "IDN11060.xml",
         ExitStatus::download, timedout, towns("Cached XML")},
        {"a download, the lock held", {}, kFileTime, milliseconds(200), true, "IDN11060.xml", ExitStatus::ok,
         towns("Served"), "{ errMess: \"Not in the cache.\" }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_);
        cache(60);
        settings_.product = Product::xml;
        if (c.stored) store(nsw_.xml, Product::xml, now_ - 1000, "Cached XML", *c.stored);
        (void)mkdir(folder_.c_str(), 0700);
        const int lock = open((folder_ + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        if (c.locked) {
            ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
        }
        runner_.reset();
        runner_.files["IDN11060.xml"] = {kXml, c.servertime};
        runner_.endsbefore = c.endsbefore;
        const auto deadline = std::chrono::steady_clock::now() + milliseconds(500);
        const forecast::Answer a = forecast::query(nsw_, settings_, "LISTALL", deadline, runner_);
        // A fixed wait for the lock would end 5 s after the run.
        EXPECT_LT(std::chrono::steady_clock::now(), deadline + std::chrono::seconds(2));
        close(lock);
        EXPECT_EQ(runner_.runs, std::vector<std::string>{c.runs});
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(reply(a), c.reply);
        settings_.offline = true;
        const forecast::Answer after = ask();
        settings_.offline = false;
        EXPECT_EQ(reply(after), c.after);
        if (c.stored) {
            // Confirmed now only when the time told it; a check that could not end keeps the old confirmation.
            EXPECT_EQ(confirmed(nsw_.xml) >= now_, c.status == ExitStatus::ok);
        }
    }
}

// With the cache, auto asks first for the product whose entry was confirmed
// later; a fresh entry answers with no run; a future one is not fresh.
TEST_F(Call, CacheChoosesTheFirstProduct) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> xml, text;  // the entries' confirmation, from now
        const char* asked;
        std::string reply;
    };
    const Case cases[] = {
        {"no entry", {}, {}, "IDN11060.xml", towns("Served")},
        {"text's alone", {}, -1000, "IDA00002.dat", towns("Texty")},
        {"XML's alone", -1000, {}, "IDN11060.xml", towns("Served")},
        {"text's later", -2000, -1000, "IDA00002.dat", towns("Texty")},
        {"XML's later", -1000, -2000, "IDN11060.xml", towns("Served")},
        {"the same time", -1000, -1000, "IDN11060.xml", towns("Served")},
        {"text's fresh", -2000, -10, "", towns("Cached text")},
        {"XML's fresh", -10, -2000, "", towns("Cached XML")},
        {"max-age old", -60, {}, "IDN11060.xml", towns("Served")},
        {"in the future", 30, {}, "IDN11060.xml", towns("Served")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_);
        cache(60);
        runner_.reset();
        runner_.files["IDN11060.xml"] = {kXml, kFileTime + 1};
        runner_.files["IDA00002.dat"] = {kText, kFileTime + 1};
        if (c.xml) store(nsw_.xml, Product::xml, now_ + *c.xml, "Cached XML");
        if (c.text) store(nsw_.text, Product::text, now_ + *c.text, "Cached text");
        const forecast::Answer a = ask();
        EXPECT_EQ(files(runner_.asked), c.asked);
        EXPECT_EQ(a.status, ExitStatus::ok);
        EXPECT_EQ(reply(a), c.reply);
    }
}

// A stale entry is asked with its file's time: exactly that time on the
// server confirms it without a download; an older one sends nothing either
// (curl's condition is "newer"), and the file is then downloaded whole; a
// newer one is downloaded at once. Without the server's replies no time is
// asked, and the file comes whole.
TEST_F(Call, ExactTimeConfirmsAnEntry) {
    struct Case {
        const char* name;
        std::int64_t servertime;
        bool reachable;
        std::optional<std::int64_t> stored;  // the entry's file time
        std::size_t runs;
        std::string reply;
        bool confirmed;  // the entry was confirmed now
    };
    const Case cases[] = {
        {"the same time", kFileTime, true, kFileTime, 1, towns("Cached XML"), true},
        {"an older time", kFileTime - 100, true, kFileTime, 2, towns("Served"), true},
        {"a newer time", kFileTime + 100, true, kFileTime, 1, towns("Served"), true},
        {"no replies", kFileTime, false, kFileTime, 1, towns("Served"), true},
        {"an entry without a time", kFileTime, true, std::nullopt, 1, towns("Served"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_);
        cache(60);
        settings_.product = Product::xml;
        store(nsw_.xml, Product::xml, now_ - 1000, "Cached XML", c.stored);
        runner_.reset();
        runner_.reachable = c.reachable;
        runner_.files["IDN11060.xml"] = {kXml, c.servertime};
        const forecast::Answer a = ask();
        ASSERT_EQ(runner_.asked.size(), c.runs);
        EXPECT_EQ(runner_.asked[0].filetime, c.reachable);
        EXPECT_EQ(runner_.asked[0].ifnewer, c.reachable ? c.stored : std::nullopt);
        if (c.runs == 2) {
            EXPECT_FALSE(runner_.asked[1].ifnewer) << "downloaded whole";
        }
        EXPECT_EQ(a.status, ExitStatus::ok);
        EXPECT_EQ(reply(a), c.reply);
        const std::optional<std::int64_t> at = confirmed(nsw_.xml);
        ASSERT_TRUE(at);
        EXPECT_GE(*at, now_);
        // The entry holds what answered: a download replaced it.
        settings_.offline = true;
        EXPECT_EQ(reply(ask()), c.reply);
        settings_.offline = false;
    }
}

// When the server cannot be read, the entry confirmed last within max-age
// plus stale-if-error answers, marked stale; an entry of a file that the
// server has just said it does not have answers only when no other can; a
// future entry, one past the window, or no stale-if-error, and the error
// answers.
TEST_F(Call, StaleEntryAnswersAFailure) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> xml, text;  // the entries' confirmation, from now
        std::optional<int> xmlerror, texterror;
        int staleiferror;
        ExitStatus status;
        std::string reply;
    };
    const std::string unreachable = "{ errMess: \"Curl error, status = 7\" }";
    const Case cases[] = {
        {"XML's, unreachable", -100, {}, 7, {}, 3600, ExitStatus::stale, towns("Cached XML")},
        {"the later of two", -200, -100, {}, 7, 3600, ExitStatus::stale, towns("Cached text")},
        // XML's first, as confirmed later; the server has none now, and the text file fails.
        {"the missing file's ranks below", -100, -200, 78, 7, 3600, ExitStatus::stale, towns("Cached text")},
        {"the missing file's alone", -100, {}, 78, 7, 3600, ExitStatus::stale, towns("Cached XML")},
        {"within the window", -3600, {}, 7, {}, 3600, ExitStatus::stale, towns("Cached XML")},
        {"past the window", -3700, {}, 7, {}, 3600, ExitStatus::download, unreachable},
        {"in the future", 30, {}, 7, {}, 3600, ExitStatus::download, unreachable},
        {"no stale-if-error", -100, {}, 7, {}, 0, ExitStatus::download, unreachable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_);
        cache(60, c.staleiferror);
        runner_.reset();
        runner_.files["IDN11060.xml"] = {kXml, kFileTime, c.xmlerror};
        runner_.files["IDA00002.dat"] = {kText, kFileTime, c.texterror};
        if (c.xml) store(nsw_.xml, Product::xml, now_ + *c.xml, "Cached XML");
        if (c.text) store(nsw_.text, Product::text, now_ + *c.text, "Cached text");
        const forecast::Answer a = ask();
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(reply(a), c.reply);
        EXPECT_EQ(a.stale.has_value(), c.status == ExitStatus::stale);
        if (a.stale) {
            EXPECT_EQ(a.stale->reason, "Curl error, status = 7");
        }
        // The error's help goes with the error alone.
        EXPECT_EQ(a.help, a.stale ? "" : "The server cannot be reached.");
    }
}

// --offline never runs: the entry confirmed last answers, of any age, with
// max-age 0 too; with none, "Not in the cache.".
TEST_F(Call, OfflineAnswersFromTheCacheAlone) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> xml, text;
        ExitStatus status;
        std::string reply;
    };
    const Case cases[] = {
        {"none", {}, {}, ExitStatus::download, "{ errMess: \"Not in the cache.\" }"},
        {"a week old", -604800, {}, ExitStatus::ok, towns("Cached XML")},
        {"the later of two", -604800, -86400, ExitStatus::ok, towns("Cached text")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_);
        cache(0);
        settings_.offline = true;
        runner_.reset();
        runner_.files["IDN11060.xml"] = {kXml};
        if (c.xml) store(nsw_.xml, Product::xml, now_ + *c.xml, "Cached XML");
        if (c.text) store(nsw_.text, Product::text, now_ + *c.text, "Cached text");
        const forecast::Answer a = ask();
        EXPECT_TRUE(runner_.asked.empty());
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(reply(a), c.reply);
        EXPECT_EQ(a.help, a.status == ExitStatus::ok ? "" : forecast::notcached().help);
    }
}

// A feed of the call's that keeps its file as it is: "junk" is no product. It may name one more feed.
class TextFeed final : public forecast::Feed {
public:
    explicit TextFeed(std::string file, TextFeed* next = nullptr) : file_(std::move(file)), next_(next) {}
    [[nodiscard]] std::string file() const override { return file_; }
    [[nodiscard]] forecast::Kind kind() const override { return forecast::Kind{9}; }
    bool read(std::istream& in) override {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (before) before();
        return text != "junk";
    }
    std::function<void()> before;  // what happens elsewhere while the file comes
    void encode(forecast::Encoder& out) const override { out.text(text); }
    bool decode(std::string_view body) override {
        forecast::Decoder in(body);
        text = std::string(in.text());
        return in.done();
    }
    // "old" and "new" are issues of a file that names its issue, a day apart.
    [[nodiscard]] forecast::Issue issue() const override {
        if (text == "old") return {2020, 1, 1, 5, 0};
        if (text == "new") return {2020, 1, 2, 5, 0};
        return {};
    }
    std::vector<forecast::Feed*> follow() override {
        std::vector<forecast::Feed*> named;
        if (next_ != nullptr) named.push_back(next_);
        if (more != nullptr && text == "b") named.push_back(more);  // named by the file "b" alone
        return named;
    }
    std::string text;
    TextFeed* more = nullptr;

private:
    std::string file_;
    TextFeed* next_;
};

// A feed comes in the forecast's run, after it, or in a run of its own when the forecast needs none; a fresh
// entry needs no run, a stale one is confirmed by its time; what becomes of it never changes the forecast's answer.
TEST_F(Call, FeedsComeInTheForecastsRunUnderTheCachesRules) {
    const auto seed = [&](const std::string& file, const std::string& text, std::int64_t confirmed) {
        TextFeed f(file);
        f.text = text;
        const forecast::Store store(folder_);
        const std::string key = forecast::entrykey(settings_, file);
        ASSERT_TRUE(store.replace(key, forecast::frame(key, {forecast::Kind{9}, kFileTime, {}, confirmed},
                                                       [&](forecast::Encoder& out) { f.encode(out); }),
                                  [](const auto&) { return false; }));
    };
    using From = forecast::Feed::From;
    struct Case {
        const char* name;
        bool cached, forecastfresh;
        std::optional<std::int64_t> feedconfirmed;  // its entry's
        std::optional<Served> served;               // the feed's file on the server, if any
        std::vector<std::string> runs;
        From from;
        std::string text;
        std::optional<std::string> error;
    };
    const std::int64_t old = now_ - 200;
    const Case cases[] = {
        {"no cache: one run", false, false, {}, Served{"now"}, {"IDN11060.xml IDN60920.xml"}, From::server, "now", {}},
        {"no such file", false, false, {}, {}, {"IDN11060.xml IDN60920.xml"}, From::nothing, "", "Curl error, status = 78"},
        {"no product", false, false, {}, Served{"junk"}, {"IDN11060.xml IDN60920.xml"}, From::nothing, "junk",
         "Cannot read IDN60920.xml"},
        {"both fresh: no run", true, true, now_ - 10, Served{"new"}, {}, From::cache, "held", {}},
        {"a fresh forecast, a stale feed: its own run, confirmed", true, true, old, Served{"new"}, {"IDN60920.xml"},
         From::cache, "held", {}},
        {"a stale feed, a newer file", true, true, old, Served{"new", kFileTime + 60}, {"IDN60920.xml"}, From::server, "new", {}},
        {"a stale feed, its time older: whole again", true, true, old, Served{"new", kFileTime - 60},
         {"IDN60920.xml", "IDN60920.xml"}, From::server, "new", {}},
        {"a stale feed, the server down: within stale-if-error", true, true, old, Served{"", kFileTime, 7},
         {"IDN60920.xml"}, From::stale, "held", "Curl error, status = 7"},
        {"a stale feed, cut: the entry, not the cut file", true, false, old, Served{"junk", kFileTime + 60},
         {"IDN11060.xml IDN60920.xml"}, From::stale, "held", "Cannot read IDN60920.xml"},
        {"past stale-if-error", true, true, now_ - 2000, Served{"", kFileTime, 7}, {"IDN60920.xml"}, From::nothing, "",
         "Curl error, status = 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directory(folder_);
        settings_.cache.clear();
        if (c.cached) cache(100, 600);
        runner_.reset();
        runner_.files["IDN11060.xml"] = {kXml};
        if (c.served) runner_.files["IDN60920.xml"] = *c.served;
        if (c.forecastfresh) store("IDN11060.xml", Product::xml, now_ - 10, "Held");
        if (c.feedconfirmed) seed("IDN60920.xml", "held", *c.feedconfirmed);
        TextFeed feed("IDN60920.xml");
        const forecast::Answer a = forecast::query(nsw_, settings_, "LISTALL", std::chrono::steady_clock::now() + std::chrono::seconds(20),
                                                   runner_, {&feed});
        EXPECT_EQ(a.status, ExitStatus::ok);
        EXPECT_EQ(runner_.runs, c.runs);
        EXPECT_EQ(feed.from, c.from);
        if (c.from != From::nothing) {
            EXPECT_EQ(feed.text, c.text);
        }
        EXPECT_EQ(feed.error ? std::optional<std::string>(feed.error->message) : std::nullopt, c.error);
        if (c.cached && c.from == From::server) {
            // Stored: the next call's fresh entry, with no run.
            runner_.reset();
            TextFeed again("IDN60920.xml");
            (void)forecast::query(nsw_, settings_, "LISTALL", std::chrono::steady_clock::now() + std::chrono::seconds(20), runner_, {&again});
            EXPECT_EQ(again.from, From::cache);
            EXPECT_EQ(again.text, c.text);
        }
    }
}

// The one rule of the cache for every feed, as for the forecast: a file read now never replaces a newer entry, one of a
// later issue, or, of the same issue, one of a later file that a call begun later stored; the feed then holds the
// entry's data, and says which issue it kept.
TEST_F(Call, AnOlderFileNeverReplacesANewerEntryOfAFeed) {
    using From = forecast::Feed::From;
    struct Case {
        const char* name;
        const char* held;  // the entry's data
        forecast::Issue heldissue;
        std::int64_t heldtime, heldconfirmed;  // its file's time, and when it was confirmed, from now
        Served served;
        const char* stored;  // the entry after the call
        bool kept;
    };
    const Case cases[] = {
        {"a replayed older issue", "new", {2020, 1, 2, 5, 0}, kFileTime, -200, {"old", kFileTime + 60}, "new", true},
        {"a later issue replaces", "old", {2020, 1, 1, 5, 0}, kFileTime, -200, {"new", kFileTime + 60}, "new", false},
        {"no issue: a later file stored by a later call stays", "held", {}, kFileTime + 600, 100, {"file", kFileTime + 60},
         "held", false},
        {"no issue: an earlier call's later file is replaced", "held", {}, kFileTime + 600, -200, {"file", kFileTime + 60},
         "file", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directory(folder_);
        cache(100);
        runner_.reset();
        runner_.files["IDN11060.xml"] = {kXml};
        runner_.files["IDN60920.xml"] = c.served;
        const std::string key = forecast::entrykey(settings_, "IDN60920.xml");
        TextFeed seed("IDN60920.xml");
        seed.text = c.held;
        // Stale when the call begins, but the "later call" one is confirmed after it began.
        const forecast::Store store(folder_);
        ASSERT_TRUE(store.replace(key, forecast::frame(key, {forecast::Kind{9}, c.heldtime, c.heldissue, now_ - 200},
                                                       [&](forecast::Encoder& out) { seed.encode(out); }),
                                  [](const auto&) { return false; }));
        TextFeed feed("IDN60920.xml");
        if (c.heldconfirmed > 0) {
            // The entry that a call begun after this one stores while this one downloads.
            runner_.files["IDN60920.xml"].bytes = c.served.bytes;
            feed.before = [&, c] {
                ASSERT_TRUE(store.replace(key, forecast::frame(key, {forecast::Kind{9}, c.heldtime, c.heldissue, now_ + c.heldconfirmed},
                                                               [&](forecast::Encoder& out) { seed.encode(out); }),
                                          [](const auto&) { return false; }));
            };
        }
        (void)forecast::query(nsw_, settings_, "LISTALL", std::chrono::steady_clock::now() + std::chrono::seconds(20), runner_, {&feed});
        EXPECT_EQ(feed.from, From::server);
        EXPECT_EQ(feed.text, c.stored);
        EXPECT_EQ(feed.keptentry.has_value(), c.kept);
        const auto entry = store.load(key);
        ASSERT_TRUE(entry.has_value());
        TextFeed after("IDN60920.xml");
        ASSERT_TRUE(after.decode(entry->body()));
        EXPECT_EQ(after.text, c.stored);
    }
}

// A town that the forecast does not hold shows no feed, so none is fetched: none at all when a held entry
// already lacks it, and the run ends after the forecast's file when that lacks it.
TEST_F(Call, ATownThatIsNotThereFetchesNoFeed) {
    using From = forecast::Feed::From;
    struct Case {
        const char* name;
        std::optional<std::int64_t> held;  // an entry of "Held" alone, confirmed that long ago
        const char* town;
        std::vector<std::string> runs;
        From from;
    };
    const Case cases[] = {
        {"no entry, not there: the run ends after the forecast", {}, "Zzyzx", {"IDN11060.xml"}, From::nothing},
        {"no entry, there", {}, "Served", {"IDN11060.xml IDN60920.xml"}, From::server},
        {"a stale entry without it, not there", 200, "Zzyzx", {"IDN11060.xml"}, From::nothing},
        {"a stale entry without it, there after all", 200, "Served", {"IDN11060.xml", "IDN60920.xml"}, From::server},
        {"a fresh entry without it", 10, "Zzyzx", {}, From::nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directory(folder_);
        settings_.cache.clear();
        if (c.held) {
            cache(100);
            store("IDN11060.xml", Product::xml, now_ - *c.held, "Held", kFileTime - 60);
        }
        runner_.reset();
        runner_.files["IDN11060.xml"] = {kXml};
        runner_.files["IDN60920.xml"] = {"now"};
        TextFeed feed("IDN60920.xml");
        const forecast::Answer a =
            forecast::query(nsw_, settings_, c.town, std::chrono::steady_clock::now() + std::chrono::seconds(20), runner_, {&feed});
        EXPECT_EQ(a.status, ExitStatus::ok);
        EXPECT_EQ(a.reply.has_value(), std::string_view(c.town) == "Served");
        EXPECT_EQ(runner_.runs, c.runs);
        EXPECT_EQ(feed.from, c.from);
    }
}

// A feed that its data names comes in one more run, or with --offline from its entry; the forecast's failure does
// not stop the feeds.
TEST_F(Call, FeedsNamedByAFeedAndFeedsOffline) {
    runner_.files["IDN11060.xml"] = {kXml, kFileTime, 7};
    runner_.files["list"] = {"a"};
    runner_.files["IDN29000.cap.xml"] = {"cap"};
    cache(100);
    TextFeed cap("IDN29000.cap.xml");
    TextFeed list("list", &cap);
    const forecast::Answer a = forecast::query(nsw_, settings_, "LISTALL", std::chrono::steady_clock::now() + std::chrono::seconds(20),
                                               runner_, {&list});
    EXPECT_EQ(a.status, ExitStatus::download);
    EXPECT_EQ(runner_.runs, (std::vector<std::string>{"IDN11060.xml list", "IDN29000.cap.xml"}));
    EXPECT_EQ(cap.from, forecast::Feed::From::server);

    // Both entries stale: the names the list's entry holds come in the list's run, and the cap confirmed there by
    // its time; a name that only the new list holds comes in one more.
    runner_.reset();
    runner_.files["IDN11060.xml"] = {kXml};
    runner_.files["list"] = {"b", kFileTime + 60};
    runner_.files["IDN29000.cap.xml"] = {"cap"};
    runner_.files["IDN29001.cap.xml"] = {"cap 1"};
    cache(0, 1);  // every entry stale
    TextFeed cap3("IDN29000.cap.xml"), cap4("IDN29001.cap.xml");
    TextFeed list3("list", &cap3);
    list3.more = &cap4;  // what the new list names besides
    (void)forecast::query(nsw_, settings_, "LISTALL", std::chrono::steady_clock::now() + std::chrono::seconds(20), runner_, {&list3});
    EXPECT_EQ(runner_.runs, (std::vector<std::string>{"IDN11060.xml list IDN29000.cap.xml", "IDN29001.cap.xml"}));
    EXPECT_EQ(cap3.from, forecast::Feed::From::cache);
    EXPECT_EQ(cap4.from, forecast::Feed::From::server);

    // Offline, both from their entries, whatever their age; a feed with no entry is not cached.
    runner_.reset();
    settings_.offline = true;
    settings_.maxage = 0;
    TextFeed cap2("IDN29000.cap.xml"), none("IDN60920.xml");
    TextFeed list2("list", &cap2);
    (void)forecast::query(nsw_, settings_, "LISTALL", std::chrono::steady_clock::now() + std::chrono::seconds(20), runner_,
                          {&list2, &none});
    EXPECT_TRUE(runner_.runs.empty());
    EXPECT_EQ(list2.from, forecast::Feed::From::cache);
    EXPECT_EQ(cap2.from, forecast::Feed::From::cache);
    EXPECT_EQ(cap2.text, "cap");
    EXPECT_EQ(none.from, forecast::Feed::From::nothing);
    EXPECT_EQ(none.error->message, "Not in the cache.");
}

// A town of another state's: its product, in one run of all the others' (auto: the XML documents), the first
// in the states' order that holds it; only a whole product counts; without a download, nothing.
TEST_F(Call, ATownInAnotherState) {
    const auto xml = [](const char* product, const char* town) {
        return std::string("<product><amoc><identifier>") + product + "</identifier></amoc><forecast><area type=\"location\" description=\"" +
               town + "\"/></forecast></product>";
    };
    runner_.files["IDQ11295.xml"] = {xml("IDQ11295", "Alice Springs"), kFileTime, 7};  // QLD cannot be read
    runner_.files["IDW14199.xml"] = {xml("IDW14199", "Alice Spring")};                 // WA: a town like it
    runner_.files["IDD10207.xml"] = {xml("IDD10207", "Alice Springs")};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::optional<forecast::Elsewhere> found = forecast::elsewhere(nsw_, settings_, "Alice Springs", deadline, runner_, true);
    EXPECT_EQ(runner_.runs, (std::vector<std::string>{"IDV10753.xml IDQ11295.xml IDS10044.xml IDW14199.xml IDT16710.xml IDD10207.xml"}));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->state, "NT");
    EXPECT_EQ(found->town, "Alice Springs");
    // Each of the six products has its share of the time left, so that a slow one leaves time for the rest.
    ASSERT_EQ(runner_.asked.size(), 6u);
    for (const Asked& a : runner_.asked) {
        SCOPED_TRACE(a.file + " " + a.maxtime);
        const double seconds = std::stod(a.maxtime);
        EXPECT_GT(seconds, 3.0);
        EXPECT_LE(seconds, 20.0 / 6);
    }
    // With no state holding the town itself, the first that holds one like it: WA before TAS, a later state's own.
    runner_.files.erase("IDD10207.xml");
    runner_.files["IDT16710.xml"] = {xml("IDT16710", "Alice Sprigs")};
    const std::optional<forecast::Elsewhere> like = forecast::elsewhere(nsw_, settings_, "Alice Springs", deadline, runner_, true);
    ASSERT_TRUE(like.has_value());
    EXPECT_EQ(like->state, "WA");
    EXPECT_EQ(like->town, "Alice Spring");
    // TAS's from its cache entry, WA's from the server: WA is still the earlier.
    cache(600);
    store("IDT16710.xml", Product::xml, now_, "Alice Sprigs");
    const std::optional<forecast::Elsewhere> cached = forecast::elsewhere(nsw_, settings_, "Alice Springs", deadline, runner_, true);
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->state, "WA");
    EXPECT_EQ(cached->town, "Alice Spring");
    settings_.cache.clear();
    runner_.reset();
    EXPECT_FALSE(forecast::elsewhere(nsw_, settings_, "Alice Springs", deadline, runner_, false).has_value());
    EXPECT_TRUE(runner_.runs.empty());
}

}  // namespace
