// The batch conversions against the single ones, element by element, in
// both layouts, on batches of every shape and on random 32-bit arguments.
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calendar/calendar.hpp"

namespace calendar {
void PrintTo(const date& d, std::ostream* os);  // daynumbers_test.cpp
}  // namespace calendar

namespace {

using calendar::date;

constexpr std::int32_t kLo = std::numeric_limits<std::int32_t>::min(), kHi = std::numeric_limits<std::int32_t>::max();

// Both layouts of datetodn give, element by element, what datetodn gives.
void checkdatetodn(const std::vector<date>& dates) {
    std::vector<std::int32_t> years, months, days;
    for (const date& d : dates) years.push_back(d.year), months.push_back(d.month), days.push_back(d.day);
    std::vector<std::int32_t> fromdates(dates.size()), fromfields(dates.size());
    ASSERT_EQ(calendar::datetodn(dates, fromdates), dates.size());
    ASSERT_EQ(calendar::datetodn(years, months, days, fromfields), dates.size());
    for (std::size_t i = 0; i < dates.size(); ++i) {
        const std::int32_t expected = calendar::datetodn(dates[i].year, dates[i].month, dates[i].day);
        ASSERT_EQ(fromdates[i], expected) << "array of dates, element " << i << ": " << testing::PrintToString(dates[i]);
        ASSERT_EQ(fromfields[i], expected) << "array per field, element " << i << ": " << testing::PrintToString(dates[i]);
    }
}

// Both layouts of dntodate give, element by element, what dntodate gives.
void checkdntodate(const std::vector<std::int32_t>& daynumbers) {
    std::vector<date> dates(daynumbers.size());
    std::vector<std::int32_t> years(daynumbers.size()), months(daynumbers.size()), days(daynumbers.size());
    ASSERT_EQ(calendar::dntodate(daynumbers, dates), daynumbers.size());
    ASSERT_EQ(calendar::dntodate(daynumbers, years, months, days), daynumbers.size());
    for (std::size_t i = 0; i < daynumbers.size(); ++i) {
        const date expected = calendar::dntodate(daynumbers[i]);
        ASSERT_EQ(dates[i], expected) << "array of dates, element " << i << ": " << daynumbers[i];
        ASSERT_EQ((date{years[i], months[i], days[i]}), expected) << "array per field, element " << i << ": " << daynumbers[i];
    }
}

// What a batch holds: dates and day numbers that the quick paths serve,
// ones that they do not, the two mixed, or the extreme 32-bit values.
enum class Kind { inside, outside, mixed, edges };

struct Batch {
    std::string name;
    std::size_t length;
    Kind kind;
};

std::vector<date> makedates(const Batch& b, std::mt19937& random) {
    std::uniform_int_distribution<std::int32_t> year(-4799, 3000000), month(1, 12), day(-40, 40), any(kLo, kHi);
    // The batch's quick path ends at 38898 where vectors multiply 32-bit lanes.
    const std::int32_t edges[] = {kLo, kLo + 1, -4801, -4800, -4799, -1, 0, 1, 2, 3, 11, 12, 13, 14, 38898, 38899, kHi - 4800, kHi - 1, kHi};
    std::uniform_int_distribution<std::size_t> edge(0, std::size(edges) - 1);
    std::uniform_int_distribution<std::int32_t> early(kLo, -4800);
    const std::int32_t oddmonths[] = {kLo, -1, 0, 13, 14, kHi};
    std::uniform_int_distribution<std::size_t> oddmonth(0, std::size(oddmonths) - 1);
    std::vector<date> dates;
    for (std::size_t i = 0; i < b.length; ++i) {
        const date inside{year(random), month(random), day(random)};
        // Outside: a year before -4799, or a month outside 1 to 12, by turns.
        const date outside = i % 2 == 0 ? date{early(random), month(random), day(random)}
                                        : date{year(random), oddmonths[oddmonth(random)], any(random)};
        switch (b.kind) {
            case Kind::inside: dates.push_back(inside); break;
            case Kind::outside: dates.push_back(outside); break;
            case Kind::mixed: dates.push_back(i % 5 == 3 ? outside : inside); break;
            case Kind::edges: dates.push_back({edges[edge(random)], edges[edge(random)], edges[edge(random)]}); break;
        }
    }
    return dates;
}

std::vector<std::int32_t> makedaynumbers(const Batch& b, std::mt19937& random) {
    std::uniform_int_distribution<std::int32_t> inside(-68569, 1073563682), below(kLo, -68570), above(1073563683, kHi);
    // The batch's quick path ends at 1,073,541,634, the single one at 1,073,563,682.
    const std::int32_t edges[] = {kLo,        kLo + 1,    -68570,     -68569,     -68568, -1, 0, 1,
                                  1073541634, 1073541635, 1073563682, 1073563683, kHi - 1, kHi};
    std::uniform_int_distribution<std::size_t> edge(0, std::size(edges) - 1);
    std::vector<std::int32_t> daynumbers;
    for (std::size_t i = 0; i < b.length; ++i) {
        const std::int32_t outside = i % 2 == 0 ? below(random) : above(random);
        switch (b.kind) {
            case Kind::inside: daynumbers.push_back(inside(random)); break;
            case Kind::outside: daynumbers.push_back(outside); break;
            case Kind::mixed: daynumbers.push_back(i % 5 == 3 ? outside : inside(random)); break;
            case Kind::edges: daynumbers.push_back(edges[edge(random)]); break;
        }
    }
    return daynumbers;
}

// Lengths around the vector widths (4, 8, 16) and the batch's own blocks
// (32 elements in 16-byte vectors, 128 in AVX-512's), none of them a
// multiple of a vector width but 0 and the block itself; a batch shorter
// than a block goes through one on the stack, and a longer one that is not
// a whole number of blocks ends with a block that overlaps the one before.
TEST(Batch, EveryShapeMatchesTheSingleConversions) {
    constexpr std::size_t kBlock = calendar::detail::kBlock;
    const Batch batches[] = {
        {"empty", 0, Kind::inside},           {"one inside", 1, Kind::inside},       {"one outside", 1, Kind::outside},
        {"7 inside", 7, Kind::inside},        {"31 inside", 31, Kind::inside},       {"33 inside", 33, Kind::inside},
        {"33 outside", 33, Kind::outside},    {"63 mixed", 63, Kind::mixed},         {"97 mixed", 97, Kind::mixed},
        {"1001 inside", 1001, Kind::inside},  {"1001 outside", 1001, Kind::outside}, {"1001 mixed", 1001, Kind::mixed},
        {"3 edges", 3, Kind::edges},          {"4099 edges", 4099, Kind::edges},
        {"a block less one, mixed", kBlock - 1, Kind::mixed}, {"a block, mixed", kBlock, Kind::mixed},
        {"a block and one, mixed", kBlock + 1, Kind::mixed},  {"two blocks and 7, outside", 2 * kBlock + 7, Kind::outside},
    };
    std::mt19937 random(17);
    for (const Batch& b : batches) {
        SCOPED_TRACE(b.name);
        checkdatetodn(makedates(b, random));
        checkdntodate(makedaynumbers(b, random));
    }
}

// One date outside the quick domain at each place of a batch of two and a
// half blocks, the others inside: whichever element it is, and whichever
// block holds it (the last overlaps the one before), it gets the general
// steps. The year 40000 is outside the batch's quick path where vectors
// multiply 32-bit lanes, and the day number 1,073,550,000 outside the
// batch's but inside the single conversion's.
TEST(Batch, OneOutsideAtEachPlace) {
    constexpr std::size_t kLength = 2 * calendar::detail::kBlock + calendar::detail::kBlock / 2;
    for (std::size_t at = 0; at < kLength; ++at) {
        SCOPED_TRACE(at);
        std::vector<date> dates(kLength, date{2003, 4, 25});
        for (const date outside : {date{-5000, 3, 1}, date{2003, 0, 25}, date{40000, 7, 4}}) {
            dates[at] = outside;
            checkdatetodn(dates);
        }
        std::vector<std::int32_t> daynumbers(kLength, 2452755);
        for (const std::int32_t outside : {-70000, 1073550000}) {
            daynumbers[at] = outside;
            checkdntodate(daynumbers);
        }
    }
}

// n is the smallest size of the spans; nothing past it is read or written.
TEST(Batch, ConvertsTheShortestSpan) {
    constexpr std::int32_t kUntouched = -12345;
    constexpr std::size_t kBlock = calendar::detail::kBlock;
    constexpr std::size_t kLength = 2 * kBlock + 13;
    std::vector<date> dates;
    std::vector<std::int32_t> years, months, days, daynumbers;
    for (std::size_t i = 0; i < kLength; ++i) {
        const std::int32_t dn = 2452640 + static_cast<std::int32_t>(i) * 40;
        const date d = calendar::dntodate(dn);
        dates.push_back(d), years.push_back(d.year), months.push_back(d.month), days.push_back(d.day), daynumbers.push_back(dn);
    }
    for (const std::size_t shortest : {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, kBlock + 8, kLength - 1}) {
        for (int which = 0; which < 4; ++which) {
            SCOPED_TRACE(testing::Message() << "span " << which << " of " << shortest << " elements");
            const auto cut = [&](auto& v, bool isshort) { return std::span(v).first(isshort ? shortest : kLength); };
            const auto check = [&](const std::vector<std::int32_t>& out, const std::vector<std::int32_t>& expected) {
                for (std::size_t i = 0; i < kLength; ++i) ASSERT_EQ(out[i], i < shortest ? expected[i] : kUntouched) << i;
            };

            std::vector<std::int32_t> out(kLength, kUntouched);
            EXPECT_EQ(calendar::datetodn(cut(dates, which % 2 == 0), cut(out, which % 2 == 1)), shortest);
            check(out, daynumbers);
            out.assign(kLength, kUntouched);
            EXPECT_EQ(calendar::datetodn(cut(years, which == 0), cut(months, which == 1), cut(days, which == 2), cut(out, which == 3)), shortest);
            check(out, daynumbers);

            constexpr date kUntouchedDate{kUntouched, kUntouched, kUntouched};
            std::vector<date> outdates(kLength, kUntouchedDate);
            EXPECT_EQ(calendar::dntodate(cut(daynumbers, which % 2 == 0), cut(outdates, which % 2 == 1)), shortest);
            for (std::size_t i = 0; i < kLength; ++i) {
                ASSERT_EQ(outdates[i], i < shortest ? dates[i] : kUntouchedDate) << i;
            }
            std::vector<std::int32_t> y(kLength, kUntouched), m(kLength, kUntouched), d(kLength, kUntouched);
            EXPECT_EQ(calendar::dntodate(cut(daynumbers, which == 0), cut(y, which == 1), cut(m, which == 2), cut(d, which == 3)), shortest);
            check(y, years);
            check(m, months);
            check(d, days);
        }
    }
}

// Four million elements of arbitrary 32-bit arguments in each direction and
// layout. Half the dates have a month of 1 to 12, so that the quick path is
// taken for many of them; a quarter of all day numbers lie in its domain.
TEST(Batch, RandomSweep) {
    constexpr std::size_t kLength = 4'000'000;
    std::mt19937 random(2003);
    std::uniform_int_distribution<std::int32_t> any(kLo, kHi), month(1, 12);
    std::vector<date> dates(kLength);
    std::vector<std::int32_t> daynumbers(kLength);
    for (std::size_t i = 0; i < kLength; ++i) {
        dates[i] = {any(random), i % 2 == 0 ? month(random) : any(random), any(random)};
        daynumbers[i] = any(random);
    }
    checkdatetodn(dates);
    checkdntodate(daynumbers);
}

// The two forms of dntodate's quick path that the batch takes, for vector
// lanes that multiply (dntodatequick<true>) and for those that do not
// (dntodatejulian), give the general steps' date on every day of the first
// two and the last two 400-year cycles that each serves (so on every day of
// each kind of century and of year), and on random day numbers between them.
TEST(Batch, QuickFormsMatchFormula) {
    using calendar::detail::dntodateformula;
    constexpr std::int64_t kTwoCycles = 2 * 146097;
    constexpr std::int64_t kLowest = calendar::detail::kQuickLowest;
    struct Form {
        const char* name;
        date (*convert)(std::int32_t);
        std::int64_t highest;
    };
    const Form forms[] = {
        {"lanes", calendar::detail::dntodatequick<true>, kLowest + calendar::detail::kQuickDays},
        {"julian", calendar::detail::dntodatejulian, kLowest + calendar::detail::kJulianDays},
    };
    std::mt19937 random(1461);
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const auto check = [&form](std::int64_t daynumber) {
            const auto dn = static_cast<std::int32_t>(daynumber);
            ASSERT_EQ(form.convert(dn), dntodateformula(dn)) << dn;
        };
        for (std::int64_t dn = kLowest; dn < kLowest + kTwoCycles; ++dn) check(dn);
        for (std::int64_t dn = form.highest - kTwoCycles; dn <= form.highest; ++dn) check(dn);
        std::uniform_int_distribution<std::int64_t> any(kLowest, form.highest);
        for (int k = 0; k < 1'000'000; ++k) check(any(random));
    }
}

// The batch forms are constant expressions too, as the single ones are.
constexpr bool batchinconstantexpression() {
    const date dates[] = {{2000, 1, 1}, {-4713, 11, 24}};
    std::int32_t out[2] = {};
    calendar::datetodn(dates, out);
    date back[2] = {};
    calendar::dntodate(out, back);
    return out[0] == 2451545 && out[1] == 0 && back[0] == dates[0] && back[1] == dates[1];
}
static_assert(batchinconstantexpression());

}  // namespace
