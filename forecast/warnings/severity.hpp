// How severe a warning is, as the Bureau means it: the place of each
// warning in the reply's order, and in any line that names the worst.
//
// Where the CAP severity is Extreme, Severe, Moderate or Minor, it is the
// rank. Most real files say Unknown (nearly all severe thunderstorm
// warnings, and about half the flood warnings), and the Bureau's own words
// in the headline or the event rank those, the first row that matches:
//
//   | words (whole, in any letter case)                  | rank     |
//   |----------------------------------------------------|----------|
//   | "Emergency Warning" (Australian Warning System)     | Extreme  |
//   | "Watch and Act", "Very Dangerous", "Severe"          | Severe   |
//   | a flood headline's "Major"                            | Severe   |
//   | a flood headline's "Moderate"                         | Moderate |
//   | a flood headline's "Minor", or "Advice"               | Minor    |
//   | a plain "Flood Warning" whose text says it has eased  | easing   |
//   | a plain "Flood Warning"                               | Moderate |
//   | any other                                             | other    |
//
// "Moderate to Major Flood Warning" takes its higher word. An easing flood
// warning (forecast/warnings/cancellation.hpp: eased) comes after every
// live one. Limits: a warning in other words than these ranks as other,
// after Minor; "Major" has no CAP level of its own and ranks as Severe, as
// the worst class of flooding.
#pragma once

#include <string_view>

namespace forecast {

struct Warning;

// The ranks, the most severe first.
enum SeverityRank : int { kExtreme, kSevere, kModerate, kMinor, kOtherRank, kEasing };

// The warning's rank, from its CAP severity, else from its words.
int severityrank(const Warning& warning);
// What the text shows beside a warning: its CAP severity where the Bureau
// gives one of the four, "easing" for an easing flood warning, else empty
// (the headline then says it in the Bureau's words).
std::string_view severitylabel(const Warning& warning);

}  // namespace forecast
