#include "forecast/product/suggestions.hpp"
#include "forecast/text/ascii.hpp"

#include <algorithm>
#include <array>
#include <iterator>

namespace forecast {
namespace {

// ASCII bytes that are not letters or digits (blanks, punctuation, control
// bytes) are ignored; bytes from 0x80 up count.
bool ignored(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x80 && !((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'));
}


constexpr int kSame = 0, kBegins = 1, kFar = -1;

// How `town` stands to `asked` (already folded), byte by byte: kSame,
// kBegins, 1 + the edit distance when it is near, else kFar. `town` is at
// most kLongest bytes long, and is folded on the stack.
int rank(std::string_view asked, std::string_view town) {
    std::array<char, Suggestions::kLongest> fold{};
    std::size_t n = 0;
    for (const char c : town) {
        if (!ignored(c)) fold[n++] = asciilower(c);
    }
    const std::string_view name(fold.data(), n);
    if (name == asked) return kSame;
    if (name.size() > asked.size() && name.substr(0, asked.size()) == asked) return kBegins;
    const std::size_t limit = asked.size() <= 4 ? 1 : 2;
    const std::size_t distance = editdistance(asked, name, limit);
    return distance <= limit ? 1 + static_cast<int>(distance) : kFar;
}

}  // namespace

std::size_t editdistance(std::string_view a, std::string_view b, std::size_t limit) {
    if (a.size() > b.size()) std::swap(a, b);
    constexpr std::size_t kWidest = Suggestions::kLongest + 2;
    if (b.size() - a.size() > limit || a.size() > kWidest) return limit + 1;
    const std::size_t far = limit + 1;  // any distance above the limit
    // Three rows of the table, the two before this one and this one: the
    // distances of a's prefixes to b's first j - 2, j - 1 and j bytes. Only
    // the band of cells within `limit` of the diagonal can be within the
    // limit (Ukkonen), so only those are worked out. A cell right of a
    // band is never written, and stays `far`; the cell left of it holds an
    // older row's value, and is set to `far` before the row is worked out.
    std::array<std::array<std::size_t, kWidest + 2>, 3> rows;  // NOLINT(cppcoreguidelines-pro-type-member-init): filled below, as far as a reaches
    for (auto& row : rows) std::fill_n(row.begin(), a.size() + 2, far);
    for (std::size_t i = 0; i <= a.size(); ++i) rows[1][i] = i;
    bool near = true;  // the row before had a distance within the limit
    for (std::size_t j = 1; j <= b.size(); ++j) {
        const auto& twoback = rows[(j + 2) % 3];
        const auto& back = rows[j % 3];
        auto& row = rows[(j + 1) % 3];
        const std::size_t lo = j > limit ? j - limit : 1;
        const std::size_t hi = std::min(a.size(), j + limit);
        row[lo - 1] = lo == 1 ? j : far;
        std::size_t least = row[lo - 1];
        for (std::size_t i = lo; i <= hi; ++i) {
            const std::size_t change = back[i - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[i] = std::min({back[i] + 1, row[i - 1] + 1, change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) row[i] = std::min(row[i], twoback[i - 2] + 1);
            row[i] = std::min(row[i], far);
            least = std::min(least, row[i]);
        }
        // A swap reaches back two rows: only two rows past the limit end it.
        if (least > limit && !near) return far;
        near = least <= limit;
    }
    return std::min(rows[(b.size() + 1) % 3][a.size()], far);
}

Suggestions::Suggestions(std::string_view asked) {
    for (const char c : asked) {
        if (!ignored(c)) asked_ += asciilower(c);
    }
    active_ = !asked_.empty();  // every town would begin with nothing
}

void Suggestions::consider(std::string_view town) {
    if (!active_ || town.size() > kLongest) return;
    const int r = rank(asked_, town);
    if (r == kFar) return;
    if (std::find(named_.begin(), named_.end(), town) != named_.end()) return;  // a town listed twice
    // After those as good or better, so that each rank keeps the product's order.
    const auto at = static_cast<std::ptrdiff_t>(std::upper_bound(ranks_.begin(), ranks_.end(), r) - ranks_.begin());
    if (at == static_cast<std::ptrdiff_t>(kNamed)) return;
    named_.insert(std::next(named_.begin(), at), std::string(town));
    ranks_.insert(std::next(ranks_.begin(), at), r);
    if (named_.size() > kNamed) {  // the last of the worst
        named_.pop_back();
        ranks_.pop_back();
    }
}

}  // namespace forecast
