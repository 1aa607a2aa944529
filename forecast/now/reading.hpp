// The reading now: the latest reading of a station near the town, beside
// the forecast. The state's observations file (forecast/now/observations.hpp)
// comes as a feed of the call (forecast/call/feed.hpp), in the forecast's run
// and login, with its own cache entry; the station is chosen once the
// call has answered, from the town and its district, and the reply gets a
// `now` object (JSON) or one line (text). What becomes of the reading never
// changes the forecast's reply or its status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "forecast/call/feed.hpp"
#include "forecast/now/observations.hpp"
#include "forecast/cli/settings.hpp"
#include "forecast/call/states.hpp"

namespace forecast {

struct Zone;

// The state's observations file as a feed: what it holds of the file is
// `data`, valid when `from` is not nothing.
class ObservationsFeed final : public Feed {
public:
    explicit ObservationsFeed(const State& state) : file_(state.observations) {}
    [[nodiscard]] std::string file() const override { return std::string(file_); }
    [[nodiscard]] Kind kind() const override { return Kind::observations; }
    bool read(std::istream& in) override { return readobservations(in, data); }
    void encode(Encoder& out) const override;
    bool decode(std::string_view body) override;
    [[nodiscard]] CallError unreadable() const override { return {ExitStatus::file, "Cannot read the observations file"}; }
    // With max-age auto: until the next ten-minute slot after the file's
    // time, plus the usual delay (freshness.hpp: slotuntil); by when the
    // entry was confirmed, when the server did not tell the file's time.
    [[nodiscard]] std::int64_t freshuntil(std::int64_t heldsince, std::optional<std::int64_t> filetime, int asked,
                                          bool paced) const override;

    Observations data;

private:
    std::string_view file_;
};

// Whether a call in the settings' format shows the reading: text unless the
// now setting is 0, JSON only when it is 1, the widget's literal never.
bool nowasked(const Settings& settings);

// The reading now of a town, or why there is none.
struct Now {
    std::optional<Chosen> chosen;
    std::optional<std::int64_t> age;  // the reading's, in seconds, when its time can be read
    std::string error;                // nowError: why there is no reading; empty with one
};

// The reading for `town` (its name as the forecast gives it) and
// `district` (empty for the text product's towns) of the state whose code
// is `state`, by the station rule (choosestation) with the station setting
// and the town's place when the location table holds the town, against the
// clock `now`. A setting that names none of the file's stations gives no
// reading, and its error says so (nosuchstation); a town with a place and
// no station reporting within kNearStation, too (nostationnear).
Now readingnow(const ObservationsFeed& feed, std::string_view state, std::string_view setting, std::string_view town,
               std::string_view district, const std::optional<Place>& place, std::int64_t now);

// The message when no station is chosen.
inline constexpr std::string_view kNoStation = "No station for the town.";

// The message when the station setting names no station of the state's file:
//   STRATOLUME_STATION names no station of NSW: stratolume NSW STATIONS lists them.
std::string nosuchstation(std::string_view state);

// The message when no station within kNearStation of the town is reporting,
// with the nearest one that is, when there is one:
//   No station near Bourke reporting now: the nearest is Cobar Airport, 152 km away.
std::string nostationnear(std::string_view town, const std::optional<Chosen>& nearest);

// A distance in km to 0.1 km, as JSON writes it: "7.3", "0.0", "152.0".
std::string tenthstext(double km);

// JSON's members of the reading, without braces around them:
//   "now": { "station": "Sydney - Observatory Hill", "wmo": 94768, "time": "2020-07-29T11:50:00+10:00", "age": 600,
//            "recent": true, ... }
// `age` is never negative: 0 for a reading that is recent though a little
// ahead of the clock, and left out for one further ahead. Or
//   "nowError": "Curl error, status = 78"
// A key only for what the station reported; each number as JSON writes it
// (jsonnumber), a value that is not one left out. `recent` is always there:
// whether the reading is one to show as now (recentreading). `distanceKm`,
// to 0.1 km, when the town's place and the station's are known;
// `rainSince`, the rainfall's start time as the file gives it, when it is
// an ISO 8601 time.
std::string nowjson(const Now& now);

// The text format's line, made safe for a terminal, without its line end,
// the reading's time in the town's `zone` with its name (forecast/out/zone.hpp;
// with none, or a time-utc that cannot be read, the station's time-local as
// the file gives it, and no name):
//   Now 17.2°C (feels 13.3°C), wind SSW 17 km/h, humidity 52%, dew point 7.0°C, rain since 9am 0.0 mm: Sydney - Observatory Hill at 11:50am EST
// With the station's distance, in whole km:
//   Now 8.5°C: Bathurst Airport, 7 km, at 8:30am EST
// Before 9 am local time the Bureau's rain counts from 9 am the day before:
//   ..., rain since 9am yesterday 2.4 mm: ...
// A reading that is not recent (recentreading) is never shown as now:
//   Last reading 17.2°C, wind calm: Moree AWS, reading of 9:00am, 5 hours old
//   Last reading 17.2°C, wind calm: Moree AWS, reading of 9:00am, 2 hours ahead of this computer's clock
// No reading:
//   No reading now: Curl error, status = 78.
std::string nowline(const Now& now, const Zone* zone = nullptr);

// A plain decimal number (plainnumber) as JSON writes it, without the
// leading zeros that JSON does not allow ("007" as 7, "-00.5" as -0.5);
// empty for anything else.
std::string jsonnumber(std::string_view text);

// An age in words: "5 minutes", "1 hour", "5 hours", "3 days".
std::string ageinwords(std::int64_t seconds);

}  // namespace forecast
