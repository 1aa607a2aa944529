/*
 * Lays out text in columns while appending it to the caller's string. Characters gather in a held
 * word, with the blanks before it only counted, until a blank, a cut or the line's end writes
 * both. A break can thus drop the blanks and carry the word down whole. The state lasts between
 * calls, so a word may arrive in several pieces.
 */
#include "forecast/out/wrap.hpp"

#include <sys/ioctl.h>

#include <numeric>
#include <string_view>

#include "forecast/text/characters.hpp"

namespace forecast {
namespace {

// The code point of a sequence of safe text that is `n` bytes long.
char32_t codeat(std::string_view s, std::size_t n) {
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
    if (n == 1) return byte(0);
    // The mask keeps the lead byte's payload: for C3 A9, n = 2, 0xC3 & 0x1F is 3, and 3 << 6 |
    // 0x29 gives U+00E9.
    char32_t c = byte(0) & (0x7FU >> n);
    for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (byte(i) & 0x3F);
    return c;
}

}  // namespace

std::size_t linewidth(int fd, const char* variable) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return std::min<std::size_t>(size.ws_col, kMostColumns);
    if (variable == nullptr) return kDefaultColumns;
    const std::string_view text = variable;
    // Five digits at most keep the sum from overflowing; "00080" still gives 80.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) return kDefaultColumns;
    const std::size_t n = std::accumulate(text.begin(), text.end(), std::size_t{0},
                                          [](std::size_t sum, char c) { return sum * 10 + static_cast<std::size_t>(c - '0'); });
    return n >= 1 && n <= kMostColumns ? n : kDefaultColumns;
}

void Wrap::place() {
    // Blanks with no word after them stay counted, so a break or the line's end can drop them.
    if (word_.empty()) return;
    out_.append(blanks_, ' ');
    out_ += word_;
    column_ += blanks_ + held_;
    blanks_ = 0;
    word_.clear();
    held_ = 0;
    placed_ = true;
}

void Wrap::breakline() {
    out_ += '\n';
    out_.append(indent_, ' ');
    column_ = indent_;
    blanks_ = 0;
    placed_ = false;
    broken_ = true;
}

void Wrap::add(std::string_view text) {
    while (!text.empty()) {
        if (text.front() == ' ') {
            place();
            ++blanks_;
            text.remove_prefix(1);
            continue;
        }
        const int length = utf8sequence(text);
        const auto n = static_cast<std::size_t>(length > 0 ? length : -length);
        const std::string_view character = text.substr(0, n);
        const auto width = length > 0 ? static_cast<std::size_t>(columns(codeat(text, n))) : 1;
        text.remove_prefix(n);
        if (columns_ == 0) {  // no width: nothing is held but blanks
            out_.append(blanks_, ' ');
            out_ += character;
            column_ += blanks_ + width;
            blanks_ = 0;
            continue;
        }
        if (column() + width > columns_) {
            // The word goes on the next line; or, alone on its line and
            // still too long, it is cut before this character.
            if (placed_) breakline();
            // An empty word is not cut, so a character wider than the whole line is still written.
            if (column() + width > columns_ && !word_.empty()) {
                place();
                breakline();
            }
        }
        word_ += character;
        held_ += width;
    }
}

void Wrap::addsafe(std::string_view value, int& marks) {
    std::string piece;
    appendsafe(piece, value, marks);
    add(piece);
}

void Wrap::end() {
    place();
    out_ += '\n';
    column_ = 0;
    blanks_ = 0;
    indent_ = 0;
    placed_ = false;
    broken_ = false;
}

}  // namespace forecast
