/*
 * Turns forecast downloads into framed entries and back, and decides which copy stays in the
 * store. A download goes out through encodeentry; bytes come back through Stored::read, which
 * load, store and decodeentry share, so the same checks apply on each way in. Towns and records
 * stay encoded in the frame until contents() is asked for them.
 */
#include "forecast/cache/cache.hpp"

#include <algorithm>
#include <climits>
#include <ctime>
#include <utility>

#include "forecast/product/codec.hpp"

namespace forecast {
namespace {

Header headerof(const Entry& entry) {
    return {entry.product == Product::text ? Kind::forecasttext : Kind::forecastxml, entry.filetime, entry.issue(), entry.confirmed};
}

}  // namespace

std::string entrykey(const Settings& settings, std::string_view file) {
    // The newlines keep the parts apart: server "ab" with user "c" and server "a" with user "bc"
    // give different keys.
    std::string key = settings.server;
    key += '\n';
    key += settings.user;
    key += '\n';
    key += file;
    return key;
}

Issue Entry::issue() const {
    // Starts at year 0, so an entry without records counts as having no issue, and newer() falls
    // back to the file times.
    Issue latest;
    for (const ForecastRecord& r : contents.records) latest = std::max(latest, issueof(r));
    return latest;
}

bool newer(const Stored& stored, const Entry& entry) {
    const Kind kind = stored.product == Product::text ? Kind::forecasttext : Kind::forecastxml;
    return newer(Header{kind, stored.filetime, stored.issue, stored.confirmed}, headerof(entry));
}

std::string encodeentry(std::string_view key, const Entry& entry) {
    return frame(key, headerof(entry), [&](Encoder& e) { encodecontents(e, entry.contents); });
}

std::optional<Stored> decodeentry(std::string_view key, std::string bytes) {
    auto framed = unframe(key, std::move(bytes));
    if (!framed) return std::nullopt;
    return Stored::read(std::move(*framed));
}

std::optional<Stored> Stored::read(Framed&& framed) {
    const Kind kind = framed.header.kind;
    // An intact frame may still hold another feed's entry, since the store is shared.
    if ((kind != Kind::forecasttext && kind != Kind::forecastxml) || !wholecontents(framed.body())) return std::nullopt;
    Stored entry;
    entry.product = kind == Kind::forecasttext ? Product::text : Product::xml;
    entry.filetime = framed.header.filetime;
    entry.issue = framed.header.issue;
    entry.confirmed = framed.header.confirmed;
    // Moved last, as the header is read from `framed` above.
    entry.frame_ = std::move(framed);
    return entry;
}

Contents Stored::contents(std::string_view argument, bool suggest) const { return readcontents(frame_.body(), argument, suggest); }

std::optional<Cache> opencache(const Settings& settings, Deadline deadline) {
    if (settings.offline ? settings.cache.empty() : !settings.caching()) return std::nullopt;
    return std::optional<Cache>(std::in_place, settings.cache, deadline);
}

std::optional<Stored> Cache::load(std::string_view key) const {
    auto framed = store_.load(key);
    if (!framed) return std::nullopt;
    return Stored::read(std::move(*framed));
}

std::optional<Stored> Cache::store(std::string_view key, const Entry& entry) const {
    if (!store_.usable()) return std::nullopt;
    // Another call may have stored a newer product since this one began:
    // under the lock, that one is seen, and stays.
    std::optional<Stored> kept;
    (void)store_.replace(key, encodeentry(key, entry), [&](std::optional<Framed> current) {
        if (current) kept = Stored::read(std::move(*current));
        // Stored 05:00 against a 17:00 download of the same day: not newer, so `kept` is emptied
        // and the rename goes ahead.
        if (kept && !newer(*kept, entry)) kept.reset();
        return kept.has_value();
    });
    // Also empty when storing failed, so an empty result does not prove a write.
    return kept;
}

void Cache::confirm(std::string_view key, Stored& entry, std::int64_t now) const {
    // On failure the old time stays, in step with the frame's own header.
    if (store_.confirm(key, entry.frame_, now)) entry.confirmed = now;
}

}  // namespace forecast
