/*
 * Turns a chosen station's reading into what a reply shows, either a JSON member or a line of
 * text. readingnow picks the station from the feed's data and leaves a reading with its age or an
 * error message, and both writers branch on that first. The reading's numbers are tested by
 * jsonnumber in either format, so a value in any other form is left out of both. The feed's own
 * methods pass its data to the codec and settle how long an entry stays fresh.
 */
#include "forecast/now/reading.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "forecast/call/freshness.hpp"
#include "forecast/text/characters.hpp"
#include "forecast/now/codec.hpp"
#include "forecast/out/replies.hpp"
#include "forecast/out/writers.hpp"
#include "forecast/xml/parser.hpp"
#include "forecast/out/zone.hpp"

namespace forecast {
namespace {

// The clock time of an ISO 8601 time ("2020-07-29T11:50:00+10:00") on the
// 12-hour clock ("11:50am"); empty when it has none.
std::string clocktime(std::string_view iso) {
    const auto digit = [&](std::size_t i) { return i < iso.size() && iso[i] >= '0' && iso[i] <= '9'; };
    // The length is tested first because positions 10 and 13 are read directly. In
    // "2020-07-29T11:50" the hour stands at 11 and 12 and the minute at 14 and 15. Any offset
    // after them is ignored, so the result is the clock as the text gives it.
    if (iso.size() < 16 || iso[10] != 'T' || iso[13] != ':' || !digit(11) || !digit(12) || !digit(14) || !digit(15)) return {};
    const int hour = (iso[11] - '0') * 10 + (iso[12] - '0');
    const int minute = (iso[14] - '0') * 10 + (iso[15] - '0');
    if (hour > 23 || minute > 59) return {};
    return issuetime(hour, minute);
}

// Whether an ISO 8601 local time is before 9 am: the Bureau's rain since
// 9 am is then the rain since 9 am the day before.
bool beforenine(std::string_view iso) {
    // 08:59 is before nine and 09:00 is not. A text of another shape gives false.
    return iso.size() >= 13 && iso[10] == 'T' && (iso[11] == '0' && iso[12] >= '0' && iso[12] < '9');
}

// `first` is shared by all calls for one object: the first call clears it, and the later ones put
// a comma ahead. The key is written without escaping, so it has to be a plain name.
void member(std::string& out, bool& first, std::string_view key) {
    if (!first) out += ", ";
    first = false;
    out += '"';
    out += key;
    out += "\": ";
}

void stringmember(std::string& out, bool& first, std::string_view key, std::string_view value) {
    member(out, first, key);
    out += '"';
    appendescaped(out, value, Format::json);
    out += '"';
}

void numbermember(std::string& out, bool& first, std::string_view key, std::string_view value) {
    const std::string number = jsonnumber(value);
    // Leaving before member() is called keeps a refused value from leaving a comma or a key with
    // nothing after it.
    if (number.empty()) return;
    member(out, first, key);
    out += number;
}

// A value with its unit, made safe, when the station reported it as a number.
void part(std::string& out, std::string_view before, std::string_view value, std::string_view unit) {
    // jsonnumber is only the test here; the text shown is the value as the station gave it.
    if (jsonnumber(value).empty()) return;
    if (!out.empty()) out += ", ";
    out += before;
    appendsafe(out, value);
    out += unit;
}

}  // namespace

void ObservationsFeed::encode(Encoder& out) const { encodeobservations(out, data); }

std::int64_t ObservationsFeed::freshuntil(std::int64_t heldsince, std::optional<std::int64_t> filetime, int asked,
                                          bool paced) const {
    if (!paced) return Feed::freshuntil(heldsince, filetime, asked, paced);
    // The slot is counted from the file's own time, or from when the entry was held if the file
    // has none; `asked` plays no part on this path.
    return slotuntil(filetime.value_or(heldsince));
}

bool ObservationsFeed::decode(std::string_view body) { return decodeobservations(body, data); }

// The defaults differ by format: text shows the reading unless it is switched off, JSON only when
// it is switched on.
bool nowasked(const Settings& settings) {
    switch (settings.format) {
        case Format::text: return settings.now != Switch::off;
        case Format::json: return settings.now == Switch::on;
        case Format::literal: break;
    }
    return false;
}

std::string nosuchstation(std::string_view state) {
    std::string message = "STRATOLUME_STATION names no station of ";
    message += state;
    message += ": stratolume ";
    message += state;
    message += " STATIONS lists them.";
    return message;
}

std::string nostationnear(std::string_view town, const std::optional<Chosen>& nearest) {
    std::string message = "No station near ";
    message += town;
    message += " reporting now";
    // `nearest` is empty when no station with coordinates is reporting, and the message then ends
    // without naming one.
    if (!nearest || !nearest->distance) return message + ".";
    message += ": the nearest is ";
    message += nearest->reading.station.description;
    message += ", " + std::to_string(std::lround(*nearest->distance)) + " km away.";
    return message;
}

// Rounds before splitting, so a carry reaches the whole part: 9.96 km becomes 100 tenths and then
// "10.0". The distance must not be negative, since the remainder would bring a minus sign of its
// own.
std::string tenthstext(double km) {
    const long tenths = tenthskm(km);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// On return either `chosen` is set, or `error` says why there is no reading. A feed that holds
// nothing reports its own error when it has one.
Now readingnow(const ObservationsFeed& feed, std::string_view state, std::string_view setting, std::string_view town,
               std::string_view district, const std::optional<Place>& place, std::int64_t now) {
    Now n;
    if (feed.from == Feed::From::nothing) {
        n.error = feed.error ? feed.error->message : std::string(kNoStation);
        return n;
    }
    // The choice only borrows the texts and the place for this call; the chosen reading is a copy.
    n.chosen = choosestation(feed.data, {setting, town, district, now, place ? &*place : nullptr});
    // A setting that names no station is a mistake to show, never one to
    // pass over for the station near the town.
    if (!setting.empty() && n.chosen && n.chosen->rule != StationRule::setting) n.chosen.reset();
    if (!n.chosen) {
        if (!setting.empty()) {
            n.error = nosuchstation(state);
        } else if (place) {
            // The same district order as in choosestation, so among equal distances the message
            // names the very station that was turned down as too far.
            const std::string_view own = place->district.empty() ? district : std::string_view(place->district);
            n.error = nostationnear(town, nearestreporting(feed.data, *place, own, now));
        } else {
            n.error = std::string(kNoStation);
        }
        return n;
    }
    // Stays empty when the reading's time-utc cannot be read, which both writers have to allow
    // for.
    n.age = readingage(n.chosen->reading, now);
    return n;
}

// JSON forbids leading zeros, so they are removed while another digit follows: "-007.50" becomes
// "-7.50", while "0.5" and "0" keep theirs. An empty result means the text is no plain number.
std::string jsonnumber(std::string_view text) {
    if (!plainnumber(text)) return {};
    std::string out;
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    while (text.size() > 1 && text[0] == '0' && text[1] != '.') text.remove_prefix(1);
    out += text;
    return out;
}

// Each unit starts at two of its kind: 119 minutes stay minutes, 120 become "2 hours", and 2880
// become "2 days". Division drops the remainder, so 59 seconds are "0 minutes". `seconds` must not
// be negative.
std::string ageinwords(std::int64_t seconds) {
    constexpr std::int64_t kHour = 60, kDay = 24 * kHour;  // in minutes
    const std::int64_t minutes = seconds / 60;
    const auto words = [](std::int64_t n, std::string_view unit) {
        return std::to_string(n) + " " + std::string(unit) + (n == 1 ? "" : "s");
    };
    if (minutes < 120) return words(minutes, "minute");
    if (minutes < 2 * kDay) return words(minutes / kHour, "hour");
    return words(minutes / kDay, "day");
}

// Gives one member, "now" or "nowError", without braces around it, for the caller to place inside
// an object.
std::string nowjson(const Now& now) {
    std::string out;
    if (!now.chosen) {
        out = "\"nowError\": \"";
        appendescaped(out, now.error, Format::json);
        out += '"';
        return out;
    }
    const Reading& r = now.chosen->reading;
    out = "\"now\": { ";
    bool first = true;
    stringmember(out, first, "station", r.station.description);
    // Digits alone are let through, so an id such as "-1" is not written as a number. An empty id
    // passes this test, but numbermember then drops it.
    if (r.station.wmo.find_first_not_of("0123456789") == std::string::npos) numbermember(out, first, "wmo", r.station.wmo);
    if (!r.timelocal.empty()) stringmember(out, first, "time", r.timelocal);
    // Never a negative age: a reading a little ahead of the clock is of now,
    // one further ahead has no age to give.
    if (now.age && (*now.age >= 0 || recentreading(now.age))) {
        // A reading 120 seconds ahead of the clock is given the age 0, and one 600 seconds ahead
        // gets no age.
        numbermember(out, first, "age", std::to_string(std::max<std::int64_t>(*now.age, 0)));
    }
    if (now.chosen->distance) numbermember(out, first, "distanceKm", tenthstext(*now.chosen->distance));
    // Written for every chosen station, and false when the age is unknown.
    member(out, first, "recent");
    out += recentreading(now.age) ? "true" : "false";
    numbermember(out, first, "temperature", r.temperature);
    numbermember(out, first, "feelsLike", r.feelslike);
    numbermember(out, first, "humidity", r.humidity);
    if (!r.winddir.empty()) stringmember(out, first, "windDir", r.winddir);
    numbermember(out, first, "windKmh", r.windkmh);
    numbermember(out, first, "gustKmh", r.gustkmh);
    numbermember(out, first, "rainSince9am", r.rainsince9am);
    // Left out unless it parses as a time, whereas the reading's own time above is passed on as it
    // stands.
    if (isotime(r.rainstart)) stringmember(out, first, "rainSince", r.rainstart);
    numbermember(out, first, "pressure", r.pressure);
    numbermember(out, first, "dewPoint", r.dewpoint);
    out += " }";
    return out;
}

std::string nowline(const Now& now, const Zone* zone) {
    if (!now.chosen) {
        std::string line = "No reading now: ";
        appendsafe(line, now.error);
        // The line opens with fixed words, so back() has a character to look at even if the error
        // is empty.
        if (line.back() != '.') line += '.';
        return line;
    }
    const Reading& r = now.chosen->reading;
    std::string values;
    // The felt temperature goes in brackets beside the measured one and becomes an entry of its
    // own when there is none.
    if (!jsonnumber(r.temperature).empty()) {
        appendsafe(values, r.temperature);
        values += "\u00B0C";
        if (!jsonnumber(r.feelslike).empty()) {
            values += " (feels ";
            appendsafe(values, r.feelslike);
            values += "\u00B0C)";
        }
    } else {
        part(values, "feels ", r.feelslike, "\u00B0C");
    }
    // CALM stands for the whole wind entry, so a speed reported along with it is not shown.
    if (r.winddir == "CALM") {
        values += values.empty() ? "wind calm" : ", wind calm";
    } else if (!r.winddir.empty() || !jsonnumber(r.windkmh).empty()) {
        values += values.empty() ? "wind" : ", wind";
        if (!r.winddir.empty()) {
            values += ' ';
            appendsafe(values, r.winddir);
        }
        if (!jsonnumber(r.windkmh).empty()) {
            values += ' ';
            appendsafe(values, r.windkmh);
            values += " km/h";
        }
    }
    part(values, "humidity ", r.humidity, "%");
    part(values, "dew point ", r.dewpoint, "\u00B0C");
    part(values, beforenine(r.timelocal) ? "rain since 9am yesterday " : "rain since 9am ", r.rainsince9am, " mm");
    if (values.empty()) values = "nothing reported";

    // The same test as JSON's "recent", so both formats agree on whether the reading is current.
    const bool current = recentreading(now.age);
    std::string line = current ? "Now " : "Last reading ";
    line += values;
    line += ": ";
    appendsafe(line, r.station.description);
    if (now.chosen->distance) line += ", " + std::to_string(std::lround(*now.chosen->distance)) + " km";
    std::string clock = clocktime(r.timelocal);
    const std::optional<std::int64_t> utc = isotime(r.timeutc);
    // The zone's clock replaces the one from time-local and adds the zone's name. It needs both a
    // zone and a readable time-utc; without either, the file's local clock stays.
    const std::optional<ZoneTime> local = zone != nullptr && utc ? zonetime(*zone, *utc) : std::nullopt;
    if (local) clock = issuetime(local->hour, local->minute) + " " + local->name;
    if (current) {
        if (!clock.empty()) line += (now.chosen->distance ? ", at " : " at ") + clock;
        return line;
    }
    if (!clock.empty()) line += ", reading of " + clock;
    // Only readings that are not current get here: of unknown age, more than 300 seconds ahead, or
    // at least 5400 seconds old. An age of -600 is shown as "10 minutes ahead", its sign turned
    // because ageinwords takes no negative number.
    if (!now.age) line += ", of a time unknown";
    else if (*now.age < 0) line += ", " + ageinwords(-*now.age) + " ahead of this computer's clock";
    else line += ", " + ageinwords(*now.age) + " old";
    return line;
}

}  // namespace forecast
