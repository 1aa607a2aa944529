/*
 * Checks the month and weekday names that the library writes into a buffer supplied by the caller.
 * Selected cases show which name an index or language out of range falls back to, and full tables
 * then compare every name. The buffer tests also look at the bytes after the name, so that a
 * function writing too much is caught.
 */
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "calendar/calendar.hpp"

namespace {

// The returned pointer leads into the local buffer, so converting it to std::string copies the
// name before the buffer goes away. The longest name, Segunda-feira, takes 13 bytes and its zero
// byte, which fits in 15.
std::string month(std::int32_t lang, std::int32_t m) {
    char out[15];
    return calendar::mname(lang, m, out);
}

std::string weekday(std::int32_t lang, std::int32_t d) {
    char out[15];
    return calendar::wdname(lang, d, out);
}

TEST(Names, Months) {
    struct Case { std::int32_t lang, month; const char* name; };
    // Languages run from 0 to 6, and both -1 and 7 give the names of language 0. Months 0, 14 and
    // -1 fall back to January.
    const Case cases[] = {
        {1, 1, "January"},    {1, 12, "December"},  {1, 0, "January"},    {1, 14, "January"},
        {1, -1, "January"},   {7, 5, "Ng Yut"},     {-1, 5, "Ng Yut"},    {0, 11, "Sap Iat Yut"},
        {4, 2, "F\x82vrier"}, {4, 7, "Juillet"},    {4, 12, "D\x82" "cembre"}, {3, 3, "Mar\x87o"},
        {2, 9, "Septiembre"}, {5, 3, "Marz"},       {6, 7, "Luglio"},     {3, 12, "Dezembro"},
    };
    for (const Case& c : cases) EXPECT_EQ(month(c.lang, c.month), c.name) << c.lang << ' ' << c.month;
    // Month 13 is a valid index with an empty name, unlike 14, and that holds for the fallback
    // languages on either side of the range too.
    for (std::int32_t lang = -1; lang <= 7; ++lang) EXPECT_EQ(month(lang, 13), "") << lang;
}

TEST(Names, Weekdays) {
    struct Case { std::int32_t lang, day; const char* name; };
    // A weekday outside 0 to 6 falls back to Monday, and language 1000 to language 0, as with the
    // months.
    const Case cases[] = {
        {1, 0, "Monday"},          {1, 6, "Sunday"},           {1, 7, "Monday"},          {1, -1, "Monday"},
        {1000, 6, "Sen Kei Iat"},  {3, 0, "Segunda-feira"},    {3, 1, "Ter\x87" "a-feira"}, {2, 2, "Mi\x82rcoles"},
        {2, 5, "S\xa0" "bado"},    {3, 5, "S\xa0" "bado"},     {3, 6, "Domingo"},         {5, 3, "Donnerstag"},
        {4, 6, "Dimanche"},        {6, 4, "Venerdi"},
    };
    for (const Case& c : cases) EXPECT_EQ(weekday(c.lang, c.day), c.name) << c.lang << ' ' << c.day;
}

// The whole tables, written out here apart from the library's own: every
// language's 13 month names (months 1 to 13; 13 is the empty name) and 7
// weekday names, compared byte for byte. Bytes outside ASCII are code page
// 437: 0x82 e acute, 0x87 c cedilla, 0xA0 a acute (a string is split where
// a hexadecimal escape would run on into the next letter).
constexpr const char* kMonthNames[7][13] = {
    {"Iat Yut", "Yee Yut", "Sam Yut", "Sei Yut", "Ng Yut", "Loc Yut", "Chet Yut", "Pat Yut", "Kau Yut", "Sap Yut",
     "Sap Iat Yut", "Sap Yee Yut", ""},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
     "December", ""},
    {"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto", "Septiembre", "Octubre", "Noviembre",
     "Diciembre", ""},
    {"Janeiro", "Fevereiro", "Mar\x87o", "Abril", "Maio", "Junho", "Julho", "Agosto", "Setembro", "Outubro", "Novembro",
     "Dezembro", ""},
    {"Janvier", "F\x82vrier", "Mars", "Avril", "Mai", "Juin", "Juillet", "Aout", "Septembre", "Octobre", "Novembre",
     "D\x82" "cembre", ""},
    {"Januar", "Februar", "Marz", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober", "November",
     "Dezember", ""},
    {"Gennaio", "Febbraio", "Marzo", "Aprile", "Maggio", "Giugno", "Luglio", "Agosto", "Settembre", "Ottobre", "Novembre",
     "Dicembre", ""},
};

// The row is the language and the column the weekday itself, from 0 for Monday, so no shift by one
// is needed as it is for months.
constexpr const char* kWeekdayNames[7][7] = {
    {"Sen Kei Iut", "Sen Kei Yee", "Sen Kei Sam", "Sen Kei Sei", "Sen Kei Ng", "Sen Kei Lok", "Sen Kei Iat"},
    {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"},
    {"Lunes", "Martes", "Mi\x82rcoles", "Jueves", "Viernes", "S\xa0" "bado", "Domingo"},
    {"Segunda-feira", "Ter\x87" "a-feira", "Quarta-feira", "Quinta-feira", "Sexta-feira", "S\xa0" "bado", "Domingo"},
    {"Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi", "Dimanche"},
    {"Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"},
    {"Lunedi", "Martedi", "Mercoledi", "Giovedi", "Venerdi", "Sabato", "Domenica"},
};

// The name, then one zero byte, and nothing else of the 15-byte buffer.
void expectwritten(char* (*name)(std::int32_t, std::int32_t, char*), std::int32_t lang, std::int32_t index,
                   const std::string& expected) {
    char out[15];
    // The filler occurs in no name and is not zero, so an untouched byte can pass neither for a
    // letter nor for the terminator.
    std::fill(std::begin(out), std::end(out), '\x7f');
    // A longer name would leave no room for its zero byte, and the resize below would cut the
    // expected text short.
    ASSERT_LE(expected.size(), 14u);
    EXPECT_EQ(name(lang, index, out), out);
    // Adding the character '\0' really appends a zero byte, and the rest is padded with filler:
    // "Mai" becomes 3 letters, one zero and 11 filler bytes.
    std::string wanted = expected + '\0';
    wanted.resize(sizeof out, '\x7f');
    // The length is passed so that all 15 bytes are compared; without it the string would end at
    // the first zero.
    EXPECT_EQ(std::string(out, sizeof out), wanted) << "language " << lang << ", index " << index;
}

TEST(Names, WholeTables) {
    for (std::int32_t lang = 0; lang < 7; ++lang) {
        // Months count from 1 and the table's columns from 0, hence m - 1; m = 13 reaches the
        // empty name.
        for (std::int32_t m = 1; m <= 13; ++m) expectwritten(calendar::mname, lang, m, kMonthNames[lang][m - 1]);
        for (std::int32_t wd = 0; wd <= 6; ++wd) expectwritten(calendar::wdname, lang, wd, kWeekdayNames[lang][wd]);
    }
}

// The name and one zero byte are written; the caller's buffer comes back.
TEST(Names, WritesIntoTheCallersBuffer) {
    char out[15];
    std::fill(std::begin(out), std::end(out), 'x');
    EXPECT_EQ(calendar::wdname(3, 0, out), out);
    // The 14 bytes are the 13 letters and the terminator, which leaves the last byte of the buffer
    // to keep its 'x'.
    EXPECT_EQ(std::string(out, 14), std::string("Segunda-feira\0", 14));
    EXPECT_EQ(out[14], 'x');
    // The buffer still holds the longer name, so the new zero byte must replace the hyphen at
    // index 7 for the shorter one to end there.
    EXPECT_EQ(calendar::mname(4, 2, out), out);
    EXPECT_EQ(std::string(out, 8), std::string("F\x82vrier\0", 8));
}

}  // namespace
