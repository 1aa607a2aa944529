/*
 * These are pure decisions: the current time, the limits and the entries all come in as arguments,
 * so a result depends on nothing else. The call orders its two products with secondfirst, then
 * falls back on stalechoice or offlinechoice, whose results index the vector passed in. The limits
 * from maxtime and filesshare are text in seconds.
 */
#include "forecast/call/freshness.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace forecast {

bool fresh(std::int64_t confirmed, std::int64_t now, int maxage) {
    return confirmed <= now && confirmed > now - maxage;
}

bool freshtill(std::int64_t confirmed, std::int64_t now, std::int64_t until) { return confirmed <= now && now < until; }

std::int64_t precisuntil(std::int64_t confirmed, std::optional<std::int64_t> nextissue) {
    const std::int64_t check = confirmed + kAmendmentCheck;
    return nextissue ? std::min(*nextissue, check) : check;
}

std::int64_t slotuntil(std::int64_t filetime) {
    // Adding kSlot before the second remainder keeps the offset at 0 to 599 even for negative
    // times; 1250 gives slot 1200, fresh until 1860.
    const std::int64_t slot = filetime - (((filetime % kSlot) + kSlot) % kSlot);
    return slot + kSlot + kSlotDelay;
}

bool confirms(std::optional<std::int64_t> servertime, std::optional<std::int64_t> stored) {
    // Two empty optionals compare equal, so without has_value an unknown time would confirm an
    // entry that has none.
    return stored.has_value() && servertime == stored;
}

bool secondfirst(const Held& first, const Held& second) {
    return second.confirmed && (!first.confirmed || *second.confirmed > *first.confirmed);
}

std::optional<std::string> maxtime(int run, int seconds, Deadline deadline, Deadline now) {
    if (run == 0) return std::to_string(seconds);  // the first run has all of it; the deadline ends it in time
    const double left = std::chrono::duration<double>(deadline - now).count();
    // Anything smaller could print as "0.000".
    if (left < 0.001) return std::nullopt;
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.3f", left);  // below the call's seconds: it fits
    return text;
}

std::optional<std::size_t> stalechoice(const std::vector<Held>& held, std::int64_t now, int maxage, int staleiferror) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < held.size(); ++i) {
        const Held& h = held[i];
        if (staleiferror == 0 || !h.confirmed || *h.confirmed > now) continue;
        if (now - *h.confirmed > std::int64_t{maxage} + staleiferror) continue;
        // The flag compares before the time: a file not reported missing, confirmed at 100, beats
        // a missing one confirmed at 900.
        if (!best || std::pair{!h.missing, *h.confirmed} > std::pair{!held[*best].missing, *held[*best].confirmed}) {
            best = i;
        }
    }
    return best;
}

std::optional<std::size_t> offlinechoice(const std::vector<Held>& held) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (held[i].confirmed && (!best || *held[i].confirmed > *held[*best].confirmed)) best = i;
    }
    return best;
}

std::string filesshare(const std::string& limit, std::size_t files) {
    // Counting zero files as one avoids dividing by zero; "20" among 3 gives "6.667".
    const double each = std::max(std::strtod(limit.c_str(), nullptr) / static_cast<double>(std::max<std::size_t>(files, 1)), 0.001);
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.3f", each);
    return text;
}

}  // namespace forecast
