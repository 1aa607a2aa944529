// The reply formats: each writes the same record (forecast/replies.hpp).
//
// literal: the widget's object literal, keys unquoted, no line end:
//   { errMess: "OK", towns: [ "Sydney", "Newcastle" ] }
//   `"`, `\` and bytes below 0x20 are escaped (\", \\, \n, \r, \t, \u00xx);
//   every other byte stands as it is.
// json: one JSON object (RFC 8259) in the same layout, keys quoted, and a
//   line end. Values are always valid UTF-8: well-formed sequences pass
//   through, and each maximal ill-formed subpart becomes U+FFFD, as the
//   Unicode Standard recommends; `"`, `\`, U+0000 to U+001F and U+007F are
//   escaped.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "forecast/replies.hpp"
#include "forecast/settings.hpp"

namespace forecast {

// Writes `reply` in `format` through `emit`, a piece of at most about 64 kB
// at a time, so that a long town list is never held twice; false as soon as
// `emit` fails.
bool writereply(const Reply& reply, Format format, const std::function<bool(std::string_view)>& emit);

// The whole reply as one text.
std::string replytext(const Reply& reply, Format format);

// Appends `value` to `out` escaped as the format writes a value.
void appendescaped(std::string& out, std::string_view value, Format format = Format::literal);

}  // namespace forecast
