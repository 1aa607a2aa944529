#include "forecast/out/wrap.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forecast/text/characters.hpp"

namespace {

// A line laid out at `columns` with the hanging indent `hang`, added at
// once or a character at a time (as a long value comes in pieces), so a
// word cut across two pieces is laid out as one.
std::string laidout(std::string_view text, std::size_t columns, std::size_t hang, bool pieces = false) {
    std::string out;
    forecast::Wrap wrap(out, columns);
    wrap.hang(hang);
    while (!text.empty()) {
        const auto n = pieces ? static_cast<std::size_t>(forecast::utf8sequence(text)) : text.size();
        wrap.add(text.substr(0, n));
        text.remove_prefix(n);
    }
    wrap.end();
    return out;
}

TEST(Wrap, LinesFitTheWidth) {
    struct Case {
        const char* name;
        std::string_view text;
        std::size_t columns, hang;
        std::string_view laid;
    };
    const Case cases[] = {
        {"short enough", "Mostly sunny.", 20, 4, "Mostly sunny.\n"},
        {"exactly the width", "Mostly sunny.", 13, 4, "Mostly sunny.\n"},
        {"one column short", "Mostly sunny.", 12, 4, "Mostly\n    sunny.\n"},
        {"broken at the last blank that fits", "aa bb cc dd ee", 8, 2, "aa bb cc\n  dd ee\n"},
        {"blanks inside kept, at a break and the end dropped", "a  b    c   ", 4, 0, "a  b\nc\n"},
        {"leading blanks kept", "  Tuesday  min 1", 80, 4, "  Tuesday  min 1\n"},
        {"a word longer than the line cut, never lost", "abcdefghij", 4, 1, "abcd\n efg\n hij\n"},
        {"a long word after others starts its own line", "ab abcdefgh", 5, 0, "ab\nabcde\nfgh\n"},
        {"no width: as long as it comes", "a b c d e f g   ", 0, 4, "a b c d e f g\n"},
        // Wide characters take two columns: four of them and a blank fill 9.
        {"wide characters", "\u6771\u4EAC \u5927\u962A \u540D\u53E4\u5C4B", 9, 0, "\u6771\u4EAC \u5927\u962A\n\u540D\u53E4\u5C4B\n"},
        {"wide characters a column short", "\u6771\u4EAC \u5927\u962A", 8, 0, "\u6771\u4EAC\n\u5927\u962A\n"},
        {"a wide character is never split across the edge", "a\u6771\u4EAC", 4, 0, "a\u6771\n\u4EAC\n"},
        // A combining mark takes none, and stays with its character.
        {"combining marks", "cafe\u0301 cafe\u0301", 9, 0, "cafe\u0301 cafe\u0301\n"},
        {"a mark at the edge stays on its line", "abce\u0301f", 4, 0, "abce\u0301\nf\n"},
        {"a hanging indent leaves half a narrow width", "aaaa bbbb cccc", 8, 6, "aaaa\n    bbbb\n    cccc\n"},
        {"a hanging indent leaves 10 columns", "aaaa bbbb cccc dddd", 24, 20, "aaaa bbbb cccc dddd\n", },
        {"a hanging indent leaves 10 columns, broken", "aaaa bbbb cccc dddd eeee", 23, 20, "aaaa bbbb cccc dddd\n             eeee\n"},
        {"a character wider than the line is written", "\u6771", 1, 0, "\u6771\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(laidout(c.text, c.columns, c.hang), c.laid);
        EXPECT_EQ(laidout(c.text, c.columns, c.hang, true), c.laid);
        std::size_t line = 0;
        std::string_view rest = c.laid;
        while (!rest.empty() && c.columns > 0 && c.name != std::string_view("a character wider than the line is written")) {
            line = rest.find('\n');
            EXPECT_LE(forecast::columns(rest.substr(0, line)), c.columns) << rest.substr(0, line);
            rest.remove_prefix(line + 1);
        }
    }
}

// Nothing of a long text is lost or held twice: its characters all come
// out, and what is held back is at most a line's word.
TEST(Wrap, ALongTextKeepsEveryCharacter) {
    std::string text;
    for (int i = 0; text.size() < 200000; ++i) text += (i % 7 == 0 ? "\u5927" : "word") + std::string(i % 3 == 0 ? "  " : " ") + "x";
    std::string out;
    forecast::Wrap wrap(out, 37);
    wrap.hang(4);
    wrap.add(text);
    EXPECT_GT(out.size(), text.size() - 200);  // all but the last word is written
    wrap.end();
    std::string joined, line;
    for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        line = out.substr(at, end - at);
        EXPECT_LE(forecast::columns(line), 37u);
        EXPECT_NE(line.back(), ' ');
        joined += line;
    }
    auto squeezed = [](std::string s) {
        std::erase(s, ' ');
        return s;
    };
    EXPECT_EQ(squeezed(joined), squeezed(text));
}

// The width: the terminal's; else COLUMNS when it is a number from 1 to
// 10000; else 80, as on a pipe.
TEST(Wrap, TheWidthOfTheTerminal) {
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    struct Case { const char* columns; std::size_t width; };
    const Case cases[] = {
        {nullptr, 80}, {"", 80}, {"120", 120}, {"1", 1}, {"10000", 10000}, {"10001", 80}, {"0", 80},
        {"-5", 80}, {"12a", 80}, {" 40", 80}, {"99999999999999999999", 80}, {"0040", 40},
    };
    for (const Case& c : cases) EXPECT_EQ(forecast::linewidth(pipe[1], c.columns), c.width) << (c.columns ? c.columns : "unset");
    ::close(pipe[0]);
    ::close(pipe[1]);
}

}  // namespace
