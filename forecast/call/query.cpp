#include "forecast/call/query.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "forecast/cache/cache.hpp"
#include "forecast/product/contents.hpp"
#include "forecast/transport/download.hpp"
#include "forecast/call/errors.hpp"
#include "forecast/call/feeds.hpp"
#include "forecast/call/freshness.hpp"
#include "forecast/product/feed.hpp"

namespace forecast {
namespace {

using Clock = std::chrono::steady_clock;

Answer failure(const CallError& error) { return {error.status, errorrecord(error.message), {}, {}, {}, error.help}; }

Answer answered(Contents&& contents, std::string_view argument) {
    std::vector<std::string> suggestions = contents.suggestions.towns();
    return {ExitStatus::ok, answer(std::move(contents), argument), std::nullopt, std::move(suggestions)};
}

// The forecast's call on the engine (forecast/call/feeds.hpp): the state's
// products are feeds of their own, the first asked for and the other only
// when the server has no such file; the other feeds come in the same runs,
// after the forecast's file.
class Call {
public:
    Call(const Settings& settings, std::string_view argument, Deadline deadline, Runner& runner)
        : settings_(settings), argument_(argument), cache_(opencache(settings, deadline)), deadline_(deadline), runner_(runner) {}

    Answer run(std::vector<ForecastFeed*> candidates, const std::vector<Feed*>& feeds) {
        const Store* store = cache_ ? &cache_->store() : nullptr;
        Feeds engine(settings_, {}, store, now_, !settings_.offline && cache_ && runner_.timeable());
        for (ForecastFeed* c : candidates) engine.standby(c);
        std::vector<Held> held(candidates.size());
        const auto know = [&] {
            for (std::size_t i = 0; i < candidates.size(); ++i) held[i] = {engine.held(candidates[i]), candidates[i]->missing};
        };
        know();
        if (settings_.offline) {
            for (Feed* f : feeds) engine.take(f);
            const std::optional<std::size_t> best = offlinechoice(held);
            return best ? answered(candidates[*best]->take(), argument_) : failure(notcached());
        }
        // A fresh entry answers without the server.
        for (ForecastFeed* c : candidates) {
            if (c->from == Feed::From::cache) return ran(engine, feeds, answered(c->take(), argument_));
        }
        // The product this server had last time is asked for first.
        if (store != nullptr && candidates.size() == 2 && secondfirst(held[0], held[1])) std::swap(candidates[0], candidates[1]);

        ForecastFeed* asked = candidates[0];
        engine.activate(asked);
        for (Feed* f : feeds) engine.take(f);
        settle(engine, asked);
        // No such file on the server: the other product, in what is left of the 20 seconds.
        if (candidates.size() == 2 && asked->missing) {
            asked = candidates[1];
            engine.activate(asked);
            settle(engine, asked);
        }
        know();
        return ran(engine, feeds, answerfrom(candidates, asked, held));
    }

private:
    // Runs until `asked` has settled: a time that did not confirm its entry
    // has the file come whole in the next run, and no more.
    void settle(Feeds& engine, const ForecastFeed* asked) {
        for (int run = 0; run < 2 && asked->from == Feed::From::nothing && !asked->error; ++run) {
            if (!engine.run(runner_, deadline_)) break;
        }
        if (asked->from == Feed::From::nothing && !asked->error) engine.giveup();
    }

    // The feeds that did not come with the forecast: in runs of their own,
    // in what is left of the time.
    Answer ran(Feeds& engine, const std::vector<Feed*>& feeds, Answer answer) {
        if (!feeds.empty()) {
            for (Feed* f : feeds) engine.take(f);
            engine.runalone(runner_, deadline_);
        }
        return answer;
    }

    Answer answerfrom(const std::vector<ForecastFeed*>& candidates, ForecastFeed* asked, const std::vector<Held>& held) {
        if (asked->from == Feed::From::server || asked->from == Feed::From::cache) {
            Answer a = answered(asked->take(), argument_);
            if (asked->keptentry) a.kept = Kept{asked->keptentry->entry, asked->keptentry->served};
            return a;
        }
        // The server could not be read: within stale-if-error, an entry
        // answers instead (freshness.hpp: stalechoice), as it answers when
        // fresh, marked 97; the failure is never stored.
        const CallError error = asked->error.value_or(unreadablefile());
        const std::optional<std::size_t> best =
            cache_ ? stalechoice(held, now_, settings_.maxage, settings_.staleiferror) : std::nullopt;
        if (!best || (error.status != ExitStatus::download && error.status != ExitStatus::file)) return failure(error);
        Answer stale = answered(candidates[*best]->take(), argument_);
        stale.status = ExitStatus::stale;
        stale.stale = Staleness{*held[*best].confirmed, error.message};
        return stale;
    }

    const Settings& settings_;
    std::string_view argument_;
    const std::optional<Cache> cache_;  // when caching, or with --offline a cache to read
    const std::int64_t now_ = std::time(nullptr);
    const Deadline deadline_;  // of the whole call: the downloads, curl's goodbye and the cache's lock
    Runner& runner_;
};

}  // namespace

Answer query(const State& state, const Settings& settings, std::string_view argument) {
    return query(state, settings, argument, Clock::now() + std::chrono::seconds(kCallSeconds));
}

Answer query(const State& state, const Settings& settings, std::string_view argument, Deadline deadline,
             const std::vector<Feed*>& feeds) {
    CurlRunner curl(settings);
    return query(state, settings, argument, deadline, curl, feeds);
}

Answer query(const State& state, const Settings& settings, std::string_view argument, Deadline deadline, Runner& runner,
             const std::vector<Feed*>& feeds) {
    const bool keepall = settings.caching();
    const bool suggest = settings.format == Format::text;
    ForecastFeed xml(Product::xml, state.xml, argument, keepall, suggest);
    ForecastFeed text(Product::text, state.text, argument, keepall, suggest);
    std::vector<ForecastFeed*> candidates;
    switch (settings.product) {
        case Product::text: candidates = {&text}; break;
        case Product::xml: candidates = {&xml}; break;
        case Product::automatic: candidates = {&xml, &text}; break;
    }
    return Call(settings, argument, deadline, runner).run(std::move(candidates), feeds);
}

}  // namespace forecast
