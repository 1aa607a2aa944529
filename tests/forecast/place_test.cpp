/*
 * Checks three functions on places, each by a table of its own: the distance between two points,
 * the reading of degrees from text within a bound, and the rounding of a distance to tenths of a
 * kilometre.
 */
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "forecast/now/place.hpp"

namespace {

// Distances on the sphere of 6,371 km that follow from its size alone, and
// two near places of the Bureau's files.
TEST(Place, GreatCircleDistance) {
    constexpr double kDegree = 111.19492664455873;  // 2 pi 6371 / 360
    struct Case {
        const char* name;
        // Each row has its own tolerance in kilometres: 1e-6 is a millimetre, 1e-3 a metre.
        double lat1, lon1, lat2, lon2, km, within;
    };
    // At 60 degrees south the parallel measures kDegree / 2 = 55.597463 km, but the great circle
    // is about half a metre shorter. The tolerance of a centimetre tells the two apart.
    const Case cases[] = {
        {"the same place", -33.8607, 151.2050, -33.8607, 151.2050, 0, 1e-9},
        {"a degree of latitude", -34, 150, -33, 150, kDegree, 1e-6},
        {"a degree of longitude on the equator, over the date line", 0, 179.5, 0, -179.5, kDegree, 1e-6},
        {"a degree of longitude at 60 degrees south", -60, 10, -60, 11, 55.596934, 1e-5},
        {"pole to equator", -90, 0, 0, 45, kDegree * 90, 1e-6},
        {"antipodes", 0, 0, 0, 180, kDegree * 180, 1e-6},
        {"Bathurst to Bathurst Airport", -33.4193, 149.5775, -33.4094, 149.6520, 7.0018, 1e-3},
        {"Bathurst to Orange Airport", -33.4193, 149.5775, -33.3817, 149.1133, 43.2941, 1e-3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(forecast::distancekm(c.lat1, c.lon1, c.lat2, c.lon2), c.km, c.within);
        // The same distance with the ends swapped; over the date line this turns a longitude
        // difference of -359 into 359.
        EXPECT_NEAR(forecast::distancekm(c.lat2, c.lon2, c.lat1, c.lon1), c.km, c.within);
    }
}

TEST(Place, DegreesAsTheFileGivesThem) {
    struct Case {
        std::string_view text;
        // The largest size allowed, itself included: "90" passes with 90, "90.0001" does not.
        double bound;
        std::optional<double> degrees;
    };
    const Case cases[] = {
        {"-33.8607", 90, -33.8607}, {"151.2050", 180, 151.205}, {"90", 90, 90.0},  {"-180.0", 180, -180.0},
        {"0", 90, 0.0},             {"90.0001", 90, std::nullopt}, {"151.2", 90, std::nullopt}, {"-180.5", 180, std::nullopt},
        {"", 90, std::nullopt},     {"1e1", 90, std::nullopt},  {" -33.8", 90, std::nullopt}, {"nan", 90, std::nullopt},
        {"-33,8", 90, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // An exact comparison, with no tolerance: "151.2050" must give the same double as the
        // literal 151.205, and a refused text must give no value rather than 0.
        EXPECT_EQ(forecast::degrees(c.text, c.bound), c.degrees);
    }
}

TEST(Place, TenthsOfAKilometre) {
    // Rounded to the nearest tenth, not cut: 49.96 km is 499.6 tenths and gives 500, while 50.04
    // is 500.4 and gives 500 too.
    const std::pair<double, long> cases[] = {{0, 0}, {0.04, 0}, {0.06, 1}, {7.0018, 70}, {49.96, 500}, {50.04, 500}, {50.06, 501}};
    for (const auto& [km, tenths] : cases) {
        SCOPED_TRACE(km);
        EXPECT_EQ(forecast::tenthskm(km), tenths);
    }
}

}  // namespace
