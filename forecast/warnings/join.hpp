// The warnings that a reply shows: the current ones of the state's CAP
// files, joined to the town's district, in order.
//
// - Current: an info of an alert whose msgType is not Cancel, whose status
//   is Actual, and whose expires is after the tool's clock
//   (forecast/warnings/cap.hpp: current), and that is no cancellation by its
//   headline (forecast/warnings/cancellation.hpp). Each current info is one
//   warning, with its own areas, expiry, severity and headline.
// - Here: a warning concerns the town when one of its AMOC-AreaCode codes is
//   the town's own code (the XML product's aac of its location,
//   "NSW_PT131"), its district (the location's parent-aac, "NSW_PW005"),
//   or, from the Bureau's location table (forecast/warnings/locations.hpp),
//   its public or fire weather district or one of its metropolitan areas.
//   A warning that names towns by their own codes (kind PT, as a tropical
//   cyclone's does) concerns those towns alone: its district codes only say
//   where they are. Without the table, or for a town it does not hold, the
//   own code and the district alone join. The text product has neither:
//   none is here then.
// - Metropolitan: a warning for a city's metropolitan area (a code whose
//   kind is ME, "NSW_ME001") cannot be joined by code, as the files carry
//   no area boundaries; one that is not here is listed apart, with its
//   areaDesc, so that a person in that city still sees it.
// - Kind: land, marine or flood, by its codes (forecast/warnings/kinds.hpp).
// - Order: most severe first, as the Bureau means it
//   (forecast/warnings/severity.hpp: severityrank), then by expires, the
//   earliest first, then by product, then in the file's order of infos.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forecast/warnings/cap.hpp"
#include "forecast/warnings/kinds.hpp"

namespace forecast {

class ListingFeed;
struct Location;

// Where a town is, by the codes that warnings are coded by.
struct Town {
    std::string aac;                // its own code, or empty
    std::string district;           // its précis location's parent-aac, or empty
    const Location* place = nullptr;   // its record of the location table, when the table holds it
};

struct Warning {
    std::string product;  // "IDN29000"
    std::string event, headline, severity, expires, areadesc;
    std::vector<std::string> areas;  // the AMOC-AreaCode codes
    std::int64_t until = 0;          // the believed expiry, in seconds since 1970 (cap.hpp: believedexpiry)
    bool doubted = false;            // expires is more than kLongestWarning after the alert was sent: `until` is that bound
    bool here = false;
    bool metropolitan = false;
    bool eased = false;  // a flood warning whose text says it has eased
    WarningKind kind = WarningKind::land;
};

// What a reply shows of the warnings.
struct Warnings {
    std::string_view state;          // the code as asked ("NSW")
    bool district = false;           // the town has one (the XML product's)
    std::optional<std::string> locationserror;  // the location table could not be had: why; the join is by district alone
    std::vector<Warning> list;       // current, in order
    std::optional<std::string> error;  // the name list could not be had: why (its CallError's message)
    // The CAP files that could not be had or read: "IDN29000.cap.xml" when
    // it came and is no CAP file of its own, else with why:
    // "IDN29001.cap.xml (Curl error, status = 78)".
    std::vector<std::string> skipped;
    bool cut = false;                  // the state's names were cut (forecast/warnings/feeds.hpp)
    bool all = false;                  // the state's list (STATE WARNINGS), for no town
    // The name list came from a stale entry, as the server could not be
    // read: when it was last confirmed, and why (the CallError's message).
    std::optional<std::string> stale;
    std::int64_t confirmed = 0;

    // Whether a current warning of the state may be missing from `list`:
    // the name list could not be had, or is not current, or was cut, or a
    // CAP file could not be read. No reply then says or implies "none".
    [[nodiscard]] bool incomplete() const { return error || stale || cut || !skipped.empty(); }
};

// Whether the info concerns `town`.
bool joins(const WarningInfo& info, const Town& town);
// Whether one of the info's codes is `district`; never for no district.
bool joins(const WarningInfo& info, std::string_view district);
// Whether one of the info's codes is of a metropolitan area: its kind, after
// the state's part and '_', is "ME".
bool metropolitan(const WarningInfo& info);
// The current infos of `alert`, of `product`, as warnings for `town`, or
// for the town of `district` alone.
std::vector<Warning> warningsof(std::string_view product, const Alert& alert, const Town& town, std::int64_t now);
std::vector<Warning> warningsof(std::string_view product, const Alert& alert, std::string_view district, std::int64_t now);
// Puts warnings in the reply's order.
void order(std::vector<Warning>& list);

// The warnings of the listing and its CAP files as the call settled them,
// for `town` (no codes: none) in state `state`, at `now`.
Warnings gather(const ListingFeed& listing, std::string_view state, const Town& town, std::int64_t now);

}  // namespace forecast
