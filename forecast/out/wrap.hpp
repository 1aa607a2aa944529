// Lines that fit a terminal: the text format's lines laid out in at most a
// given number of columns (forecast/text/characters.hpp counts them: a wide
// character takes 2, a combining mark none). A line is broken at blanks;
// each line that it goes on to begins with its hanging indent; a word longer
// than a line is cut at a character, never lost. The blanks where a line is
// broken, and those at its end, are dropped; the others stand as they are,
// so columns that line up with blanks still do.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace forecast {

// The width that the text format fits when the terminal's cannot be known
// (on a pipe, in a file), and the most that is believed of a terminal.
inline constexpr std::size_t kDefaultColumns = 80;
inline constexpr std::size_t kMostColumns = 10000;

// The width of the terminal at the descriptor `fd` (TIOCGWINSZ); else
// `variable`, $COLUMNS, when it is a decimal number from 1 to kMostColumns;
// else kDefaultColumns.
std::size_t linewidth(int fd, const char* variable);

class Wrap {
public:
    // Lines of at most `columns` columns, appended to `out`; 0: lines as long
    // as they come, only their end's blanks dropped.
    Wrap(std::string& out, std::size_t columns) : out_(out), columns_(columns) {}

    // The hanging indent of the line being written, from its next break on;
    // it leaves at least 10 columns, or half of a narrower width, so that
    // every line has room.
    void hang(std::size_t indent) { indent_ = std::min(indent, columns_ / 2 > 10 ? columns_ - 10 : columns_ / 2); }

    // Appends safe text (valid UTF-8, made safe for a terminal) to the line.
    void add(std::string_view text);
    // Appends a value made safe; `marks` as appendsafe's, for a value added
    // in pieces.
    void addsafe(std::string_view value, int& marks);
    void addsafe(std::string_view value) {
        int marks = 0;
        addsafe(value, marks);
    }

    // Ends the line with its line end; the next begins with no hanging indent.
    void end();

    // The column where the line's next character stands if no break comes before it.
    [[nodiscard]] std::size_t column() const { return column_ + blanks_ + held_; }
    // Whether the line being written has gone on to a second.
    [[nodiscard]] bool broken() const { return broken_; }

private:
    void place();  // writes the held blanks and word
    void breakline();

    std::string& out_;
    std::size_t columns_;
    std::size_t indent_ = 0;
    std::size_t column_ = 0;   // the columns written of the line on the screen
    std::size_t blanks_ = 0;   // blanks held before the word
    std::string word_;         // the word being read, held until it is known where it stands
    std::size_t held_ = 0;     // its columns
    bool placed_ = false;      // the screen's line holds a word besides its indent
    bool broken_ = false;      // the line has been broken
};

}  // namespace forecast
