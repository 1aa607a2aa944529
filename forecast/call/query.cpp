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
// after the forecast's file. The answer is known, and told (Early), as soon
// as the forecast's file has settled, while the others still come.
class Call {
public:
    Call(const Settings& settings, std::string_view argument, Deadline deadline, Runner& runner, Early* early)
        : settings_(settings),
          argument_(argument),
          cache_(opencache(settings, deadline)),
          deadline_(deadline),
          runner_(runner),
          early_(early),
          engine_(settings, {}, cache_ ? &cache_->store() : nullptr, now_, !settings.offline && cache_ && runner.timeable()) {}

    Answer run(std::vector<ForecastFeed*> candidates, const std::vector<Feed*>& feeds) {
        candidates_ = std::move(candidates);
        for (ForecastFeed* c : candidates_) engine_.standby(c);
        if (settings_.offline) {
            const std::optional<std::size_t> best = offlinechoice(held());
            answer_ = best ? answered(candidates_[*best]->take(), argument_) : failure(notcached());
            for (Feed* f : feeds) engine_.take(f);
            (void)tell();
            return std::move(*answer_);
        }
        // A fresh entry answers without the server.
        const auto unasked = std::find_if(candidates_.begin(), candidates_.end(),
                                          [](const ForecastFeed* c) { return c->from == Feed::From::cache; });
        if (unasked != candidates_.end()) answer_ = answered((*unasked)->take(), argument_);
        if (!answer_) {
            // The product this server had last time is asked for first.
            if (cache_ && candidates_.size() == 2) {
                const std::vector<Held> h = held();
                if (secondfirst(h[0], h[1])) std::swap(candidates_[0], candidates_[1]);
            }
            asked_ = candidates_[0];
            engine_.activate(asked_);
            // The other feeds come in the same run, unless the product's held
            // entry already says that the town is not there: then only once
            // the product holds it after all.
            if (!engine_.held(asked_) || asked_->answers()) {
                for (Feed* f : feeds) engine_.take(f);
            }
            settle();
            // No such file on the server: the other product, in what is left of the 20 seconds.
            if (candidates_.size() == 2 && asked_->missing) {
                asked_ = candidates_[1];
                engine_.activate(asked_);
                settle();
            }
            if (!answer_) answer_ = answerfrom();
        }
        // The feeds that did not come with the forecast: in runs of their
        // own, in what is left of the time; none for a town that the product
        // does not hold, whose answer shows none. Then the extras' entries,
        // after the forecast's.
        if (answer_->reply) {
            for (Feed* f : feeds) engine_.take(f);
            (void)tell();
            if (!feeds.empty()) engine_.runalone(runner_, deadline_, [this] { return tell(); });
        } else {
            engine_.giveup();
        }
        engine_.store();
        return std::move(*answer_);
    }

private:
    // Runs until the asked product has settled: a time that did not confirm
    // its entry has the file come whole in the next run, and no more.
    void settle() {
        for (int tries = 0; tries < 2 && unsettled(asked_); ++tries) {
            if (!engine_.run(runner_, deadline_, [this] { return tell(); })) break;
        }
        if (unsettled(asked_)) engine_.giveup();
    }

    static bool unsettled(const Feed* feed) { return feed->from == Feed::From::nothing && !feed->error; }

    // Makes the answer once the asked product has settled, unless the other
    // product is still to be asked for; then shows it once the feeds that
    // go with it have settled too. Whether the rest of the run is needed:
    // not once the product has come whole without the town.
    bool tell() {
        if (!answer_) {
            if (asked_ == nullptr || unsettled(asked_)) return true;
            if (candidates_.size() == 2 && asked_ == candidates_[0] && asked_->missing) return true;
            answer_ = answerfrom();
        }
        if (!answer_->reply) return false;
        if (early_ == nullptr || !early_->show || early_->told) return true;
        if (std::any_of(early_->with.begin(), early_->with.end(), unsettled)) return true;
        early_->told = true;
        early_->show(*answer_);
        return true;
    }

    [[nodiscard]] std::vector<Held> held() const {
        std::vector<Held> all(candidates_.size());
        std::transform(candidates_.begin(), candidates_.end(), all.begin(),
                       [this](const ForecastFeed* c) { return Held{engine_.held(c), c->missing}; });
        return all;
    }

    Answer answerfrom() {
        if (asked_->from == Feed::From::server || asked_->from == Feed::From::cache) {
            Answer a = answered(asked_->take(), argument_);
            if (asked_->keptentry) a.kept = Kept{asked_->keptentry->entry, asked_->keptentry->served};
            return a;
        }
        // The server could not be read: within stale-if-error, an entry
        // answers instead (freshness.hpp: stalechoice), as it answers when
        // fresh, marked 97; the failure is never stored.
        const CallError error = asked_->error.value_or(unreadablefile());
        const std::vector<Held> h = held();
        const std::optional<std::size_t> best = cache_ ? stalechoice(h, now_, settings_.maxage, settings_.staleiferror) : std::nullopt;
        if (!best || (error.status != ExitStatus::download && error.status != ExitStatus::file)) return failure(error);
        Answer stale = answered(candidates_[*best]->take(), argument_);
        stale.status = ExitStatus::stale;
        stale.stale = Staleness{*h[*best].confirmed, error.message};
        return stale;
    }

    const Settings& settings_;
    std::string_view argument_;
    const std::optional<Cache> cache_;  // when caching, or with --offline a cache to read
    const std::int64_t now_ = std::time(nullptr);
    const Deadline deadline_;  // of the whole call: the downloads, curl's goodbye and the cache's lock
    Runner& runner_;
    Early* early_;
    Feeds engine_;
    std::vector<ForecastFeed*> candidates_;
    ForecastFeed* asked_ = nullptr;  // the product asked for last
    std::optional<Answer> answer_;
};

}  // namespace

Answer query(const State& state, const Settings& settings, std::string_view argument) {
    return query(state, settings, argument, Clock::now() + std::chrono::seconds(kCallSeconds));
}

Answer query(const State& state, const Settings& settings, std::string_view argument, Deadline deadline,
             const std::vector<Feed*>& feeds, Early* early) {
    CurlRunner curl(settings);
    return query(state, settings, argument, deadline, curl, feeds, early);
}

Answer query(const State& state, const Settings& settings, std::string_view argument, Deadline deadline, Runner& runner,
             const std::vector<Feed*>& feeds, Early* early) {
    const bool keepall = settings.caching();
    const bool suggest = settings.format != Format::literal;  // JSON and text name the towns like a missing one
    ForecastFeed xml(Product::xml, state.xml, argument, keepall, suggest);
    ForecastFeed text(Product::text, state.text, argument, keepall, suggest);
    std::vector<ForecastFeed*> candidates;
    switch (settings.product) {
        case Product::text: candidates = {&text}; break;
        case Product::xml: candidates = {&xml}; break;
        case Product::automatic: candidates = {&xml, &text}; break;
    }
    return Call(settings, argument, deadline, runner, early).run(std::move(candidates), feeds);
}

}  // namespace forecast
