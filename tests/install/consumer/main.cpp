// Uses the installed calendar library: a constant expression, a name from
// the library's tables, and the working-day count.
#include <cstdio>

#include "calendar/calendar.hpp"

static_assert(calendar::datetodn(2000, 1, 1) == 2451545);

int main() {
    char name[15];
    calendar::wdname(1, calendar::dntowd(calendar::datetodn(2024, 3, 31)), name);
    std::printf("%s %d %d\n", name, calendar::easter(2024), calendar::workdays(2003, 1, 1, 2003, 1, 31));
    return 0;
}
