// The Bureau's location table: the dBase reader's bounds on hostile
// headers, the fields found by name in any order, deleted records, the
// codes kept, the entry's body; and the join of a town by its codes.
#include "forecast/warnings/locations.hpp"

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "forecast/cache/bytes.hpp"
#include "forecast/warnings/join.hpp"
#include "tests/forecast/dbasetable.hpp"

namespace {

using forecast::Location;
using forecast::Locations;
using stratolume_test::Field;
using stratolume_test::table;

// The real fields, in another order than the Bureau's, with numbers as numeric and character fields.
const std::vector<Field> kFields = {{"AAC_ME", 'C', 40}, {"lon   ", 'N', 11}, {"AAC", 'C', 12},  {"ELEVATION", 'F', 8},
                                    {"AAC_FW", 'C', 12}, {"PT_NAME", 'C', 30}, {"LAT", 'C', 10}, {"STATE_CODE", 'C', 3},
                                    {"LAND_FLAG", 'L', 1}, {"AAC_PW", 'C', 12}};

// Wraps the bytes in a stream, as readplaces takes one, and passes on whether the table was
// accepted.
bool read(const std::string& bytes, Locations& places) {
    std::istringstream in(bytes);
    return forecast::readplaces(in, places);
}

TEST(LocationTable, FieldsByNameDeletedRecordsAndCodes) {
    // The character before each record's values is its dBase deletion flag: a space for a live
    // record, '*' for a deleted one. The values follow the order of kFields, so a reader that
    // relied on the position of a field instead of its name would mix them up.
    const std::string bytes = table(kFields, {
        {' ', {"NSW_ME001 NSW_ME014", "151.2094", "NSW_PT131", "39.0", "NSW_FW005", "Sydney", "-33.8607", "NSW", "T", "NSW_PW005"}},
        {'*', {"", "150.0", "NSW_PT999", "", "", "Deleted Town", "-30.0", "NSW", "T", "NSW_PW001"}},
        {' ', {"", "151.7", "NSW_PT123", "x", "NSW_FW004", "Newcastle", "-32.9", "NSW", "T", "NSW_PW003"}},
        // Codes that are not codes are not kept; a bad own code loses its record.
        {' ', {"NSW_ME0/1 ../x NSW_ME017", "1e999", "NSW_PT200", "", "NSW FW", "Bad\x1b[31m", "-99", "N;S", "T", "NSW-PW005"}},
        {' ', {"", "150", "../etc", "", "", "Hostile", "-30", "NSW", "T", "NSW_PW001"}},
        // A repeated code: the first record stands.
        {' ', {"", "0", "NSW_PT131", "", "", "Sydney again", "0", "NSW", "T", "NSW_PW001"}},
    });
    Locations places;
    ASSERT_TRUE(read(bytes, places));
    // Three of the six records remain: Sydney, Newcastle and NSW_PT200. The deleted one, the one
    // whose own code is "../etc" and the second NSW_PT131 are gone.
    ASSERT_EQ(places.list.size(), 3U);
    // A code that the table lacks finds nothing, not the next town of the state.
    for (const char* absent : {"NSW_PT999", "NSW_PT130", "NSW_PT12", "NSW", ""}) EXPECT_EQ(places.find(absent), nullptr) << absent;
    const Location* sydney = places.find("NSW_PT131");
    ASSERT_NE(sydney, nullptr);
    EXPECT_EQ(sydney->name, "Sydney");
    EXPECT_EQ(sydney->state, "NSW");
    EXPECT_EQ(sydney->pw, "NSW_PW005");
    EXPECT_EQ(sydney->fw, "NSW_FW005");
    // One field holds several metropolitan codes with spaces between them, and they are kept in
    // order.
    EXPECT_EQ(sydney->me, (std::vector<std::string>{"NSW_ME001", "NSW_ME014"}));
    EXPECT_DOUBLE_EQ(sydney->lat.value_or(0), -33.8607);
    // The table calls this field "lon   ", so the match must ignore both case and trailing spaces.
    EXPECT_DOUBLE_EQ(sydney->lon.value_or(0), 151.2094);
    EXPECT_DOUBLE_EQ(sydney->elevation.value_or(0), 39.0);
    const Location* newcastle = places.find("NSW_PT123");
    ASSERT_NE(newcastle, nullptr);
    // An elevation of "x" is an absent value, not 0, and doesn't cost the record its place.
    EXPECT_EQ(newcastle->elevation, std::nullopt);
    EXPECT_TRUE(newcastle->me.empty());
    // This record's own code is good, so it stays and each bad value is dropped by itself. Of its
    // three metropolitan codes the last survives; 1e999 is too large for a double, -99 is no
    // latitude, and the name contains an escape byte.
    const Location* bad = places.find("NSW_PT200");
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->me, std::vector<std::string>{"NSW_ME017"});
    EXPECT_EQ(bad->lon, std::nullopt);
    EXPECT_EQ(bad->lat, std::nullopt);
    EXPECT_EQ(bad->name, "");
    EXPECT_EQ(bad->state, "");
    EXPECT_EQ(bad->fw, "");
    EXPECT_EQ(bad->pw, "");
}

TEST(LocationTable, MissingFieldsLeaveTheirValuesEmpty) {
    // The town's own code and two other fields are enough for a table to be accepted. LAT is
    // declared as a date here, so its digits must not be taken for a number.
    const std::string bytes = table({{"AAC", 'C', 12}, {"AAC_PW", 'C', 12}, {"LAT", 'D', 8}}, {{' ', {"VIC_PT042", "VIC_PW007", "20260101"}}});
    Locations places;
    ASSERT_TRUE(read(bytes, places));
    ASSERT_EQ(places.list.size(), 1U);
    EXPECT_EQ(places.list[0].pw, "VIC_PW007");
    EXPECT_TRUE(places.list[0].me.empty());
    EXPECT_EQ(places.list[0].fw, "");
    EXPECT_EQ(places.list[0].lat, std::nullopt);  // a date field is no number
}

// Headers that lie: each is refused whole, and what was held stays.
TEST(LocationTable, HostileHeadersAreRefused) {
    // The base for the damaged copies: a 32-byte header, one 32-byte descriptor and its end byte,
    // then two records of 13 bytes, the flag and 12 characters. The little-endian count is at
    // offset 4, the header's length at 8 and the record's length at 10.
    const std::string good = table({{"AAC", 'C', 12}}, {{' ', {"NSW_PT131"}}, {' ', {"NSW_PT123"}}});
    // Overwrites as many bytes as it is given in a copy, so the size and the other offsets stay as
    // they were. Values that contain a NUL need an explicit length, or the literal would end
    // there.
    const auto with = [&](std::size_t at, std::string bytes) {
        std::string t = good;
        t.replace(at, bytes.size(), bytes);
        return t;
    };
    // A count past a bound is refused from the first 32 bytes: nothing more is read.
    struct Case {
        const char* name;
        std::string bytes;
        bool headeralone = false;
    } const cases[] = {
        {"more records than the file holds", with(4, std::string("\x03\0\0\0", 4))},
        {"records past the bound", with(4, std::string("\x51\xC3\0\0", 4)), true},  // 50001
        {"a count of 2^32 - 1", with(4, "\xFF\xFF\xFF\xFF"), true},
        {"header shorter than one descriptor's end", with(8, std::string("\x20\0", 2)), true},
        {"header that ends inside a descriptor", with(8, std::string("\x30\0", 2))},
        {"header longer than the file", with(8, "\xFF\xFF")},
        {"record shorter than its fields", with(10, std::string("\x05\0", 2))},
        {"record longer than its fields", with(10, std::string("\xFF\xFF", 2))},
        {"no descriptors' end", good.substr(0, 64)},
        {"cut inside the first header", good.substr(0, 20)},
        {"cut inside a record", good.substr(0, good.size() - 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Locations places;
        // A place held beforehand shows that a refused table neither clears nor adds to the list.
        places.list.push_back(Location{"TAS_PT001", "", "", {}, {}, {}, "", "", {}});
        std::istringstream in(c.bytes);
        EXPECT_FALSE(forecast::readplaces(in, places));
        if (c.headeralone) {
            // tellg gives -1 on a failed stream, so 32 shows both that reading stopped after the
            // fixed header and that it stopped by decision, not by running out of bytes.
            EXPECT_EQ(in.tellg(), 32);
        }
        ASSERT_EQ(places.list.size(), 1U);
        EXPECT_EQ(places.list[0].aac, "TAS_PT001");
    }
    // The undamaged table must be accepted; otherwise the refusals above could have a cause that
    // the cases don't name.
    Locations places;
    EXPECT_TRUE(read(good, places));
}

TEST(LocationTable, ByteBoundCountsRecordsTimesTheirLength) {
    // 40,000 records of 500 bytes are 20 MB: past the bound, refused from the header alone, though the
    // stream holds them all. 33,000 of them are within it.
    const std::vector<Field> fields = {{"AAC", 'C', 250}, {"PT_NAME", 'C', 249}};
    // One flag byte plus fields of 250 and 249 make 500. The code goes in at offset 1, after the
    // flag, whose space marks the record as live.
    std::string record(500, ' ');
    record.replace(1, 9, "NSW_PT131");
    // Builds the table by hand: it takes an empty one, drops its closing byte so that records can
    // follow the header, and writes the count into bytes 4 to 7, lowest first. 40000 is 0x9C40, so
    // the bytes are 40 9C 00 00.
    const auto of = [&](std::size_t records) {
        std::string bytes = table(fields, {});
        bytes.pop_back();
        for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>((records >> (8 * i)) & 0xFF);
        bytes.reserve(bytes.size() + records * record.size());
        for (std::size_t n = 0; n < records; ++n) bytes += record;
        return bytes;
    };
    Locations places;
    // 40000 is below the count of 50001 refused elsewhere, so it is the product with the record
    // length that matters here.
    std::istringstream past(of(40000));
    EXPECT_FALSE(forecast::readplaces(past, places));
    EXPECT_EQ(past.tellg(), 32);
    std::istringstream within(of(33000));
    EXPECT_TRUE(forecast::readplaces(within, places));
    // The records all carry the same code, and the first one stands.
    EXPECT_EQ(places.list.size(), 1U);
}

TEST(LocationTable, EntryBodyRoundTripsAndRefusesForeignBodies) {
    forecast::LocationsFeed feed;
    std::istringstream in(table(kFields, {{' ', {"NSW_ME001", "151.2", "NSW_PT131", "", "NSW_FW005", "Sydney", "-33.8", "NSW", "T", "NSW_PW005"}},
                                          {' ', {"", "", "NSW_PT123", "", "", "Newcastle", "", "NSW", "T", "NSW_PW003"}}}));
    ASSERT_TRUE(feed.read(in));
    forecast::Encoder out;
    feed.encode(out);
    forecast::LocationsFeed back;
    // Decoding goes into a second feed, so what is found there can come from the encoded bytes
    // alone.
    ASSERT_TRUE(back.decode(out.out));
    ASSERT_EQ(back.places.list.size(), 2U);
    const Location* sydney = back.places.find("NSW_PT131");
    ASSERT_NE(sydney, nullptr);
    EXPECT_EQ(sydney->me, std::vector<std::string>{"NSW_ME001"});
    EXPECT_DOUBLE_EQ(sydney->lat.value_or(0), -33.8);
    // An empty latitude comes back as absent, not as 0.
    EXPECT_EQ(back.places.find("NSW_PT123")->lat, std::nullopt);
    // A body must end exactly where its last place does: one byte fewer or one more is refused.
    EXPECT_FALSE(back.decode(out.out.substr(0, out.out.size() - 1)));
    EXPECT_FALSE(back.decode(out.out + "x"));
    // A body announcing one place whose code is "../etc": codes are checked on decoding too, not
    // just when a table is read.
    forecast::Encoder hostile;
    hostile.u32(1);
    hostile.text("../etc");
    EXPECT_FALSE(back.decode(hostile.out));
    // The three refused bodies left the two places decoded before them untouched.
    EXPECT_EQ(back.places.list.size(), 2U);
}

TEST(LocationTable, FreshForADayWhateverTheSettingSays) {
    const forecast::LocationsFeed feed;
    // A day is the least: a setting of 60 seconds is raised to 86400, while three days, being
    // longer, stand.
    EXPECT_EQ(feed.maxage(60), 24 * 60 * 60);
    EXPECT_EQ(feed.maxage(3 * 24 * 60 * 60), 3 * 24 * 60 * 60);
    EXPECT_EQ(feed.kind(), forecast::Kind::locations);
    EXPECT_EQ(feed.folder(), "/anon/home/adfd/spatial/");
}

// A town's codes against an info's: which warnings concern it.
TEST(TownJoin, ByOwnCodeDistrictsAndMetropolitanAreas) {
    // The values after the three empty ones are the public district, the fire weather district and
    // the metropolitan areas, of which there are two so that a match on the second can be tested.
    Location sydney{"NSW_PT131", "Sydney", "NSW", {}, {}, {}, "NSW_PW005", "NSW_FW005", {"NSW_ME001", "NSW_ME014"}};
    // The town points to sydney rather than owning it, so sydney must outlive it. The next town
    // has the same two codes but no table record, which leaves its fire weather district and
    // metropolitan areas unknown.
    const forecast::Town withtable{"NSW_PT131", "NSW_PW005", &sydney};
    const forecast::Town withouttable{"NSW_PT131", "NSW_PW005"};
    // Without codes a town matches no warning, so an empty code must not count as equal to
    // anything.
    const forecast::Town textproduct{};
    struct Case {
        const char* name;
        std::vector<std::string> areas;
        bool withtable, withouttable;
    } const cases[] = {
        {"its public district", {"NSW_PW004", "NSW_PW005"}, true, true},
        {"another district", {"NSW_PW004"}, false, false},
        {"its metropolitan area, the table's second", {"NSW_ME014"}, true, false},
        {"another metropolitan area", {"NSW_ME017"}, false, false},
        {"its fire weather district", {"NSW_FW005"}, true, false},
        {"another fire weather district", {"NSW_FW001"}, false, false},
        {"itself", {"NSW_PT131"}, true, true},
        {"other towns in its district", {"NSW_PW005", "NSW_PT123"}, false, false},
        {"itself among towns", {"NSW_PW004", "NSW_PT123", "NSW_PT131"}, true, true},
        {"a code that is only a prefix of its own", {"NSW_PW00"}, false, false},
    };
    // Once a warning names towns, its districts no longer decide: NSW_PW005 alone concerns Sydney,
    // but together with NSW_PT123 it does not, unless NSW_PT131 is named as well. Codes are
    // compared whole, so NSW_PW00 doesn't match NSW_PW005.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forecast::WarningInfo info;
        info.areas = c.areas;
        EXPECT_EQ(forecast::joins(info, withtable), c.withtable);
        EXPECT_EQ(forecast::joins(info, withouttable), c.withouttable);
        EXPECT_FALSE(forecast::joins(info, textproduct));
    }
}

}  // namespace
