// The warnings in a call: when they are asked for, the feeds that bring
// them beside the forecast, what the reply shows of them, and the state's
// list alone (STATE WARNINGS).
//
// A forecast's reply shows them in the text format unless
// STRATOLUME_WARNINGS is 0, in JSON when it is 1 (--warnings), and never in
// the literal, whose record and downloads stay as they are; the town list
// never has them. They come in the forecast's run, after it
// (forecast/call/query.hpp); never changes what becomes of them the forecast's
// reply or its status. The Bureau's location table comes with them, after
// the forecast's file, in the same login, unless the text product alone is
// asked for, as it gives no town's code to join the table by.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "forecast/transport/descriptors.hpp"
#include "forecast/call/query.hpp"
#include "forecast/call/runner.hpp"
#include "forecast/cli/settings.hpp"
#include "forecast/call/states.hpp"
#include "forecast/warnings/feeds.hpp"
#include "forecast/warnings/join.hpp"
#include "forecast/warnings/locations.hpp"

namespace forecast {

// The town argument that asks for the state's list.
inline constexpr std::string_view kWarningsArgument = "WARNINGS";

// Whether the reply to a forecast of `settings` shows the warnings.
bool warningsshown(const Settings& settings);

// The warnings of one forecast call.
class WarningsAsked {
public:
    WarningsAsked(const State& state, const Settings& settings, std::string_view argument);
    // The feeds to fetch with the forecast: none when they are not shown.
    std::vector<Feed*> feeds();
    // What the reply shows, after the call: nothing when they are not shown,
    // or the answer is no forecast.
    const Warnings* shown(const Answer& answer, std::int64_t now);
    // The location table's feed that they bring, if any: the reading now's
    // station rule reads the town's place from it too.
    [[nodiscard]] const LocationsFeed* locations() const { return locations_ ? &*locations_ : nullptr; }

private:
    const State& state_;
    std::optional<ListingFeed> listing_;
    std::optional<LocationsFeed> locations_;
    Warnings warnings_;
};

// The state's current warnings, alone: the name list and the CAP files,
// under the cache's rules, by `deadline`, into `warnings`. The answer is a
// WarningsReply, or the name list's error (93, 94; from a stale entry 97).
Answer warningsanswer(const State& state, const Settings& settings, Deadline deadline, Warnings& warnings);
Answer warningsanswer(const State& state, const Settings& settings, Deadline deadline, Runner& runner, Warnings& warnings);

}  // namespace forecast
