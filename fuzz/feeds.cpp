// The observations and CAP readers on any document. Checked:
//   - the two observations readings agree on whether a document is readable,
//     and no more stations are held than the bound;
//   - every text kept is within its bound, and no more area codes or infos
//     are kept than the bounds allow;
//   - a kept number is a plain decimal number;
//   - a station chosen by the setting names it;
//   - an unreadable CAP file leaves an empty alert.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "forecast/now/observations.hpp"
#include "forecast/warnings/cap.hpp"

namespace {

#define CHECK(c) ((c) ? (void)0 : std::abort())

void checkstation(const forecast::Station& s) {
    for (const std::string* t : {&s.description, &s.wmo, &s.bom, &s.district, &s.type}) CHECK(t->size() <= forecast::kStationText);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string xml(reinterpret_cast<const char*>(data), size);

    std::istringstream list(xml);
    std::size_t stations = 0;
    const bool listed = forecast::readstations(list, [&](forecast::Station&& s) {
        checkstation(s);
        ++stations;
    });
    for (const forecast::StationChoice& choice : {forecast::StationChoice{"94768", "Sydney", "NSW_PW005", 1595988000},
                                                  forecast::StationChoice{"", "Sydney", "", 0}}) {
        std::istringstream in(xml);
        forecast::Observations held;
        CHECK(forecast::readobservations(in, held) == listed);
        CHECK(held.stations.size() <= forecast::kStations && held.stations.size() <= stations);
        const std::optional<forecast::Chosen> chosen = forecast::choosestation(held, choice);
        if (!chosen) continue;
        CHECK(listed && stations > 0);
        const forecast::Reading& r = chosen->reading;
        checkstation(r.station);
        for (const std::string* n : {&r.temperature, &r.feelslike, &r.humidity, &r.windkmh, &r.gustkmh, &r.rainsince9am, &r.pressure}) {
            CHECK(n->empty() || forecast::plainnumber(*n));
            CHECK(n->size() <= forecast::kReadingValue);
        }
        CHECK(r.winddir.size() <= forecast::kReadingValue && r.timeutc.size() <= forecast::kReadingValue);
        if (chosen->rule == forecast::StationRule::setting) {
            CHECK(r.station.wmo == "94768" || r.station.bom == "94768" || r.station.description == "94768");
        }
    }

    std::istringstream cap(xml);
    forecast::Alert alert;
    const bool read = forecast::readalert(cap, alert);
    CHECK(alert.infos.size() <= forecast::kInfos);
    CHECK(alert.identifier.size() <= forecast::kWarningText && alert.status.size() <= forecast::kWarningField);
    if (!read) CHECK(alert.infos.empty() && alert.identifier.empty() && alert.msgtype.empty());
    for (const forecast::WarningInfo& i : alert.infos) {
        CHECK(i.areas.size() <= forecast::kAreaCodes);
        CHECK(i.headline.size() <= forecast::kWarningText && i.areadesc.size() <= forecast::kWarningText);
        CHECK(i.expires.size() <= forecast::kWarningField && i.severity.size() <= forecast::kWarningField);
        for (const std::string& code : i.areas) CHECK(!code.empty() && code.size() <= forecast::kWarningField);
    }
    return 0;
}
