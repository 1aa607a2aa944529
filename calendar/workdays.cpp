// Working days between two dates, counted without walking the range.
#include <algorithm>
#include <array>
#include <iterator>
#include <limits>

#include "calendar/calendar.hpp"

namespace calendar {
namespace {

// The fixed holidays, as day numbers; every one falls Monday to Friday.
constexpr date kHolidays[] = {
    {2002, 12, 24}, {2002, 12, 25}, {2002, 12, 26}, {2002, 12, 27}, {2002, 12, 30}, {2002, 12, 31}, {2003, 1, 1},
    {2003, 1, 2},   {2003, 1, 3},   {2003, 1, 27},  {2003, 4, 18},  {2003, 4, 21},  {2003, 4, 25},  {2003, 6, 9},
};
constexpr std::size_t kHolidayCount = std::size(kHolidays);

constexpr std::array<std::int32_t, kHolidayCount> holidaynumbers() noexcept {
    std::array<std::int32_t, kHolidayCount> numbers{};
    std::size_t i = 0;
    for (const date& h : kHolidays) numbers[i++] = datetodn(h.year, h.month, h.day);
    return numbers;
}

constexpr auto kHolidayNumbers = holidaynumbers();

// Monday-to-Friday day numbers below x, counted from day number 0 (negative
// for x < 0), so that weekdaysbelow(b) - weekdaysbelow(a) counts [a, b).
// Day number 0 is a Monday, so each block of seven starts with five weekdays.
constexpr std::int64_t weekdaysbelow(std::int64_t x) noexcept {
    const std::int64_t weeks = detail::floordiv(x, 7);
    return 5 * weeks + std::min<std::int64_t>(x - 7 * weeks, 5);
}

}  // namespace

std::int32_t workdays(std::int32_t y1, std::int32_t m1, std::int32_t d1,
                      std::int32_t y2, std::int32_t m2, std::int32_t d2) noexcept {
    const std::int64_t first = datetodn(y1, m1, d1);
    const std::int64_t last = datetodn(y2, m2, d2);
    if (first > last) return 0;
    std::int64_t count = weekdaysbelow(last + 1) - weekdaysbelow(first);
    for (const std::int32_t dn : kHolidayNumbers) {
        if (dn >= first && dn <= last) --count;
    }
    // A range spanning most of the 32-bit day numbers holds more working days
    // than a 32-bit count can say; it saturates rather than wraps.
    return static_cast<std::int32_t>(std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace calendar
