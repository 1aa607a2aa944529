#include "forecast/text/characters.hpp"

#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace
