// The warnings in a call: when they are asked for, the feeds that bring
// them beside the forecast, what the reply shows of them, and the state's
// list alone (STATE WARNINGS).
//
// A forecast's reply shows them in the text format unless
// STRATOLUME_WARNINGS is 0, in JSON when it is 1 (--warnings), and never in
// the literal, whose record and downloads stay as they are; the town list
// never has them. They come in the forecast's run, after it
// (forecast/call/query.hpp); never changes what becomes of them the forecast's
// reply or its status.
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

private:
    const State& state_;
    std::string_view town_;  // as asked, for its time zone
    std::optional<ListingFeed> listing_;
    Warnings warnings_;
};

// The state's current warnings, alone: the name list and the CAP files,
// under the cache's rules, by `deadline`, into `warnings`. The answer is a
// WarningsReply, or the name list's error (93, 94; from a stale entry 97).
Answer warningsanswer(const State& state, const Settings& settings, Deadline deadline, Warnings& warnings);
Answer warningsanswer(const State& state, const Settings& settings, Deadline deadline, Runner& runner, Warnings& warnings);

}  // namespace forecast
