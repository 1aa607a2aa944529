/*
 * Sorts a warning into land, marine or flood by the letters in its area codes, and gives the
 * kind's name and the place part of an area description. kindof asks ofkind about one group of
 * letters at a time, so the first group that any code matches decides.
 */
#include "forecast/warnings/kinds.hpp"

#include <algorithm>
#include <initializer_list>

namespace forecast {
namespace {

// The two letters of a code's kind; empty for a code of no known form.
std::string_view kindletters(std::string_view code) {
    const std::size_t underscore = code.find('_');
    if (underscore == std::string_view::npos) return {};
    // A code that ends at its underscore gives an empty view here, which matches no kind;
    // "NSW_PT131" gives "PT".
    return code.substr(underscore + 1, 2);
}

bool ofkind(const std::vector<std::string>& areas, std::initializer_list<std::string_view> kinds) {
    return std::any_of(areas.begin(), areas.end(), [&](std::string_view code) {
        return std::find(kinds.begin(), kinds.end(), kindletters(code)) != kinds.end();
    });
}

}  // namespace

WarningKind kindof(const std::vector<std::string>& areas) {
    if (ofkind(areas, {"PW", "ME", "FW", "PT"})) return WarningKind::land;
    if (ofkind(areas, {"MW"})) return WarningKind::marine;
    if (ofkind(areas, {"RC", "RS"})) return WarningKind::flood;
    // An empty list, or codes of no known form, end up here.
    return WarningKind::land;
}

std::string_view kindname(WarningKind kind) {
    switch (kind) {
        case WarningKind::marine: return "marine";
        case WarningKind::flood: return "flood";
        case WarningKind::land: break;
    }
    return "land";
}

std::string_view placesof(std::string_view areadesc) {
    const std::size_t colon = areadesc.find(": ");
    return colon == std::string_view::npos ? areadesc : areadesc.substr(colon + 2);
}

}  // namespace forecast
