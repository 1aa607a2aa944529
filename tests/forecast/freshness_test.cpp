/*
 * Pins down, with tables of cases, when a stored entry may answer without asking a server, in
 * which order two entries are tried, how long each later run may take, and which entry may stand
 * in when no answer comes. Times are Unix seconds handed in as arguments, so the outcomes don't
 * depend on the day the tests run. The small rules are checked first on bare numbers; then feeds
 * built from literal XML, or from no body at all, are asked for their own limit through the common
 * Feed interface. The steady clock is read in one place, merely as an origin to add to.
 */
#include "forecast/call/freshness.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forecast/cache/bytes.hpp"
#include "forecast/call/states.hpp"
#include "forecast/now/reading.hpp"
#include "forecast/product/feed.hpp"
#include "forecast/warnings/feeds.hpp"

namespace {

using forecast::Held;

// This is 05:06:40 UTC on 22 December 2026, 400 seconds into a ten-minute slot. It is deliberately
// not a slot's start, so a rule that rounds to slots and one that adds to the current time give
// different results.
constexpr std::int64_t kNow = 1797916000;

TEST(Freshness, FreshWithinMaxAgeAndNotInTheFuture) {
    struct Case { const char* name; std::int64_t confirmed; int maxage; bool fresh; };
    // The age must be at least 0 and less than maxage: 59 passes with 60, while 60 does not, and
    // with max-age 0 even an age of 0 is too old. The INT64_MIN case guards the arithmetic, since
    // kNow minus that value does not fit in 64 signed bits.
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

// Max-age auto: until when each file's entry answers unasked.
TEST(Freshness, EachFileAtItsOwnPace) {
    constexpr std::int64_t kSlotStart = 1797915600;  // a ten-minute slot's start: 600 divides it
    // The calls run while the table is being filled, so got already holds the result and the loop
    // merely compares.
    struct Case { const char* name; std::int64_t got, want; };
    const std::optional<std::int64_t> none;
    // A précis lasts until the earlier of ten minutes from now and its next issue: with the issue
    // 3600 seconds away the limit is kNow + 600, with 60 seconds it is kNow + 60. A slot's limit
    // is its start plus 660, whichever second of the slot is given. For -1 the slot starts at
    // -600, so the limit is 60; a division that rounds toward zero would put it in slot 0 and give
    // 660.
    const Case cases[] = {
        {"a précis before its next issue: checked for an amendment", forecast::precisuntil(kNow, kNow + 3600), kNow + 600},
        {"a précis just before its next issue", forecast::precisuntil(kNow, kNow + 60), kNow + 60},
        {"a précis past its next issue: not fresh", forecast::precisuntil(kNow, kNow - 1), kNow - 1},
        {"a product with no next issue", forecast::precisuntil(kNow, none), kNow + 600},
        {"observations of a slot's start", forecast::slotuntil(kSlotStart), kSlotStart + 660},
        {"observations a minute late", forecast::slotuntil(kSlotStart + 60), kSlotStart + 660},
        {"observations at a slot's last second", forecast::slotuntil(kSlotStart + 599), kSlotStart + 660},
        {"observations of the next slot", forecast::slotuntil(kSlotStart + 600), kSlotStart + 1260},
        {"observations before 1970", forecast::slotuntil(-1), 660 - 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
    // The arguments are the time confirmed, the time now and the limit. The limit itself is
    // outside: a now equal to it is no longer fresh, which is also why a précis whose limit has
    // passed needs no special case.
    EXPECT_TRUE(forecast::freshtill(kNow, kNow, kNow + 1));
    EXPECT_FALSE(forecast::freshtill(kNow, kNow + 1, kNow + 1));
    EXPECT_FALSE(forecast::freshtill(kNow + 1, kNow, kNow + 60));  // confirmed in the future
}

// Each source's rule, as the engine asks it of the feed: its own pace with
// auto, the settings' max-age without.
TEST(Freshness, EachFeedDecidesItsPace) {
    // The two times disagree on purpose: 16:00+11:00 is 05:00 UTC, fifteen minutes before the UTC
    // element's 05:15. An entry held at 05:10 and expected to last until 05:15 therefore shows
    // that the UTC element is the one used.
    const std::string amoc = "<product><amoc><next-routine-issue-time-utc>2026-12-22T05:15:00Z</next-routine-issue-time-utc>"
                             "<next-routine-issue-time-local>2026-12-22T16:00:00+11:00</next-routine-issue-time-local>"
                             "</amoc><forecast></forecast></product>";
    // With no UTC element the local time has to serve, and its offset must be applied: 16:15+11:00
    // is 05:15 UTC, the same instant as kNext.
    const std::string local = "<product><amoc><next-routine-issue-time-local tz=\"EDT\">2026-12-22T16:15:00+11:00"
                              "</next-routine-issue-time-local></amoc><forecast></forecast></product>";
    constexpr std::int64_t kNext = 1797916500;  // 2026-12-22T05:15:00Z
    // Returns the feed by pointer, so that it outlives the stream it was read from. The check
    // inside is EXPECT_TRUE because the ASSERT macros return nothing, and so can't be used in a
    // function that returns a value.
    const auto precis = [](const std::string& xml, forecast::Product product = forecast::Product::xml) {
        auto feed = std::make_unique<forecast::ForecastFeed>(product, "IDN11060.xml", "LISTALL", true, false);
        std::istringstream in(xml);
        EXPECT_TRUE(feed->read(in));
        return feed;
    };
    const auto xml = precis(amoc);
    const auto fromlocal = precis(local);
    // The entry keeps it: a feed that decodes the entry has the same pace.
    forecast::Encoder out;
    // The next issue must survive encoding: the feed below sees no XML, so it can get the time
    // from nowhere but these bytes.
    xml->encode(out);
    forecast::ForecastFeed entry(forecast::Product::xml, "IDN11060.xml", "Sydney", false, false);
    ASSERT_TRUE(entry.decode(out.out));
    forecast::ForecastFeed text(forecast::Product::text, "IDA00002.dat", "Sydney", false, false);

    const forecast::State& nsw = forecast::allstates().front();
    forecast::ObservationsFeed observations(nsw);
    forecast::ListingFeed listing('N');
    forecast::CapFeed cap("IDN29000.cap.xml");

    // Held at 04:45 UTC, half an hour before the next issue, so the ten-minute amendment check at
    // 04:55 comes first.
    constexpr std::int64_t kHeld = kNext - 1800;
    // For observations this time decides, not kHeld: the 04:40 slot ends the entry at 04:51,
    // whereas kHeld would fall in the same slot's second half and hide a mix-up only if the two
    // slots were one.
    const std::optional<std::int64_t> filetime = kHeld - 300;  // 04:40, of the 04:40 slot
    constexpr std::int64_t kNear = kNext - 300;  // held five minutes before the next issue
    // The feed is held by reference, so each one must be declared before the table and live as
    // long as the loop.
    struct Case { const char* name; const forecast::Feed& feed; bool paced; std::int64_t held, until; };
    const Case cases[] = {
        {"a précis: an amendment check", *xml, true, kHeld, kHeld + 600},
        {"a précis held near its next issue", *xml, true, kNear, kNext},
        {"a précis of local time alone", *fromlocal, true, kHeld, kHeld + 600},
        {"the entry's précis", entry, true, kHeld, kHeld + 600},
        {"the entry's précis near its next issue", entry, true, kNear, kNext},
        {"the text product", text, true, kHeld, kHeld + 600},
        {"the text product near a précis's issue time", text, true, kNear, kNear + 600},
        {"observations", observations, true, kHeld, kHeld - 300 + 660},
        {"the name list", listing, true, kHeld, kHeld + forecast::kListingAge},
        {"a CAP file", cap, true, kHeld, kHeld + forecast::kListingAge},
        {"a précis, max-age 300", *xml, false, kNear, kNear + 300},
        {"observations, max-age 300", observations, false, kHeld, kHeld + 300},
        {"the name list, max-age 300", listing, false, kHeld, kHeld + 300},
        {"a CAP file, max-age 300", cap, false, kHeld, kHeld + 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file time goes to each feed, though the expected values show that it matters to
        // observations with auto alone. Without auto the limit is plainly held + 300, whatever the
        // feed.
        EXPECT_EQ(c.feed.freshuntil(c.held, filetime, c.paced ? forecast::kPacedMaxAge : 300, c.paced), c.until);
    }
    // Observations without the file's time: by when the entry was confirmed.
    EXPECT_EQ(observations.freshuntil(kHeld, std::nullopt, 600, true), forecast::slotuntil(kHeld));
    // The next issue in local time, with its offset.
    EXPECT_EQ(fromlocal->freshuntil(kNext - 60, std::nullopt, 600, true), kNext);
}

TEST(Freshness, OnlyTheExactTimeConfirms) {
    struct Case { const char* name; std::optional<std::int64_t> server, stored; bool confirms; };
    // Equality is required in both directions, as a newer time means another file and an older one
    // proves nothing about the stored one. Two missing times must not confirm either, although two
    // empty std::optional values compare equal.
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
    // True means that the second entry is tried before the first. A missing time ranks below any
    // time, and a tie keeps the given order.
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
    // One reading serves as both the present and the base of the deadline, so the time left is
    // exactly c.left and doesn't vary with the speed of the test.
    const auto now = std::chrono::steady_clock::now();
    struct Case { const char* name; int run; std::chrono::milliseconds left; std::optional<std::string> maxtime; };
    // Run 0 gets the whole 20 seconds even when the deadline has passed. Later runs get the rest,
    // written in seconds with three decimals: 12345 ms becomes "12.345". With 0 ms or less there
    // is no value, which differs from a limit of zero.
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
    // The window is max-age plus stale-if-error, here 60 + 3600 = 3660 seconds, its end included:
    // 3660 is accepted and 3661 is not. Within it the later time wins, but an entry flagged true
    // ranks below an unflagged one even when it is newer, and is still chosen when nothing else is
    // held. With stale-if-error 0 nothing is chosen, though an age of 10 lies within max-age.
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
    // No window applies here, neither for a year-old entry nor for one confirmed in the future;
    // the latest time wins and an empty slot is passed over. The result is a position in the list,
    // so the second alone gives 1.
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
