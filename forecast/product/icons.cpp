#include "forecast/product/icons.hpp"
#include "forecast/text/ascii.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace forecast {
namespace {


// A rule holds when the text contains both words (or either, for `any`);
// a rule with one word needs that word. The first rule that holds decides.
struct Rule {
    bool any;
    std::string_view first, second;
    std::string_view icon;
};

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

// The forecast service's icon codes 1 to 19: their pictures, and the
// service's own words for them; 5 and 7 have neither.
struct Code {
    std::string_view picture, word;
};

constexpr Code kCodes[] = {
    {"", ""},                              // 0
    {"sunny.png", "sunny"},                // 1
    {"sunny.png", "clear"},                // 2
    {"suncloud.png", "partly cloudy"},     // 3
    {"cloudy.png", "cloudy"},              // 4
    {"", ""},                              // 5
    {"sunhaze.png", "hazy"},               // 6
    {"", ""},                              // 7
    {"cloudrain.png", "light rain"},       // 8
    {"sunny.png", "windy"},                // 9
    {"sunhaze.png", "fog"},                // 10
    {"suncloudrain.png", "shower"},        // 11
    {"cloudrain.png", "rain"},             // 12
    {"sunhaze.png", "dusty"},              // 13
    {"sunny.png", "frost"},                // 14
    {"snow.png", "snow"},                  // 15
    {"cloudstorm.png", "storm"},           // 16
    {"suncloudrain.png", "light shower"},  // 17
    {"suncloudrain.png", "heavy shower"},  // 18
    {"cloudstorm.png", "cyclone"},         // 19
};

// The table's entry for a code: a decimal number below 20; none for anything else.
const Code* findcode(std::string_view code) {
    if (code.empty()) return nullptr;
    std::size_t value = 0;
    for (const char c : code) {
        if (c < '0' || c > '9') return nullptr;
        value = value * 10 + static_cast<std::size_t>(c - '0');
        if (value >= std::size(kCodes)) return nullptr;  // also stops the number before it can overflow
    }
    return &kCodes[value];
}

}  // namespace

bool containsnocase(std::string_view text, std::string_view needle) {
    return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                       [](char a, char b) { return asciilower(a) == asciilower(b); }) != text.end();
}

std::string_view geticon(std::string_view text) {
    // Which of the rules' words the text holds, found in one pass over it, so
    // that a long text is read once, not once for each rule.
    std::vector<std::string_view> words;
    for (const Rule& rule : kRules) {
        for (const std::string_view word : {rule.first, rule.second}) {
            if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
        }
    }
    std::array<std::vector<std::size_t>, 256> byletter;  // the words by their first letter
    for (std::size_t w = 0; w < words.size(); ++w) byletter[static_cast<unsigned char>(words[w][0])].push_back(w);
    std::vector<bool> found(words.size(), false);
    std::size_t left = words.size();
    for (std::size_t at = 0; at < text.size() && left > 0; ++at) {
        for (const std::size_t w : byletter[static_cast<unsigned char>(asciilower(text[at]))]) {
            const std::string_view word = words[w];
            if (found[w] || word.size() > text.size() - at) continue;
            if (std::equal(word.begin() + 1, word.end(), text.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                           [](char a, char b) { return a == asciilower(b); })) {
                found[w] = true;
                --left;
            }
        }
    }
    const auto holds = [&](std::string_view word) {
        return found[static_cast<std::size_t>(std::find(words.begin(), words.end(), word) - words.begin())];
    };
    for (const Rule& rule : kRules) {
        const bool first = holds(rule.first);
        const bool second = rule.second.empty() ? !rule.any : holds(rule.second);
        if (rule.any ? first || second : first && second) return rule.icon;
    }
    return {};
}

std::string_view iconforcode(std::string_view code) {
    const Code* found = findcode(code);
    return found != nullptr ? found->picture : std::string_view();
}

std::string_view codeword(std::string_view code) {
    const Code* found = findcode(code);
    return found != nullptr ? found->word : std::string_view();
}

}  // namespace forecast
