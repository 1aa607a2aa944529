// The text format's writer: each kind of reply laid out for a person at a
// terminal (forecast/out/writers.hpp shows the layouts).
#pragma once

#include <string>
#include <vector>

#include "forecast/out/replies.hpp"
#include "forecast/out/writers.hpp"

namespace forecast {

// Writes `reply` as text through `emit`, a piece at a time; false as soon
// as `emit` fails.
bool writetext(const Reply& reply, const Emit& emit, const Asked& asked);

// Writes the line of a town that the product does not hold (writemissing).
bool writetextmissing(const std::vector<std::string>& suggestions, const Emit& emit, const Asked& asked);

}  // namespace forecast
