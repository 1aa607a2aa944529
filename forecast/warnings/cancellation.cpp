/*
 * Looks for fixed English phrases, matched with their letter case, at the start of a headline or
 * anywhere in a description.
 */
#include "forecast/warnings/cancellation.hpp"

#include "forecast/warnings/cap.hpp"

namespace forecast {

bool cancellation(const WarningInfo& info) { return info.headline.starts_with("Cancellation of"); }

bool eased(std::string_view description) {
    constexpr std::string_view kOver[] = {"is no longer expected", "has eased"};
    for (std::string_view words : kOver) {
        if (description.find(words) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace forecast
