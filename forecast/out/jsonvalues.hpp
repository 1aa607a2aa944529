// The typed values that JSON adds to a forecast's record for programs: the
// issue as ISO 8601, and each shown day's date, temperatures, chance and
// amount of rain as numbers. Each is read from the value as the product
// gives it (ForecastRecord, ShownDay), never from the record's rendered
// strings; a value that is no such number is left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "forecast/out/replies.hpp"
#include "forecast/out/zone.hpp"

namespace forecast {

// The issue as ISO 8601: "2026-12-22T16:15:00+10:30" with the product's
// offset (kNoOffset: none, as in the text product), else the local time
// alone, "2026-12-22T05:30:00". The products give minutes: seconds are 00.
std::string isoissue(const Issue& issue, int offset);

// A day number of the calendar as an ISO date, "2026-12-22".
std::string isodate(std::int32_t daynumber);

// A whole number of degrees as JSON writes it ("-3", "07" as 7), from an
// optional minus and at most four digits; empty for anything else.
std::string wholedegrees(std::string_view value);

// The chance of rain as a whole percent, 0 to 100, JSON's number: "60%" or
// "60" gives "60"; empty for anything else.
std::string percent(std::string_view value);

// The amount of rain in millimetres, its least and its most, as JSON's
// numbers: "0 to 2 mm" gives 0 and 2, "0.2 to 1 mm" 0.2 and 1, "5 mm" 5 and
// 5; both empty for anything else.
struct RainMm {
    std::string least, most;
};
RainMm rainmm(std::string_view value);

}  // namespace forecast
