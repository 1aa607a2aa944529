#include "forecast/query.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "forecast/cache.hpp"
#include "forecast/contents.hpp"
#include "forecast/download.hpp"
#include "forecast/reader.hpp"
#include "forecast/xmlreader.hpp"

namespace forecast {
namespace {

using Clock = std::chrono::steady_clock;

// The bound on the whole call, in seconds, as curl's --max-time gets it.
constexpr int kSeconds = 20;

// curl's exit codes that the call acts on.
constexpr int kFileMissing = 78;  // the server has no such file
constexpr int kTimedOut = 28;

Answer curlfailure(int error) {
    std::string message = "Curl error, status = ";
    message += std::to_string(error);
    return {ExitStatus::download, errorrecord(message)};
}

Answer unreadable() { return {ExitStatus::file, errorrecord("Cannot read forecast file.")}; }

Answer answered(Contents&& contents, std::string_view argument) {
    std::vector<std::string> suggestions = contents.suggestions.towns();
    return {ExitStatus::ok, answer(std::move(contents), argument), std::move(suggestions)};
}

// One of the state's products, and what the cache holds of it.
struct Candidate {
    Product product;
    std::string_view file;
    std::string key;
    std::optional<Stored> entry;
};

struct Attempt {
    Answer answer;
    std::optional<int> curlerror;
};

class Call {
public:
    Call(const Settings& settings, std::string_view argument)
        : settings_(settings), argument_(argument), suggest_(settings.format == Format::text) {}

    Answer run(std::vector<Candidate> candidates) {
        if (settings_.maxage > 0 && !settings_.cache.empty()) {
            cache_.emplace(settings_.cache);
            for (Candidate& c : candidates) c.entry = cache_->load(c.key);
            // A fresh entry answers without the server.
            const auto fresh = std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& c) {
                return c.entry && c.entry->confirmed <= now_ && c.entry->confirmed > now_ - settings_.maxage;
            });
            if (fresh != candidates.end()) return answered(fresh->entry->contents(argument_, suggest_), argument_);
            // The product this server had last time is asked for first.
            if (candidates.size() == 2 && candidates[1].entry &&
                (!candidates[0].entry || candidates[1].entry->confirmed > candidates[0].entry->confirmed)) {
                std::swap(candidates[0], candidates[1]);
            }
        }

        Attempt first = attempt(candidates[0], std::to_string(kSeconds));
        if (candidates.size() == 1 || first.curlerror != kFileMissing) return std::move(first.answer);

        // No such file on the server: the other product, in what is left of the 20 seconds.
        const double left = kSeconds - std::chrono::duration<double>(Clock::now() - began_).count();
        if (left < 0.001) return curlfailure(kTimedOut);  // curl would read a --max-time of 0 as no limit
        char maxtime[32];
        (void)std::snprintf(maxtime, sizeof maxtime, "%.3f", left);  // below 20: it fits
        return attempt(candidates[1], maxtime).answer;
    }

private:
    Attempt attempt(Candidate& c, const std::string& maxtime) {
        std::string url = settings_.server;
        url += kFolder;
        url += c.file;
        // With the cache, the server's time of the file is asked, so that a
        // later call can ask whether its copy is newer. curl dumps the
        // server's replies to /dev/stderr, which needs /proc: where it is
        // missing (a bare chroot), the time is not asked, and a stale entry
        // is downloaded again.
        Fetch fetch{url, maxtime, cache_ && access("/dev/stderr", W_OK) == 0, std::nullopt};
        if (fetch.filetime && c.entry && c.entry->filetime) fetch.ifnewer = c.entry->filetime;

        Contents contents;
        Keeper keeper(argument_, cache_.has_value(), contents);
        if (suggest_) keeper.suggest();
        bool readable = false;
        const Transfer transfer = download(settings_, fetch, [&](std::istream& in) {
            readable = c.product == Product::xml ? readxml(in, keeper) : readtext(in, keeper);
        });
        if (!transfer.piped) return {{ExitStatus::file, errorrecord("Cannot create download pipe.")}, transfer.error};
        if (transfer.readfailed) return {unreadable(), transfer.error};
        if (transfer.error) return {curlfailure(*transfer.error), transfer.error};

        // Not newer than the entry: curl transferred nothing, and the entry is current.
        if (fetch.ifnewer && transfer.filetime && *transfer.filetime <= *fetch.ifnewer) {
            cache_->confirm(c.key, *c.entry, now_);
            return {answered(c.entry->contents(argument_, suggest_), argument_), {}};
        }
        if (!readable) return {unreadable(), {}};
        if (cache_ && contents.all) {
            Entry entry{c.product, transfer.filetime, now_, std::move(contents)};
            cache_->store(c.key, entry);
            return {answered(std::move(entry.contents), argument_), {}};
        }
        return {answered(std::move(contents), argument_), {}};
    }

    const Settings& settings_;
    std::string_view argument_;
    bool suggest_;                // the text format names the towns like a town that is not there
    std::optional<Cache> cache_;  // when caching
    const std::int64_t now_ = std::time(nullptr);
    const Clock::time_point began_ = Clock::now();
};

}  // namespace

Answer query(const State& state, const Settings& settings, std::string_view argument) {
    const Candidate text{Product::text, state.text, entrykey(settings, state.text), {}};
    const Candidate xml{Product::xml, state.xml, entrykey(settings, state.xml), {}};
    std::vector<Candidate> candidates;
    switch (settings.product) {
        case Product::text: candidates = {text}; break;
        case Product::xml: candidates = {xml}; break;
        case Product::automatic: candidates = {xml, text}; break;
    }
    return Call(settings, argument).run(std::move(candidates));
}

}  // namespace forecast
