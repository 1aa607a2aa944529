// The Bureau's location table (/anon/home/adfd/spatial/IDM00013.dbf), the
// attribute table in dBase of its "point places" layer: every forecast town,
// with its own code (AAC, as the précis gives it, "NSW_PT131") and the codes
// of the areas that hold it, which the warnings are coded by: its public
// weather district (AAC_PW), its fire weather district (AAC_FW) and its
// metropolitan areas (AAC_ME, several codes separated by blanks).
//
// Fields are found by their names in the file's header, in any order; a
// field that is missing leaves its value empty (a table without AAC_ME joins
// no metropolitan area). The numbers may be numeric (N, F) or character (C)
// fields. Deleted records are skipped. Every code is kept only when it is
// letters, digits and underscores, at most kCode of them; a record whose own
// code is not one is passed over, as is one whose code came before (the
// table holds fire and marine points too, and names repeat: it is joined by
// code alone, never by name).
//
// The table is one file for every state, read as it comes, and refused whole
// past kTableRecords records or kTableBytes bytes (forecast/warnings/dbase.hpp).
// It changes rarely: its entry is fresh for kTableMaxAge at least, whatever
// max-age the settings give, and is confirmed by the server's time.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forecast/call/feed.hpp"

namespace forecast {

inline constexpr std::size_t kTableRecords = 50000;
inline constexpr std::size_t kTableBytes = std::size_t{16} * 1024 * 1024;
inline constexpr std::size_t kCode = 16;
inline constexpr std::size_t kPlaceName = 64;
inline constexpr std::size_t kMetroAreas = 8;
inline constexpr int kTableMaxAge = 24 * 60 * 60;
inline constexpr std::string_view kTableFile = "IDM00013.dbf";
inline constexpr std::string_view kTableFolder = "/anon/home/adfd/spatial/";

// One town of the table, as it is kept.
struct Location {
    std::string aac, name, state;  // "NSW_PT131", "Sydney", "NSW"
    std::optional<double> lat, lon, elevation;
    std::string pw, fw;            // its districts' codes, or empty
    std::vector<std::string> me;   // its metropolitan areas' codes, at most kMetroAreas
};

// Whether `code` is one the table may keep: 1 to kCode letters, digits and underscores.
bool placecode(std::string_view code);

// The places of a table, ordered by their codes.
struct Locations {
    std::vector<Location> list;
    // The place of code `aac`, or nothing.
    [[nodiscard]] const Location* find(std::string_view aac) const;
};

// Reads a table from `in` into `places`: whether it was read whole within
// the bounds. `places` is left as it was when not.
bool readplaces(std::istream& in, Locations& places);

// The table as a feed beside the forecast: one file, and one entry, for
// every state.
class LocationsFeed final : public Feed {
public:
    [[nodiscard]] std::string file() const override { return std::string(kTableFile); }
    [[nodiscard]] std::string_view folder() const override { return kTableFolder; }
    [[nodiscard]] int maxage(int asked) const override { return asked > kTableMaxAge ? asked : kTableMaxAge; }
    [[nodiscard]] Kind kind() const override { return Kind::locations; }
    bool read(std::istream& in) override { return readplaces(in, places); }
    void encode(Encoder& out) const override;
    bool decode(std::string_view body) override;

    Locations places;
};

}  // namespace forecast
