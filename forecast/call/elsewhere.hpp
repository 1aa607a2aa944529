// Where a town is that the asked state's product does not hold, nor any
// town like it: the text format names the other state whose forecast has
// it, for a person who asked for Alice Springs in the SA forecast.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "forecast/transport/descriptors.hpp"
#include "forecast/call/runner.hpp"
#include "forecast/cli/settings.hpp"
#include "forecast/call/states.hpp"

namespace forecast {

// The other state and the town's name there.
struct Elsewhere {
    std::string_view state;
    std::string town;
};

// The first other state, in the states' order, whose product holds `town`,
// or else the first that holds a town like it (Keeper::suggest), and the
// town's name in it.
// First in the cache's entries of the other states' products (when the
// settings have a cache); then, with `download`, in the products of the
// states that have no entry, all in one run of `runner`, in what is left
// until `deadline`, each file with an equal share of it as its own time
// limit. Only a product that curl reports whole counts; nothing is stored.
std::optional<Elsewhere> elsewhere(const State& asked, const Settings& settings, std::string_view town, Deadline deadline,
                                   Runner& runner, bool download);

}  // namespace forecast
