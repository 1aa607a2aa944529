// Characters: the UTF-8 that the writers read, the kinds of character that
// the text format does not let through as they are, and the columns that a
// character takes at a terminal, from the Unicode Character Database (15.0),
// and the text made safe for a terminal (forecast/out/writers.hpp has the rules).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace forecast {

// The length of the well-formed UTF-8 sequence at the start of `s` (not
// empty), or, as a negative number, the length of its maximal ill-formed
// subpart (at least 1), as the Unicode Standard defines it.
int utf8sequence(std::string_view s);

enum class CharacterKind {
    other,
    format,  // Cf (bidi controls, zero-width characters, tags, the soft hyphen ...), Zl and Zp
    mark,    // Mn and Me, the combining marks, which draw on the character before them
};

// The kind of the code point `c`. Code points that the database leaves
// unassigned between two of a kind may count as that kind.
CharacterKind characterkind(char32_t c);

// The columns that the code point `c` takes at a terminal, once made safe:
// 0 for a combining mark, which draws on the character before it; 2 for a
// wide or fullwidth character (East Asian Width W or F: the CJK ideographs,
// Hangul, the kana, most emoji); 1 for any other.
int columns(char32_t c);

// The columns of safe text (valid UTF-8, as appendsafe makes it).
std::size_t columns(std::string_view text);

// The combining marks let through after one character; the rest of the run is dropped.
inline constexpr int kMarksKept = 3;

// Appends `value` made safe for a terminal. `marks` counts the combining
// marks since the last character, so that the pieces of one long value,
// each appended in turn, share the bound; it begins at 0.
void appendsafe(std::string& out, std::string_view value, int& marks);
// A whole value.
inline void appendsafe(std::string& out, std::string_view value) {
    int marks = 0;
    appendsafe(out, value, marks);
}
// A whole value made safe, as a string of its own.
inline std::string safe(std::string_view value) {
    std::string out;
    appendsafe(out, value);
    return out;
}

}  // namespace forecast
