// The kind of a warning, by the kinds of its AMOC-AreaCode codes (the two
// letters after the state's part and '_': "NSW_MW004" is MW):
//
// - marine: coastal waters (MW), as the strong wind, gale and hazardous
//   surf warnings are coded; they concern no town, and are listed apart;
// - flood: river catchments and stations (RC, RS), as the flood warnings
//   are coded; they join no town either, and are listed apart by the rivers
//   their areaDesc names;
// - land: any other, and any warning that also names a district, an area
//   or a town (PW, ME, FW, PT): those are what a town is joined by.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace forecast {

enum class WarningKind : std::uint8_t { land, marine, flood };

// The kind of a warning of these codes.
WarningKind kindof(const std::vector<std::string>& areas);
// Its name in JSON: "land", "marine" or "flood".
std::string_view kindname(WarningKind kind);
// The areaDesc without the state's name before it: "Queensland: Burnett
// River at Gayndah" is "Burnett River at Gayndah".
std::string_view placesof(std::string_view areadesc);

}  // namespace forecast
