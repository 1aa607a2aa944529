// The literal's and JSON's writer: the reply's record (eachfield in
// forecast/out/replies.hpp), key by key.
#pragma once

#include "forecast/out/replies.hpp"
#include "forecast/cli/settings.hpp"
#include "forecast/out/writers.hpp"

namespace forecast {

// Writes the record of `reply` in `format`, the literal or JSON, through
// `emit`, a piece at a time; false as soon as `emit` fails. In JSON, a
// forecast's record is followed by its typed values, issued and days.
// `more`: JSON's members to add after those, for a forecast (the
// reading now). With `warnings`, they follow in JSON, and in the literal
// too for the state's list (forecast/warnings/writer.hpp).
bool writerecord(const Reply& reply, Format format, const Emit& emit, std::string_view more = {},
                 const Warnings* warnings = nullptr);

}  // namespace forecast
