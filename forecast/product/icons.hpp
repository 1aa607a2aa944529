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

// The picture for one of the forecast service's icon codes, a decimal number
// ("3" is partly cloudy: "suncloud.png"); the empty text for a code that has
// no picture or a value that is not a number. Used where geticon finds no
// weather word.
std::string_view iconforcode(std::string_view code);

// The forecast service's own word for an icon code, read as iconforcode
// reads it ("16": "storm", "19": "cyclone"); the empty text where it has
// none. The text format shows it in place of the picture's word: a text's
// keywords can mislead ("Cool change, isolated storms." holds "late", and
// the keyword rules make it partly cloudy).
std::string_view codeword(std::string_view code);

}  // namespace forecast
