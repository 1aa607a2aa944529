#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "calendar/calendar.hpp"

namespace {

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
    const Case cases[] = {
        {1, 1, "January"},    {1, 12, "December"},  {1, 0, "January"},    {1, 14, "January"},
        {1, -1, "January"},   {7, 5, "Ng Yut"},     {-1, 5, "Ng Yut"},    {0, 11, "Sap Iat Yut"},
        {4, 2, "F\x82vrier"}, {4, 7, "Juillet"},    {4, 12, "D\x82" "cembre"}, {3, 3, "Mar\x87o"},
        {2, 9, "Septiembre"}, {5, 3, "Marz"},       {6, 7, "Luglio"},     {3, 12, "Dezembro"},
    };
    for (const Case& c : cases) EXPECT_EQ(month(c.lang, c.month), c.name) << c.lang << ' ' << c.month;
    for (std::int32_t lang = -1; lang <= 7; ++lang) EXPECT_EQ(month(lang, 13), "") << lang;
}

TEST(Names, Weekdays) {
    struct Case { std::int32_t lang, day; const char* name; };
    const Case cases[] = {
        {1, 0, "Monday"},          {1, 6, "Sunday"},           {1, 7, "Monday"},          {1, -1, "Monday"},
        {1000, 6, "Sen Kei Iat"},  {3, 0, "Segunda-feira"},    {3, 1, "Ter\x87" "a-feira"}, {2, 2, "Mi\x82rcoles"},
        {2, 5, "S\xa0" "bado"},    {3, 5, "S\xa0" "bado"},     {3, 6, "Domingo"},         {5, 3, "Donnerstag"},
        {4, 6, "Dimanche"},        {6, 4, "Venerdi"},
    };
    for (const Case& c : cases) EXPECT_EQ(weekday(c.lang, c.day), c.name) << c.lang << ' ' << c.day;
}

// The name and one zero byte are written; the caller's buffer comes back.
TEST(Names, WritesIntoTheCallersBuffer) {
    char out[15];
    std::fill(std::begin(out), std::end(out), 'x');
    EXPECT_EQ(calendar::wdname(3, 0, out), out);
    EXPECT_EQ(std::string(out, 14), std::string("Segunda-feira\0", 14));
    EXPECT_EQ(out[14], 'x');
    EXPECT_EQ(calendar::mname(4, 2, out), out);
    EXPECT_EQ(std::string(out, 8), std::string("F\x82vrier\0", 8));
}

}  // namespace
