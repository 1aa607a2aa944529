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
#include "forecast/product/textreader.hpp"
#include "forecast/product/xmlreader.hpp"

namespace forecast {
namespace {

using Clock = std::chrono::steady_clock;


// curl's exit codes that the call acts on.
constexpr int kFileMissing = 78;  // the server has no such file
constexpr int kTimedOut = 28;

Answer failure(const CallError& error) { return {error.status, errorrecord(error.message), {}, {}, {}, error.help}; }

Answer answered(Contents&& contents, std::string_view argument) {
    std::vector<std::string> suggestions = contents.suggestions.towns();
    return {ExitStatus::ok, answer(std::move(contents), argument), std::nullopt, std::move(suggestions)};
}

// One of the state's products, and what the cache holds of it.
struct Candidate {
    Product product;
    std::string_view file;
    std::string key;
    std::optional<Stored> entry;
    bool missing = false;  // the server said in this call that it has no such file
};

struct Attempt {
    Answer answer;
    std::optional<int> curlerror;
};

// What one run of curl brought: how the transfer ended, and what the reader
// kept of the file while it came.
struct Fetched {
    Transfer transfer;
    Contents contents;
    bool readable = false;  // the reader read the whole output as a product
};

class Call {
public:
    Call(const Settings& settings, std::string_view argument, Deadline deadline, Runner& runner)
        : settings_(settings), argument_(argument), suggest_(settings.format == Format::text), deadline_(deadline),
          runner_(runner) {}

    Answer run(std::vector<Candidate> candidates, const std::vector<Feed*>& feeds) {
        if (settings_.offline) {
            Answer a = offline(candidates);
            feeds_.emplace(settings_, feeds, cache_ ? &cache_->store() : nullptr, now_, false);
            return a;
        }
        if (settings_.caching()) {
            cache_.emplace(settings_.cache, deadline_);
            for (Candidate& c : candidates) c.entry = cache_->load(c.key);
        }
        feeds_.emplace(settings_, feeds, cache_ ? &cache_->store() : nullptr, now_, cache_ && runner_.timeable());
        Answer a = forecast(std::move(candidates));
        // The feeds that did not come with the forecast: in runs of their
        // own, in what is left of the time; none for a town that the
        // product does not hold, whose answer shows none.
        if (a.reply) {
            feeds_->runalone(runner_, deadline_, runs_);
        } else {
            feeds_->giveup();
        }
        // The forecast's entry is stored: now the extras' (Feeds::store).
        feeds_->store();
        return a;
    }

private:
    Answer forecast(std::vector<Candidate> candidates) {
        if (cache_) {
            // A fresh entry answers without the server.
            const auto found = std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& c) {
                return c.entry && fresh(c.entry->confirmed, now_, settings_.maxage);
            });
            if (found != candidates.end()) return answered(found->entry->contents(argument_, suggest_), argument_);
            // The product this server had last time is asked for first.
            if (candidates.size() == 2 && secondfirst(held(candidates[0]), held(candidates[1]))) {
                std::swap(candidates[0], candidates[1]);
            }
        }

        Attempt first = attempt(candidates[0]);
        candidates[0].missing = first.curlerror == kFileMissing;
        // No such file on the server: the other product, in what is left of the 20 seconds.
        Answer last = std::move(first.answer);
        if (candidates.size() == 2 && candidates[0].missing) {
            Attempt second = attempt(candidates[1]);
            candidates[1].missing = second.curlerror == kFileMissing;
            last = std::move(second.answer);
        }
        if (last.status == ExitStatus::download || last.status == ExitStatus::file) return staleanswer(candidates, std::move(last));
        return last;
    }

    static Held held(const Candidate& c) {
        return {c.entry ? std::optional<std::int64_t>{c.entry->confirmed} : std::nullopt, c.missing};
    }
    static std::vector<Held> held(const std::vector<Candidate>& candidates) {
        std::vector<Held> all(candidates.size());
        std::transform(candidates.begin(), candidates.end(), all.begin(), [](const Candidate& c) { return held(c); });
        return all;
    }

    // The cache alone: the entry confirmed last answers, whatever its age
    // and whatever max-age says; no curl, no network.
    Answer offline(std::vector<Candidate>& candidates) {
        if (!settings_.cache.empty()) {
            cache_.emplace(settings_.cache);
            for (Candidate& c : candidates) c.entry = cache_->load(c.key);
        }
        const std::optional<std::size_t> best = offlinechoice(held(candidates));
        if (!best) return failure(notcached());
        return answered(candidates[*best].entry->contents(argument_, suggest_), argument_);
    }

    // The server could not be read: within stale-if-error, an entry answers
    // instead (freshness.hpp: stalechoice), as it answers when fresh, marked 97.
    Answer staleanswer(const std::vector<Candidate>& candidates, Answer failed) const {
        const std::optional<std::size_t> best =
            cache_ ? stalechoice(held(candidates), now_, settings_.maxage, settings_.staleiferror) : std::nullopt;
        if (!best) return failed;
        const Stored& entry = *candidates[*best].entry;
        Answer stale = answered(entry.contents(argument_, suggest_), argument_);
        stale.status = ExitStatus::stale;
        stale.stale = Staleness{entry.confirmed, std::get<ErrorReply>(*failed.reply).message};
        return stale;
    }

    Attempt attempt(Candidate& c) {
        // With the cache, the server's time of the file is asked, so that a
        // later call can ask whether its copy is current. Where the runner
        // cannot read it (curl without /proc, in a bare chroot), the time is
        // not asked, and a stale entry is downloaded again.
        const bool timed = cache_ && runner_.timeable();
        const std::optional<std::int64_t> stored = timed && c.entry ? c.entry->filetime : std::nullopt;
        std::optional<Fetched> f = fetch(c, timed, stored);
        if (!f) return {failure(curlfailed(kTimedOut)), kTimedOut};
        if (f->transfer.outcome == Outcome::skipped) {
            // curl sent nothing, as the server's time is not newer than the
            // stored one: current only at exactly that time, else whole again.
            if (confirms(f->transfer.filetime, stored)) {
                cache_->confirm(c.key, *c.entry, now_);
                return {answered(c.entry->contents(argument_, suggest_), argument_), {}};
            }
            f = fetch(c, timed, std::nullopt);
            if (!f) return {failure(curlfailed(kTimedOut)), kTimedOut};
        }

        const Transfer& transfer = f->transfer;
        if (!transfer.piped) return {failure(nopipe()), transfer.error};
        if (transfer.readfailed) return {failure(unreadablefile()), transfer.error};
        if (transfer.error) return {failure(curlfailed(*transfer.error)), transfer.error};
        // Only a transfer that curl reports whole is a product; an empty
        // output is one only then.
        if (transfer.outcome != Outcome::transferred || !f->readable) return {failure(unreadablefile()), {}};
        if (cache_ && f->contents.all) {
            Entry entry{c.product, transfer.filetime, now_, std::move(f->contents)};
            if (const auto kept = cache_->store(c.key, entry)) return {keptanswer(*kept, entry.issue()), {}};
            return {answered(std::move(entry.contents), argument_), {}};
        }
        return {answered(std::move(f->contents), argument_), {}};
    }

    // The answer from an entry that a download did not replace, as it was
    // newer; noted when the download was an older issue.
    Answer keptanswer(const Stored& kept, const Issue& served) const {
        Answer a = answered(kept.contents(argument_, suggest_), argument_);
        if (served.year > 0 && kept.issue > served) a.kept = Kept{kept.issue, served};
        return a;
    }

    // One run for the candidate's file, in what is left of the call's time;
    // nothing when no time is left.
    std::optional<Fetched> fetch(const Candidate& c, bool timed, std::optional<std::int64_t> ifnewer) {
        const std::optional<std::string> limit = maxtime(runs_++, kCallSeconds, deadline_, Clock::now());
        if (!limit) return std::nullopt;
        std::string url = settings_.server;
        url += kFolder;
        url += c.file;
        Fetched f;
        Keeper keeper(argument_, cache_.has_value(), f.contents);
        if (suggest_) keeper.suggest();
        Run files{{{url, timed, ifnewer}}, *limit, deadline_};
        std::vector<Read> reads{[&](std::istream& in) {
            // The XML document names its product: the file's name without ".xml".
            f.readable = c.product == Product::xml ? readxml(in, keeper, c.file.substr(0, c.file.rfind('.')))
                                                   : readtext(in, keeper);
        }};
        // The feeds that need the server come in the same run, after the
        // forecast, unless its held entry already says that the town is not
        // there: then only once the forecast holds it after all. And the
        // run ends once the forecast has come whole without the town.
        if (!c.entry || answers(c.entry->contents(argument_))) {
            feeds_->add(files, reads);
            files.rest = [&] { return !f.readable || answers(f.contents); };
        }
        const std::vector<Transfer> transfers = runner_.run(files, reads);
        f.transfer = transfers.front();
        feeds_->settle(transfers, 1);
        return f;
    }

    // Whether what a product holds answers the argument: the towns, or the town's forecast.
    [[nodiscard]] bool answers(const Contents& contents) const { return argument_ == "LISTALL" || holds(contents, argument_); }

    const Settings& settings_;
    std::string_view argument_;
    bool suggest_;                // the text format names the towns like a town that is not there
    std::optional<Cache> cache_;  // when caching
    std::optional<Feeds> feeds_;  // the call's other files
    const std::int64_t now_ = std::time(nullptr);
    const Deadline deadline_;  // of the whole call: the downloads, curl's goodbye and the cache's lock
    Runner& runner_;
    int runs_ = 0;  // so far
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
    const Candidate text{Product::text, state.text, entrykey(settings, state.text), {}};
    const Candidate xml{Product::xml, state.xml, entrykey(settings, state.xml), {}};
    std::vector<Candidate> candidates;
    switch (settings.product) {
        case Product::text: candidates = {text}; break;
        case Product::xml: candidates = {xml}; break;
        case Product::automatic: candidates = {xml, text}; break;
    }
    return Call(settings, argument, deadline, runner).run(std::move(candidates), feeds);
}

}  // namespace forecast
