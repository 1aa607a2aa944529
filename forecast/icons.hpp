// The icon classifier: the picture the widget shows for one day's forecast.
#pragma once

#include <string_view>

namespace forecast {

// True when `needle` occurs in `text`, letters A to Z matching their lower
// case forms and every other byte having to be equal.
bool containsnocase(std::string_view text, std::string_view needle);

// One of "sunny.png", "sunhaze.png", "suncloud.png", "suncloudrain.png",
// "suncloudstorm.png", "cloudy.png", "cloudrain.png", "cloudstorm.png",
// "snow.png", or the empty text when no weather word fits. Keywords match
// anywhere, also inside longer words ("late" in "isolated").
std::string_view geticon(std::string_view text);

}  // namespace forecast
