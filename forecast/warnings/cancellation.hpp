// What an info's own words say of its currency, beside its alert's
// msgType, status and expires (forecast/warnings/cap.hpp: current).
//
// - A cancellation: the Bureau cancels a warning for some of its areas by an
//   Update that holds one more info, headlined "Cancellation of Severe
//   Thunderstorm Warning for ..." (or of a wind, frost or sheep graziers'
//   warning), with the live info's expiry and an empty or one-line
//   description. Such an info is no current warning, whatever the alert's
//   msgType; the alert's other infos stay as they are.
// - Eased: a flood warning that is ending loses its Minor, Moderate or
//   Major prefix ("Flood Warning for ..."), and its description says that
//   flooding "is no longer expected" or "has eased". No real headline
//   begins "Final". Such a warning is still current, and shown as easing,
//   after the live ones (forecast/warnings/severity.hpp).
//
// Limits: the words are the Bureau's, matched exactly (the letter case of
// "Cancellation of" at the headline's start, the phrases anywhere in the
// first kDescription bytes of the description); other wording is read as a
// live warning.
#pragma once

#include <string_view>

namespace forecast {

struct WarningInfo;

// Whether the info's headline begins "Cancellation of".
bool cancellation(const WarningInfo& info);
// Whether a description says that the flooding is over: "is no longer
// expected" or "has eased".
bool eased(std::string_view description);

}  // namespace forecast
