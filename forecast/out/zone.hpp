// The town's time zone: the text format shows the town's times in it (its
// forecast's issue, its reading's time, a warning's expiry), named as the
// Bureau's products name their zones ("EDT", "EST", "CST", "WST"). A town
// has one zone: its station's, when the reading now is shown and the
// observations name the station's zone ("Australia/Sydney", daylight
// saving and all); else its XML product's, the offset and name of the
// product's issue time, fixed. The text product names no zone. The
// machine's own zone (TZ) is for the tool's own times alone, such as when
// a stale answer was last confirmed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace forecast {

struct Zone {
    std::string name;   // a fixed zone's: "EDT"
    int offset = 0;     // a fixed zone's, in minutes east of UTC
    std::string area{};  // a station's zone of the time zone database ("Australia/Sydney"); empty: the fixed zone
};

// A clock time in a zone, with the zone's name at that time.
struct ZoneTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    std::string name;
};

// The Bureau's name of a zone by its offset in minutes: EST, EDT, CST,
// CDT, WST; another offset as "UTC+10:30".
std::string bureauname(int offset);

// The UTC offset, in minutes east, that ends an ISO 8601 time
// ("2026-12-22T05:30:00+11:00": 660, "...Z": 0, the seconds optional);
// nothing when it has none, it cannot be read, or it is further from UTC
// than any zone (14 hours). The XML product's issue-time-local has one.
std::optional<int> isooffset(std::string_view iso);

// The name that a product gives its zone (an issue time's tz attribute),
// when it is one: 2 to 5 capital letters. Else, with the offset, its
// Bureau's name.
std::string zonename(std::string_view tz, int offset);

// The zone of a station's tz attribute, when it is a name of the time zone
// database that this machine has: "Area/Place" of letters, '_', '-' and
// '+', never a path beyond the database.
std::optional<Zone> stationzone(std::string_view tz);

// The town's zone: the station's (its tz, when the reading is shown), else
// the product's (`name` and `offset`; an empty name: none), else nothing.
std::optional<Zone> townzone(std::string_view stationtz, std::string_view name, int offset);

// The clock time of `seconds` (since 1970) in `zone`; nothing when the
// calendar cannot name it.
std::optional<ZoneTime> zonetime(const Zone& zone, std::int64_t seconds);

// Seconds since 1970 of a clock time at `offset` minutes east of UTC.
std::int64_t zoneseconds(int year, int month, int day, int hour, int minute, int offset);

}  // namespace forecast
