#include "forecast/call/feeds.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "forecast/cache/cache.hpp"
#include "forecast/call/freshness.hpp"
#include "forecast/transport/deadline.hpp"

namespace forecast {

std::string_view Feed::folder() const { return kFolder; }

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
    } else if (added.held && freshtill(added.held->header.confirmed, now_,
                                       feed->freshuntil(added.held->header.confirmed, added.held->header.filetime,
                                                        settings_.maxage, settings_.paced))) {
        settled(added, Feed::From::cache);
    } else if (added.held) {
        // A stale entry's data names the feeds that the file most likely
        // names again: they come in the same run as the file, and only those
        // that the file names besides need one more.
        for (Feed* more : feed->follow()) take(more);
    }
}

void Feeds::standby(Feed* feed) {
    if (find(feed) != nullptr) return;
    take(feed);
    Entry& e = entries_.back();
    e.standby = e.pending;
}

void Feeds::activate(Feed* feed) {
    if (Entry* e = find(feed)) e->standby = false;
}

Feeds::Entry* Feeds::find(const Feed* feed) {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [feed](const Entry& e) { return e.feed == feed; });
    return it == entries_.end() ? nullptr : &*it;
}

const Feeds::Entry* Feeds::find(const Feed* feed) const {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [feed](const Entry& e) { return e.feed == feed; });
    return it == entries_.end() ? nullptr : &*it;
}

std::optional<std::int64_t> Feeds::held(const Feed* feed) const {
    const Entry* e = find(feed);
    if (e == nullptr || !e->held) return std::nullopt;
    return e->held->header.confirmed;
}

bool Feeds::pending() const {
    return std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.pending && !e.standby; });
}

bool Feeds::run(Runner& runner, Deadline deadline, const std::function<bool()>& told) {
    const std::optional<std::string> limit =
        maxtime(shared_ ? runs_ + 1 : runs_, kCallSeconds, deadline, std::chrono::steady_clock::now());
    if (!limit) return false;
    ++runs_;
    Run files{{}, *limit, deadline};
    std::vector<Read> reads;
    add(files, reads);
    if (shared_) {
        const std::string share = filesshare(*limit, files.files.size());
        for (Fetch& f : files.files) f.maxtime = share;
    }
    const std::vector<std::size_t> run = inrun_;
    files.known = [&, run](std::size_t file, const Transfer& t) {
        if (file >= run.size() || !entries_[run[file]].added) return true;
        settleone(entries_[run[file]], t);
        return !told || entries_[run[file]].pending || told();
    };
    const std::vector<Transfer> transfers = runner.run(files, reads);
    inrun_ = run;
    settle(transfers, 0);
    if (told) (void)told();
    return true;
}

void Feeds::add(Run& run, std::vector<Read>& reads) {
    inrun_.clear();
    for (std::size_t n = 0; n < entries_.size(); ++n) {
        Entry& e = entries_[n];
        e.added = e.pending && !e.standby;
        if (!e.added) continue;
        inrun_.push_back(n);
        const bool timed = store_ != nullptr && timed_ && e.feed->timed();
        const std::optional<std::int64_t> ifnewer = timed && e.held && !e.whole ? e.held->header.filetime : std::nullopt;
        const std::string url = fileurl(settings_.server, e.feed->file(), e.feed->folder());
        Fetch fetch{url, timed, ifnewer, e.feed->file().empty()};
        fetch.request = e.feed->request();
        run.files.push_back(std::move(fetch));
        e.readable = false;
        // By index: an entry taken meanwhile may move the list.
        reads.emplace_back([this, n](std::istream& in) {
            Entry& entry = entries_[n];
            entry.readable = entry.feed->read(in);
        });
    }
}

void Feeds::settle(const std::vector<Transfer>& transfers, std::size_t first) {
    // The run's files, in order; one settled as soon as it was known is
    // not settled again. New feeds go after these.
    const std::vector<std::size_t> files = inrun_;
    for (std::size_t k = 0; k < files.size(); ++k) {
        Entry& e = entries_[files[k]];
        if (e.added) settleone(e, transfers.at(first + k));
    }
}

void Feeds::settleone(Entry& e, const Transfer& t) {
    e.feed->missing = t.error == kCurlFileMissing;
    if (!t.piped) {
        failed(e, nopipe());
    } else if (t.error && !t.readfailed && e.feed->refused(*t.error)) {
        // Asked otherwise in the call's next run.
        e.added = false;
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

void Feeds::runalone(Runner& runner, Deadline deadline, const std::function<bool()>& told) {
    for (int alone = 0; pending() && alone < kRunsAlone; ++alone) {
        if (!run(runner, deadline, told)) break;
    }
    giveup();
    if (told) (void)told();
}

void Feeds::giveup() {
    for (Entry& e : entries_) {
        if (e.pending && !e.standby) failed(e, curlfailed(kCurlTimedOut));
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
    const std::vector<Held> window = {{e.held ? std::optional<std::int64_t>(e.held->header.confirmed) : std::nullopt}};
    if (!settings_.offline && e.held && stalechoice(window, now_, e.feed->maxage(settings_.maxage), settings_.staleiferror)) {
        settled(e, Feed::From::stale, error);
    } else {
        settled(e, Feed::From::nothing, error);
    }
}

void Feeds::stored(Entry& e, std::optional<std::int64_t> filetime) {
    if (store_ == nullptr || !e.feed->storable()) return;
    // The forecast's entry is stored at once, so that an older file is seen
    // as such before it answers; an extra's is held back until the call's
    // end (store()), after the forecast's, so that none crowds it out.
    if (extra(e.feed->kind())) {
        unstored_.emplace_back(static_cast<std::size_t>(&e - entries_.data()), filetime);
        return;
    }
    put(e, filetime);
}

void Feeds::put(Entry& e, std::optional<std::int64_t> filetime) {
    const Header header{e.feed->kind(), filetime, e.feed->issue(), now_};
    Feed* feed = e.feed;
    // Another call may have stored a newer file since this one began: under
    // the lock, that one is seen, and stays; the feed's data is then its.
    std::optional<Framed> kept;
    (void)store_->replace(e.key, frame(e.key, header, [feed](Encoder& out) { feed->encode(out); }),
                          [&](std::optional<Framed> current) {
                              if (current && current->header.kind == feed->kind() && newer(current->header, header)) {
                                  kept = std::move(current);
                              }
                              return kept.has_value();
                          });
    if (!kept || !feed->decode(kept->body())) return;
    if (header.issue.year > 0 && kept->header.issue > header.issue) feed->keptentry = Feed::Kept{kept->header.issue, header.issue};
    e.held = std::move(kept);
}

void Feeds::store() {
    if (store_ == nullptr) return;
    for (const auto& [index, filetime] : unstored_) put(entries_[index], filetime);
    if (unstored_.empty()) return;  // nothing new: the folder has not grown
    unstored_.clear();
    (void)store_->sweep([this](std::string_view key, const Framed& entry) {
        return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.feed->drops(e.key, key, entry, now_); });
    });
}

}  // namespace forecast
