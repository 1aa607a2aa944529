// The warnings that a reply shows: the current ones of the state's CAP
// files, joined to the town's district, in order.
//
// - Current: an info of an alert whose msgType is not Cancel, whose status
//   is Actual, and whose expires is after the tool's clock
//   (forecast/warnings/cap.hpp: current), and that is no cancellation by its
//   headline (forecast/warnings/cancellation.hpp). Each current info is one
//   warning, with its own areas, expiry, severity and headline.
// - Here: a warning concerns the town when one of its AMOC-AreaCode codes is
//   the town's district, the XML product's parent-aac of its location
//   ("NSW_PW005"). The text product has no district: none is here then.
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

struct Warning {
    std::string product;  // "IDN29000"
    std::string event, headline, severity, expires, areadesc;
    std::vector<std::string> areas;  // the AMOC-AreaCode codes
    std::int64_t until = 0;          // expires, in seconds since 1970
    bool here = false;
    bool metropolitan = false;
    bool eased = false;  // a flood warning whose text says it has eased
    WarningKind kind = WarningKind::land;
};

// What a reply shows of the warnings.
struct Warnings {
    std::string_view state;          // the code as asked ("NSW")
    bool district = false;           // the town has one (the XML product's)
    std::vector<Warning> list;       // current, in order
    std::optional<std::string> error;  // the name list could not be had: why (its CallError's message)
    std::vector<std::string> skipped;  // the CAP files that could not be had or read: "IDN29000.cap.xml (Cannot read forecast file.)"
    bool cut = false;                  // the state's names were cut (forecast/warnings/feeds.hpp)
    bool all = false;                  // the state's list (STATE WARNINGS), for no town
    std::string_view zone;             // the town's time zone, of forecast/warnings/zone.hpp (empty: the process's)
};

// Whether one of the info's codes is `district`; never for no district.
bool joins(const WarningInfo& info, std::string_view district);
// Whether one of the info's codes is of a metropolitan area: its kind, after
// the state's part and '_', is "ME".
bool metropolitan(const WarningInfo& info);
// The current infos of `alert`, of `product`, as warnings for `district`.
std::vector<Warning> warningsof(std::string_view product, const Alert& alert, std::string_view district, std::int64_t now);
// Puts warnings in the reply's order.
void order(std::vector<Warning>& list);

// The warnings of the listing and its CAP files as the call settled them,
// for the town of `district` (empty: none) in state `state`, at `now`.
Warnings gather(const ListingFeed& listing, std::string_view state, std::string_view district, std::int64_t now);

}  // namespace forecast
