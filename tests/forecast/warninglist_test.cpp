// The warnings a reply shows: the currency rule and the join as the list
// applies them, the order, the name list's reader and bounds, the CAP
// file's entry, and the layouts of each format.
#include "forecast/warnings/join.hpp"

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "forecast/cache/bytes.hpp"
#include "forecast/transport/download.hpp"
#include "forecast/warnings/feeds.hpp"
#include "forecast/warnings/writer.hpp"
#include "forecast/out/zone.hpp"
#include "forecast/warnings/zone.hpp"
#include "forecast/out/writers.hpp"

namespace {

using forecast::Alert;
using forecast::Warning;
using forecast::WarningInfo;

// 2026-11-04T00:00:00Z.
constexpr std::int64_t kNow = 1793750400;

// Builds an info that is current at kNow unless told otherwise: the default expiry is 37 hours
// after it. Event, headline and areadesc are the same for each info made here, so tests tell infos
// apart by severity, areas or expiry, or overwrite a field afterwards.
WarningInfo info(std::vector<std::string> areas, std::string expires = "2026-11-05T13:00:00+00:00",
                 std::string severity = "Moderate") {
    WarningInfo i;
    i.event = "Sheep Grazier Warning";
    i.headline = "Warning to Sheep Graziers";
    i.severity = std::move(severity);
    i.expires = std::move(expires);
    i.areas = std::move(areas);
    i.areadesc = "New South Wales: Central Tablelands";
    return i;
}

// The defaults, Alert and Actual, are values the currency rule lets through, so a test changes
// just the one it is about. The identifier is fixed and plays no part in the product: callers hand
// that to warningsof separately.
Alert alert(std::vector<WarningInfo> infos, std::string msgtype = "Alert", std::string status = "Actual") {
    Alert a;
    a.identifier = "AusBoM-IDN29000";
    a.status = std::move(status);
    a.msgtype = std::move(msgtype);
    a.infos = std::move(infos);
    return a;
}

// Each current info is a warning; a cancelled, expired or other than Actual alert has none.
TEST(WarningList, TheCurrencyRuleAsTheListAppliesIt) {
    // The district matches the first info in each row, so the join never decides the count; what
    // varies is message type, status and expiry.
    struct Case {
        const char* name;
        Alert alert;
        std::size_t warnings;
    };
    // The expiry bound is strict: with now at 00:00:00Z, an info expiring at 00:00:00Z is gone and
    // one expiring at 00:00:01Z counts. The row in another offset is that same instant, since
    // 11:00:01+11:00 is 00:00:01Z. An empty expiry counts as not current rather than as lasting
    // for ever. In the partial cancellation the info that lapsed at 23:27 the day before drops out
    // alone, leaving 1 of 2.
    const Case cases[] = {
        {"an alert", alert({info({"NSW_PW008"})}), 1},
        {"an update", alert({info({"NSW_PW008"})}, "Update"), 1},
        {"a cancellation", alert({info({"NSW_PW008"})}, "Cancel"), 0},
        {"a test", alert({info({"NSW_PW008"})}, "Alert", "Test"), 0},
        {"an exercise", alert({info({"NSW_PW008"})}, "Alert", "Exercise"), 0},
        {"expired", alert({info({"NSW_PW008"}, "2026-11-03T23:00:00+00:00")}), 0},
        {"expires now", alert({info({"NSW_PW008"}, "2026-11-04T00:00:00+00:00")}), 0},
        {"a second later", alert({info({"NSW_PW008"}, "2026-11-04T00:00:01+00:00")}), 1},
        {"in another offset", alert({info({"NSW_PW008"}, "2026-11-04T11:00:01+11:00")}), 1},
        {"no expiry", alert({info({"NSW_PW008"}, "")}), 0},
        {"a partial cancellation: the info still current", alert({info({"NSW_PW008"}), info({"NSW_PW009"}, "2026-11-03T23:27:00+00:00")}, "Update"), 1},
        {"two current infos", alert({info({"NSW_PW008"}), info({"NSW_PW009"})}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(forecast::warningsof("IDN29000", c.alert, "NSW_PW008", kNow).size(), c.warnings);
    }
}

// A warning concerns the town when one of its codes is the town's district; a metropolitan one is marked.
TEST(WarningList, TheJoinByDistrict) {
    // The two flags are separate answers: here compares codes with the town's district,
    // metropolitan looks at the codes alone. A row may have both, one or neither.
    struct Case {
        const char* name;
        std::vector<std::string> areas;
        std::string district;
        bool here, metropolitan;
    };
    // The match is of whole codes, letter for letter, so NSW_PW0081 does not join NSW_PW008. An
    // empty district joins nothing, not even an info with no codes. The ME must stand straight
    // after the state's prefix: NSW_ME001 is metropolitan, NSW_PWME1 is not.
    const Case cases[] = {
        {"the district", {"NSW_PW008"}, "NSW_PW008", true, false},
        {"one of two districts", {"NSW_PW008", "NSW_PW009"}, "NSW_PW009", true, false},
        {"another district", {"NSW_PW008", "NSW_PW009"}, "NSW_PW005", false, false},
        {"no district (the text product)", {"NSW_PW008"}, "", false, false},
        {"no code at all", {}, "", false, false},
        {"a prefix of the code is no join", {"NSW_PW0081"}, "NSW_PW008", false, false},
        {"the letter case counts", {"nsw_pw008"}, "NSW_PW008", false, false},
        {"a metropolitan area", {"NSW_ME001"}, "NSW_PW005", false, true},
        {"a metropolitan area that is the town's own", {"NSW_ME001"}, "NSW_ME001", true, true},
        {"a fire weather district joins no public district", {"NSW_FW008"}, "NSW_PW008", false, false},
        {"ME elsewhere in the code is not metropolitan", {"NSW_PWME1"}, "NSW_PW005", false, false},
    };
    // Each row is checked twice, by the two predicates and by the flags warningsof sets, so the
    // list cannot drift from the rule.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WarningInfo i = info(c.areas);
        EXPECT_EQ(forecast::joins(i, c.district), c.here);
        EXPECT_EQ(forecast::metropolitan(i), c.metropolitan);
        const std::vector<Warning> w = forecast::warningsof("IDN29000", alert({i}), c.district, kNow);
        // A warning that does not join is still listed, with here false; the writers need it for
        // their count of warnings elsewhere. The assertion also guards the w[0] below, and its
        // failure ends the whole test, not just this row.
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0].here, c.here);
        EXPECT_EQ(w[0].metropolitan, c.metropolitan);
    }
}

// The kind by the codes: coastal waters are marine, catchments and stations
// flood, and a district, area or town beside them makes it a land warning.
TEST(WarningList, TheKinds) {
    using forecast::WarningKind;
    struct Case {
        std::vector<std::string> areas;
        WarningKind kind;
    };
    // Marine and flood need all the codes to agree; one land code among them is enough to turn the
    // kind. Land is also the fallback: an info with no codes gets it, and so does MW001, which
    // lacks the state's prefix that would make it a coastal code.
    const Case cases[] = {
        {{"NSW_PW008"}, WarningKind::land},
        {{"TAS_MW001", "TAS_MW002"}, WarningKind::marine},
        {{"QLD_RC073", "QLD_RS082"}, WarningKind::flood},
        {{"QLD_RS082"}, WarningKind::flood},
        {{"NSW_MW004", "NSW_PW005"}, WarningKind::land},
        {{"QLD_RC073", "QLD_FW001"}, WarningKind::land},
        {{"NT_MW002", "NT_PT001"}, WarningKind::land},
        {{"NSW_SP001"}, WarningKind::land},
        {{"MW001"}, WarningKind::land},
        {{}, WarningKind::land},
    };
    for (const Case& c : cases) {
        // The first code names the row, with a stand-by word where there is none to index. Two
        // rows begin with QLD_RC073, so a failure there has to be told apart by the kind it
        // expected.
        SCOPED_TRACE(c.areas.empty() ? std::string("none") : c.areas[0]);
        EXPECT_EQ(forecast::kindof(c.areas), c.kind);
    }
    // What stands before the colon, the state, is dropped along with the space after it; a
    // description without a colon comes back whole.
    EXPECT_EQ(forecast::placesof("Queensland: Burnett River at Gayndah"), "Burnett River at Gayndah");
    EXPECT_EQ(forecast::placesof("Burnett River"), "Burnett River");
}

// Each info of an alert is a warning by its own codes and its own expiry: the
// second info alone may concern the town, and may outlast the first.
TEST(WarningList, EachInfoByItsOwnAreasAndExpiry) {
    // The first info runs out at 06:00Z on the 4th, the second at 00:00Z on the 6th. The rows
    // below at kNow plus 7 hours fall between the two, so just the Severe one is left.
    const Alert update = alert({info({"NSW_PW001"}, "2026-11-04T06:00:00+00:00"),
                                info({"NSW_PW003", "NSW_PW004"}, "2026-11-06T00:00:00+00:00", "Severe")},
                               "Update");
    struct Case {
        const char* district;
        std::int64_t now;
        std::vector<std::pair<std::string, bool>> warnings;  // severity, here
    };
    const Case cases[] = {
        {"NSW_PW003", kNow, {{"Moderate", false}, {"Severe", true}}},
        {"NSW_PW004", kNow, {{"Moderate", false}, {"Severe", true}}},
        {"NSW_PW001", kNow, {{"Moderate", true}, {"Severe", false}}},
        {"NSW_PW005", kNow, {{"Moderate", false}, {"Severe", false}}},
        // The first expired: the second stands alone, still the town's.
        {"NSW_PW003", kNow + 7 * 3600, {{"Severe", true}}},
        {"NSW_PW001", kNow + 7 * 3600, {{"Severe", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.district) + " " + std::to_string(c.now));
        std::vector<std::pair<std::string, bool>> got;
        // The pairs are compared in sequence, so this also holds warningsof to the order of the
        // alert's infos; sorting is a separate step, done by order().
        for (const Warning& w : forecast::warningsof("IDN29001", update, c.district, c.now)) {
            got.emplace_back(w.severity, w.here);
            // Severity serves as the key back to the source info: Severe is infos[1], Moderate
            // infos[0]. Each warning must carry its own info's codes, not the alert's codes put
            // together.
            EXPECT_EQ(w.areas, w.severity == "Severe" ? update.infos[1].areas : update.infos[0].areas);
        }
        EXPECT_EQ(got, c.warnings);
    }
}

// Most severe first, then by expires, the earliest first, then by product.
TEST(WarningList, TheOrder) {
    // Makes a single warning by the same path as the real list. The at(0) throws if the info is
    // not current, so each expiry given here has to be later than kNow.
    const auto one = [](const char* product, const char* severity, const char* expires) {
        return forecast::warningsof(product, alert({info({"NSW_PW008"}, expires, severity)}), "", kNow).at(0);
    };
    // IDN00008 is put in ahead of IDN00007 with equal severity and expiry, so a sort that merely
    // kept the input order for ties would fail. The lower-case "moderate" is not known as a
    // severity: it ranks with Unknown, below Minor, and there the expiry decides, 01:00 before
    // 02:00.
    std::vector<Warning> list = {
        one("IDN00001", "Minor", "2026-11-05T00:00:00+00:00"),    one("IDN00002", "Unknown", "2026-11-04T01:00:00+00:00"),
        one("IDN00003", "Moderate", "2026-11-06T00:00:00+00:00"), one("IDN00004", "Extreme", "2026-11-07T00:00:00+00:00"),
        one("IDN00005", "Moderate", "2026-11-05T00:00:00+00:00"), one("IDN00006", "Severe", "2026-11-05T00:00:00+00:00"),
        one("IDN00008", "Moderate", "2026-11-05T00:00:00+00:00"), one("IDN00007", "Moderate", "2026-11-05T00:00:00+00:00"),
        one("IDN00009", "moderate", "2026-11-04T02:00:00+00:00"),
    };
    forecast::order(list);
    std::vector<std::string> products;
    for (const Warning& w : list) products.push_back(w.product);
    EXPECT_EQ(products, (std::vector<std::string>{"IDN00004", "IDN00006", "IDN00005", "IDN00007", "IDN00008", "IDN00003",
                                                  "IDN00001", "IDN00002", "IDN00009"}));
}

// A name must match from its first character to its last: ID, a state's letter, five digits, then
// .cap.xml, with the letter case as written. Near misses matter because a name that passes becomes
// a file to fetch; one with a path in front, a space or a ;type= suffix must fail.
TEST(WarningFeeds, OnlyTheStatesCapNamesAreNames) {
    struct Case {
        const char* name;
        bool cap;
    };
    const Case cases[] = {
        {"IDN29000.cap.xml", true},   {"IDV21033.cap.xml", true},   {"IDD20000.cap.xml", true},
        {"IDA00002.dat", false},       {"IDN29000.xml", false},       {"IDX29000.cap.xml", false},
        {"IDn29000.cap.xml", false},   {"idN29000.cap.xml", false},   {"IDN2900.cap.xml", false},
        {"IDN290000.cap.xml", false},  {"IDN2900a.cap.xml", false},   {"IDN29000.cap.xml.bak", false},
        {"../IDN29000.cap.xml", false}, {"IDN29000.cap.xm", false},   {"IDN29000.CAP.XML", false},
        {"IDN29000.cap.xml ", false},  {" IDN29000.cap.xml", false},  {"IDN29 00.cap.xml", false},
        {"IDN29000;type=d.cap.xml", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(forecast::capname(c.name), c.cap);
    }
    // The length is given because a plain literal would end at the NUL and become the valid
    // 16-character name. With 17 the NUL is part of the string, and the name must be refused.
    EXPECT_EQ(forecast::capname(std::string("IDN29000.cap.xml\0", 17)), false);
}

// Reduces the feeds to their file names so that tests can compare them by value. It calls
// follow(), which makes the feeds on first use, hence the reference that is not const.
std::vector<std::string> followed(forecast::ListingFeed& listing) {
    std::vector<std::string> files;
    for (forecast::Feed* f : listing.follow()) files.push_back(f->file());
    return files;
}

// The list keeps every state's names, follows its own state's, and passes over every other line.
TEST(WarningFeeds, TheNameList) {
    // One input mixes CRLF and LF endings, a repeated name, other products, a path, a name with a
    // terminal escape after it, a line of over 100000 characters and a last line without a
    // newline. The name after the overlong line must still be found.
    std::istringstream in(
        "IDA00002.dat\r\nIDN29000.cap.xml\r\nIDV21033.cap.xml\nIDN11060.xml\n../../etc/passwd\nIDN29000.cap.xml\n"
        "IDN21035.cap.xml\x1b[2J\nIDN" + std::string(100000, '1') + ".cap.xml\nIDN21036.cap.xml");
    forecast::ListingFeed listing('N');
    ASSERT_TRUE(listing.read(in));
    // Names stay in order of arrival and a repeat is dropped. The Victorian name is kept although
    // this listing follows N, since the entry written from it may later serve another state.
    EXPECT_EQ(listing.names(), (std::vector<std::string>{"IDN29000.cap.xml", "IDV21033.cap.xml", "IDN21036.cap.xml"}));
    // Lines passed over as not being names do not count as a cut; that mark is for the bounds
    // alone.
    EXPECT_FALSE(listing.cut());
    EXPECT_EQ(followed(listing), (std::vector<std::string>{"IDN29000.cap.xml", "IDN21036.cap.xml"}));
    // Made once: the same feeds again.
    EXPECT_EQ(listing.follow().at(0), listing.caps().at(0));
    // Calling follow() again must not add the feeds a second time.
    EXPECT_EQ(listing.follow().size(), 2u);

    // An empty folder; its entry, and back.
    std::istringstream empty("");
    forecast::ListingFeed none('N');
    ASSERT_TRUE(none.read(empty));
    EXPECT_TRUE(none.names().empty());

    forecast::Encoder out;
    listing.encode(out);
    // Decoded under another letter, the same entry yields that state's files: names() is equal for
    // both, while what is followed changes from N's two files to V's one.
    forecast::ListingFeed back('V');
    ASSERT_TRUE(back.decode(out.out));
    EXPECT_EQ(back.names(), listing.names());
    EXPECT_EQ(followed(back), (std::vector<std::string>{"IDV21033.cap.xml"}));
    // The entry must be used up exactly: one byte too few and one byte too many are both refused,
    // so a damaged entry is not taken for a shorter list.
    EXPECT_FALSE(back.decode(out.out.substr(0, out.out.size() - 1)));
    EXPECT_FALSE(back.decode(out.out + "x"));
}

// At most 100 names a state, and the first 4 MB of the list: past either, cut, with what was read.
TEST(WarningFeeds, TheNameListsBounds) {
    std::string many;
    // Gives IDN21000 to IDN21149, 50 more than a state may have. The hundredth is IDN21099, which
    // is why that name must be the last one followed.
    for (int n = 0; n < 150; ++n) many += "IDN2" + std::to_string(1000 + n) + ".cap.xml\n";
    for (int n = 0; n < 3; ++n) many += "IDQ2" + std::to_string(1000 + n) + ".cap.xml\n";
    {
        std::istringstream in(many);
        forecast::ListingFeed nsw('N');
        ASSERT_TRUE(nsw.read(in));
        EXPECT_TRUE(nsw.cut());
        EXPECT_EQ(followed(nsw).size(), forecast::kStateWarnings);
        EXPECT_EQ(followed(nsw).back(), "IDN21099.cap.xml");
        // Another state's names are not cut.
        forecast::Encoder out;
        nsw.encode(out);
        // The mark goes through the entry and is kept by state: from the same bytes, Q with its 3
        // names is not cut and N still is.
        forecast::ListingFeed qld('Q');
        ASSERT_TRUE(qld.decode(out.out));
        EXPECT_FALSE(qld.cut());
        EXPECT_EQ(followed(qld).size(), 3u);
        forecast::ListingFeed again('N');
        ASSERT_TRUE(again.decode(out.out));
        EXPECT_TRUE(again.cut());
    }
    {
        // A name that ends at the bound is read; one after it is not.
        std::string filler(forecast::kListingBytes - 17 - 1, 'x');
        // The filler is 18 bytes short of the bound. Its newline makes that 17, and the first name
        // with its own newline takes exactly those 17, so the second name starts on the first byte
        // past the bound.
        std::istringstream in(filler + "\nIDN29000.cap.xml\nIDN29001.cap.xml\n" + std::string(1000, 'y'));
        forecast::ListingFeed listing('N');
        ASSERT_TRUE(listing.read(in));
        EXPECT_TRUE(listing.cut());
        EXPECT_EQ(followed(listing), (std::vector<std::string>{"IDN29000.cap.xml"}));
    }
    {
        // The filler, one newline and a 16-character name without a newline add up to exactly
        // kListingBytes. Input that ends on the bound is complete, so it must not be marked as
        // cut, and its last name counts even though no newline closes it.
        std::istringstream in(std::string(forecast::kListingBytes - 17, 'x') + "\nIDN29000.cap.xml");
        forecast::ListingFeed listing('N');
        ASSERT_TRUE(listing.read(in));
        EXPECT_FALSE(listing.cut());
        EXPECT_EQ(followed(listing), (std::vector<std::string>{"IDN29000.cap.xml"}));
    }
}

TEST(WarningFeeds, TheCapFilesEntry) {
    forecast::CapFeed cap("IDN29000.cap.xml");
    EXPECT_EQ(cap.product(), "IDN29000");
    // The two infos are made to differ in what the entry has to keep: one has two codes and the
    // cut mark, the other no codes, a different expiry and the eased mark. A flag or list written
    // to the wrong info shows up below.
    cap.alert = alert({info({"NSW_PW008", "NSW_PW009"}), info({}, "2026-11-06T00:00:00+00:00")}, "Update");
    cap.alert.infoscut = true;
    cap.alert.infos[0].areascut = true;
    cap.alert.infos[1].eased = true;
    forecast::Encoder out;
    cap.encode(out);
    forecast::CapFeed back("IDN29000.cap.xml");
    ASSERT_TRUE(back.decode(out.out));
    EXPECT_EQ(back.alert.msgtype, "Update");
    EXPECT_TRUE(back.alert.infoscut);
    ASSERT_EQ(back.alert.infos.size(), 2u);
    EXPECT_EQ(back.alert.infos[0].areas, (std::vector<std::string>{"NSW_PW008", "NSW_PW009"}));
    EXPECT_TRUE(back.alert.infos[0].areascut);
    EXPECT_EQ(back.alert.infos[0].expires, "2026-11-05T13:00:00+00:00");
    EXPECT_EQ(back.alert.infos[0].areadesc, "New South Wales: Central Tablelands");
    EXPECT_EQ(back.alert.infos[1].expires, "2026-11-06T00:00:00+00:00");
    EXPECT_FALSE(back.alert.infos[0].eased);
    EXPECT_TRUE(back.alert.infos[1].eased) << "an easing flood stays easing from the entry";
    // The feed already holds the alert from the decode above, which is what gives the next check
    // its meaning: a failed decode must not have emptied or half filled it.
    EXPECT_FALSE(back.decode(out.out.substr(0, out.out.size() - 1)));
    EXPECT_EQ(back.alert.infos.size(), 2u) << "a body it cannot read leaves what it held";
}

// The text layout prints expiries in the process's own zone when no other is given, so each test
// here runs with TZ set to Sydney and puts the old value back afterwards. Without that the
// expected times would depend on the machine.
class WarningWriter : public ::testing::Test {
protected:
    // The old value is copied before setenv, since the pointer from getenv may not outlast the
    // change. had_ tells an unset TZ from one set to an empty string, which TearDown must restore
    // differently.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        if (tz != nullptr) saved_ = tz;
        had_ = tz != nullptr;
        setenv("TZ", "Australia/Sydney", 1);
        // Makes the C library's local time take up the new TZ now, rather than whenever it next
        // looks.
        tzset();
    }
    void TearDown() override {
        if (had_) setenv("TZ", saved_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

    // Makes one warning for each way the writer treats them: the graziers' joins NSW_PW008 and
    // NSW_PW009, the storm is metropolitan, the flood is neither. Sorted, they are storm,
    // graziers, flood. An empty district stands for the text product, whose forecast names none.
    static forecast::Warnings warnings(std::string district) {
        forecast::Warnings w;
        w.state = "NSW";
        w.district = !district.empty();
        const Alert graziers = alert({info({"NSW_PW008", "NSW_PW009"})});
        Alert storm = alert({info({"NSW_ME001"}, "2026-11-04T06:00:00+00:00", "Severe")});
        storm.infos[0].headline = "Severe Thunderstorm Warning for \x1b[31mSydney";
        storm.infos[0].areadesc = "Sydney Metropolitan: Penrith";
        Alert flood = alert({info({"NSW_RB123"}, "2026-11-06T00:00:00+00:00", "Minor")});
        flood.infos[0].headline = "Minor Flood Warning for the \"Hawkesbury\" River";
        for (const auto& [product, a] : {std::pair{"IDN29000", graziers}, std::pair{"IDN21033", storm}, std::pair{"IDN36401", flood}}) {
            for (Warning& x : forecast::warningsof(product, a, district, kNow)) w.list.push_back(std::move(x));
        }
        forecast::order(w.list);
        return w;
    }

    // Starts from an empty string, so the result is just what the writer adds; in JSON and the
    // literal that is a fragment with a leading comma, meant to follow other fields.
    static std::string written(const forecast::Warnings& w, forecast::Format format) {
        std::string out;
        forecast::writewarnings(out, w, format, [] {});
        return out;
    }

private:
    std::string saved_;
    bool had_ = false;
};

TEST_F(WarningWriter, Text) {
    // 2026-11-04T13:00:00Z: in the zone the town keeps whatever the process's, with the Bureau's name for it.
    const auto kept = [](std::string_view state, std::string_view town) {
        const std::optional<forecast::Zone> zone = forecast::townzone(forecast::townzone(state, town), {}, forecast::kNoOffset);
        return zone ? forecast::expiryinwords(1793797200, &*zone) : std::string("no zone");
    };
    // The one instant, 13:00Z, is midnight on the 5th at +11:00, 11:30pm on the 4th at +10:30 and
    // 9:00pm at +8:00. Broken Hill shows that the town and not the state decides, and that its
    // letter case does not matter.
    EXPECT_EQ(kept("NSW", "Sydney"), "Thursday 5 November 12:00am EDT");
    EXPECT_EQ(kept("NSW", "broken hill"), "Wednesday 4 November 11:30pm CDT");
    EXPECT_EQ(kept("WA", "Perth"), "Wednesday 4 November 9:00pm WST");
    EXPECT_EQ(forecast::expiryinwords(1793797200), "Thursday 5 November 12:00am") << "the process's own";
    struct Case {
        const char* name;
        forecast::Warnings warnings;
        std::string text;
    };
    // Only the list is emptied; the state and the district mark stay, so the writer can still say
    // "for this district". The unread, cut and stale cases start from this one to show what each
    // adds.
    forecast::Warnings none = warnings("NSW_PW008");
    none.list.clear();
    forecast::Warnings failed;
    failed.state = "NSW";
    failed.error = "Curl error, status = 7";
    forecast::Warnings skipped = warnings("NSW_PW005");
    skipped.skipped = {"IDN29001.cap.xml", "IDN29002.cap.xml (Curl error, status = 78)"};
    skipped.cut = true;
    // The town's own file could not be read: never "none".
    forecast::Warnings unread = none;
    unread.skipped = {"IDN29004.cap.xml"};
    forecast::Warnings cut = none;
    cut.cut = true;
    forecast::Warnings stale = none;
    stale.stale = "Curl error, status = 7";
    stale.confirmed = 1793797200;
    // The expected wording comes from stalenote itself, with its first letter made small because
    // it follows "The list of warnings is". This row therefore checks where the note goes, not how
    // it is worded.
    std::string stalenote = forecast::stalenote(stale.confirmed, "Curl error, status = 7");
    stalenote[0] = 'n';
    forecast::Warnings doubted = warnings("NSW_PW008");
    for (forecast::Warning& w : doubted.list) {
        w.doubted = w.product == "IDN29000";
    }
    forecast::Warnings all = warnings("");
    all.all = true;
    forecast::Warnings allunread = all;
    allunread.list.clear();
    allunread.skipped = {"IDN29004.cap.xml"};
    forecast::Warnings allnone = allunread;
    allnone.skipped.clear();
    // The escape byte comes out as the replacement character, EF BF BD in UTF-8, so that a feed
    // cannot steer the reader's terminal; the "[31m" after it is then plain text. The expiry,
    // 06:00Z, is 5:00pm in Sydney.
    const std::string storm =
        "Metropolitan warning (Severe): Severe Thunderstorm Warning for \xef\xbf\xbd[31mSydney until Wednesday 4 November 5:00pm."
        " Areas: Sydney Metropolitan: Penrith\n";
    // The metropolitan storm has its own line and is left out of the count elsewhere, so the worst
    // there is Moderate although the storm is Severe. "No warnings" is said just when the list is
    // whole: with a file unread, a cut list or a stale one, that sentence gives way to what is
    // missing. In the state's own list the storm is an ordinary warning and each one has its
    // places on a second line.
    const Case cases[] = {
        {"here", warnings("NSW_PW008"),
         "Warning (Moderate): Warning to Sheep Graziers until Friday 6 November 12:00am\n" + storm +
             "1 more elsewhere in NSW (Minor): stratolume NSW WARNINGS\n"},
        {"elsewhere", warnings("NSW_PW005"), "No warnings for this district.\n" + storm + "2 more elsewhere in NSW (worst: Moderate): stratolume NSW WARNINGS\n"},
        {"no district", warnings(""),
         storm + "2 more elsewhere in NSW (worst: Moderate): stratolume NSW WARNINGS\n"
                 "This town's forecast gives no district (the text product has none): no warning is joined to it.\n"},
        {"none", none, "No warnings for this district.\n"},
        {"the list could not be had", failed, "The warnings could not be read (Curl error, status = 7).\n"},
        {"files skipped, the list cut", skipped,
         storm + "2 more elsewhere in NSW (worst: Moderate): stratolume NSW WARNINGS\n"
         "Not all of NSW's warnings are shown: the server's list was cut at 100 warnings or 4 MB.\n"
         "Warnings could not all be read: Cannot read IDN29001.cap.xml, IDN29002.cap.xml (Curl error, status = 78).\n"},
        {"an expiry not believed", doubted,
         "Warning (Moderate): Warning to Sheep Graziers until Friday 6 November 12:00am (its expiry, more than 7 days after it was sent, "
         "is not believed)\n" + storm + "1 more elsewhere in NSW (Minor): stratolume NSW WARNINGS\n"},
        {"the town's file unread", unread, "Warnings could not all be read: Cannot read IDN29004.cap.xml.\n"},
        {"the list cut, none read", cut, "Not all of NSW's warnings are shown: the server's list was cut at 100 warnings or 4 MB.\n"},
        {"the list not current", stale, "The list of warnings is " + stalenote + "\n"},
        {"the state's list, a file unread", allunread, "Warnings could not all be read: Cannot read IDN29004.cap.xml.\n"},
        {"the state's list, none", allnone, "No warnings in NSW.\n"},
        {"the state's list", all,
         "Warning (Severe): Severe Thunderstorm Warning for \xef\xbf\xbd[31mSydney until Wednesday 4 November 5:00pm\n"
         "  Sydney Metropolitan: Penrith\n"
         "Warning (Moderate): Warning to Sheep Graziers until Friday 6 November 12:00am\n"
         "  New South Wales: Central Tablelands\n"
         "Warning (Minor): Minor Flood Warning for the \"Hawkesbury\" River until Friday 6 November 11:00am\n"
         "  New South Wales: Central Tablelands\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(c.warnings, forecast::Format::text), c.text);
    }
}

TEST_F(WarningWriter, JsonAndTheLiteral) {
    const forecast::Warnings w = warnings("NSW_PW008");
    const std::string json = written(w, forecast::Format::json);
    EXPECT_EQ(json.substr(0, json.find("}") + 1),
              ", \"warnings\": [ { \"product\": \"IDN21033\", \"event\": \"Sheep Grazier Warning\", \"headline\": \"Severe "
              "Thunderstorm Warning for \\u001b[31mSydney\", \"severity\": \"Severe\", \"expires\": \"2026-11-04T06:00:00+00:00\", "
              "\"areas\": [ \"NSW_ME001\" ], \"areaDesc\": \"Sydney Metropolitan: Penrith\", \"here\": false, "
              "\"kind\": \"land\" }");
    EXPECT_NE(json.find("\"product\": \"IDN29000\", \"event\": \"Sheep Grazier Warning\", \"headline\": \"Warning to Sheep Graziers\", "
                        "\"severity\": \"Moderate\", \"expires\": \"2026-11-05T13:00:00+00:00\", \"areas\": [ \"NSW_PW008\", "
                        "\"NSW_PW009\" ], \"areaDesc\": \"New South Wales: Central Tablelands\", \"here\": true, "
                        "\"kind\": \"land\" }"),
              std::string::npos);
    EXPECT_NE(json.find("\"headline\": \"Minor Flood Warning for the \\\"Hawkesbury\\\" River\""), std::string::npos);
    EXPECT_EQ(json.find("warningsError"), std::string::npos);
    EXPECT_EQ(json.find("warningsCut"), std::string::npos);

    forecast::Warnings none;
    // No warnings is an empty array, not a missing field. A client can so tell it from the failed
    // list further down, which has warningsError and no warnings field.
    EXPECT_EQ(written(none, forecast::Format::json), ", \"warnings\": [ ]");
    EXPECT_EQ(written(none, forecast::Format::literal), ", warnings: [ ]");
    EXPECT_EQ(json.find("warningsIncomplete"), std::string::npos);
    EXPECT_EQ(json.find("expiresBelieved"), std::string::npos);
    forecast::Warnings doubted = w;
    for (forecast::Warning& warning : doubted.list) {
        warning.doubted = warning.product == "IDN29000";
        // Both times are shown: expires stays as sent, and expiresBelieved gives until in UTC,
        // here 6 days 23:28:42 after kNow, that is 23:28:42 on the 10th.
        if (warning.doubted) warning.until = 1794353322;
    }
    EXPECT_NE(written(doubted, forecast::Format::json)
                  .find("\"expires\": \"2026-11-05T13:00:00+00:00\", \"expiresBelieved\": \"2026-11-10T23:28:42+00:00\", \"areas\""),
              std::string::npos);
    // Whatever may be missing from the list marks it incomplete.
    forecast::Warnings failed;
    failed.error = "Curl error, status = 7";
    forecast::Warnings skipped;
    skipped.skipped = {"IDN29001.cap.xml", "IDN29002.cap.xml (Curl error, status = 78)"};
    skipped.cut = true;
    forecast::Warnings cut;
    cut.cut = true;
    forecast::Warnings stale;
    stale.stale = "Curl error, status = 7";
    // Two troubles share the one warningsError field: the unread files come first, then the stale
    // list, with a space between the sentences. A cut alone is no error and sets just its own
    // mark.
    forecast::Warnings both = skipped;
    both.stale = stale.stale;
    both.cut = false;
    const std::pair<forecast::Warnings, std::string> incomplete[] = {
        {failed, ", \"warningsError\": \"Curl error, status = 7\", \"warningsIncomplete\": true"},
        {skipped, ", \"warnings\": [ ], \"warningsError\": \"Cannot read IDN29001.cap.xml, IDN29002.cap.xml "
                  "(Curl error, status = 78).\", \"warningsCut\": true, \"warningsIncomplete\": true"},
        {cut, ", \"warnings\": [ ], \"warningsCut\": true, \"warningsIncomplete\": true"},
        {stale, ", \"warnings\": [ ], \"warningsError\": \"The list of warnings is not current (Curl error, status = 7).\", "
                "\"warningsIncomplete\": true"},
        {both, ", \"warnings\": [ ], \"warningsError\": \"Cannot read IDN29001.cap.xml, IDN29002.cap.xml (Curl error, status = 78). "
               "The list of warnings is not current (Curl error, status = 7).\", \"warningsIncomplete\": true"},
    };
    for (const auto& [warnings, expected] : incomplete) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(written(warnings, forecast::Format::json), expected);
    }
    const std::string literal = written(w, forecast::Format::literal);
    EXPECT_EQ(literal.substr(0, 47), ", warnings: [ { product: \"IDN21033\", event: \"Sh");

    // After a record: in JSON; in the literal only as the state's list, never after a forecast's record.
    forecast::Asked asked{"NSW", "Orange"};
    // The reply holds a pointer to the warnings, so w has to live as long as asked is in use.
    asked.warnings = &w;
    // The variable has the namespace's name. The calls below still work because a name before ::
    // is looked up among namespaces and types, not variables.
    const forecast::Reply forecast = forecast::ForecastReply{};
    const std::string plain = forecast::replytext(forecast, forecast::Format::literal);
    EXPECT_EQ(forecast::replytext(forecast, forecast::Format::literal, asked), plain);
    const std::string withjson = forecast::replytext(forecast, forecast::Format::json, asked);
    EXPECT_NE(withjson.find(", \"warnings\": [ { \"product\": \"IDN21033\""), std::string::npos);
    // The warnings go inside the record: the closing brace and newline still come last, so the
    // reply stays one JSON object.
    EXPECT_EQ(withjson.substr(withjson.size() - 3), " }\n");
    EXPECT_EQ(forecast::replytext(forecast::WarningsReply{}, forecast::Format::literal, asked).substr(0, 50),
              "{ errMess: \"OK\", warnings: [ { product: \"IDN21033\"");
}

}  // namespace

namespace {

// The state's names alone are asked for, unless the server refused that
// within a day; the entry keeps the refusal, and whose names it holds.
TEST(WarningFeeds, ThePatternAndItsRefusal) {
    // The time is given here because a refusal is dated by it. The feed moves from asking by
    // pattern to asking for the whole list, and a true answer from refused() marks that move; it
    // can happen once, which is why the same error gives false the second time.
    forecast::ListingFeed nsw('N', kNow);
    EXPECT_EQ(nsw.request(), "NLST IDN?????.cap.xml");
    EXPECT_FALSE(nsw.refused(forecast::kCurlFileMissing));  // not a refusal of the pattern
    EXPECT_FALSE(nsw.refused(forecast::kCurlTimedOut));
    ASSERT_TRUE(nsw.refused(forecast::kCurlListRefused));
    EXPECT_EQ(nsw.request(), "");  // the whole list next
    EXPECT_FALSE(nsw.refused(forecast::kCurlListRefused));  // the whole list's failure is no refusal
    std::istringstream whole("IDN29000.cap.xml\nIDV21033.cap.xml\n");
    ASSERT_TRUE(nsw.read(whole));
    forecast::Encoder out;
    nsw.encode(out);

    struct Case { const char* name; char letter; std::int64_t now; const char* request; };
    // The refusal counts while its age is from 0 up to but not including 86400 seconds. A clock
    // set back gives an age of -60, outside that range, so the pattern is tried again rather than
    // held off for an unknown time. The refusal belongs to the server, not to a state, so V is
    // bound by what N met.
    const Case cases[] = {
        {"the next call", 'N', kNow + 60, ""},
        {"another state", 'V', kNow + 60, ""},
        {"a second short of a day", 'N', kNow + 86399, ""},
        {"a day later: the pattern again", 'N', kNow + 86400, "NLST IDN?????.cap.xml"},
        {"a clock set back", 'N', kNow - 60, "NLST IDN?????.cap.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The time belongs to the feed and the refusal to the entry, so request() has its answer
        // for this row only after the decode.
        forecast::ListingFeed later(c.letter, c.now);
        ASSERT_TRUE(later.decode(out.out));
        EXPECT_EQ(later.request(), c.request);
    }

    // The state's names alone, and an empty answer: a list, of that state only.
    forecast::ListingFeed vic('V', kNow);
    EXPECT_EQ(vic.request(), "NLST IDV?????.cap.xml");
    std::istringstream empty("");
    // An empty answer to the pattern means the state has no warnings now; it is a good list and
    // worth an entry, not a failure.
    ASSERT_TRUE(vic.read(empty));
    EXPECT_TRUE(vic.names().empty());
    forecast::Encoder vicout;
    vic.encode(vicout);
    forecast::ListingFeed again('V', kNow);
    EXPECT_TRUE(again.decode(vicout.out));
    // The entry made after the refusal above came from a whole list and opened for V as well as N.
    // This one holds the answer to V's pattern, so reading it for N would pass off a list that
    // never covered NSW as one with no warnings.
    forecast::ListingFeed other('N', kNow);
    EXPECT_FALSE(other.decode(vicout.out)) << "Victoria's names are no list for NSW";
}

}  // namespace
