/*
 * Checks how a station's reading becomes the "now" part of a forecast: whether it is asked for,
 * how it is picked from a feed, and how it is written as JSON members, a line of text or a station
 * list. Most tests start from the reading of sydney(), wrap it with chosen() into a Now and
 * compare the whole output, so a changed space or key order fails them. Others put stations
 * straight into a feed or an Observations and go through readingnow, the codec or writestations.
 * Time enters as kNow or as an age in seconds, so no result depends on the machine's clock.
 */
#include "forecast/now/reading.hpp"

#include <cstdint>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "forecast/now/codec.hpp"
#include "forecast/now/stations.hpp"
#include "forecast/out/writers.hpp"

namespace {

using forecast::Feed;
using forecast::Format;
using forecast::Now;
using forecast::Reading;
using forecast::Switch;

// 2020-07-29T02:00:00Z: ten minutes after the reading of sydney().
constexpr std::int64_t kNow = 1595988000;

// The station's fields are filled by position: description, wmo, bom, district, type. Its lat and
// lon, the dew point and the rain's start stay empty, so outputs built from it lack those parts
// until a test sets them.
Reading sydney() {
    Reading r;
    r.station = {"Sydney - Observatory Hill", "94768", "066062", "NSW_PW005", "AWS"};
    r.timelocal = "2020-07-29T11:50:00+10:00";
    r.timeutc = "2020-07-29T01:50:00+00:00";
    r.temperature = "17.2";
    r.feelslike = "13.3";
    r.humidity = "52";
    r.winddir = "SSW";
    r.windkmh = "17";
    r.gustkmh = "24";
    r.rainsince9am = "0.0";
    r.pressure = "1015.1";
    return r;
}

// The age is handed in, not worked out from r.timeutc, so a test can make the reading old or early
// while its printed time stays 11:50am. No distance is set and the error is empty.
Now chosen(const Reading& r, std::optional<std::int64_t> age = 600) {
    return {forecast::Chosen{r, forecast::StationRule::district}, age, {}};
}

// All nine pairs of format and setting. Text shows the reading unless it is switched off, JSON has
// it just when it is switched on, and the literal refuses it even then.
TEST(Now, AskedByFormatAndSetting) {
    struct Case {
        Format format;
        Switch now;
        bool asked;
    };
    const Case cases[] = {
        {Format::text, Switch::unset, true},     {Format::text, Switch::on, true},     {Format::text, Switch::off, false},
        {Format::json, Switch::unset, false},    {Format::json, Switch::on, true},     {Format::json, Switch::off, false},
        {Format::literal, Switch::unset, false}, {Format::literal, Switch::on, false}, {Format::literal, Switch::off, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) + " " + std::to_string(static_cast<int>(c.now)));
        forecast::Settings s;
        s.format = c.format;
        s.now = c.now;
        EXPECT_EQ(forecast::nowasked(s), c.asked);
    }
}

// One feed is changed step by step, so the order of the steps matters: each block relies on the
// stations, source and coordinates left by those before it.
TEST(Now, ReadingOfTheFeed) {
    const forecast::State& nsw = *forecast::findstate("NSW");
    forecast::ObservationsFeed feed(nsw);
    EXPECT_EQ(feed.file(), "IDN60920.xml");
    // Nothing: the feed's error.
    feed.from = Feed::From::nothing;
    // The feed's own error must come out of readingnow word for word, since no station was there
    // to look through.
    feed.error = forecast::curlfailed(78);
    EXPECT_EQ(forecast::readingnow(feed, "NSW", "", "Sydney", "NSW_PW005", std::nullopt, kNow).error, "Curl error, status = 78");
    // Stations, none for the town.
    feed.from = Feed::From::server;
    feed.error.reset();
    feed.data.stations = {sydney()};
    // Parramatta and NSW_PW017 match neither the name nor the district of the one station, so
    // neither way of choosing by town can find it.
    const Now none = forecast::readingnow(feed, "NSW", "", "Parramatta", "NSW_PW017", std::nullopt, kNow);
    EXPECT_FALSE(none.chosen);
    EXPECT_EQ(none.error, forecast::kNoStation);
    // The town's, with its age; a stale entry's data counts.
    feed.from = Feed::From::stale;
    const Now found = forecast::readingnow(feed, "NSW", "", "Sydney", "NSW_PW005", std::nullopt, kNow);
    ASSERT_TRUE(found.chosen);
    // 02:00:00 less 01:50:00 UTC is 600 seconds.
    EXPECT_EQ(found.age, 600);
    EXPECT_EQ(found.error, "");
    // The setting: the station it names, else none and the error that says
    // so, never the town's station in its place.
    const forecast::Station& station = feed.data.stations[0].station;
    // The town is Parramatta, which has no station here, so a match can come from the setting
    // alone. The views point into feed.data, which must stay unchanged while the loop runs.
    for (const std::string_view setting : {station.wmo, station.bom, station.description}) {
        const Now named = forecast::readingnow(feed, "NSW", setting, "Parramatta", "NSW_PW017", std::nullopt, kNow);
        ASSERT_TRUE(named.chosen) << setting;
        EXPECT_EQ(named.error, "");
    }
    // One digit off, the wrong case, and a mere beginning of the description: the setting has to
    // match exactly. The town is Sydney, whose station would be found without a setting, so an
    // empty result proves that there is no falling back.
    for (const std::string_view setting : {"94767", "sydney - observatory hill", "Sydney"}) {
        const Now unnamed = forecast::readingnow(feed, "NSW", setting, "Sydney", "NSW_PW005", std::nullopt, kNow);
        EXPECT_FALSE(unnamed.chosen) << setting;
        EXPECT_EQ(unnamed.error, "STRATOLUME_STATION names no station of NSW: stratolume NSW STATIONS lists them.");
    }
    // With the town's place: the station's distance, or no station near it,
    // with the nearest one that is reporting.
    feed.data.stations[0].station.lat = "-33.8607";
    feed.data.stations[0].station.lon = "151.2050";
    // The town lies 0.0081 degrees south of the station and 0.0043 east of it, about 0.9 km by 0.4
    // km. That makes 1.0 km, or 10 in the tenths checked below.
    const std::optional<forecast::Place> sydneytown = forecast::Place{-33.8688, 151.2093, "NSW_PW005"};
    const std::optional<forecast::Place> bourke = forecast::Place{-30.09, 145.94, "NSW_PW023"};
    const Now near = forecast::readingnow(feed, "NSW", "", "Sydney", "NSW_PW005", sydneytown, kNow);
    ASSERT_TRUE(near.chosen && near.chosen->distance);
    EXPECT_EQ(forecast::tenthskm(*near.chosen->distance), 10);
    // The station is reporting but far beyond the limit for a nearest station, so it is named in
    // the error with its distance in whole kilometres and not chosen.
    const Now far = forecast::readingnow(feed, "NSW", "", "Bourke", "NSW_PW023", bourke, kNow);
    EXPECT_FALSE(far.chosen);
    EXPECT_EQ(far.error, "No station near Bourke reporting now: the nearest is Sydney - Observatory Hill, 650 km away.");
    // Ninety minutes on, the reading is 100 minutes old. It no longer counts as reporting, so the
    // error cannot offer it even as the nearest.
    EXPECT_EQ(forecast::readingnow(feed, "NSW", "", "Bourke", "NSW_PW023", bourke, kNow + 90 * 60).error,
              "No station near Bourke reporting now.");
    // The setting is looked at before distance: a wrong one gives its own error and not the one
    // about Bourke.
    EXPECT_EQ(forecast::readingnow(feed, "NSW", "94999", "Bourke", "NSW_PW023", bourke, kNow).error,
              "STRATOLUME_STATION names no station of NSW: stratolume NSW STATIONS lists them.");
    // A time that cannot be read: no age.
    feed.data.stations[0].timeutc = "yesterday";
    // No place is passed, so the station is found by name, which works without a readable time.
    // With a place it would have to be reporting first.
    EXPECT_EQ(forecast::readingnow(feed, "NSW", "", "Sydney", "NSW_PW005", std::nullopt, kNow).age, std::nullopt);
}

// The number is passed on as text, not through a double, so its decimals stay as reported. An
// empty result means that the text is no number.
TEST(Now, JsonNumbers) {
    // JSON allows no leading zeros, so they are dropped down to the last one before the point or
    // the end: "007" gives 7, "-00.5" gives -0.5 and "00" gives 0. A plus sign, an exponent or a
    // missing digit beside the point refuses the whole text.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"17.2", "17.2"}, {"-0.4", "-0.4"}, {"0", "0"},    {"007", "7"},   {"-00.5", "-0.5"}, {"00", "0"},
        {"1015", "1015"}, {"+3", ""},       {"1e3", ""},   {".5", ""},     {"5.", ""},        {"NaN", ""},
        {"", ""},         {"-", ""},        {"1 2", ""},   {"0x10", ""},   {"--1", ""},       {"1.2.3", ""},
    };
    for (const auto& [text, json] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(forecast::jsonnumber(text), json);
    }
}

// Ages are rounded down, in minutes below 120, in hours below 48 and in days from there. 119
// minutes 59 seconds is still "119 minutes", and five and a half hours is "5 hours". Hours and
// days start at 2, so the singular matters for one minute alone.
TEST(Now, AgeInWords) {
    const std::pair<std::int64_t, std::string_view> cases[] = {
        {0, "0 minutes"},          {60, "1 minute"},          {119 * 60 + 59, "119 minutes"}, {120 * 60, "2 hours"},
        {5 * 3600 + 1800, "5 hours"}, {47 * 3600, "47 hours"}, {48 * 3600, "2 days"},          {30 * 86400, "30 days"},
    };
    for (const auto& [seconds, words] : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(forecast::ageinwords(seconds), words);
    }
}

// The one rule of what is shown as now: at most 5 minutes ahead of the
// clock, under 90 minutes old; JSON's `recent` and the text's "Now" agree.
TEST(Now, RecentReading) {
    // Both limits are tried on either side: 5399 seconds is recent and 5400 is not, -300 is and
    // -301 is not. A reading without an age never counts as recent.
    const std::pair<std::optional<std::int64_t>, bool> cases[] = {
        {0, true},           {600, true},   {90 * 60 - 1, true}, {90 * 60, false}, {-300, true},
        {-301, false},       {-86400, false}, {86400, false},    {std::nullopt, false},
    };
    for (const auto& [age, recent] : cases) {
        SCOPED_TRACE(age ? std::to_string(*age) : "none");
        EXPECT_EQ(forecast::recentreading(age), recent);
        // The same age goes through both writers, so neither can drift from recentreading with a
        // limit of its own.
        EXPECT_NE(forecast::nowjson(chosen(sydney(), age)).find(recent ? "\"recent\": true" : "\"recent\": false"), std::string::npos);
        // Searching backwards from position 0 can match at the very start alone, which makes this
        // a test of how the line begins.
        EXPECT_EQ(forecast::nowline(chosen(sydney(), age)).rfind("Now ", 0) == 0, recent);
    }
}

TEST(Now, Json) {
    // The result is a bare member with no braces around it, ready to be put into a larger object.
    // Numbers keep the station's own digits, so the rain stays 0.0 and does not become 0. The
    // distance, dew point and rain's start are absent because they are unset.
    EXPECT_EQ(forecast::nowjson(chosen(sydney())),
              "\"now\": { \"station\": \"Sydney - Observatory Hill\", \"wmo\": 94768, \"time\": \"2020-07-29T11:50:00+10:00\", "
              "\"age\": 600, \"recent\": true, \"temperature\": 17.2, \"feelsLike\": 13.3, \"humidity\": 52, \"windDir\": \"SSW\", \"windKmh\": 17, "
              "\"gustKmh\": 24, \"rainSince9am\": 0.0, \"pressure\": 1015.1 }");
    // Keys only for what the station reported as numbers; texts escaped.
    Reading sparse;
    sparse.station.description = "Bad\x1b[2J\"name\"";
    sparse.station.wmo = "X1";
    sparse.temperature = "NaN";
    sparse.humidity = "007";
    // "X1" and "NaN" are no numbers, so their keys are left out; "007" is one and is written as 7.
    // Without an age the "age" key goes too, while "recent" stays and is false.
    EXPECT_EQ(forecast::nowjson(chosen(sparse, std::nullopt)),
              "\"now\": { \"station\": \"Bad\\u001b[2J\\\"name\\\"\", \"recent\": false, \"humidity\": 7 }");
    // Never a negative age: 0 a little ahead of the clock, none further on.
    const std::pair<std::int64_t, const char*> ahead[] = {{-1, "\"age\": 0, \"recent\": true, "}, {-300, "\"age\": 0, \"recent\": true, "},
                                                          {-301, "\"recent\": false, "}, {-2271796919, "\"recent\": false, "}};
    for (const auto& [age, member] : ahead) {
        SCOPED_TRACE(age);
        EXPECT_EQ(forecast::nowjson(chosen(sparse, age)), std::string("\"now\": { \"station\": \"Bad\\u001b[2J\\\"name\\\"\", ") +
                                                             member + "\"humidity\": 7 }");
    }
    Now error;
    error.error = "Cannot read \"forecast\" file.";
    // A Now with no station gives a differently named member, so a reader of the JSON can tell a
    // failure from a reading by its key.
    EXPECT_EQ(forecast::nowjson(error), "\"nowError\": \"Cannot read \\\"forecast\\\" file.\"");
    // The distance to 0.1 km, the dew point, and the rain's start when it is a time.
    struct Case {
        double km;
        std::string rainstart, dewpoint, members;
    };
    // The distance is rounded to one decimal: 7.0018 gives 7.0, 0.04 gives 0.0 and 152.06 gives
    // 152.1. A rain start of "yesterday" and a dew point of "n/a" lose their keys without touching
    // the rain itself.
    const Case cases[] = {
        {7.0018, "2020-07-28T09:00:00+10:00", "-1.5",
         "\"distanceKm\": 7.0, \"recent\": true, \"rainSince9am\": 0.0, \"rainSince\": \"2020-07-28T09:00:00+10:00\", \"dewPoint\": -1.5 }"},
        {0.04, "yesterday", "n/a", "\"distanceKm\": 0.0, \"recent\": true, \"rainSince9am\": 0.0 }"},
        {152.06, "", "", "\"distanceKm\": 152.1, \"recent\": true, \"rainSince9am\": 0.0 }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        Reading r;
        r.station.description = "Bathurst Airport AWS";
        r.rainsince9am = "0.0";
        r.rainstart = c.rainstart;
        r.dewpoint = c.dewpoint;
        Now placed = chosen(r);
        placed.chosen->distance = c.km;
        EXPECT_EQ(forecast::nowjson(placed), "\"now\": { \"station\": \"Bathurst Airport AWS\", \"age\": 600, " + c.members);
    }
}

TEST(Now, TextLine) {
    struct Case {
        const char* name;
        Now now;
        std::string line;
    };
    // A wind direction of CALM replaces the speed with "wind calm". The empty and unreadable
    // values drop their parts of the line, leaving a short one for the cases about age and
    // distance.
    Reading calm = sydney();
    calm.winddir = "CALM";
    calm.windkmh = "0";
    calm.feelslike = "";
    calm.humidity = "";
    calm.rainsince9am = "x";
    // With no value and no readable time the line still has to name the station, so both gaps are
    // filled with words.
    Reading nothing;
    nothing.station.description = "Beacon";
    nothing.timelocal = "junk";
    // Without a temperature the "feels" value stands alone, with no brackets. The two control
    // characters each become U+FFFD, so a description cannot send commands to the terminal. The
    // time is printed as the station wrote it, its offset not applied: 00:05 becomes 12:05am.
    Reading feelsonly;
    feelsonly.station.description = "Esc\x1b]0;title\x07";
    feelsonly.feelslike = "-1.5";
    feelsonly.timelocal = "2020-07-29T00:05:00+09:30";
    Now error;
    error.error = "Curl error, status = 78";
    Reading dew = sydney();
    dew.dewpoint = "7.0";
    // Before 9 am local time the rain total still belongs to the day that began at 9 am yesterday.
    // These two readings differ by one minute and fall on either side of that change.
    Reading early = sydney();
    early.timelocal = "2020-07-29T08:59:00+10:00";
    early.rainsince9am = "2.4";
    Reading nine = early;
    nine.timelocal = "2020-07-29T09:00:00+10:00";
    // Takes its Now by value, so the caller's stays as it was. It must hold a station, since
    // chosen is dereferenced unchecked.
    const auto near = [](Now n, double km) {
        n.chosen->distance = km;
        return n;
    };
    // Distances here are whole kilometres, so 6.6 is 7 km and 0.4 is 0 km, where the JSON keeps
    // one decimal. Ages ahead of the clock are worded by their size, rounded down: 301 seconds is
    // 5 minutes, and 2271796919 is 26293 days with most of another left over.
    const Case cases[] = {
        {"the dew point", chosen(dew), "Now 17.2\u00B0C (feels 13.3\u00B0C), wind SSW 17 km/h, humidity 52%, dew point 7.0\u00B0C, "
                                       "rain since 9am 0.0 mm: Sydney - Observatory Hill at 11:50am"},
        {"8:59 am: the rain since yesterday", chosen(early), "Now 17.2\u00B0C (feels 13.3\u00B0C), wind SSW 17 km/h, humidity 52%, "
                                                            "rain since 9am yesterday 2.4 mm: Sydney - Observatory Hill at 8:59am"},
        {"9:00 am: today's", chosen(nine), "Now 17.2\u00B0C (feels 13.3\u00B0C), wind SSW 17 km/h, humidity 52%, "
                                           "rain since 9am 2.4 mm: Sydney - Observatory Hill at 9:00am"},
        {"with its distance", near(chosen(calm), 6.6), "Now 17.2\u00B0C, wind calm: Sydney - Observatory Hill, 7 km, at 11:50am"},
        {"old, with its distance", near(chosen(calm, 5 * 3600), 0.4),
         "Last reading 17.2\u00B0C, wind calm: Sydney - Observatory Hill, 0 km, reading of 11:50am, 5 hours old"},
        {"now", chosen(sydney()),
         "Now 17.2\u00B0C (feels 13.3\u00B0C), wind SSW 17 km/h, humidity 52%, rain since 9am 0.0 mm: Sydney - Observatory Hill at 11:50am"},
        {"89 minutes 59", chosen(sydney(), 90 * 60 - 1), "Now 17.2\u00B0C (feels 13.3\u00B0C), wind SSW 17 km/h, humidity 52%, "
                                                         "rain since 9am 0.0 mm: Sydney - Observatory Hill at 11:50am"},
        {"a reading after the clock", chosen(calm, -30), "Now 17.2\u00B0C, wind calm: Sydney - Observatory Hill at 11:50am"},
        {"5 minutes after the clock", chosen(calm, -300), "Now 17.2\u00B0C, wind calm: Sydney - Observatory Hill at 11:50am"},
        {"further ahead: a clock that is wrong", chosen(calm, -301),
         "Last reading 17.2\u00B0C, wind calm: Sydney - Observatory Hill, reading of 11:50am, 5 minutes ahead of this computer's clock"},
        {"hours ahead", chosen(calm, -3 * 3600),
         "Last reading 17.2\u00B0C, wind calm: Sydney - Observatory Hill, reading of 11:50am, 3 hours ahead of this computer's clock"},
        {"years ahead", chosen(calm, -2271796919),
         "Last reading 17.2\u00B0C, wind calm: Sydney - Observatory Hill, reading of 11:50am, 26293 days ahead of this computer's clock"},
        {"90 minutes: no longer now", chosen(calm, 90 * 60),
         "Last reading 17.2\u00B0C, wind calm: Sydney - Observatory Hill, reading of 11:50am, 90 minutes old"},
        {"5 hours", chosen(calm, 5 * 3600 + 59), "Last reading 17.2\u00B0C, wind calm: Sydney - Observatory Hill, reading of 11:50am, 5 hours old"},
        {"no values, no time", chosen(nothing, std::nullopt), "Last reading nothing reported: Beacon, of a time unknown"},
        {"made safe", chosen(feelsonly, 60), "Now feels -1.5\u00B0C: Esc\uFFFD]0;title\uFFFD at 12:05am"},
        {"no reading", error, "No reading now: Curl error, status = 78."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(forecast::nowline(c.now), c.line);
    }
}

TEST(Now, CodecRoundTripAndRefusals) {
    forecast::Observations held;
    // The second reading fills what the first leaves empty: the coordinates, the dew point, the
    // rain's start and the station's cut mark. Between them they show that empty and filled fields
    // both survive.
    held.stations = {sydney(), Reading{}};
    held.stations[1].station.cut = true;
    held.stations[1].station.lat = "-33.8607";
    held.stations[1].station.lon = "151.2050";
    held.stations[1].dewpoint = "7.0";
    held.stations[1].rainstart = "2020-07-28T09:00:00+10:00";
    held.cut = true;
    forecast::Encoder e;
    forecast::encodeobservations(e, held);
    forecast::Observations back;
    ASSERT_TRUE(forecast::decodeobservations(e.out, back));
    ASSERT_EQ(back.stations.size(), 2u);
    EXPECT_TRUE(back.cut);
    EXPECT_TRUE(back.stations[1].station.cut);
    // Equal JSON compares the values it shows in one go. The bom number and the type do not appear
    // there, so they are checked separately below.
    EXPECT_EQ(forecast::nowjson(chosen(back.stations[0])), forecast::nowjson(chosen(sydney())));
    EXPECT_EQ(back.stations[0].station.bom, "066062");
    EXPECT_EQ(back.stations[0].station.type, "AWS");
    const Reading& second = back.stations[1];
    EXPECT_EQ(std::tie(second.station.lat, second.station.lon, second.dewpoint, second.rainstart),
              std::tie(held.stations[1].station.lat, held.stations[1].station.lon, held.stations[1].dewpoint, held.stations[1].rainstart));

    forecast::Observations over;
    // The encoder writes more stations than are allowed; the bound is kept when decoding. This
    // list must be encoded before pop_back() brings it down to exactly kStations, the largest
    // count that decodes, which is tried at the end.
    over.stations.resize(forecast::kStations + 1);
    forecast::Encoder toomany;  // whole, but past the bound
    forecast::encodeobservations(toomany, over);
    over.stations.pop_back();
    forecast::Encoder overlong;
    forecast::encodeobservations(overlong, over);
    forecast::Observations toolong;
    toolong.stations = {sydney()};
    toolong.stations[0].station.description.assign(forecast::kStationText + 1, 'x');
    forecast::Encoder longtext;
    forecast::encodeobservations(longtext, toolong);
    // A body must be used up exactly: one byte short and one byte over are both refused, as are
    // one station or one character past its bound. The last string is given its length because the
    // zero bytes would otherwise end it early.
    const std::string refused[] = {
        "", e.out.substr(0, e.out.size() - 1), e.out + "x", toomany.out, longtext.out, std::string("\x02\0\0\0\0", 5),
    };
    for (const std::string& body : refused) {
        SCOPED_TRACE(body.size());
        forecast::Observations out;
        // Starts with a station in it, so that a refusal has to clear what was there and not just
        // leave the output alone.
        out.stations = {sydney()};
        EXPECT_FALSE(forecast::decodeobservations(body, out));
        EXPECT_TRUE(out.stations.empty());
    }
    forecast::Observations full;
    EXPECT_TRUE(forecast::decodeobservations(overlong.out, full));  // the bound itself
    EXPECT_EQ(full.stations.size(), forecast::kStations);
}

TEST(Now, StationsInEachFormat) {
    forecast::Observations held;
    held.stations = {sydney(), Reading{}};
    held.stations[1].station = {"Esc\x1b[1m \"q\"", "0x1", "", "NSW_FA001", "Non-AWS"};
    held.stations[0].station.lat = "-33.8607";
    // The leading zero has to go: JSON would refuse it, and all three formats below show 151.2050.
    held.stations[0].station.lon = "0151.2050";
    held.stations[1].station.lat = "95";  // no latitude: no place
    held.stations[1].station.lon = "151.2";
    held.stations[1].timeutc = "2020-07-29T02:03:00+00:00";  // 3 minutes ahead
    // Joins the pieces handed to the sink, so the tests see the whole text however it was split.
    // The sink returns true after each piece.
    const auto written = [&](Format format, std::string_view note = {}) {
        std::string out;
        EXPECT_TRUE(forecast::writestations(held, format, [&](std::string_view piece) {
            out += piece;
            return true;
        }, kNow, note));
        return out;
    };
    // The literal writes bare keys and quotes every value, so the wmo "0x1" can stay as text. JSON
    // writes numbers bare and must leave that one out. Both keep the age in seconds with its sign,
    // -180 here, unlike a reading's own member, which never goes below 0.
    EXPECT_EQ(written(Format::literal),
              "{ errMess: \"OK\", stations: [ { description: \"Sydney - Observatory Hill\", wmo: \"94768\", district: \"NSW_PW005\", "
              "type: \"AWS\", lat: \"-33.8607\", lon: \"151.2050\", age: \"600\" }, { description: \"Esc\\u001b[1m \\\"q\\\"\", wmo: \"0x1\", "
              "district: \"NSW_FA001\", type: \"Non-AWS\", age: \"-180\" } ] }");
    EXPECT_EQ(written(Format::json),
              "{ \"errMess\": \"OK\", \"stations\": [ { \"description\": \"Sydney - Observatory Hill\", \"wmo\": 94768, \"district\": "
              "\"NSW_PW005\", \"type\": \"AWS\", \"lat\": -33.8607, \"lon\": 151.2050, \"age\": 600 }, { \"description\": \"Esc\\u001b[1m \\\"q\\\"\", "
              "\"district\": \"NSW_FA001\", \"type\": \"Non-AWS\", \"age\": -180 } ] }\n");
    // The note comes first, on a line of its own. The description is padded to the widest one, 25
    // characters plus two spaces, with U+FFFD counted as one character; the later fields are not
    // padded.
    EXPECT_EQ(written(Format::text, "Not current."),
              "Not current.\n"
              "Sydney - Observatory Hill  94768  NSW_PW005  AWS  -33.8607 151.2050  10 minutes old\n"
              "Esc\uFFFD[1m \"q\"                0x1  NSW_FA001  Non-AWS  3 minutes ahead\n");
}

// The text lines up the descriptions of up to 40 characters; a longer one is
// followed by its fields, and widens no other line.
TEST(Now, StationsTextColumn) {
    const std::string forty = "Sydney Olympic Park - Archery Centre AWS";  // 40 characters
    // The accented letter takes two bytes but one column. Padding counted in bytes would push the
    // other line's fields one column too far.
    const std::string accented = "Mont\u00E9e Olympic Park - Archery Centre AWS";  // 40 characters, 41 bytes
    struct Case {
        const char* name;
        std::string description;
        std::string text;
    };
    // At 41 characters the description is left out of the width, so the Sydney line keeps its own
    // 25. At 40 it still counts and the Sydney line is padded to match.
    const Case cases[] = {
        {"over 40", forty + "X",
         "Sydney - Observatory Hill  94768  NSW_PW005  AWS  10 minutes old\n" + forty + "X  94768  NSW_PW005  AWS  10 minutes old\n"},
        {"40", forty,
         "Sydney - Observatory Hill                 94768  NSW_PW005  AWS  10 minutes old\n" + forty + "  94768  NSW_PW005  AWS  10 minutes old\n"},
        {"40 characters in more bytes", accented,
         "Sydney - Observatory Hill                 94768  NSW_PW005  AWS  10 minutes old\n" + accented + "  94768  NSW_PW005  AWS  10 minutes old\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forecast::Observations held;
        held.stations = {sydney(), sydney()};
        held.stations[1].station.description = c.description;
        std::string out;
        EXPECT_TRUE(forecast::writestations(held, Format::text, [&](std::string_view piece) {
            out += piece;
            return true;
        }, kNow, {}));
        EXPECT_EQ(out, c.text);
    }
}

// Each state's observations file: its letter, as its XML product's.
TEST(Now, EachStatesFile) {
    for (const forecast::State& state : forecast::allstates()) {
        SCOPED_TRACE(state.code);
        // The third character of the XML product's name is the state's letter. For New South Wales
        // that gives IDN60920.xml.
        EXPECT_EQ(state.observations, "ID" + std::string(1, state.xml[2]) + "60920.xml");
    }
}

// The reading's members go into a forecast's JSON record alone, after its own; the literal never has them.
TEST(Now, MembersOfTheForecastsJsonAlone) {
    forecast::ForecastRecord record;
    record.year = 2026;
    record.month = record.firstmonth = 12;
    record.day = record.firstday = 22;
    record.firstyear = 2026;
    // The last two fields are the JSON member and the text line. Both are set at once, so each
    // format below has to pick its own and leave the other.
    const forecast::Asked asked{"NSW", "Sydney", {}, {}, {}, {}, "\"now\": { \"station\": \"X\" }", "Now 1.0\u00B0C: X"};
    const std::string json = forecast::replytext(forecast::forecastrecord(record), Format::json, asked);
    // The expected tail is 30 characters long, with the record's closing brace after the member.
    EXPECT_EQ(json.substr(json.size() - 30), ", \"now\": { \"station\": \"X\" } }\n");
    EXPECT_EQ(forecast::replytext(forecast::forecastrecord(record), Format::literal, asked),
              forecast::replytext(forecast::forecastrecord(record), Format::literal));
    // A reply that is an error or a list of towns has no reading in it, even though the request
    // carries one.
    EXPECT_EQ(forecast::replytext(forecast::errorrecord("Invalid State."), Format::json, asked), "{ \"errMess\": \"Invalid State.\" }\n");
    forecast::TownList towns;
    towns.add("Sydney");
    EXPECT_EQ(forecast::replytext(forecast::townsrecord(towns), Format::json, asked).find("now"), std::string::npos);
    const std::string text = forecast::replytext(forecast::forecastrecord(record), Format::text, asked);
    // The line is expected right after the first line of the text. It is 14 bytes, as the degree
    // sign takes two.
    EXPECT_EQ(text.substr(text.find('\n') + 1, 14), "Now 1.0\u00B0C: X\n");
}

}  // namespace
