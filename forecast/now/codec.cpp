/*
 * Turns the held observations into bytes and back. Both directions pass a reading's texts through
 * one template, so writer and reader share a single order; that order is the format, and a text
 * moved or added there changes how an entry is read. Decoding holds flags, count and lengths to
 * their bounds and gives the whole list or an empty one.
 */
#include "forecast/now/codec.hpp"

#include <cstdint>
#include <string>

namespace forecast {
namespace {

// The texts of a reading in the order an entry holds them, each with its
// bound: `field` is called with each.
template <class R, class Field>
void eachtext(R& r, Field&& field) {
    for (auto* t : {&r.station.description, &r.station.wmo, &r.station.bom, &r.station.district, &r.station.type, &r.station.tz}) field(*t, kStationText);
    for (auto* t : {&r.timelocal, &r.timeutc, &r.temperature, &r.feelslike, &r.humidity, &r.winddir, &r.windkmh, &r.gustkmh,
                    &r.rainsince9am, &r.pressure, &r.station.lat, &r.station.lon, &r.rainstart, &r.dewpoint}) {
        field(*t, kReadingValue);
    }
}

}  // namespace

void encodeobservations(Encoder& e, const Observations& observations) {
    e.u8(observations.cut ? 1 : 0);
    e.u32(static_cast<std::uint32_t>(observations.stations.size()));
    for (const Reading& r : observations.stations) {
        e.u8(r.station.cut ? 1 : 0);
        eachtext(r, [&](const std::string& t, std::size_t) { e.text(t); });
    }
}

bool decodeobservations(std::string_view body, Observations& out) {
    out = {};
    Decoder d(body);
    const std::uint8_t cut = d.u8();
    const std::uint32_t count = d.u32();
    // Checked before the loop, so a damaged count cannot ask for up to four billion readings.
    bool ok = d.ok() && cut <= 1 && count <= kStations;
    out.cut = cut == 1;
    for (std::uint32_t i = 0; i < count && ok; ++i) {
        Reading r;
        const std::uint8_t stationcut = d.u8();
        ok = stationcut <= 1;
        r.station.cut = stationcut == 1;
        eachtext(r, [&](std::string& t, std::size_t bound) {
            const std::string_view v = d.text();
            // A text of exactly `bound` bytes passes. On a longer one the rest of this reading is
            // still taken, and the loop then stops.
            if (v.size() > bound) ok = false;
            t = v;
        });
        out.stations.push_back(std::move(r));
    }
    if (ok && d.done()) return true;
    out = {};
    return false;
}

}  // namespace forecast
