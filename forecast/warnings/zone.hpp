// The time zone a town keeps, for its times when no station tells it: its state's,
// but for the towns of a state that keep another state's time, as Broken
// Hill keeps South Australia's. The zone is one of this table's IANA names,
// never a text of the network's or the caller's; the town only picks a row.
#pragma once

#include <string_view>

namespace forecast {

// The zone of `town` (as asked, in any letter case) in `state` ("NSW");
// empty for a state that is not one of the seven.
std::string_view townzone(std::string_view state, std::string_view town);

}  // namespace forecast
