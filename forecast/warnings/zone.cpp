/*
 * Gives the name of the time zone a town keeps, from two fixed tables: the few towns that differ
 * from their state, then the states. The names are views of constants, so they stay valid for the
 * whole run.
 */
#include "forecast/warnings/zone.hpp"

#include <algorithm>
#include <iterator>

#include "forecast/text/ascii.hpp"

namespace forecast {
namespace {

struct StateZone {
    std::string_view state, zone;
};

constexpr StateZone kStates[] = {
    {"NSW", "Australia/Sydney"}, {"VIC", "Australia/Melbourne"}, {"QLD", "Australia/Brisbane"},
    {"SA", "Australia/Adelaide"}, {"WA", "Australia/Perth"},     {"TAS", "Australia/Hobart"},
    {"NT", "Australia/Darwin"},
};

struct TownZone {
    std::string_view state, town, zone;
};

// The towns that keep another zone than their state's.
constexpr TownZone kTowns[] = {
    {"NSW", "Broken Hill", "Australia/Broken_Hill"},
    {"NSW", "Lord Howe Island", "Australia/Lord_Howe"},
};

bool sametown(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The sizes are equal by now, so one index serves both names.
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciilower(a[i]) != asciilower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string_view townzone(std::string_view state, std::string_view town) {
    const TownZone* t = std::find_if(std::begin(kTowns), std::end(kTowns),
                                     [&](const TownZone& z) { return z.state == state && sametown(z.town, town); });
    // The town must win over its state: "NSW" with "broken hill" gives Australia/Broken_Hill, not
    // Australia/Sydney.
    if (t != std::end(kTowns)) return t->zone;
    const StateZone* s = std::find_if(std::begin(kStates), std::end(kStates), [&](const StateZone& z) { return z.state == state; });
    // The state is matched in its exact letters, so "nsw" or an unknown state gives an empty name.
    return s != std::end(kStates) ? s->zone : std::string_view();
}

}  // namespace forecast
