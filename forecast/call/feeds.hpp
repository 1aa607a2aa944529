// The feeds of one call (forecast/call/feed.hpp) as the call drives them: their
// cache entries, which of them still need the server, their files added to
// the call's runs, and how each one settles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "forecast/transport/download.hpp"
#include "forecast/call/feed.hpp"
#include "forecast/call/runner.hpp"
#include "forecast/cli/settings.hpp"
#include "forecast/cache/store.hpp"

namespace forecast {

class Feeds {
public:
    // `store`: the cache's, or nothing without a cache. `timed`: whether the
    // server's time of a file can be asked and read (Runner::timeable).
    Feeds(const Settings& settings, const std::vector<Feed*>& feeds, const Store* store, std::int64_t now, bool timed);

    // Whether a feed still needs the server.
    [[nodiscard]] bool pending() const;
    // Adds the files of the feeds that need the server to `run`, with their
    // readers, after those already there.
    void add(Run& run, std::vector<Read>& reads);
    // Settles the feeds added to a run by the transfers of that run, from
    // `first` on, and takes up the feeds that they name.
    void settle(const std::vector<Transfer>& transfers, std::size_t first);
    // Settles the feeds still pending: no time was left for them.
    void giveup();
    // Fetches the feeds that still need the server in runs of their own,
    // the call's run number `run` first (freshness.hpp: maxtime), while time
    // is left until `deadline`, at most kRunsAlone of them (the warnings'
    // list, the files it names, a file whose time did not confirm its entry,
    // whole); then gives up the rest.
    void runalone(Runner& runner, Deadline deadline, int run);
    static constexpr int kRunsAlone = 4;
    // Stores what the feeds read from the server, held back until now so
    // that the forecast's entry is stored first and no extra's crowds it
    // out; then, when anything was stored, removes the extras' entries that
    // a feed says are gone, and the oldest past the extras' bound
    // (forecast/cache/store.hpp: sweep).
    void store();

private:
    struct Entry {
        Feed* feed;
        std::string key;
        std::optional<Framed> held;  // its cache entry, when one was found that the feed reads
        bool pending = true;
        bool whole = false;          // asked whole: a time that did not confirm the entry was seen
        bool readable = false;       // the file was read as a product in the last run
        bool added = false;          // in the last run
    };
    // Takes up `feed`: loads its entry, and settles it from a fresh one, or
    // with --offline from any.
    void take(Feed* feed);
    void settled(Entry& e, Feed::From from, std::optional<CallError> error = std::nullopt);
    // From a stale entry within stale-if-error, else with nothing, for `error`.
    void failed(Entry& e, const CallError& error);
    void stored(Entry& e, std::optional<std::int64_t> filetime);
    // The entries read from the server, to store: each by its index, and
    // the server's time of its file.
    std::vector<std::pair<std::size_t, std::optional<std::int64_t>>> unstored_;

    const Settings& settings_;
    const Store* store_;
    std::int64_t now_;
    bool timed_;
    std::vector<Entry> entries_;
};

}  // namespace forecast
