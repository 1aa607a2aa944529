// The engine: the feeds of one call (forecast/call/feed.hpp), the forecast's
// among them, under the cache's rules, written once here: their cache
// entries, which of them still need the server, their files in the call's
// runs (the first has the whole call's time, a later one what is left), how
// each one settles, and what is stored. The forecast's call
// (forecast/call/query.hpp), STATE STATIONS and STATE WARNINGS are calls of
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

    // Takes up `feed` beside those given at the start: loads its entry, and
    // settles it from a fresh one, or with --offline from any. A feed taken
    // again is the same.
    void take(Feed* feed);
    // Takes up `feed` as the others, but only as an alternative: its entry
    // is loaded and may settle it (fresh, or with --offline), but its file
    // is not fetched until it is activated.
    void standby(Feed* feed);
    void activate(Feed* feed);
    // When the entry found of `feed` was last confirmed current; nothing
    // when none was found.
    [[nodiscard]] std::optional<std::int64_t> held(const Feed* feed) const;

    // Whether a feed still needs the server.
    [[nodiscard]] bool pending() const;
    // Its runs are a later part of the call, as the other states' search
    // is: none has the whole call's time, only what is left, and each file
    // of a run its share of that (freshness.hpp: filesshare).
    void shared() { shared_ = true; }
    // One run of the files of the feeds that need the server, in what is
    // left of the time until `deadline`; false when no time was left, and
    // nothing was fetched. Each feed settles as soon as its file is known
    // (Run::known), and `told` is called then, while the run goes on, and
    // once more at its end; its answer says whether the rest of the run is
    // still needed (when not, curl is ended, and the rest count as 28).
    bool run(Runner& runner, Deadline deadline, const std::function<bool()>& told = {});
    // Adds the files of the feeds that need the server to `run`, with their
    // readers, after those already there.
    void add(Run& run, std::vector<Read>& reads);
    // Settles the feeds added to a run by the transfers of that run, from
    // `first` on, and takes up the feeds that they name.
    void settle(const std::vector<Transfer>& transfers, std::size_t first);
    // Settles the feeds still pending: no time was left for them.
    void giveup();
    // Fetches the feeds that still need the server in runs of their own,
    // while time is left until `deadline`, at most kRunsAlone of them (the
    // warnings' list, the whole list when the server refused the state's
    // names alone, the files it names, a file whose time did not confirm
    // its entry, whole); then gives up the rest.
    // `told` as for run().
    void runalone(Runner& runner, Deadline deadline, const std::function<bool()>& told = {});
    static constexpr int kRunsAlone = 5;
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
        bool standby = false;        // an alternative not yet asked for
    };
    // Settles the entry of the run's file `file` by its transfer.
    void settleone(Entry& e, const Transfer& t);
    Entry* find(const Feed* feed);
    [[nodiscard]] const Entry* find(const Feed* feed) const;
    void settled(Entry& e, Feed::From from, std::optional<CallError> error = std::nullopt);
    // From a stale entry within stale-if-error, else with nothing, for `error`.
    void failed(Entry& e, const CallError& error);
    void stored(Entry& e, std::optional<std::int64_t> filetime);
    // Stores the feed's data as the entry of `e`, unless a newer one is there.
    void put(Entry& e, std::optional<std::int64_t> filetime);
    // The entries read from the server, to store: each by its index, and
    // the server's time of its file.
    std::vector<std::pair<std::size_t, std::optional<std::int64_t>>> unstored_;

    const Settings& settings_;
    const Store* store_;
    std::int64_t now_;
    bool timed_;
    std::vector<Entry> entries_;
    std::vector<std::size_t> inrun_;  // the entries of the last run's files, in order
    int runs_ = 0;                    // so far
    bool shared_ = false;             // shared()
};

}  // namespace forecast
