// The reader of the observations, the latest reading of every station in a
// state as one XML document (IDN60920.xml and its kin), reissued about
// every ten minutes:
//
//   <product>
//     <amoc> ... </amoc>
//     <observations>
//       <station wmo-id="94768" bom-id="066062" tz="Australia/Sydney" type="AWS"
//                forecast-district-id="NSW_PW005" description="Sydney - Observatory Hill" ...>
//         <period index="0" time-utc="2020-07-29T01:50:00+00:00" time-local="2020-07-29T11:50:00+10:00">
//           <level index="0" type="surface">
//             <element type="air_temperature" units="Celsius">17.2</element> ...
//
// The document must be well-formed to its end, with the root element
// `product`, and is read by forecast/xml/parser.hpp without namespaces, with
// its bounds on expat's memory and nesting. The stations are the `station`
// children of /product/observations, in document order; every attribute and
// element may be missing, and a missing one is empty. A station's reading is
// its first `period` child of index "0", and in it the first `level` child
// of type "surface"; of each element type, the first `element` child of
// that level counts. The stations are read before the town is known (the
// call reads its files in one run, and may learn the town from a second
// product), so the first kStations stations are held with their readings,
// each attribute cut to kStationText bytes (at a whole UTF-8 sequence) and
// each value to kReadingValue bytes; the stations after them are read, but
// not held. So memory stays within a bound for a file of a million
// stations, and the station is chosen once the town is known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forecast/now/place.hpp"

namespace forecast {

// The most that is kept of a station's attribute, and of a reading's value
// or time.
inline constexpr std::size_t kStationText = 256;
inline constexpr std::size_t kReadingValue = 32;
// A reading older than this is not one of the district's recent ones.
inline constexpr std::int64_t kRecentReading = std::int64_t{90} * 60;
// The most that a recent reading's time may be after the tool's clock: a
// station's clock, or the machine's, a little off. One further ahead is
// of a clock that is wrong, and never shown as the reading now.
inline constexpr std::int64_t kReadingAhead = std::int64_t{5} * 60;
// The most stations held of one file: a state has 100 to 300.
inline constexpr std::size_t kStations = 1000;

struct Station {
    std::string description, wmo, bom, district, type;  // district: forecast-district-id
    std::string lat{}, lon{};                            // as the file gives them, kReadingValue at most
    // An attribute of it was longer than kStationText: the station is named
    // by none of the setting's forms, and names a town only by a prefix of
    // its held description.
    bool cut = false;
    // Its time zone as the file names it ("Australia/Sydney"), at most
    // kStationText bytes: the zone of the town's times (forecast/out/zone.hpp).
    std::string tz{};
};

// A station's reading. Each number is the element's text, stripped of white
// space, when it is a plain decimal number ("17.2", "-0.4", "1015"; not
// "+3", "1e3", ".5", "5." or "NaN"), and empty otherwise or when the
// station did not report it. pressure is msl_pres, or pres without one.
struct Reading {
    Station station;
    std::string timelocal, timeutc;  // the period's, as the file gives them
    std::string temperature;         // air_temperature
    std::string feelslike;           // apparent_temp
    std::string humidity;            // rel-humidity
    std::string winddir;             // wind_dir: a compass point or CALM, any text but blanks
    std::string windkmh;             // wind_spd_kmh
    std::string gustkmh;             // gust_kmh
    std::string rainsince9am;        // rainfall
    std::string rainstart;           // the rainfall element's start-time-local, as the file gives it
    std::string pressure;            // msl_pres, else pres
    std::string dewpoint;            // dew_point
};

// What the station is chosen by.
struct StationChoice {
    std::string_view setting;   // STRATOLUME_STATION; empty when unset
    std::string_view town;      // the town's name as the forecast gives it
    std::string_view district;  // its précis location's parent-aac; empty for the text product's towns
    std::int64_t now = 0;       // the clock, in seconds since 1970
    // The town's place, when the location table holds the town (null
    // when it does not); without it the station goes by its name.
    const Place* place = nullptr;
};

// The rule that chose a station. With the town's place, the setting and
// then the nearest reporting station; without it, the setting and then
// the rules by name, in their order, a reporting station before one that
// is not.
enum class StationRule : std::uint8_t {
    setting,       // a wmo-id, a bom-id or a description that is the setting exactly
    nearest,       // the nearest reporting station, within kNearStation of the town's place
    district,      // the town's name, in the town's district
    state,         // the town's name, anywhere in the state
    recent,        // the district's first station with a reading under kRecentReading old
};

struct Chosen {
    Reading reading;
    StationRule rule;
    std::optional<double> distance = std::nullopt;  // km from the town's place, when both places are known
};

// The stations of one file with their readings, in document order: the
// first kStations of them.
struct Observations {
    std::vector<Reading> stations;
    bool cut = false;  // the file had more stations than are held
};

// Whether `description` names the town: it is the town's name, or begins
// with it followed by " - ", " (" or a blank ("Sydney - Observatory Hill",
// "Melbourne (Olympic Park)", "Canberra Airport").
bool namesthetown(std::string_view description, std::string_view town);

// Whether `text` is a plain decimal number: an optional minus, digits, and
// optionally a point and more digits.
bool plainnumber(std::string_view text);

// Reads the observations from `in` to its end into `out`, in place of what
// it held. False when the document is unreadable: not well-formed, a
// DOCTYPE or another root, more than the parser's bounds, or not readable
// to its end; `out` is then empty.
bool readobservations(std::istream& in, Observations& out);

// Chooses a station. A setting that names one (its wmo-id, bom-id or
// description exactly) takes it, however old its reading; one that names
// none leaves the choice to the rules after it.
//
// With the town's place: the nearest of the reporting stations (reporting),
// when it is within kNearStation; distances the same to 0.1 km go to the
// town's own district (the place's, else the choice's), then to the first
// in document order. None within it: nothing (nearestreporting tells the
// nearest).
//
// Without it, the rules by name: a station named as the town in its
// district, then one named as the town anywhere in the state, then any
// station of the district with a recent reading (the district rules need a
// district). A reporting station of any of them comes before one that is
// not, then one that is recent, then any; within that, the earlier rule,
// then the first in document order. So an old reading is taken only when
// no rule has a recent one.
std::optional<Chosen> choosestation(const Observations& observations, const StationChoice& choice);

// Whether the reading is one of a station reporting now: recent
// (recentreading) and with an air temperature.
bool reporting(const Reading& reading, std::int64_t now);

// The nearest reporting station to `place` at any distance, with the ties
// of choosestation; nothing when no station with a place is reporting.
std::optional<Chosen> nearestreporting(const Observations& observations, const Place& place, std::string_view district,
                                       std::int64_t now);

// A station's distance in km from `place`, when its lat and lon can be read.
std::optional<double> stationdistance(const Station& station, const Place& place);

// The reading's age against `now`, in whole seconds (negative for a reading
// after it); nothing when its time-utc cannot be read.
std::optional<std::int64_t> readingage(const Reading& reading, std::int64_t now);

// Whether a reading of this age (readingage) is recent: at most
// kReadingAhead after the clock and under kRecentReading old; nothing (a
// time that cannot be read) is not. The one rule of what is shown as the
// reading now: the station's choice, the text format's "Now" and JSON's
// `now.recent` all ask it.
bool recentreading(std::optional<std::int64_t> age);

// Reads the observations from `in` to its end, handing each station to
// `each` in document order as it is read. False when the document is
// unreadable (as above); the stations before the fault were handed on.
bool readstations(std::istream& in, const std::function<void(Station&&)>& each);

}  // namespace forecast
