// The call's rules driven through a runner that plays the server: which
// product is asked first and when the other one is, the cache's freshness,
// the exact-time confirmation, the time left for a later run, the stale and
// the offline answers. No curl and no network.
#include "forecast/query.hpp"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forecast/cache.hpp"
#include "forecast/errors.hpp"
#include "forecast/runner.hpp"
#include "forecast/writers.hpp"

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

    void reset() {
        files.clear();
        reachable = true;
        asked.clear();
    }
    bool timeable() override { return reachable; }
    Transfer run(const forecast::Fetch& fetch, const Read& read) override {
        const std::string url(fetch.url);
        const std::string file = url.substr(url.rfind('/') + 1);
        asked.push_back({file, std::string(fetch.maxtime), fetch.filetime, fetch.ifnewer});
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

}  // namespace
