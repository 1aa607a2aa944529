#include "forecast/product/codec.hpp"

#include <string>
#include <tuple>

#include <gtest/gtest.h>

namespace {

using forecast::Contents;

// A record whose every field differs from every other, so that a field
// written in one place and read from another shows.
forecast::ForecastRecord distinct(int seed) {
    forecast::ForecastRecord r;
    int n = seed * 100;
    for (int* v : {&r.year, &r.month, &r.day, &r.hour, &r.minute, &r.firstyear, &r.firstmonth, &r.firstday}) *v = ++n;
    for (forecast::DayRecord& d : r.days) {
        for (std::string* t : {&d.minimum, &d.maximum, &d.text, &d.iconcode, &d.rainchance, &d.rainrange}) *t = std::to_string(++n);
    }
    return r;
}

// The towns A, B, A (a duplicate) and Ab, all kept.
std::string body() {
    Contents all;
    int seed = 0;
    for (const char* town : {"A", "B", "A", "Ab"}) {
        all.towns.add(town);
        all.records.push_back(distinct(++seed));
    }
    forecast::Encoder e;
    forecast::encodecontents(e, all);
    return e.out;
}

std::string townsof(const Contents& c) {
    std::string all;
    c.towns.each([&](std::string_view t) { all.append(t).append("|"); });
    return all;
}

TEST(ForecastCodec, EveryFieldOfARecordComesBack) {
    const std::string whole = body();
    const Contents b = forecast::readcontents(whole, "B", false);
    ASSERT_EQ(b.records.size(), 1u);
    const forecast::ForecastRecord want = distinct(2);
    EXPECT_EQ(issueof(b.records[0]), issueof(want));
    EXPECT_EQ(std::tie(b.records[0].firstyear, b.records[0].firstmonth, b.records[0].firstday),
              std::tie(want.firstyear, want.firstmonth, want.firstday));
    for (std::size_t d = 0; d < want.days.size(); ++d) {
        SCOPED_TRACE(d);
        const forecast::DayRecord &got = b.records[0].days[d], &day = want.days[d];
        EXPECT_EQ(std::tie(got.minimum, got.maximum, got.text, got.iconcode, got.rainchance, got.rainrange),
                  std::tie(day.minimum, day.maximum, day.text, day.iconcode, day.rainchance, day.rainrange));
    }
}

// Skipping walks the same layout as reading: the last town is found, and a
// body is whole only to its last byte.
TEST(ForecastCodec, ABodyIsWholeOnlyAsWritten) {
    const std::string whole = body();
    EXPECT_TRUE(forecast::wholecontents(whole));
    EXPECT_FALSE(forecast::wholecontents(whole + '\0'));
    EXPECT_FALSE(forecast::wholecontents(whole.substr(0, whole.size() - 1)));
    EXPECT_EQ(forecast::readcontents(whole, "Ab", false).records.at(0).year, distinct(4).year);
}

// A body is read as a product is kept: the towns for LISTALL, else the first
// record of the town and, when asked, the towns like it, as a Keeper fed the
// same towns collects them.
TEST(ForecastCodec, ATownIsSelectedAsAProductsIs) {
    const std::string whole = body();
    EXPECT_EQ(townsof(forecast::readcontents(whole, "LISTALL", true)), "A|B|A|Ab|");
    struct Case {
        const char* argument;
        int record;  // the seed of the record found; 0: none
    };
    const Case cases[] = {{"A", 1}, {"Ab", 4}, {"a", 0}, {"Perth", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        Contents kept;
        forecast::Keeper keeper(c.argument, false, kept);
        keeper.suggest();
        int seed = 0;
        for (const char* town : {"A", "B", "A", "Ab"}) {
            ++seed;
            if (!keeper.found() && keeper.town(town)) keeper.record(distinct(seed));
        }
        const Contents got = forecast::readcontents(whole, c.argument, true);
        ASSERT_EQ(got.records.size(), c.record == 0 ? 0u : 1u);
        if (c.record != 0) {
            EXPECT_EQ(got.records[0].year, distinct(c.record).year);
        }
        EXPECT_EQ(got.suggestions.towns(), kept.suggestions.towns());
        EXPECT_TRUE(forecast::readcontents(whole, c.argument, false).suggestions.towns().empty()) << "none unless asked";
    }
    EXPECT_FALSE(forecast::readcontents(whole, "a", true).suggestions.towns().empty()) << "the table shows suggestions";
}

}  // namespace
