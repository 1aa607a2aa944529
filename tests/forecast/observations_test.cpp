/*
 * Checks how the Bureau's observations XML is read into stations with their readings, and which
 * station is chosen for a town. Small builders put documents together: element() goes into
 * station(), several of those into document(), and placed() moves a station elsewhere. choose()
 * reads such a document and picks a station in one step, while stations() uses the reader that
 * hands over one station at a time. The choice follows the setting first, then distance if the
 * town's place is known, and otherwise names and districts. The order of stations in a document
 * matters in many cases, because the first one wins a tie.
 */
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forecast/now/observations.hpp"

namespace {

using forecast::Chosen;
using forecast::Reading;
using forecast::Station;
using forecast::StationChoice;
using forecast::StationRule;

// 2020-07-29T02:00:00Z: ten minutes after the readings of kFresh.
constexpr std::int64_t kNow = 1595988000;
// Ready-made attributes for a period. Against kNow the first is 10 minutes old and recent; the
// second is three hours old and not.
const std::string kFresh = "time-utc=\"2020-07-29T01:50:00+00:00\" time-local=\"2020-07-29T11:50:00+10:00\"";
const std::string kOld = "time-utc=\"2020-07-28T23:00:00+00:00\" time-local=\"2020-07-29T09:00:00+10:00\"";

// The value goes in unescaped, so a test can pass nested markup or padding as well as a number.
std::string element(const std::string& type, const std::string& value) {
    return "<element type=\"" + type + "\" units=\"x\">" + value + "</element>";
}

// A station as the Bureau writes it, with one surface reading at `time`
// holding `elements`.
std::string station(const std::string& wmo, const std::string& description, const std::string& district,
                    const std::string& elements = element("air_temperature", "17.2"), const std::string& time = kFresh,
                    const std::string& type = "AWS") {
    // The bom-id is the wmo-id with a 0 in front, so the two can be told apart in a setting. The
    // latitude and longitude are fixed text that placed() searches for, so a change here must be
    // made there too. An empty `time` leaves the period without any time.
    return "<station wmo-id=\"" + wmo + "\" bom-id=\"0" + wmo + "\" tz=\"Australia/Sydney\" stn-name=\"X\" stn-height=\"39.00\" type=\"" +
           type + "\" lat=\"-33.8\" lon=\"151.2\" forecast-district-id=\"" + district + "\" description=\"" + description +
           "\">\n  <period index=\"0\" " + time + " wind-src=\"OMD\">\n    <level index=\"0\" type=\"surface\">" + elements +
           "</level>\n  </period>\n</station>\n";
}

std::string document(const std::string& stations) {
    return "<?xml version=\"1.0\"?>\n<product><amoc><identifier>IDN60920</identifier></amoc><observations>\n" + stations +
           "</observations></product>\n";
}

// Checks that reading succeeds or fails as expected, and that a failure leaves no station behind.
// The choice is made either way, so after a failure it runs on an empty list and should find
// nothing.
std::optional<Chosen> choose(const std::string& xml, const StationChoice& choice, bool readable = true) {
    std::istringstream in(xml);
    forecast::Observations held;
    EXPECT_EQ(forecast::readobservations(in, held), readable);
    if (!readable) {
        EXPECT_TRUE(held.stations.empty());
    }
    return forecast::choosestation(held, choice);
}

// Collects what readstations hands over. On a document that fails part way, the list may hold the
// stations that came before the fault.
std::vector<Station> stations(const std::string& xml, bool readable = true) {
    std::istringstream in(xml);
    std::vector<Station> list;
    EXPECT_EQ(forecast::readstations(in, [&](Station&& s) { list.push_back(std::move(s)); }), readable);
    return list;
}

// The description must begin with the town's whole name, followed by its end or a space.
// "Sydney-Olympic" therefore fails while "Sydney - Observatory Hill" passes. Case counts, and an
// empty town names nothing, although every text begins with it.
TEST(Observations, NamesTheTown) {
    struct Case {
        std::string_view description, town;
        bool names;
    };
    const Case cases[] = {
        {"Sydney", "Sydney", true},
        {"Sydney - Observatory Hill", "Sydney", true},
        {"Melbourne (Olympic Park)", "Melbourne", true},
        {"Canberra Airport", "Canberra", true},
        {"Sydneyside", "Sydney", false},
        {"Sydney-Olympic", "Sydney", false},
        {"North Sydney", "Sydney", false},
        {"sydney", "Sydney", false},
        {"Syd", "Sydney", false},
        {"", "Sydney", false},
        {"Sydney", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.description) + " / " + std::string(c.town));
        EXPECT_EQ(forecast::namesthetown(c.description, c.town), c.names);
    }
}

// A number is an optional minus, digits, and at most one point with digits on both sides. Spaces
// are refused here; the reader trims them from an element's text beforehand.
TEST(Observations, PlainNumbers) {
    for (const std::string_view yes : {"17.2", "-0.4", "0", "1015", "0.0", "-12"}) {
        SCOPED_TRACE(yes);
        EXPECT_TRUE(forecast::plainnumber(yes));
    }
    for (const std::string_view no : {"", "-", "+3", "1e3", ".5", "5.", "NaN", "inf", "1.2.3", "1,5", " 1", "1 ", "--1", "0x1F", "-.5"}) {
        SCOPED_TRACE(no);
        EXPECT_FALSE(forecast::plainnumber(no));
    }
}

// A state of stations of each kind, in the order that tells the rules apart.
const std::string kState = document(
    station("94768", "Sydney - Observatory Hill", "NSW_PW005") +            // the capital's, first
    station("94700", "Goulburn Airport", "NSW_PW008", "", kOld) +           // old: not recent
    station("94701", "Bathurst", "NSW_FA001") +                             // a region, not a district
    station("95701", "Orange (Mount Canobolas)", "NSW_PW009") +             // Orange elsewhere in the state
    station("94702", "Crookwell", "NSW_PW008", element("air_temperature", "4.0")) +  // the district's first recent one
    station("94703", "Orange Airport", "NSW_PW008", element("air_temperature", "5.5")) +  // Orange in the district
    station("94704", "Taralga", "NSW_PW008", "", kOld, "Non-AWS") +
    station("94705", "Moss Vale", "NSW_PW010", "", "") +                     // its district's only one, of no time
    station("94706", "Nowra", "NSW_PW011", "", "time-utc=\"soon\"") +       // and one of a time that cannot be read
    "<station description=\"Marulan\"/>\n");  // with nothing else at all

// No case gives a place, so this is the choice by name alone. A matching setting wins; then come
// reporting stations, those named after the town in its district, those named after it elsewhere
// in the state, and the district's first; last comes a named station that is not reporting.
TEST(Observations, StationRuleOrder) {
    struct Case {
        StationChoice choice;
        // Empty text and nullopt differ: Marulan is chosen but has no wmo-id, while nullopt means
        // that no station was chosen at all.
        std::optional<std::string> wmo;  // the station chosen, if any
        StationRule rule;
    };
    // The readings are from 01:50 UTC. Moving the clock on by 79 minutes makes them 89 minutes old
    // and still recent, by 80 minutes 90 and too old. Moving it back by 15 minutes puts them 5
    // minutes ahead, the most allowed. A setting that matches nothing falls through to the town
    // here; readingnow is what turns that into an error.
    const Case cases[] = {
        {{"95701", "Orange", "NSW_PW008", kNow}, "95701", StationRule::setting},                       // wmo-id
        {{"094704", "Orange", "NSW_PW008", kNow}, "94704", StationRule::setting},                      // bom-id, an old reading
        {{"Goulburn Airport", "Orange", "NSW_PW008", kNow}, "94700", StationRule::setting},            // description
        {{"goulburn airport", "Orange", "NSW_PW008", kNow}, "94703", StationRule::district},           // exactly, or not at all
        {{"Marulan", "Orange", "NSW_PW008", kNow}, "", StationRule::setting},                          // one with no wmo-id
        {{"", "Orange", "NSW_PW008", kNow}, "94703", StationRule::district},                           // over the earlier Orange
        {{"", "Orange", "", kNow}, "95701", StationRule::state},                                       // the text product: no district
        {{"", "Bathurst", "NSW_PW008", kNow}, "94701", StationRule::state},
        {{"", "Goulburn", "NSW_PW008", kNow}, "94702", StationRule::recent},                           // named but old: the recent one
        {{"", "Goulburn", "NSW_PW008", kNow + 80 * 60}, "94700", StationRule::district},               // none recent: named, however old
        {{"", "Yass", "NSW_PW008", kNow}, "94702", StationRule::recent},                               // past the old Goulburn
        {{"", "Yass", "NSW_PW008", kNow + 79 * 60}, "94702", StationRule::recent},                     // 89 minutes old
        {{"", "Yass", "NSW_PW008", kNow + 80 * 60}, std::nullopt, StationRule::setting},               // 90 minutes: none
        {{"", "Yass", "NSW_PW008", kNow - 15 * 60}, "94702", StationRule::recent},                     // 5 minutes ahead
        {{"", "Yass", "NSW_PW008", kNow - 16 * 60}, std::nullopt, StationRule::setting},               // further: a wrong clock
        {{"", "Yass", "NSW_PW017", kNow}, std::nullopt, StationRule::setting},                         // a district without one
        {{"", "Yass", "", kNow}, std::nullopt, StationRule::setting},
        {{"", "Bowral", "NSW_PW010", kNow}, std::nullopt, StationRule::setting},                       // no time: never recent
        {{"", "Kiama", "NSW_PW011", kNow}, std::nullopt, StationRule::setting},
        {{"", "Moss Vale", "NSW_PW010", kNow}, "94705", StationRule::district},                        // named, of no time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.choice.setting) + " / " + std::string(c.choice.town) + " / " + std::string(c.choice.district) +
                     " / " + std::to_string(c.choice.now));
        const auto chosen = choose(kState, c.choice);
        ASSERT_EQ(chosen.has_value(), c.wmo.has_value());
        // Where no station is expected, the rule in the table is a filler and is not compared.
        if (!chosen) continue;
        EXPECT_EQ(chosen->reading.station.wmo, *c.wmo);
        EXPECT_EQ(chosen->rule, c.rule);
    }
}

// A station of station() at a place of its own; lat "x" is none.
std::string placed(const std::string& xml, const std::string& lat, const std::string& lon) {
    // Must match the text written by station() exactly. If it is not found, replace() throws
    // std::out_of_range, so a mismatch cannot pass unseen. The first match alone is changed, so
    // pass one station at a time.
    const std::string fixed = "lat=\"-33.8\" lon=\"151.2\"";
    std::string out = xml;
    out.replace(out.find(fixed), fixed.size(), "lat=\"" + lat + "\" lon=\"" + lon + "\"");
    return out;
}

// Around Bathurst: its manual station at the town reports at 9 am only
// (kOld); the automatic one at the airport, 7 km away, minutes ago.
const std::string kBathurst = document(
    placed(station("94729", "Bathurst", "NSW_PW008", element("air_temperature", "4.0"), kOld, "Non-AWS"), "-33.4193", "149.5775") +
    placed(station("94730", "Bathurst Airport AWS", "NSW_PW008"), "-33.4094", "149.6520") +
    placed(station("94731", "Mount Panorama", "NSW_PW008", element("wind_dir", "NE")), "-33.4200", "149.5780") +  // no temperature
    placed(station("94732", "Kelso", "NSW_PW008"), "x", "149.6") +                                               // no place
    placed(station("94733", "Orange Airport AWS", "NSW_PW009"), "-33.3817", "149.1133"));
// The same coordinates as the manual station, so that one is 0 km away and loses to the airport on
// the age of its reading alone.
const forecast::Place kBathurstTown{-33.4193, 149.5775, "NSW_PW008"};

// With a place known, the nearest station that is reporting wins, whatever its name. Mount
// Panorama is closer than the airport but gives no temperature, and Kelso has no place, so both
// are passed over.
TEST(Observations, NearestReportingStation) {
    const forecast::Place orange{-33.3817, 149.1133, "NSW_PW009"};
    const forecast::Place bourke{-30.09, 145.94, "NSW_PW023"};
    constexpr std::int64_t kAtNineTen = kNow - 2 * 3600 - 50 * 60;  // 9:10 am: the airport's reading is ahead, the manual one 10 minutes old
    struct Case {
        const char* name;
        std::string_view setting;
        const forecast::Place* place;
        std::int64_t now;
        std::optional<std::string> wmo;
        StationRule rule;
        // -1 stands for a station chosen without a distance. In the row with no station the value
        // is not used.
        long tenths;  // the distance, in tenths of a km
    };
    // The airport is about 1.1 km north and 6.9 km east of the town, which makes 7.0 km, or 70. A
    // station named by the setting is taken whatever its age or distance; the distance is still
    // worked out if it has a place.
    const Case cases[] = {
        {"the airport's fresh reading over the town's old one", "", &kBathurstTown, kNow, "94730", StationRule::nearest, 70},
        {"at 9:10 am the manual reading is the recent one", "", &kBathurstTown, kAtNineTen, "94729", StationRule::nearest, 0},
        {"at its own place", "", &orange, kNow, "94733", StationRule::nearest, 0},
        {"none within 50 km", "", &bourke, kNow, std::nullopt, StationRule::setting, 0},
        {"the setting, with its distance", "Orange Airport AWS", &kBathurstTown, kNow, "94733", StationRule::setting, 433},
        {"the setting, however old", "94729", &kBathurstTown, kNow, "94729", StationRule::setting, 0},
        {"the setting, of no place", "Kelso", &kBathurstTown, kNow, "94732", StationRule::setting, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The town and district stay Bathurst's in each row, so the case at Orange shows that the
        // place decides and not the name.
        const auto chosen = choose(kBathurst, {c.setting, "Bathurst", "NSW_PW008", c.now, c.place});
        ASSERT_EQ(chosen.has_value(), c.wmo.has_value());
        if (!chosen) continue;
        EXPECT_EQ(chosen->reading.station.wmo, *c.wmo);
        EXPECT_EQ(chosen->rule, c.rule);
        // Comparing in tenths of a kilometre uses the same rounding as the choice and avoids
        // comparing doubles for equality.
        EXPECT_EQ(chosen->distance ? forecast::tenthskm(*chosen->distance) : -1, c.tenths);
    }
    // Beyond the limit, the nearest reporting one is still known.
    std::istringstream in(kBathurst);
    forecast::Observations held;
    ASSERT_TRUE(forecast::readobservations(in, held));
    // This search has no 50 km limit, which is how an error message can name a station that is too
    // far away to be chosen. It still needs a recent reading: 90 minutes later all of them are too
    // old and nothing is returned.
    const auto nearest = forecast::nearestreporting(held, bourke, "", kNow);
    ASSERT_TRUE(nearest);
    EXPECT_EQ(nearest->reading.station.wmo, "94733");
    EXPECT_FALSE(forecast::nearestreporting(held, bourke, "", kNow + 90 * 60));
}

// Distances the same to 0.1 km go to the town's district, then to the first
// station; the limit of 50 km is within it. The town is at 33 S, 150 E.
TEST(Observations, NearestTiesAndTheLimit) {
    // Each station lies on the town's own meridian, so its latitude alone sets the distance. One
    // degree is about 111.2 km, so 0.09 degrees is about 10.0 km.
    const auto at = [](const std::string& wmo, const std::string& district, const std::string& lat) {
        return placed(station(wmo, "S" + wmo, district), lat, "150");
    };
    struct Case {
        const char* name;
        std::string stations;
        // Two districts can break a tie: that of the place and that of the forecast. The second
        // counts when the first is empty.
        std::string placedistrict, choicedistrict;
        std::optional<std::string> wmo;
    };
    // 0.0899 and 0.09 degrees are 10.00 and 10.01 km, both 100 tenths, so the district decides.
    // 0.0905 degrees is 10.06 km, or 101 tenths, and loses even in the town's district. The limit
    // uses the same rounding: 0.4497 degrees gives 50.0 km and is in, 0.4506 gives 50.1 and is
    // out.
    const Case cases[] = {
        {"10.00 and 10.01 km: the town's district", at("1", "NSW_PW002", "-33.0899") + at("2", "NSW_PW001", "-33.09"), "NSW_PW001", "",
         "2"},
        {"10.0 and 10.1 km: the nearer", at("1", "NSW_PW002", "-33.0899") + at("2", "NSW_PW001", "-33.0905"), "NSW_PW001", "", "1"},
        {"the same, neither in the district: the first", at("1", "NSW_PW002", "-33.0899") + at("2", "NSW_PW003", "-32.9101"),
         "NSW_PW001", "", "1"},
        {"the same, both in the district: the first", at("1", "NSW_PW001", "-32.9101") + at("2", "NSW_PW001", "-33.0899"),
         "NSW_PW001", "", "1"},
        {"the place without a district: the forecast's", at("1", "NSW_PW002", "-33.0899") + at("2", "NSW_PW001", "-33.09"), "",
         "NSW_PW001", "2"},
        {"50.0 km: within", at("1", "NSW_PW002", "-33.4497"), "NSW_PW001", "", "1"},
        {"50.1 km: beyond", at("1", "NSW_PW002", "-33.4506"), "NSW_PW001", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The choice holds a pointer to the place, so the place needs a name and must live until
        // choose() returns.
        const forecast::Place town{-33, 150, c.placedistrict};
        const auto chosen = choose(document(c.stations), {"", "Town", c.choicedistrict, kNow, &town});
        ASSERT_EQ(chosen.has_value(), c.wmo.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->reading.station.wmo, *c.wmo);
        }
    }
}

// Without the town's place, by name: a reporting station of any rule comes
// before one that is not; among the same, the earlier rule.
TEST(Observations, ByNameTheReportingFirst) {
    // Named after the town and in its district, which is the strongest rule, but three hours old.
    // It shows that a good name does not make up for an old reading.
    const std::string old = station("1", "Yass", "NSW_PW008", element("air_temperature", "3.0"), kOld, "Non-AWS");
    // Its time is recent but it has no temperature, so it does not count as reporting. A fresh
    // time alone is not enough.
    const std::string windonly = station("2", "Yass Airport", "NSW_PW008", element("wind_dir", "NE"));
    const std::string elsewhere = station("3", "Yass (Bowning)", "NSW_PW009");
    const std::string district = station("4", "Binalong", "NSW_PW008");
    const std::string oldelsewhere = station("5", "Yass (Bowning)", "NSW_PW009", element("air_temperature", "3.0"), kOld);
    struct Case {
        const char* name;
        std::string stations;
        std::string wmo;
        StationRule rule;
    };
    // The order in the document is set against the expected result where it could mislead: in the
    // third and last rows the winner comes second. In the fifth row neither station is reporting,
    // both match the same rule, and the one with the recent time goes first.
    const Case cases[] = {
        {"named and old; named elsewhere and reporting", old + elsewhere, "3", StationRule::state},
        {"named and old; the district's reporting one", old + district, "4", StationRule::recent},
        {"named elsewhere and the district's, both reporting: the earlier rule", district + elsewhere, "3", StationRule::state},
        {"named without a temperature; the district's reporting one", windonly + district, "4", StationRule::recent},
        {"named without a temperature, or old: the recent one", old + windonly, "2", StationRule::district},
        {"all old: the earlier rule", oldelsewhere + old, "1", StationRule::district},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = choose(document(c.stations), {"", "Yass", "NSW_PW008", kNow});
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->reading.station.wmo, c.wmo);
        EXPECT_EQ(chosen->rule, c.rule);
    }
}

TEST(Observations, Reading) {
    // Several values are there to be ignored or tidied. The second temperature of 99 and the
    // second dew point lose to the first of their type, the spaces around the humidity are
    // trimmed, and msl_pres is taken over pres although pres comes earlier.
    const std::string elements = element("air_temperature", "17.2") + element("apparent_temp", "-3.3") +
                                 element("rel-humidity", " 52 ") + element("wind_dir", "SSW") + element("wind_spd_kmh", "17") +
                                 element("gust_kmh", "24") + element("rainfall", "0.0") + element("pres", "1013.9") +
                                 element("msl_pres", "1015.1") + element("air_temperature", "99") + element("dew_point", "1.0") +
                                 element("dew_point", "2.0");
    const auto chosen = choose(document(station("94768", "Sydney - Observatory Hill", "NSW_PW005", elements)),
                               {"", "Sydney", "NSW_PW005", kNow});
    ASSERT_TRUE(chosen);
    const Reading& r = chosen->reading;
    EXPECT_EQ(r.station.description, "Sydney - Observatory Hill");
    EXPECT_EQ(r.station.wmo, "94768");
    EXPECT_EQ(r.station.bom, "094768");
    EXPECT_EQ(r.station.district, "NSW_PW005");
    EXPECT_EQ(r.station.type, "AWS");
    EXPECT_EQ(r.timelocal, "2020-07-29T11:50:00+10:00");
    EXPECT_EQ(r.timeutc, "2020-07-29T01:50:00+00:00");
    EXPECT_EQ(r.temperature, "17.2");  // the first of its type
    EXPECT_EQ(r.feelslike, "-3.3");
    EXPECT_EQ(r.humidity, "52");
    EXPECT_EQ(r.winddir, "SSW");
    EXPECT_EQ(r.windkmh, "17");
    EXPECT_EQ(r.gustkmh, "24");
    EXPECT_EQ(r.rainsince9am, "0.0");
    EXPECT_EQ(r.pressure, "1015.1");
    EXPECT_EQ(r.dewpoint, "1.0");
    EXPECT_EQ(r.station.lat, "-33.8");
    EXPECT_EQ(r.station.lon, "151.2");
    // The element() builder writes no start time, so the field stays empty even though a rainfall
    // was read.
    EXPECT_EQ(r.rainstart, "");
    // The rainfall's start time, as the file gives it, from the first rainfall.
    const std::string since = "<element type=\"rainfall\" units=\"mm\" start-time-local=\"2020-07-28T09:00:00+10:00\" "
                              "end-time-local=\"2020-07-29T08:30:00+10:00\" duration=\"1410\">2.4</element>";
    const auto rained = choose(document(station("1", "Sydney", "NSW_PW005", since + element("rainfall", "9.9"))), {"", "Sydney", "", kNow});
    ASSERT_TRUE(rained);
    EXPECT_EQ(rained->reading.rainsince9am, "2.4");
    EXPECT_EQ(rained->reading.rainstart, "2020-07-28T09:00:00+10:00");
}

TEST(Observations, ValuesLeftOut) {
    struct Case {
        std::string elements;
        std::string temperature, pressure, winddir;
    };
    // Longer than the reader holds for one value. The shortened text would still look like a
    // number, but a wrong one, so the value is dropped.
    const std::string longnumber(40, '1');
    // Sea-level pressure that is no number gives way to pres. A megabyte of spaces after the 1 is
    // trimmed and does not count as too long, whereas a megabyte of letters empties the wind
    // direction. Text inside a nested tag is joined on, giving 12. An empty first element still
    // counts as the first, so the later 3 is not used, and an element wrapped in another one is
    // not seen.
    const Case cases[] = {
        {element("air_temperature", "NaN") + element("pres", "1013.9"), "", "1013.9", ""},
        {element("air_temperature", "-") + element("msl_pres", "n/a") + element("pres", "1013.9"), "", "1013.9", ""},
        {element("air_temperature", longnumber), "", "", ""},  // cut, so no number
        {element("air_temperature", "1" + std::string(1 << 20, ' ')) + element("wind_dir", "CALM"), "1", "", "CALM"},
        {element("air_temperature", "<b>1</b>2"), "12", "", ""},
        {"<element type=\"air_temperature\"/>" + element("air_temperature", "3"), "", "", ""},  // the first, empty
        {element("wind_dir", std::string(1 << 20, 'N')), "", "", ""},
        {"<other>" + element("air_temperature", "3") + "</other>", "", "", ""},
    };
    for (const Case& c : cases) {
        // Some cases are over a megabyte long, so the trace shows just their beginning.
        SCOPED_TRACE(c.elements.substr(0, 80));
        const auto chosen = choose(document(station("1", "Sydney", "NSW_PW005", c.elements)), {"", "Sydney", "", kNow});
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->reading.temperature, c.temperature);
        EXPECT_EQ(chosen->reading.pressure, c.pressure);
        EXPECT_EQ(chosen->reading.winddir, c.winddir);
        EXPECT_EQ(chosen->reading.humidity, "");
    }
}

// Values count in the first surface level of the first period with index 0. Each case breaks one
// part of that: the period's index, the level's type, a second level, a second period, and no
// level at all. The station itself is still found by name, with an empty temperature.
TEST(Observations, ReadingsOutsideTheSurfacePeriodZero) {
    const std::string value = element("air_temperature", "3");
    const std::string kinds[] = {
        "<period index=\"1\"><level index=\"0\" type=\"surface\">" + value + "</level></period>",
        "<period index=\"0\"><level index=\"0\" type=\"upper\">" + value + "</level></period>",
        "<period index=\"0\"><level index=\"0\" type=\"surface\"/><level type=\"surface\">" + value + "</level></period>",
        "<period index=\"0\"><level type=\"surface\"/></period><period index=\"0\"><level type=\"surface\">" + value + "</level></period>",
        "<period index=\"0\">" + value + "</period>",
    };
    for (const std::string& periods : kinds) {
        SCOPED_TRACE(periods);
        const auto chosen = choose(document("<station description=\"Sydney\">" + periods + "</station>"), {"", "Sydney", "", kNow});
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->reading.temperature, "");
    }
}

TEST(Observations, Stations) {
    // Made longer than a station's text may be, to show that a long description is shortened and
    // its station kept, with the type after it still read.
    const std::string longname = "Long" + std::string(1000, 'g') + "\xc3\xa9";
    // The station inside a second, nested <observations> is not listed, so three are expected and
    // not four.
    const auto list = stations(document(station("94768", "Sydney - Observatory Hill", "NSW_PW005") + "<station description=\"Marulan\"/>" +
                                        "<station description=\"" + longname + "\" type=\"Non-AWS\"/>" +
                                        "<observations><station description=\"Nested\"/></observations>"));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].description, "Sydney - Observatory Hill");
    EXPECT_EQ(list[0].wmo, "94768");
    EXPECT_EQ(list[0].bom, "094768");
    EXPECT_EQ(list[0].district, "NSW_PW005");
    EXPECT_EQ(list[0].type, "AWS");
    EXPECT_EQ(list[1].description, "Marulan");
    EXPECT_EQ(list[1].wmo, "");
    EXPECT_EQ(list[2].description, longname.substr(0, forecast::kStationText));
    EXPECT_EQ(list[2].type, "Non-AWS");
    // Nine built by station() and the bare Marulan. A station needs no period or reading to be
    // listed.
    EXPECT_EQ(stations(kState).size(), 10u);
}

TEST(Observations, Unreadable) {
    // Refused are an empty input, a document whose root is not the product, one with a DOCTYPE,
    // one broken off early, one with a second root element, and one with NUL characters in it.
    const std::string refused[] = {
        "",
        "<observations/>",
        "<!DOCTYPE product><product/>",
        document(station("1", "Sydney", "NSW_PW005")).substr(0, 200),
        document(station("1", "Sydney", "NSW_PW005")) + "<product/>",
        "<product><observations>" + std::string(300, '\0') + "</observations></product>",
    };
    for (const std::string& xml : refused) {
        SCOPED_TRACE(xml.substr(0, 80));
        EXPECT_FALSE(choose(xml, {"", "Sydney", "NSW_PW005", kNow}, false));
        stations(xml, false);  // what it handed on before the fault is the caller's to drop
    }
}

TEST(Observations, ManyStationsHoldTheFirst) {
    // 200,000 stations: the first kStations are held, with their readings; the rest are read to the end, not held.
    std::string many = station("8", "Orange", "NSW_PW001");
    // These stations have no reading and no wmo-id, and their numbered names show exactly where
    // the list was cut off.
    for (int i = 0; i < 200000; ++i) many += "<station description=\"S" + std::to_string(i) + "\" forecast-district-id=\"NSW_PW001\"/>";
    const std::string xml = document(many + station("7", "Yass", "NSW_PW008"));
    std::istringstream in(xml);
    forecast::Observations held;
    ASSERT_TRUE(forecast::readobservations(in, held));
    // Reading goes on past the bound and still succeeds; the cut mark is what tells a caller that
    // stations are missing.
    EXPECT_EQ(held.stations.size(), forecast::kStations);
    EXPECT_TRUE(held.cut);
    EXPECT_EQ(held.stations.front().temperature, "17.2");
    // The first place is taken by Orange, so S0 is the second station held and the last is
    // numbered kStations - 2.
    EXPECT_EQ(held.stations.back().station.description, "S" + std::to_string(forecast::kStations - 2));
    // Orange lies in another district than the one asked for, so it is found by its name in the
    // state. That shows that the stations held can still be chosen from after a cut.
    const auto orange = forecast::choosestation(held, {"", "Orange", "NSW_PW008", kNow});
    ASSERT_TRUE(orange);
    EXPECT_EQ(orange->reading.station.wmo, "8");
    EXPECT_FALSE(forecast::choosestation(held, {"", "Yass", "", kNow}));  // past the bound
    std::size_t count = 0;
    std::istringstream again(xml);
    EXPECT_TRUE(forecast::readstations(again, [&](Station&&) { ++count; }));
    // Orange, the 200,000 numbered ones and Yass. The reader that hands over stations one by one
    // has no bound of its own.
    EXPECT_EQ(count, 200002u);
}

TEST(Observations, CutStationsAreNamedByNoSetting) {
    // Seven characters over the bound, so `kept` is exactly the text that the reader stores for
    // the first station.
    const std::string longname = "Sydney " + std::string(forecast::kStationText, 'x');
    const std::string kept = longname.substr(0, forecast::kStationText);
    const std::string xml = document(station("1", longname, "NSW_PW005") + station("2", "Sydney", "NSW_PW005"));
    struct Case {
        StationChoice choice;
        std::string wmo;
        StationRule rule;
    };
    // An exact match with shortened text proves nothing about the full name, so the setting must
    // not accept it. A shorter town name can still be compared in full, and it picks the first
    // station ahead of the one called just "Sydney". In the last row the town reaches up to the
    // cut, so the name does not count and the district's first recent station is taken.
    const Case cases[] = {
        {{kept, "Parramatta", "", kNow}, "", StationRule::setting},  // not held whole: none
        {{"", "Sydney", "NSW_PW005", kNow}, "1", StationRule::district},  // a town's name shorter than what it holds
        {{"", kept, "NSW_PW005", kNow}, "1", StationRule::recent},  // not all of its name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice.town.substr(0, 20));
        const auto chosen = choose(xml, c.choice);
        if (c.wmo.empty()) {
            // What matters here is that the setting did not match. A station chosen by another
            // rule would be allowed.
            EXPECT_FALSE(chosen && chosen->rule == StationRule::setting);
            continue;
        }
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->reading.station.wmo, c.wmo);
        EXPECT_EQ(chosen->rule, c.rule);
    }
}

}  // namespace
