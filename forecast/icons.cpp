/*
 * Picks an icon name for a forecast's wording by trying a constant, ordered table of keyword
 * rules, each tested with a substring search that ignores ASCII case.
 */
#include "forecast/icons.hpp"

#include <algorithm>

namespace forecast {
namespace {

// Unlike std::tolower, this ignores the locale and accepts negative char values.
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A rule holds when the text contains both words (or either, for `any`);
// a rule with one word needs that word. The first rule that holds decides.
struct Rule {
    bool any;
    std::string_view first, second;
    std::string_view icon;
};

// Order matters: "Fine, few showers" must meet the showers rule before "fine" alone gives
// sunny.png, and "thunderstorm" must precede "storm", which it contains.
constexpr Rule kRules[] = {
    {false, "showers", "fine", "suncloudrain.png"},
    {false, "showers", "few", "suncloudrain.png"},
    {false, "change", "fine", "suncloud.png"},
    {false, "change", "developing", "suncloud.png"},
    {false, "change", "showers", "suncloudrain.png"},
    {false, "showers", "clearing", "suncloudrain.png"},
    {false, "change", "late", "suncloud.png"},
    {true, "fine", "sunny", "sunny.png"},
    {true, "hot", "hazy", "sunhaze.png"},
    {false, "snow", "", "snow.png"},
    {false, "cloud", "", "cloudy.png"},
    {false, "thunderstorm", "", "suncloudstorm.png"},
    {false, "rain", "", "cloudrain.png"},
    {false, "storm", "", "cloudstorm.png"},
    {false, "chance", "shower", "suncloudrain.png"},
    {false, "dry", "", "sunny.png"},
    {false, "shower", "", "suncloudrain.png"},
    {false, "drizzle", "", "suncloud.png"},
    {false, "fog", "", "sunhaze.png"},
    {false, "windy", "", "sunny.png"},
};

}  // namespace

// An empty needle is found in any text except an empty one.
bool containsnocase(std::string_view text, std::string_view needle) {
    return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                       [](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

// The view returned points into a string literal, so it outlives `text`.
std::string_view geticon(std::string_view text) {
    for (const Rule& rule : kRules) {
        const bool first = containsnocase(text, rule.first);
        // A missing second word counts as found when both are needed and as absent for `any`, so
        // the first word alone decides.
        const bool second = rule.second.empty() ? !rule.any : containsnocase(text, rule.second);
        if (rule.any ? first || second : first && second) return rule.icon;
    }
    return {};
}

}  // namespace forecast
