#include "forecast/cache/store.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "forecast/cache/cache.hpp"
#include "forecast/product/codec.hpp"

namespace {

using forecast::Framed;
using forecast::Header;
using forecast::Kind;

const std::string kBody("any\0bytes\xff", 10);

std::string framed(const Header& header, std::string_view body, std::string_view key = "k") {
    return forecast::frame(key, header, [&](forecast::Encoder& e) { e.out += body; });
}

TEST(Store, AFramedEntryKeepsItsHeaderAndAnOpaqueBody) {
    const Header header{Kind::forecasttext, 1797915600, {2026, 12, 22, 5, 30}, 1797916000};
    const auto back = forecast::unframe("k", framed(header, kBody));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->header.kind, Kind::forecasttext);
    EXPECT_EQ(back->header.filetime, header.filetime);
    EXPECT_EQ(back->header.issue, header.issue);
    EXPECT_EQ(back->header.confirmed, header.confirmed);
    EXPECT_EQ(back->body(), kBody);

    const auto none = forecast::unframe("k", framed({Kind::forecastxml, std::nullopt, {}, 0}, ""));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->header.filetime, std::nullopt);
    EXPECT_EQ(none->body(), "");
    EXPECT_FALSE(forecast::unframe("other", framed(header, kBody))) << "another key";
}

// The store keeps any kind; the forecast's cache reads only its own.
TEST(Store, AnEntryOfAnotherFeedIsNoForecast) {
    forecast::Contents contents;
    contents.towns.add("Sydney");
    contents.records.emplace_back();
    const auto body = [&](forecast::Encoder& e) { forecast::encodecontents(e, contents); };
    const auto other = forecast::frame("k", {static_cast<Kind>(3), 1, {}, 1}, body);
    ASSERT_TRUE(forecast::unframe("k", other));
    EXPECT_FALSE(forecast::decodeentry("k", other));
    EXPECT_TRUE(forecast::decodeentry("k", forecast::frame("k", {Kind::forecastxml, 1, {}, 1}, body)));
}

class StoreFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/stratolume-store-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    [[nodiscard]] std::ptrdiff_t files() const {
        return std::distance(std::filesystem::directory_iterator(root), std::filesystem::directory_iterator());
    }
    std::filesystem::path root;
};

// replace() asks `stays` about the entry as it is then, and only then puts
// the new one in its place; either way no temporary file is left.
TEST_F(StoreFolder, AReplacementAsksAboutTheEntryInPlace) {
    const forecast::Store store(root.string());
    const Header first{Kind::forecastxml, 100, {}, 1}, second{Kind::forecastxml, 200, {}, 2};
    std::string seen;  // the body of the entry that `stays` was asked about
    const auto ask = [&](bool stay) {
        return [&seen, stay](std::optional<Framed> current) {
            seen = current ? current->body() : "(none)";
            return stay;
        };
    };
    EXPECT_TRUE(store.replace("k", framed(first, "one", "k"), ask(false)));
    EXPECT_EQ(seen, "(none)");
    EXPECT_FALSE(store.replace("k", framed(second, "two", "k"), ask(true)));
    EXPECT_EQ(seen, "one");
    EXPECT_EQ(store.load("k")->body(), "one");
    EXPECT_TRUE(store.replace("k", framed(second, "two", "k"), ask(false)));
    EXPECT_EQ(store.load("k")->body(), "two");
    EXPECT_EQ(files(), 2) << "the entry and the lock";
}

// A confirmation restamps the entry it loaded, unless the one in place is
// another: another file time or another body.
TEST_F(StoreFolder, AConfirmationStampsOnlyTheSameEntry) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> filetime;  // of the entry in place when the confirmation comes; nothing: none
        std::string body;
        bool confirmed;
    };
    const Case cases[] = {
        {"the same entry", 100, "body", true},
        {"another file's time", 200, "body", false},
        {"no file time", std::nullopt, "body", false},
        {"another body", 100, "other", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const forecast::Store store((root / c.name).string());
        const Header loaded{Kind::forecasttext, 100, {2026, 12, 22, 5, 30}, 1};
        ASSERT_TRUE(store.replace("k", framed(loaded, "body"), [](auto) { return false; }));
        auto entry = store.load("k");
        ASSERT_TRUE(entry);
        ASSERT_TRUE(store.replace("k", framed({Kind::forecasttext, c.filetime, loaded.issue, 2}, c.body), [](auto) { return false; }));
        EXPECT_EQ(store.confirm("k", *entry, 50), c.confirmed);
        const auto now = store.load("k");
        ASSERT_TRUE(now);
        EXPECT_EQ(now->header.confirmed, c.confirmed ? 50 : 2);
        EXPECT_EQ(now->body(), c.body);
        EXPECT_EQ(entry->header.confirmed, c.confirmed ? 50 : 1) << "the caller's copy";
    }
}

// A sweep removes the extras' entries that are gone, then the oldest while
// the extras hold more than the bound; a forecast's entry, or one of a kind
// it does not know, never.
TEST_F(StoreFolder, ASweepRemovesTheExtrasGoneAndTheOldestPastTheBound) {
    const forecast::Store store(root.string());
    const std::string kilobyte(1000, 'x');
    const auto put = [&](const std::string& key, Kind kind, std::int64_t confirmed) {
        ASSERT_TRUE(store.replace(key, framed({kind, 1, {}, confirmed}, kilobyte, key), [](auto) { return false; }));
    };
    put("forecast", Kind::forecastxml, 1);
    put("unknown", static_cast<Kind>(9), 1);
    put("old cap", Kind::warningcap, 2);
    put("gone cap", Kind::warningcap, 5);
    put("list", Kind::warninglist, 3);
    put("reading", Kind::observations, 4);
    put("new cap", Kind::warningcap, 6);
    std::vector<std::string> asked;
    const auto gone = [&](std::string_view key, const Framed& entry) {
        asked.emplace_back(key);
        EXPECT_EQ(entry.body(), kilobyte);
        return key == "gone cap";
    };
    // Of the four extras left, each a little over a kilobyte, two fit in 2,200 bytes: the CAP files' go
    // first, the oldest first, before the list and the reading that are older.
    ASSERT_TRUE(store.sweep(gone, 2200));
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"gone cap", "list", "new cap", "old cap", "reading"})) << "extras alone";
    for (const auto& [key, kept] : std::vector<std::pair<std::string, bool>>{
             {"forecast", true}, {"unknown", true}, {"old cap", false}, {"gone cap", false}, {"list", true}, {"reading", true}, {"new cap", false}}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(store.load(key).has_value(), kept);
    }
    // Past any bound, the forecast's entry stays.
    ASSERT_TRUE(store.sweep(nullptr, 0));
    EXPECT_TRUE(store.load("forecast"));
    EXPECT_TRUE(store.load("unknown"));
    EXPECT_FALSE(store.load("list"));
    EXPECT_FALSE(store.load("reading"));
}

// On a full disk, the extras' entries make room for a forecast's, the oldest
// first; an extra's entry makes room for nothing.
TEST_F(StoreFolder, AForecastsEntryIsKeptBeforeTheExtras) {
    const std::filesystem::path point = root / "small";
    std::filesystem::create_directory(point);
    const std::string mount = "mount -t tmpfs -o size=64k tmpfs " + point.string() + " 2>/dev/null";
    if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        std::string point;
        ~Unmount() { (void)std::system(("umount -l " + point).c_str()); }
    } unmount{point.string()};
    const forecast::Store store((point / "cache").string());
    ASSERT_TRUE(store.usable());
    const std::string body(12000, 'x');
    for (int n = 0; n < 3; ++n) {
        const std::string key = "cap " + std::to_string(n);
        ASSERT_TRUE(store.replace(key, framed({Kind::warningcap, 1, {}, 10 + n}, body, key), [](auto) { return false; }));
    }
    // The rest of the disk filled.
    {
        std::ofstream filler(point / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            filler.flush();
        }
    }
    EXPECT_FALSE(store.replace("list", framed({Kind::warninglist, 1, {}, 20}, body, "list"), [](auto) { return false; }));
    EXPECT_TRUE(store.load("cap 0") && store.load("cap 1") && store.load("cap 2")) << "an extra makes room for nothing";
    ASSERT_TRUE(store.replace("forecast", framed({Kind::forecastxml, 1, {}, 20}, body, "forecast"), [](auto) { return false; }));
    EXPECT_TRUE(store.load("forecast"));
    EXPECT_FALSE(store.load("cap 0")) << "the oldest made room";
    EXPECT_TRUE(store.load("cap 2")) << "the newest stays while there is room";
}

}  // namespace
