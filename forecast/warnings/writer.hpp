// The warnings in each format, after a forecast's record or lines, and as
// the state's list (STATE WARNINGS).
//
// literal and JSON: after the record's fields, in the record's own layout
// and escaping (forecast/out/writers.hpp),
//   "warnings": [ { "product": "IDN29000", "event": "...", "headline": "...",
//     "severity": "Moderate", "expires": "2026-11-05T13:00:00+00:00",
//     "areas": [ "NSW_PW008", "NSW_PW009" ], "areaDesc": "...", "here": true } ]
// in the order of forecast/warnings/join.hpp, an empty array for none; a
// warning whose expires is not believed (cap.hpp: believedexpiry) has
// "expiresBelieved" after it, the bound in UTC; then
// "warningsError" when the name list could not be had (and no array), or
// names the CAP files that could not be had or read; "warningsCut": true
// when the state's names were cut.
// text: one line per warning that concerns the town, the expiry in the
// town's zone with its name (forecast/out/zone.hpp; with none, the machine's
// local time and no name):
//   Warning (Moderate): Warning to Sheep Graziers for ... until Thursday 5 November 12:00am EDT
// else "No warnings for this district."; then the metropolitan warnings
// that are not here, with their areas:
//   Metropolitan warning (Severe): Severe Thunderstorm Warning ... until ... Areas: Sydney Metropolitan: ...
// then how many more the state has, and the worst severity among them
// (forecast/warnings/severity.hpp: severityrank):
//   2 more elsewhere in NSW (worst: Severe): stratolume NSW WARNINGS
//   1 more elsewhere in NSW (Moderate): stratolume NSW WARNINGS
// and the notes: the list cut, the files skipped, or why there are none to
// show. The state's list: each warning's line, its areas on the next.
// Every text is made safe as the forecast's are, and every line fits the
// width as the forecast's do (forecast/out/wrap.hpp), at a hanging indent of 4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "forecast/cli/settings.hpp"
#include "forecast/warnings/join.hpp"

namespace forecast {

struct Zone;

// Appends the warnings to `out` in `format`, calling `flush` whenever `out`
// holds a full piece (forecast/text/escaping.hpp: kPiece). For the literal and
// JSON, what follows the record's last field: ", " and the keys. The text's
// lines fit `columns` (0: as long as they come), its times in `zone`.
void writewarnings(std::string& out, const Warnings& warnings, Format format, const std::function<void()>& flush,
                   std::size_t columns = 0, const Zone* zone = nullptr);

// The expiry in words, in `zone` with its name: "Thursday 5 November 12:00am
// EDT"; with no zone, in local time without one; empty for a time that the
// calendar cannot name.
std::string expiryinwords(std::int64_t seconds, const Zone* zone = nullptr);

}  // namespace forecast
