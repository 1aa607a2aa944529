/*
 * Both functions hand out views of one constant static table, so their results stay valid for the
 * whole run and the caller frees nothing.
 */
#include "forecast/call/states.hpp"

#include <algorithm>
#include <iterator>

namespace forecast {
namespace {

// Fields follow State's order: code, text, xml, observations; all are string views, so swapped
// names would still compile.
constexpr State kStates[] = {
    {"NSW", "IDA00002.dat", "IDN11060.xml", "IDN60920.xml"}, {"VIC", "IDA00003.dat", "IDV10753.xml", "IDV60920.xml"},
    {"QLD", "IDA00004.dat", "IDQ11295.xml", "IDQ60920.xml"}, {"SA", "IDA00005.dat", "IDS10044.xml", "IDS60920.xml"},
    {"WA", "IDA00006.dat", "IDW14199.xml", "IDW60920.xml"},  {"TAS", "IDA00007.dat", "IDT16710.xml", "IDT60920.xml"},
    {"NT", "IDA00008.dat", "IDD10207.xml", "IDD60920.xml"},
};

}  // namespace

const State* findstate(std::string_view code) {
    const auto* found = std::find_if(std::begin(kStates), std::end(kStates), [code](const State& s) { return s.code == code; });
    return found == std::end(kStates) ? nullptr : found;
}

std::span<const State> allstates() { return kStates; }

}  // namespace forecast
