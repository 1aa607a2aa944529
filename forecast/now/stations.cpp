/*
 * Gets a state's observations file on its own and writes its stations as text, JSON or the
 * literal. fetchstations settles the feed from the cache or the server, and writestations then
 * goes over what the feed holds. Text takes two passes, one to measure the description column and
 * one to write; the other two formats share a single pass. Output gathers in one string that goes
 * to the caller's emit in pieces, so a long list is not held whole.
 */
#include "forecast/now/stations.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "forecast/cache/cache.hpp"
#include "forecast/text/characters.hpp"
#include "forecast/transport/download.hpp"
#include "forecast/text/escaping.hpp"
#include "forecast/call/feeds.hpp"
#include "forecast/call/freshness.hpp"
#include "forecast/call/query.hpp"

namespace forecast {
namespace {

// The widest description that the text format lines up.
constexpr std::size_t kColumn = 40;

// Counts characters rather than bytes by skipping UTF-8 continuation bytes, those of the form
// 10xxxxxx: "é" is the bytes C3 A9 and counts once. Padding by bytes would shift the columns after
// such a name.
std::size_t width(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The name goes out unescaped, so it must be a plain constant, as it is in the calls below.
void key(std::string& out, std::string_view name, Format format) {
    if (format == Format::json) out += '"';
    out += name;
    out += format == Format::json ? "\": " : ": ";
}

void string(std::string& out, std::string_view name, std::string_view value, Format format) {
    key(out, name, format);
    out += '"';
    appendescaped(out, value, format);
    out += '"';
}

// A station's lat and lon as JSON writes them, when both are degrees.
std::optional<std::pair<std::string, std::string>> placeof(const Station& s) {
    // Both or neither: one unusable coordinate drops the pair, so callers never have half a place
    // to write.
    if (!degrees(s.lat, 90) || !degrees(s.lon, 180)) return std::nullopt;
    return std::pair{jsonnumber(s.lat), jsonnumber(s.lon)};
}

// How old a reading is, in words: "10 minutes old", "3 minutes ahead".
std::string agetext(std::int64_t age) { return age < 0 ? ageinwords(-age) + " ahead" : ageinwords(age) + " old"; }

}  // namespace

void fetchstations(ObservationsFeed& feed, const Settings& settings, Deadline deadline, Runner& runner) {
    const std::int64_t now = std::time(nullptr);
    // The feeds are given a pointer into this cache, so it is declared before them and outlives
    // them. With no cache the pointer is null.
    const std::optional<Cache> cache = opencache(settings, deadline);
    Feeds feeds(settings, {&feed}, cache ? &cache->store() : nullptr, now, !settings.offline && cache && runner.timeable());
    feeds.runalone(runner, deadline);
    // Storing comes after the run, when the feed has been settled.
    feeds.store();
}

bool writestations(const Observations& observations, Format format, const Emit& emit, std::int64_t now, std::string_view note) {
    std::string out;
    bool ok = true;
    // After a refused piece nothing more is emitted, but the buffer is still emptied, so the loops
    // can run on without it growing. The refusal is kept in ok and becomes the result.
    const auto flush = [&] {
        if (ok && !out.empty()) ok = emit(out);
        out.clear();
    };
    if (format == Format::text) {
        if (!note.empty()) {
            appendsafe(out, note);
            out += '\n';
        }
        // Measured on the safe text, since that is what gets printed. A description wider than
        // kColumn doesn't widen the column for the others.
        std::size_t widest = 0;
        for (const Reading& r : observations.stations) {
            const std::size_t w = width(safe(r.station.description));
            if (w <= kColumn) widest = std::max(widest, w);
        }
        for (const Reading& r : observations.stations) {
            const std::string description = safe(r.station.description);
            out += description;
            std::string rest;
            // An empty field still adds its two spaces; those left at the end of the line are
            // trimmed below.
            for (const std::string* field : {&r.station.wmo, &r.station.district, &r.station.type}) {
                rest += "  ";
                appendsafe(rest, *field);
            }
            if (const auto place = placeof(r.station)) rest += "  " + place->first + " " + place->second;
            if (const auto age = readingage(r, now)) rest += "  " + agetext(*age);
            while (!rest.empty() && rest.back() == ' ') rest.pop_back();
            // With widest 30, a description of 22 gets 8 spaces. One of 45 gets none: the min
            // keeps the unsigned subtraction from going below zero.
            if (!rest.empty()) out.append(widest - std::min(widest, width(description)), ' ');
            out += rest;
            out += '\n';
            if (out.size() >= kPiece) flush();
        }
        flush();
        return ok;
    }
    out = "{ ";
    string(out, "errMess", "OK", format);
    out += ", ";
    key(out, "stations", format);
    out += "[ ";
    bool first = true;
    for (const Reading& r : observations.stations) {
        if (!first) out += ", ";
        first = false;
        out += "{ ";
        string(out, "description", r.station.description, format);
        // JSON writes the id as a bare number, so only digits will do; the literal quotes it and
        // can take any text.
        const bool number = !r.station.wmo.empty() && r.station.wmo.find_first_not_of("0123456789") == std::string::npos;
        if (format != Format::json) {
            out += ", ";
            string(out, "wmo", r.station.wmo, format);
        } else if (number) {
            out += ", ";
            key(out, "wmo", format);
            out += jsonnumber(r.station.wmo);
        }
        out += ", ";
        string(out, "district", r.station.district, format);
        out += ", ";
        string(out, "type", r.station.type, format);
        if (const auto place = placeof(r.station)) {
            for (const auto& [name, value] : {std::pair{"lat", place->first}, std::pair{"lon", place->second}}) {
                out += ", ";
                if (format == Format::json) {
                    key(out, name, format);
                    out += value;
                } else {
                    string(out, name, value, format);
                }
            }
        }
        if (const auto age = readingage(r, now)) {
            out += ", ";
            if (format == Format::json) {
                key(out, "age", format);
                out += std::to_string(*age);
            } else {
                string(out, "age", std::to_string(*age), format);
            }
        }
        out += " }";
        if (out.size() >= kPiece) flush();
    }
    out += format == Format::json ? " ] }\n" : " ] }";
    flush();
    return ok;
}

}  // namespace forecast
