// `stratolume STATE STATIONS`: the stations of the state's observations
// file, so that a user can choose the one of the reading now
// (STRATOLUME_STATION). The file comes alone, as a feed under the cache's
// rules (forecast/call/feeds.hpp), with no forecast.
//
// literal: { errMess: "OK", stations: [ { description: "Sydney - Observatory Hill", wmo: "94768", district: "NSW_PW005", type: "AWS" }, ... ] }
// json:    the same with its keys quoted, wmo a number (left out when it is
//          not one), and a line end;
// text:    one station a line, its description, wmo-id, district and type
//          in columns.
// Every value escaped (JSON, the literal) or made safe (text) as the
// forecast's are.
#pragma once

#include <string_view>

#include "forecast/transport/descriptors.hpp"
#include "forecast/now/reading.hpp"
#include "forecast/call/runner.hpp"
#include "forecast/out/writers.hpp"

namespace forecast {

// Settles `feed` (from the cache, the server, or nothing with its error)
// in runs of `runner`, all ended by `deadline`.
void fetchstations(ObservationsFeed& feed, const Settings& settings, Deadline deadline, Runner& runner);

// Writes the stations in `format`; `note`, the text format's first line
// when not empty (a stale entry's).
bool writestations(const Observations& observations, Format format, const Emit& emit, std::string_view note = {});

}  // namespace forecast
