// `stratolume STATE STATIONS`: the stations of the state's observations
// file, so that a user can choose the one of the reading now
// (STRATOLUME_STATION). The file comes alone, as a feed under the cache's
// rules (forecast/call/feeds.hpp), with no forecast.
//
// literal: { errMess: "OK", stations: [ { description: "Sydney - Observatory Hill", wmo: "94768", district: "NSW_PW005", type: "AWS",
//                                   lat: "-33.8607", lon: "151.205", age: "600" }, ... ] }
// json:    the same with its keys quoted, wmo, lat, lon and age numbers (wmo
//          left out when it is not one), and a line end;
// text:    one station a line, its description, wmo-id, district and type
//          (AWS, automatic, or Non-AWS, manual) in columns, then its place
//          and its reading's age: "-33.8607 151.2050  10 minutes old".
// lat and lon are there when both are degrees (a plain number within 90
// and 180), the age when the reading's time can be read: in seconds
// before the clock, negative for a reading after it.
// Every value escaped (JSON, the literal) or made safe (text) as the
// forecast's are.
#pragma once

#include <cstdint>
#include <string_view>

#include "forecast/transport/descriptors.hpp"
#include "forecast/now/reading.hpp"
#include "forecast/call/runner.hpp"
#include "forecast/out/writers.hpp"

namespace forecast {

// Settles `feed` (from the cache, the server, or nothing with its error)
// in runs of `runner`, all ended by `deadline`.
void fetchstations(ObservationsFeed& feed, const Settings& settings, Deadline deadline, Runner& runner);

// Writes the stations in `format`, their readings' ages against the clock
// `now`; `note`, the text format's first line when not empty (a stale
// entry's).
bool writestations(const Observations& observations, Format format, const Emit& emit, std::int64_t now, std::string_view note = {});

}  // namespace forecast
