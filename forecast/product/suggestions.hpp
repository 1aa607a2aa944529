// The towns to name when the town asked for is not in a product: the text
// format's reply says "Did you mean ...?" (forecast/out/writers.hpp).
//
// A town is like the one asked for when the two are the same, or the town
// begins with the one asked for, once ASCII letter case, blanks and
// punctuation are ignored: "sydney" is like "Sydney", "St. Helens" like
// "St Helens", and "Wagga" like "Wagga Wagga". A town is near it when the
// two, folded so, are within a small edit distance (Damerau-Levenshtein, in
// its optimal-string-alignment form: an insertion, a deletion, a change or
// a swap of two neighbours is one edit): at most 1 when what was asked has
// up to 4 letters and digits, else 2. So "Melborne" is near "Melbourne",
// "Sidney" near "Sydney" and "Coffs Habour" near "Coffs Harbour". Bytes
// from 0x80 up are compared as they are, one edit a byte. The same come
// first, then those that only begin so, then the near ones, those one edit
// away before those two away, each in the product's order; at most three
// are named.
//
// The towns are compared as they come, and what is held stays small
// whatever the product holds (millions of towns, a name of 100 MB): at most
// three names of at most kLongest bytes each. A longer name is never named.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace forecast {

class Suggestions {
public:
    static constexpr std::size_t kNamed = 3;
    static constexpr std::size_t kLongest = 128;

    // Collects nothing.
    Suggestions() = default;
    // Collects the towns like `asked`; none when nothing of it is left to
    // compare (only blanks and punctuation).
    explicit Suggestions(std::string_view asked);

    [[nodiscard]] bool active() const { return active_; }

    // A town of the product, its whole name.
    void consider(std::string_view town);

    // The towns to name, the best first.
    [[nodiscard]] const std::vector<std::string>& towns() const { return named_; }

private:
    std::string asked_;  // folded: its letters and digits, in lower case
    bool active_ = false;
    std::vector<std::string> named_;  // the best first
    std::vector<int> ranks_;          // of named_: 0 the same, 1 begins so, 1 + d for an edit distance d
};

// The edit distance of `a` and `b` as above, byte by byte; `limit` + 1 when
// it is above `limit`, or when the shorter is longer than
// Suggestions::kLongest + 2 bytes (no town is near it). Holds nothing.
std::size_t editdistance(std::string_view a, std::string_view b, std::size_t limit);

}  // namespace forecast
