/*
 * Decides whether a call shows warnings and turns what a listing feed brought into a reply. Beside
 * a forecast, WarningsAsked lends its feed through feeds(), and shown() reads that same feed once
 * the run has filled it. warningsanswer() instead makes a feed of its own, runs it alone and maps
 * the source of its data to an answer.
 */
#include "forecast/warnings/call.hpp"

#include <chrono>
#include <ctime>
#include <variant>

#include "forecast/cache/cache.hpp"
#include "forecast/call/feeds.hpp"
#include "forecast/call/freshness.hpp"
#include "forecast/warnings/zone.hpp"

namespace forecast {

bool warningsshown(const Settings& settings) {
    switch (settings.format) {
        // This test and JSON's differ for a setting that is neither on nor off: text then shows
        // the warnings, JSON does not.
        case Format::text: return settings.warnings != Switch::off;
        case Format::json: return settings.warnings == Switch::on;
        case Format::literal: break;  // the widget's record, and its downloads, never change
    }
    return false;
}

// The state is kept by reference and the town as a view, so what both refer to must outlive this
// object.
WarningsAsked::WarningsAsked(const State& state, const Settings& settings, std::string_view argument)
    : state_(state), town_(argument) {
    if (warningsshown(settings) && argument != "LISTALL") listing_.emplace(stateletter(state));
}

std::vector<Feed*> WarningsAsked::feeds() {
    if (!listing_) return {};
    // The pointer leads into this object, which must stay in place while the feed is in use.
    return {&*listing_};
}

const Warnings* WarningsAsked::shown(const Answer& answer, std::int64_t now) {
    if (!listing_ || !answer.reply) return nullptr;
    const auto* forecast = std::get_if<ForecastReply>(&*answer.reply);
    if (forecast == nullptr) return nullptr;
    warnings_ = gather(*listing_, state_.code, forecast->district, now);
    warnings_.zone = townzone(state_.code, town_);
    return &warnings_;
}

Answer warningsanswer(const State& state, const Settings& settings, Deadline deadline, Warnings& warnings) {
    CurlRunner curl(settings);
    return warningsanswer(state, settings, deadline, curl, warnings);
}

Answer warningsanswer(const State& state, const Settings& settings, Deadline deadline, Runner& runner, Warnings& warnings) {
    const std::int64_t now = std::time(nullptr);
    ListingFeed listing(stateletter(state));
    const std::optional<Cache> cache = opencache(settings, deadline);
    // The runner is asked last, so an offline call, or one without a cache, never calls
    // timeable().
    const bool timed = !settings.offline && cache && runner.timeable();
    Feeds feeds(settings, {&listing}, cache ? &cache->store() : nullptr, now, timed);
    // The list, then the CAP files that it names, in one more run; a file
    // whose time did not confirm its entry, whole in the next.
    feeds.runalone(runner, deadline);

    if (listing.from == Feed::From::nothing) {
        const CallError error = listing.error.value_or(unreadablefile());
        return {error.status, errorrecord(error.message), {}, {}, {}, error.help};
    }
    warnings = gather(listing, state.code, {}, now);
    warnings.all = true;
    warnings.zone = townzone(state.code, {});
    Answer a{ExitStatus::ok, WarningsReply{}};
    if (listing.from == Feed::From::stale) {
        a.status = ExitStatus::stale;
        a.stale = Staleness{listing.confirmed, listing.error ? listing.error->message : std::string()};
    }
    return a;
}

}  // namespace forecast
