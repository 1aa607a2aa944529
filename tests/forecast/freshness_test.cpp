#include "forecast/call/freshness.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using forecast::Held;

constexpr std::int64_t kNow = 1797916000;

TEST(Freshness, FreshWithinMaxAgeAndNotInTheFuture) {
    struct Case { const char* name; std::int64_t confirmed; int maxage; bool fresh; };
    const Case cases[] = {
        {"now", kNow, 60, true},
        {"a second short of max-age", kNow - 59, 60, true},
        {"max-age old", kNow - 60, 60, false},
        {"a second in the future", kNow + 1, 60, false},
        {"max-age 0", kNow, 0, false},
        {"the earliest time there is", INT64_MIN, 86400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(forecast::fresh(c.confirmed, kNow, c.maxage), c.fresh);
    }
}

TEST(Freshness, OnlyTheExactTimeConfirms) {
    struct Case { const char* name; std::optional<std::int64_t> server, stored; bool confirms; };
    const Case cases[] = {
        {"the same", kNow, kNow, true},
        {"a second older", kNow - 1, kNow, false},
        {"a second newer", kNow + 1, kNow, false},
        {"not read", std::nullopt, kNow, false},
        {"none stored", kNow, std::nullopt, false},
        {"neither", std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(forecast::confirms(c.server, c.stored), c.confirms);
    }
}

TEST(Freshness, SecondAskedFirstWhenConfirmedLater) {
    struct Case { const char* name; std::optional<std::int64_t> first, second; bool swapped; };
    const Case cases[] = {
        {"neither", {}, {}, false},
        {"the first alone", kNow, {}, false},
        {"the second alone", {}, kNow, true},
        {"the second later", kNow - 1, kNow, true},
        {"the first later", kNow, kNow - 1, false},
        {"the same time", kNow, kNow, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(forecast::secondfirst(Held{c.first}, Held{c.second}), c.swapped);
    }
}

TEST(Freshness, LaterRunsHaveWhatIsLeft) {
    const auto now = std::chrono::steady_clock::now();
    struct Case { const char* name; int run; std::chrono::milliseconds left; std::optional<std::string> maxtime; };
    const Case cases[] = {
        {"the first, whatever is left", 0, std::chrono::milliseconds(-5000), "20"},
        {"the second", 1, std::chrono::milliseconds(12345), "12.345"},
        {"a thousandth left", 1, std::chrono::milliseconds(1), "0.001"},
        {"nothing left", 1, std::chrono::milliseconds(0), std::nullopt},
        {"past the deadline", 2, std::chrono::milliseconds(-1), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(forecast::maxtime(c.run, 20, now + c.left, now), c.maxtime);
    }
}

TEST(Freshness, StaleChoice) {
    struct Case { const char* name; std::vector<Held> held; int staleiferror; std::optional<std::size_t> chosen; };
    const Case cases[] = {
        {"none held", {{}, {}}, 3600, std::nullopt},
        {"one", {{kNow - 100}}, 3600, 0},
        {"the later", {{kNow - 200}, {kNow - 100}}, 3600, 1},
        {"the missing one ranks below", {{kNow - 100, true}, {kNow - 200}}, 3600, 1},
        {"the missing one alone", {{kNow - 100, true}, {}}, 3600, 0},
        {"both missing: the later", {{kNow - 100, true}, {kNow - 200, true}}, 3600, 0},
        {"at the window's end", {{kNow - 3660}}, 3600, 0},
        {"a second past it", {{kNow - 3661}}, 3600, std::nullopt},
        {"past it, a later one within", {{kNow - 4000}, {kNow - 3000}}, 3600, 1},
        {"in the future", {{kNow + 1}}, 3600, std::nullopt},
        {"in the future, beside one within", {{kNow + 1}, {kNow - 100}}, 3600, 1},
        {"no stale-if-error", {{kNow - 10}}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(forecast::stalechoice(c.held, kNow, 60, c.staleiferror), c.chosen);
    }
}

TEST(Freshness, OfflineChoiceIsTheLastConfirmed) {
    struct Case { const char* name; std::vector<Held> held; std::optional<std::size_t> chosen; };
    const Case cases[] = {
        {"none", {{}, {}}, std::nullopt},
        {"a year old", {{kNow - 31536000}}, 0},
        {"the later", {{kNow - 200}, {kNow - 100}}, 1},
        {"in the future counts too", {{kNow - 200}, {kNow + 100}}, 1},
        {"the second alone", {{}, {kNow}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(forecast::offlinechoice(c.held), c.chosen);
    }
}

}  // namespace
