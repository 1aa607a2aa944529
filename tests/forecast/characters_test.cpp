#include "forecast/text/characters.hpp"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using forecast::CharacterKind;

// The kind of a general category as the text format treats it.
CharacterKind kindofcategory(const std::string& category) {
    if (category == "Cf" || category == "Zl" || category == "Zp") return CharacterKind::format;
    if (category == "Mn" || category == "Me") return CharacterKind::mark;
    return CharacterKind::other;
}

// Every code point that the Unicode Character Database assigns has the kind
// of its general category; the ranges of the database's First/Last pairs
// at both ends.
TEST(Characters, KindsAgreeWithTheUnicodeData) {
    std::ifstream data("/usr/share/unicode/UnicodeData.txt");
    if (!data) GTEST_SKIP() << "no /usr/share/unicode/UnicodeData.txt (Debian's unicode-data)";
    std::string line;
    std::size_t checked = 0, formats = 0, marks = 0;
    while (std::getline(data, line)) {
        std::istringstream fields(line);
        std::string code, name, category;
        std::getline(fields, code, ';');
        std::getline(fields, name, ';');
        std::getline(fields, category, ';');
        const auto c = static_cast<char32_t>(std::stoul(code, nullptr, 16));
        const CharacterKind expected = kindofcategory(category);
        ASSERT_EQ(forecast::characterkind(c), expected) << code << " " << name << " " << category;
        ++checked;
        formats += expected == CharacterKind::format ? 1 : 0;
        marks += expected == CharacterKind::mark ? 1 : 0;
    }
    // The whole file was read: Unicode 15 has some 170 format characters
    // and separators and 2,000 combining marks.
    EXPECT_GT(checked, 30000U);
    EXPECT_GT(formats, 150U);
    EXPECT_GT(marks, 1900U);
}

TEST(Characters, KindsAtTheEdges) {
    struct Case { char32_t c; CharacterKind kind; };
    const Case cases[] = {
        {0x00, CharacterKind::other},     {0x41, CharacterKind::other},    {0xAC, CharacterKind::other},
        {0xAD, CharacterKind::format},    {0xAE, CharacterKind::other},    {0x2FF, CharacterKind::other},
        {0x300, CharacterKind::mark},     {0x36F, CharacterKind::mark},    {0x370, CharacterKind::other},
        {0x200A, CharacterKind::other},   {0x200B, CharacterKind::format}, {0x200F, CharacterKind::format},
        {0x2010, CharacterKind::other},   {0x2027, CharacterKind::other},  {0x2028, CharacterKind::format},
        {0x202E, CharacterKind::format},  {0x202F, CharacterKind::other},  {0xFEFF, CharacterKind::format},
        {0xE0000, CharacterKind::other},  {0xE0001, CharacterKind::format}, {0xE007F, CharacterKind::format},
        {0xE0100, CharacterKind::mark},   {0xE01EF, CharacterKind::mark},  {0x10FFFF, CharacterKind::other},
    };
    for (const Case& c : cases) EXPECT_EQ(forecast::characterkind(c.c), c.kind) << std::hex << static_cast<unsigned>(c.c);
}

// Every code point of East Asian Width W or F takes two columns, every
// other one (but the combining marks) one: the file's ranges at both ends,
// and the code points between them.
TEST(Characters, ColumnsAgreeWithTheEastAsianWidths) {
    std::ifstream data("/usr/share/unicode/EastAsianWidth.txt");
    if (!data) GTEST_SKIP() << "no /usr/share/unicode/EastAsianWidth.txt (Debian's unicode-data)";
    std::string line;
    std::vector<bool> wide(0x110000);
    while (std::getline(data, line)) {
        line = line.substr(0, line.find('#'));
        const std::size_t semicolon = line.find(';');
        if (semicolon == std::string::npos) continue;
        std::string width = line.substr(semicolon + 1);
        width.erase(0, width.find_first_not_of(' '));
        width = width.substr(0, width.find(' '));
        const std::string codes = line.substr(0, semicolon);
        const std::size_t dots = codes.find("..");
        const auto first = std::stoul(codes.substr(0, dots), nullptr, 16);
        const auto last = dots == std::string::npos ? first : std::stoul(codes.substr(dots + 2), nullptr, 16);
        for (auto c = first; c <= last; ++c) wide[c] = width == "W" || width == "F";
    }
    std::size_t wides = 0;
    for (char32_t c = 0x20; c < 0x110000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const int expected = forecast::characterkind(c) == CharacterKind::mark ? 0 : wide[c] ? 2 : 1;
        ASSERT_EQ(forecast::columns(c), expected) << std::hex << static_cast<unsigned>(c);
        wides += wide[c] ? 1 : 0;
    }
    EXPECT_GT(wides, 180000U);  // the ideographs' planes and blocks with the rest
}

TEST(Characters, ColumnsOfText) {
    struct Case { std::string_view text; std::size_t columns; };
    const Case cases[] = {
        {"", 0}, {"Sydney", 6}, {"30 \u00B0C", 5}, {"\u6771\u4EAC", 4}, {"cafe\u0301", 4},
        {"\U0001F600!", 3}, {"\uFF21", 2}, {"\uFFFD", 1}, {"\xFF\xFE", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(forecast::columns(c.text), c.columns) << c.text;
}

}  // namespace
