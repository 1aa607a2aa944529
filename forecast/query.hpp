// One call of the tool after its arguments and settings are checked: which
// of the state's products to download, the downloads, the cache, and the
// reader that answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forecast/replies.hpp"
#include "forecast/settings.hpp"
#include "forecast/states.hpp"

namespace forecast {

// What the call writes on standard output, and its exit status; no reply at
// all for a town that the product does not hold, but in the text format the
// towns like it, to name.
struct Answer {
    ExitStatus status;
    std::optional<Reply> reply;
    std::vector<std::string> suggestions = {};
};

// Answers `argument` (a town, or "LISTALL") from the product of `state`:
// from the cache when its entry is fresh, else from the server. The whole
// call, a second download included, is given up after 20 seconds.
Answer query(const State& state, const Settings& settings, std::string_view argument);

}  // namespace forecast
