// The body of the observations' cache entry: the stations held of the file
// (forecast/now/observations.hpp), each with its reading, in the file's order,
// and whether the file had more. Everything the station rule and the reply
// need, within the reader's bounds: a body past them is refused.
#pragma once

#include <string_view>

#include "forecast/cache/bytes.hpp"
#include "forecast/now/observations.hpp"

namespace forecast {

void encodeobservations(Encoder& e, const Observations& observations);

// The observations of a whole body of this form, with nothing after it, in
// place of what `out` held; false (and `out` empty) for any other body.
bool decodeobservations(std::string_view body, Observations& out);

}  // namespace forecast
