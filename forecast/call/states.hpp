// The seven states and the names of their files on the forecast server: the
// two town forecast products and the observations.
#pragma once

#include <span>
#include <string_view>

namespace forecast {

// A state code and its products: the '#'-separated text file and the XML
// document, both in the server's folder /anon/gen/fwo/; and its
// observations, the latest reading of each of its stations.
struct State {
    std::string_view code, text, xml;
    std::string_view observations = {};
};

// The state whose code is exactly `code` ("NSW" gives IDA00002.dat and
// IDN11060.xml); nullptr for a text that is not one of the seven codes.
const State* findstate(std::string_view code);

// Every state, in the order the tool names them (NSW, VIC, QLD, SA, WA, TAS, NT).
std::span<const State> allstates();

}  // namespace forecast
