// The calendar library on arbitrary 32-bit arguments (the sanitizers catch
// any undefined step), with its invariants checked where they hold.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "calendar/calendar.hpp"
#include "tests/calendar/workdays_walk.hpp"

#define CHECK(c) ((c) ? (void)0 : std::abort())

namespace {

constexpr std::int32_t kLowest = -68569;      // 1 March -4900
constexpr std::int32_t kHighest = 536802342;  // 4 * (dn + 68569) still fits 32 bits

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int32_t a[7] = {};
    std::memcpy(a, data, size < sizeof a ? size : sizeof a);
    const auto [y, m, d, n, y2, m2, d2] = a;

    // Every operation, on every argument.
    const std::int32_t dn = calendar::datetodn(y, m, d);
    const calendar::date back = calendar::dntodate(n);
    const std::int32_t wd = calendar::dntowd(n);
    CHECK(wd >= 0 && wd <= 6);
    (void)calendar::datediff(y, m, d, y2, m2, d2);
    (void)calendar::newdate(y, m, d, n);
    (void)calendar::ISOdate(y, m, d);
    for (const std::int32_t year : {y, n, y2}) {
        const std::int32_t e = calendar::easter(year), o = calendar::oeaster(year);
        CHECK((e == 0) == (year < 1583 || year > 2199));
        CHECK((o == 0) == (year < 1583));
        CHECK(e == 0 || e == o);
        CHECK(o == 0 || (o >= 322 && o <= 425));
        CHECK((calendar::mardigras(year) == 0) == (e == 0) && (calendar::corpodedeus(year) == 0) == (e == 0));
    }
    char name[15];
    CHECK(std::strlen(calendar::mname(y, m, name)) <= 14 && std::strlen(calendar::wdname(y, d, name)) <= 14);
    const int valid = calendar::vdate(y, m, d);
    CHECK(valid == 0 || valid == 1);
    CHECK(calendar::vjdate(y, m, d) == 0 || calendar::vjdate(y, m, d) == 1);

    // Inside the domain the conversions invert each other.
    if (n >= kLowest && n <= kHighest) CHECK(calendar::datetodn(back.year, back.month, back.day) == n);
    // A date is valid exactly when it comes back unchanged.
    if (y > -4900 && y < 1400000) CHECK((valid == 1) == (calendar::dntodate(dn) == calendar::date{y, m, d}));

    // workdays against the walk, on short ranges.
    const std::int32_t last = calendar::datetodn(y2, m2, d2);
    const std::int64_t length = std::int64_t{last} - dn;
    if (length < 3000) CHECK(calendar::workdays(y, m, d, y2, m2, d2) == calendartest::walkworkdays(dn, last));
    return 0;
}
