#include "forecast/call/feeds.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "forecast/cache/cache.hpp"
#include "forecast/call/freshness.hpp"
#include "forecast/call/query.hpp"

namespace forecast {

Feeds::Feeds(const Settings& settings, const std::vector<Feed*>& feeds, const Store* store, std::int64_t now, bool timed)
    : settings_(settings), store_(store), now_(now), timed_(timed) {
    for (Feed* feed : feeds) take(feed);
}

void Feeds::take(Feed* feed) {
    // A feed named again (by an entry's data, then by the file's) is taken once.
    if (std::any_of(entries_.begin(), entries_.end(), [feed](const Entry& e) { return e.feed == feed; })) return;
    Entry e{feed, entrykey(settings_, feed->file()), std::nullopt};
    if (store_ != nullptr) {
        e.held = store_->load(e.key);
        if (e.held && (e.held->header.kind != feed->kind() || !feed->decode(e.held->body()))) e.held.reset();
    }
    entries_.push_back(std::move(e));
    Entry& added = entries_.back();
    if (settings_.offline) {
        if (added.held) {
            settled(added, Feed::From::cache);
        } else {
            failed(added, notcached());
        }
    } else if (added.held && fresh(added.held->header.confirmed, now_, settings_.maxage)) {
        settled(added, Feed::From::cache);
    } else if (added.held) {
        // A stale entry's data names the feeds that the file most likely
        // names again: they come in the same run as the file, and only those
        // that the file names besides need one more.
        for (Feed* more : feed->follow()) take(more);
    }
}

bool Feeds::pending() const {
    return std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.pending; });
}

void Feeds::add(Run& run, std::vector<Read>& reads) {
    for (Entry& e : entries_) {
        e.added = e.pending;
        if (!e.pending) continue;
        const bool timed = store_ != nullptr && timed_ && e.feed->timed();
        const std::optional<std::int64_t> ifnewer = timed && e.held && !e.whole ? e.held->header.filetime : std::nullopt;
        std::string url = settings_.server;
        url += kFolder;
        url += e.feed->file();
        run.files.push_back({url, timed, ifnewer, e.feed->file().empty()});
        e.readable = false;
        Entry* entry = &e;
        reads.emplace_back([entry](std::istream& in) { entry->readable = entry->feed->read(in); });
    }
}

void Feeds::settle(const std::vector<Transfer>& transfers, std::size_t first) {
    std::size_t i = first;
    // New feeds go after these: a reference into the list may move.
    const std::size_t count = entries_.size();
    for (std::size_t n = 0; n < count; ++n) {
        if (!entries_[n].added) continue;
        Entry& e = entries_[n];
        const Transfer& t = transfers.at(i++);
        if (!t.piped) {
            failed(e, nopipe());
        } else if (t.error && !t.readfailed) {
            failed(e, curlfailed(*t.error));
        } else if (t.outcome == Outcome::skipped && !t.readfailed) {
            // Current only at exactly the stored time, else whole again in
            // the call's next run.
            if (e.held && confirms(t.filetime, e.held->header.filetime) && e.feed->decode(e.held->body())) {
                (void)store_->confirm(e.key, *e.held, now_);
                settled(e, Feed::From::cache);
            } else {
                e.whole = true;
                e.added = false;
            }
        } else if (t.readfailed || t.outcome != Outcome::transferred || !e.readable) {
            // A read that failed, or a file that is no product.
            failed(e, e.feed->unreadable());
        } else {
            stored(e, t.filetime);
            settled(e, Feed::From::server);
        }
    }
}

void Feeds::runalone(Runner& runner, Deadline deadline, int run) {
    for (int alone = 0; pending() && alone < kRunsAlone; ++alone, ++run) {
        const std::optional<std::string> limit = maxtime(run, kCallSeconds, deadline, std::chrono::steady_clock::now());
        if (!limit) break;
        Run files{{}, *limit, deadline};
        std::vector<Read> reads;
        add(files, reads);
        settle(runner.run(files, reads), 0);
    }
    giveup();
}

void Feeds::giveup() {
    for (Entry& e : entries_) {
        if (e.pending) failed(e, curlfailed(kCurlTimedOut));
    }
}

void Feeds::settled(Entry& e, Feed::From from, std::optional<CallError> error) {
    e.pending = false;
    e.added = false;
    e.feed->from = from;
    e.feed->error = std::move(error);
    e.feed->confirmed = from == Feed::From::server ? now_ : e.held ? e.held->header.confirmed : 0;
    if (from == Feed::From::nothing) return;
    for (Feed* more : e.feed->follow()) take(more);
}

void Feeds::failed(Entry& e, const CallError& error) {
    // What was read of a file that failed is dropped: the entry, if any, is read again.
    if (e.added && e.held && !e.feed->decode(e.held->body())) e.held.reset();
    e.added = false;
    const std::vector<Held> held = {{e.held ? std::optional<std::int64_t>(e.held->header.confirmed) : std::nullopt}};
    if (!settings_.offline && e.held && stalechoice(held, now_, settings_.maxage, settings_.staleiferror)) {
        settled(e, Feed::From::stale, error);
    } else {
        settled(e, Feed::From::nothing, error);
    }
}

void Feeds::stored(Entry& e, std::optional<std::int64_t> filetime) {
    if (store_ == nullptr) return;
    unstored_.emplace_back(static_cast<std::size_t>(&e - entries_.data()), filetime);
}

void Feeds::store() {
    if (store_ == nullptr) return;
    for (const auto& [index, filetime] : unstored_) {
        const Entry& e = entries_[index];
        const Header header{e.feed->kind(), filetime, Issue{}, now_};
        Feed* feed = e.feed;
        (void)store_->replace(e.key, frame(e.key, header, [feed](Encoder& out) { feed->encode(out); }),
                              [](const std::optional<Framed>&) { return false; });
    }
    if (unstored_.empty()) return;  // nothing new: the folder has not grown
    unstored_.clear();
    (void)store_->sweep([this](std::string_view key, const Framed& entry) {
        return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.feed->drops(e.key, key, entry, now_); });
    });
}

}  // namespace forecast
