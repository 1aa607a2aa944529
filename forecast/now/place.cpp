/*
 * Reads coordinates from text, measures the distance between two places on a sphere and rounds it
 * to the grain used for comparing.
 */
#include "forecast/now/place.hpp"

#include <charconv>
#include <cmath>
#include <numbers>

#include "forecast/now/observations.hpp"

namespace forecast {

double distancekm(double lat1, double lon1, double lat2, double lon2) {
    constexpr double kRadians = std::numbers::pi / 180.0;
    const double dlat = (lat2 - lat1) * kRadians;
    const double dlon = (lon2 - lon1) * kRadians;
    // The haversine form: exact for near places, where the cosine form
    // loses its digits.
    const double a = std::sin(dlat / 2) * std::sin(dlat / 2) +
                     std::cos(lat1 * kRadians) * std::cos(lat2 * kRadians) * std::sin(dlon / 2) * std::sin(dlon / 2);
    // Rounding can lift `a` slightly above 1 for places on opposite sides of the earth, where asin
    // would give NaN.
    return 2 * kEarthRadius * std::asin(std::sqrt(std::fmin(1.0, a)));
}

std::optional<double> degrees(std::string_view text, double bound) {
    // from_chars by itself would also accept "1e3" and "nan". A value exactly at `bound` passes
    // the test further down.
    if (!plainnumber(text)) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || std::fabs(value) > bound) return std::nullopt;
    return value;
}

long tenthskm(double km) { return std::lround(km * 10); }

}  // namespace forecast
