#include "forecast/out/zone.hpp"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// Each case runs under machine zones that are not UTC, and afterwards the
// machine's zone is the one it was: a zone of the town never leaks into the
// tool's own times.
class Zones : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const char* was = std::getenv("TZ");
        had_ = was != nullptr;
        if (had_) saved_ = was;
        setenv("TZ", GetParam(), 1);
        tzset();
    }
    void TearDown() override {
        if (had_) setenv("TZ", saved_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::string saved_;
    bool had_ = false;
};

std::string shown(const forecast::Zone& zone, std::int64_t seconds) {
    const auto t = forecast::zonetime(zone, seconds);
    if (!t) return "none";
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d %s", t->year, t->month, t->day, t->hour, t->minute, t->name.c_str());
    return text;
}

TEST_P(Zones, TimesInTheTownsZone) {
    const std::string machine = GetParam();
    constexpr std::int64_t kSummer = 1797877800;  // 2026-12-21T18:30:00Z
    constexpr std::int64_t kWinter = 1785285000;  // 2026-07-29T00:30:00Z
    struct Case { std::string_view tz; std::int64_t seconds; std::string_view shown; };
    const Case cases[] = {
        {"Australia/Sydney", kSummer, "2026-12-22 05:30 EDT"},  {"Australia/Sydney", kWinter, "2026-07-29 10:30 EST"},
        {"Australia/Brisbane", kSummer, "2026-12-22 04:30 EST"}, {"Australia/Adelaide", kSummer, "2026-12-22 05:00 CDT"},
        {"Australia/Darwin", kSummer, "2026-12-22 04:00 CST"},  {"Australia/Perth", kSummer, "2026-12-22 02:30 WST"},
        {"Australia/Broken_Hill", kWinter, "2026-07-29 10:00 CST"}, {"Australia/Eucla", kSummer, "2026-12-22 03:15 UTC+8:45"},
    };
    for (const Case& c : cases) {
        const auto zone = forecast::stationzone(c.tz);
        ASSERT_TRUE(zone) << c.tz;
        EXPECT_EQ(shown(*zone, c.seconds), c.shown) << c.tz;
    }
    // A fixed zone, as a product gives it: its offset all year.
    EXPECT_EQ(shown({"EDT", 660}, kWinter), "2026-07-29 11:30 EDT");
    EXPECT_EQ(shown({"CST", 570}, kSummer), "2026-12-22 04:00 CST");
    EXPECT_EQ(forecast::zoneseconds(2026, 12, 22, 5, 30, 660), kSummer);
    // The machine's zone is as it was.
    EXPECT_STREQ(std::getenv("TZ"), machine.c_str());
    std::tm local{};
    const std::time_t t = kSummer;
    ASSERT_NE(localtime_r(&t, &local), nullptr);
    EXPECT_EQ(local.tm_hour, machine == "America/New_York" ? 13 : machine == "Australia/Sydney" ? 5 : 18);
}

INSTANTIATE_TEST_SUITE_P(MachineZones, Zones, ::testing::Values("UTC", "Australia/Sydney", "America/New_York"));

// A station's zone is a name of the database, never a path out of it, and
// never one that this machine lacks (which the C library would read as UTC).
TEST(Zone, StationZones) {
    for (const char* good : {"Australia/Sydney", "Australia/Lord_Howe", "Antarctica/Macquarie", "America/Argentina/Buenos_Aires"}) {
        EXPECT_TRUE(forecast::stationzone(good)) << good;
    }
    for (const char* bad : {"", "Sydney", "UTC", "/etc/passwd", "../../../etc/passwd", "Australia/../../etc/passwd",
                            "Australia/Sydney/", "Australia//Sydney", "australia/sydney", "Australia/Nowhere", "Australia/Sydney\n",
                            "Australia/ Sydney", "Australia/Sydney,EST", "Australia/Syd.ney", "A/B/C/D"}) {
        EXPECT_FALSE(forecast::stationzone(bad)) << bad;
    }
    // The database's folder is TZDIR's, as the C library reads it; a file
    // beside it is out of reach.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("stratolume-zones-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "zones" / "Australia");
    std::ofstream(folder / "zones" / "Australia" / "Sydney") << "TZif";
    std::ofstream(folder / "secret") << "TZif";
    setenv("TZDIR", (folder / "zones").c_str(), 1);
    EXPECT_TRUE(forecast::stationzone("Australia/Sydney"));
    EXPECT_FALSE(forecast::stationzone("Australia/Perth"));
    EXPECT_FALSE(forecast::stationzone("Australia/../../secret"));
    EXPECT_FALSE(forecast::stationzone("Australia/Sydney/../../../secret"));
    unsetenv("TZDIR");
    std::filesystem::remove_all(folder);
}

TEST(Zone, NamesAndOffsets) {
    struct Case { std::string_view tz; std::string_view iso; std::string_view name; int offset; };
    const Case cases[] = {
        {"EDT", "2026-12-22T05:30:00+11:00", "EDT", 660}, {"CST", "2026-12-22T04:00:00+09:30", "CST", 570},
        {"WST", "2026-12-22T02:30:00+08:00", "WST", 480}, {"", "2026-12-22T05:30:00+10:00", "EST", 600},
        {"edt", "2026-12-22T05:30:00+10:30", "CDT", 630}, {"\x1b[2J", "2026-12-22T05:30:00+08:45", "UTC+8:45", 525},
        {"TOOLONG", "2026-12-22T05:30:00-03:30", "UTC-3:30", -210}, {"E", "2026-12-22T05:30:00Z", "UTC+0", 0},
    };
    for (const Case& c : cases) {
        const auto offset = forecast::isooffset(c.iso);
        ASSERT_TRUE(offset) << c.iso;
        EXPECT_EQ(*offset, c.offset) << c.iso;
        EXPECT_EQ(forecast::zonename(c.tz, *offset), c.name) << c.tz;
    }
    for (const char* none : {"", "2026-12-22T05:30:00", "2026-12-22T05:30:00+1100", "2026-12-22T05:30:00+15:00", "2026-12-22"}) {
        EXPECT_FALSE(forecast::isooffset(none)) << none;
    }
    // The town's zone: the station's, else the product's, else none.
    EXPECT_EQ(forecast::townzone("Australia/Broken_Hill", "EDT", 660)->area, "Australia/Broken_Hill");
    EXPECT_EQ(forecast::townzone("Nowhere", "EDT", 660)->name, "EDT");
    EXPECT_FALSE(forecast::townzone("", "", 0));
}

}  // namespace
