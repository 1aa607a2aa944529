/*
 * Ranks a warning from its CAP severity, or from its wording when that is none of the four levels.
 * Smaller ranks are worse, so callers can compare them with <. The rank and the label both fall
 * back on byword, where the first matching row decides.
 */
#include "forecast/warnings/severity.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "forecast/text/ascii.hpp"
#include "forecast/warnings/join.hpp"

namespace forecast {
namespace {

constexpr std::string_view kLevels[] = {"Extreme", "Severe", "Moderate", "Minor"};

bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether `words` stands in `text` as whole words, in any letter case.
bool says(std::string_view text, std::string_view words) {
    // Words longer than the text never enter the loop. An edge is anything but a letter, so
    // "Severe" is found in "Severe Weather" but not in "Severely".
    for (std::size_t at = 0; at + words.size() <= text.size(); ++at) {
        bool same = true;
        for (std::size_t i = 0; i < words.size() && same; ++i) same = asciilower(text[at + i]) == asciilower(words[i]);
        if (!same) continue;
        const bool before = at == 0 || !letter(text[at - 1]);
        const bool after = at + words.size() == text.size() || !letter(text[at + words.size()]);
        if (before && after) return true;
    }
    return false;
}

struct Words {
    std::string_view words;
    int rank;
    bool flood;  // only in a flood warning's headline
};

// The order matters: "Moderate to Major Flood Warning" meets the "Major" row first and ranks as
// kSevere.
constexpr Words kWords[] = {
    {"Emergency Warning", kExtreme, false}, {"Watch and Act", kSevere, false}, {"Very Dangerous", kSevere, false},
    {"Severe", kSevere, false},             {"Major", kSevere, true},          {"Moderate", kModerate, true},
    {"Minor", kMinor, true},                {"Advice", kMinor, false},
};

int byword(const Warning& w) {
    const bool flood = says(w.headline, "Flood");
    for (const Words& row : kWords) {
        if (row.flood && !flood) continue;
        if (says(w.headline, row.words) || (!row.flood && says(w.event, row.words))) return row.rank;
    }
    // An eased "Minor Flood Warning" never gets this far: its row has already returned kMinor.
    if (says(w.headline, "Flood Warning")) return w.eased ? kEasing : kModerate;
    return kOtherRank;
}

}  // namespace

int severityrank(const Warning& warning) {
    for (std::size_t i = 0; i < std::size(kLevels); ++i) {
        // The index is the rank, so kLevels must keep the order of SeverityRank's first four
        // values.
        if (warning.severity == kLevels[i]) return static_cast<int>(i);
    }
    return byword(warning);
}

std::string_view severitylabel(const Warning& warning) {
    const auto* level = std::find(std::begin(kLevels), std::end(kLevels), warning.severity);
    if (level != std::end(kLevels)) return *level;
    return byword(warning) == kEasing ? std::string_view("easing") : std::string_view();
}

}  // namespace forecast
