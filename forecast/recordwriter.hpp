// The literal's and JSON's writer: the reply's record (eachfield in
// forecast/replies.hpp), key by key.
#pragma once

#include "forecast/replies.hpp"
#include "forecast/settings.hpp"
#include "forecast/writers.hpp"

namespace forecast {

// Writes the record of `reply` in `format`, the literal or JSON, through
// `emit`, a piece at a time; false as soon as `emit` fails.
bool writerecord(const Reply& reply, Format format, const Emit& emit);

}  // namespace forecast
