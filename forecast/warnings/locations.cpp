/*
 * Builds the table of places from a dBase stream, finds a place in it by code, and turns the table
 * into a cache entry and back. readplaces checks each field as it comes, then sorts the records
 * and drops repeated codes; find depends on that order, and decode refuses an entry that breaks
 * it. Both readers fill a list of their own and replace places.list as their last step, so a
 * failure leaves the old table standing.
 */
#include "forecast/warnings/locations.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "forecast/text/ascii.hpp"
#include "forecast/warnings/dbase.hpp"

namespace forecast {
namespace {

// A number of a numeric or character field ("-33.86", "  39.0"), within
// [low, high]; nothing for another type, an empty field or no number.
std::optional<double> number(const DbaseRecord& r, std::string_view field, double low, double high) {
    const char type = r.type(field);
    if (type != 'N' && type != 'F' && type != 'C') return std::nullopt;
    const std::string_view v = r.value(field).value_or("");
    double d = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
    // The whole value must be used up, so "12abc" is no number. from_chars also accepts "nan",
    // which would slip through both range comparisons, since they are false for it; isfinite stops
    // it.
    if (v.empty() || ec != std::errc() || end != v.data() + v.size() || !std::isfinite(d) || d < low || d > high) return std::nullopt;
    return d;
}

// A code field, or empty when it is missing or not a code.
std::string code(const DbaseRecord& r, std::string_view field) {
    const std::string_view v = r.value(field).value_or("");
    return placecode(v) ? std::string(v) : std::string();
}

// A name of printable ASCII, at most kPlaceName bytes, or empty.
std::string name(const DbaseRecord& r, std::string_view field) {
    const std::string_view v = r.value(field).value_or("");
    if (v.size() > kPlaceName || !std::all_of(v.begin(), v.end(), [](char c) { return c >= ' ' && c <= '~'; })) return {};
    return std::string(v);
}

// The metropolitan areas, separated by blanks: the codes among them, the first kMetroAreas.
std::vector<std::string> areas(const DbaseRecord& r) {
    std::vector<std::string> kept;
    std::string_view v = r.value("AAC_ME").value_or("");
    while (!v.empty() && kept.size() < kMetroAreas) {
        const std::size_t blank = v.find(' ');
        // With no blank left, substr takes the rest. Two blanks in a row give an empty piece,
        // which placecode refuses, so they do no harm and take up no place among the kept codes.
        const std::string_view one = v.substr(0, blank);
        if (placecode(one)) kept.emplace_back(one);
        v.remove_prefix(blank == std::string_view::npos ? v.size() : blank + 1);
    }
    return kept;
}

bool byaac(const Location& a, const Location& b) { return a.aac < b.aac; }

void optional(Encoder& out, const std::optional<double>& v) {
    out.u8(v ? 1 : 0);
    // The number is written even when there is none, as 0, so that the decoder reads the same two
    // fields in either case.
    out.u64(v ? std::bit_cast<std::uint64_t>(*v) : 0);
}

std::optional<double> optional(Decoder& in) {
    // Both fields are read before either is judged, which keeps the decoder in step with the
    // fields that follow.
    const bool given = in.u8() != 0;
    const double d = std::bit_cast<double>(in.u64());
    if (!given || !std::isfinite(d)) return std::nullopt;
    return d;
}

}  // namespace

bool placecode(std::string_view code) {
    return !code.empty() && code.size() <= kCode && std::all_of(code.begin(), code.end(), [](char c) { return asciialnum(c) || c == '_'; });
}

const Location* Locations::find(std::string_view aac) const {
    // A binary search: it is right only while the list is in ascending order of aac.
    const auto at = std::lower_bound(list.begin(), list.end(), aac, [](const Location& p, std::string_view a) { return p.aac < a; });
    return at != list.end() && at->aac == aac ? &*at : nullptr;
}

bool readplaces(std::istream& in, Locations& places) {
    std::vector<Location> read;
    const bool whole = readdbase(in, kTableRecords, kTableBytes, [&](const DbaseRecord& r) {
        Location p;
        p.aac = code(r, "AAC");
        // Leaving the callback passes over this one record; the reading goes on with the next.
        if (p.aac.empty()) return;
        p.name = name(r, "PT_NAME");
        p.state = code(r, "STATE_CODE");
        p.lat = number(r, "LAT", -90, 90);
        p.lon = number(r, "LON", -180, 180);
        p.elevation = number(r, "ELEVATION", -500, 9000);
        p.pw = code(r, "AAC_PW");
        p.fw = code(r, "AAC_FW");
        p.me = areas(r);
        read.push_back(std::move(p));
    });
    if (!whole) return false;
    // The first record of a code stands.
    std::stable_sort(read.begin(), read.end(), byaac);
    // The stable sort keeps records of equal code in file order, and unique keeps the first of
    // each run, so of two "NSW_PT131" records the earlier one is left.
    read.erase(std::unique(read.begin(), read.end(), [](const Location& a, const Location& b) { return a.aac == b.aac; }), read.end());
    places.list = std::move(read);
    return true;
}

void LocationsFeed::encode(Encoder& out) const {
    // The order of fields from here on is the entry's format: decode must read them in the same
    // order.
    out.u32(static_cast<std::uint32_t>(places.list.size()));
    for (const Location& p : places.list) {
        out.text(p.aac);
        out.text(p.name);
        out.text(p.state);
        optional(out, p.lat);
        optional(out, p.lon);
        optional(out, p.elevation);
        out.text(p.pw);
        out.text(p.fw);
        out.u32(static_cast<std::uint32_t>(p.me.size()));
        for (const std::string& me : p.me) out.text(me);
    }
}

bool LocationsFeed::decode(std::string_view body) {
    Decoder in(body);
    const std::uint32_t count = in.u32();
    // The counts come from the entry itself, so they are held to the reader's own limits before a
    // loop runs on them.
    if (count > kTableRecords) return false;
    const auto codeor = [](std::string_view v) { return v.empty() || placecode(v); };
    std::vector<Location> list;
    for (std::uint32_t n = 0; n < count && in.ok(); ++n) {
        Location p;
        p.aac = in.text();
        p.name = in.text();
        p.state = in.text();
        p.lat = optional(in);
        p.lon = optional(in);
        p.elevation = optional(in);
        p.pw = in.text();
        p.fw = in.text();
        const std::uint32_t me = in.u32();
        if (me > kMetroAreas) return false;
        for (std::uint32_t m = 0; m < me && in.ok(); ++m) {
            p.me.emplace_back(in.text());
            if (!placecode(p.me.back())) return false;
        }
        // An entry holds what the reader kept, in its order: anything else is no entry of this kind.
        if (!in.ok() || !placecode(p.aac) || p.name.size() > kPlaceName || !codeor(p.state) || !codeor(p.pw) || !codeor(p.fw)) return false;
        // Strictly ascending codes rule out both disorder and duplicates, as the reader leaves
        // them.
        if (!list.empty() && !(list.back().aac < p.aac)) return false;
        list.push_back(std::move(p));
    }
    // Checked after the last record, so that a list of the right count is still refused when the
    // decoder is not done.
    if (!in.done()) return false;
    places.list = std::move(list);
    return true;
}

}  // namespace forecast
