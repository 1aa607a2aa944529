#include "forecast/suggestions.hpp"

#include <algorithm>
#include <iterator>

namespace forecast {
namespace {

// ASCII bytes that are not letters or digits (blanks, punctuation, control
// bytes) are ignored; bytes from 0x80 up count.
bool ignored(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x80 && !((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'));
}

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

enum class Likeness { none, begins, same };

// How `town` stands to `asked` (already folded), byte by byte, holding nothing.
Likeness likeness(std::string_view asked, std::string_view town) {
    std::size_t at = 0;
    for (const char c : town) {
        if (ignored(c)) continue;
        if (at == asked.size()) return Likeness::begins;  // more of the town follows
        if (folded(c) != asked[at]) return Likeness::none;
        ++at;
    }
    return at == asked.size() ? Likeness::same : Likeness::none;
}

}  // namespace

Suggestions::Suggestions(std::string_view asked) {
    for (const char c : asked) {
        if (!ignored(c)) asked_ += folded(c);
    }
    active_ = !asked_.empty();  // every town would begin with nothing
}

void Suggestions::consider(std::string_view town) {
    if (!active_ || town.size() > kLongest) return;
    const Likeness like = likeness(asked_, town);
    if (like == Likeness::none) return;
    if (std::find(named_.begin(), named_.end(), town) != named_.end()) return;  // a town listed twice
    if (like == Likeness::same) {
        if (same_ == kNamed) return;
        named_.insert(std::next(named_.begin(), static_cast<std::ptrdiff_t>(same_)), std::string(town));
        ++same_;
        if (named_.size() > kNamed) named_.pop_back();  // the last of those that only begin so
    } else if (named_.size() < kNamed) {
        named_.emplace_back(town);
    }
}

}  // namespace forecast
