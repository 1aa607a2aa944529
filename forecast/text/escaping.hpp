// The escaping of a value in each format (writers.hpp tells what each
// format makes of each byte; the text format's is forecast/text/characters.hpp's),
// and the cut of a long value into pieces that the writers hand on one at a
// time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "forecast/cli/settings.hpp"

namespace forecast {

// The most that a writer holds before it hands the text on, about.
inline constexpr std::size_t kPiece = 65536;

// Where a piece of a value longer than kPiece ends: at most kPiece bytes,
// before a byte that begins a UTF-8 sequence, so that each sequence is read
// whole.
std::size_t piececut(std::string_view value);

}  // namespace forecast
