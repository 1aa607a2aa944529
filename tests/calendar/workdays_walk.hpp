// The working-day count as a plain walk over the range, one day at a time:
// the reference that the constant-time count is checked against.
#pragma once

#include <cstdint>
#include <iterator>

#include "calendar/calendar.hpp"

namespace calendartest {

// Working days among the day numbers first to last, both included.
inline std::int32_t walkworkdays(std::int32_t first, std::int32_t last) {
    const calendar::date holidays[] = {
        {2002, 12, 24}, {2002, 12, 25}, {2002, 12, 26}, {2002, 12, 27}, {2002, 12, 30}, {2002, 12, 31}, {2003, 1, 1},
        {2003, 1, 2},   {2003, 1, 3},   {2003, 1, 27},  {2003, 4, 18},  {2003, 4, 21},  {2003, 4, 25},  {2003, 6, 9},
    };
    std::int32_t holidaynumbers[std::size(holidays)];
    for (std::size_t i = 0; i < std::size(holidays); ++i) {
        holidaynumbers[i] = calendar::datetodn(holidays[i].year, holidays[i].month, holidays[i].day);
    }
    std::int32_t count = 0;
    for (std::int64_t dn = first; dn <= last; ++dn) {
        bool holiday = false;
        for (const std::int32_t h : holidaynumbers) holiday = holiday || h == dn;
        if (calendar::dntowd(static_cast<std::int32_t>(dn)) <= 4 && !holiday) ++count;
    }
    return count;
}

}  // namespace calendartest
