// A caller outside the build: compiled with nothing but the header and the
// sources beside it (g++ -std=c++20 -I. caller.cpp calendar/*.cpp).
#include <cstdio>
#include <cstring>

#include "calendar/calendar.hpp"

static_assert(calendar::datetodn(2000, 1, 1) == 2451545);
static_assert(calendar::easter(2024) == 331);

int main() {
    char name[15];
    calendar::wdname(1, calendar::dntowd(calendar::datetodn(2024, 3, 31)), name);
    const bool ok = std::strcmp(name, "Sunday") == 0 && calendar::workdays(2004, 1, 1, 2004, 12, 31) == 262;
    std::puts(ok ? "caller: ok" : "caller: wrong results");
    return ok ? 0 : 1;
}
