// Where a town is, and how far a station is from it. The town's place
// comes from the Bureau's location table (a town's LAT and LON by its
// AAC, with its public district); a station's from the observations
// file's `lat` and `lon`. Distances are great-circle ones on a sphere of
// kEarthRadius, the mean radius: within a few metres in 50 km.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace forecast {

inline constexpr double kEarthRadius = 6371.0;  // km
// The farthest that a station's reading is the reading now of a town: a
// station further away is of another sky.
inline constexpr double kNearStation = 50.0;  // km

// A town's place, in degrees north and east, and its public district
// (NSW_PW005); the district may be empty.
struct Place {
    double lat = 0, lon = 0;
    std::string district;
};

// The great-circle distance in km between two places, in degrees.
double distancekm(double lat1, double lon1, double lat2, double lon2);

// A latitude or longitude as the observations file gives it ("-33.8607",
// "151.2050"): a plain decimal number within `bound` degrees of 0;
// nothing otherwise.
std::optional<double> degrees(std::string_view text, double bound);

// A distance in tenths of a km, rounded: the grain at which two distances
// are the same.
long tenthskm(double km);

}  // namespace forecast
