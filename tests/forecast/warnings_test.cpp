/*
 * Feeds CAP 1.2 warning documents, built as strings, to readalert and checks which are refused,
 * which fields are kept, and how long each warning counts as current. The helpers nest: geocode
 * goes into area, area into info, info into alert, and read hands the finished document to the
 * parser. Later tests fill an Alert by hand to check the expiry rules alone, then pass alerts
 * through the cache's encoding and ask a file listing which cached entries may go. Times are fixed
 * instants around kNow, so no result depends on the machine's clock.
 */
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forecast/cache/bytes.hpp"
#include "forecast/cache/store.hpp"
#include "forecast/warnings/cap.hpp"
#include "forecast/warnings/feeds.hpp"

namespace {

using forecast::Alert;
using forecast::WarningInfo;

// 2026-11-04T00:00:00Z, between the warning's issue and its expiry.
constexpr std::int64_t kNow = 1793750400;

// One code inside an area. The value name matters as much as the code: only codes under the
// default name are expected among a warning's areas, so a test passes another name, such as
// FireArea, to get a code that must be left out.
std::string geocode(const std::string& code, const std::string& name = "AMOC-AreaCode") {
    return "<geocode><valueName>" + name + "</valueName><value>" + code + "</value></geocode>";
}

// The arguments are pasted in unescaped, so they must already be legal XML text. `areas` takes
// finished area elements, and an empty string gives an info with none. The default expiry is 37
// hours after kNow.
std::string info(const std::string& headline, const std::string& areas, const std::string& expires = "2026-11-05T13:00:00+00:00") {
    return "<info><language>en-AU</language><category>Met</category><event>Sheep Grazier Warning</event>"
           "<urgency>Unknown</urgency><severity>Moderate</severity><certainty>Unknown</certainty>"
           "<effective>2026-11-03T23:27:00+00:00</effective><expires>" +
           expires + "</expires><headline>" + headline + "</headline><description>The warning's text.</description>" +
           "<web>http://www.bom.gov.au/</web>" + areas + "</info>";
}

// `codes` is a run of geocode elements joined end to end; white space between them is allowed and
// must not disturb the reading.
std::string area(const std::string& description, const std::string& codes) {
    return "<area><areaDesc>" + description + "</areaDesc>" + codes + "</area>";
}

// An alert as the Bureau writes it; `infos` holds its info elements.
std::string alert(const std::string& infos, const std::string& msgtype = "Alert", const std::string& status = "Actual",
                  const std::string& root = "<alert xmlns=\"urn:oasis:names:tc:emergency:cap:1.2\">", const std::string& end = "</alert>") {
    // The line break after the XML declaration is relied on: Unreadable cuts there to remove the
    // declaration. `infos` comes after the identifier, status and msgType, so a second status
    // placed in it is the later one in the document. A caller that changes `root` to another
    // element name must pass the matching `end`.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root + "\n<identifier>AusBoM-IDN29000-2026-11-03T23:28:42+00:00</identifier>\n" +
           "<sender>CAP.Message@bom.gov.au</sender><sent>2026-11-03T23:28:42+00:00</sent>\n<status>" + status + "</status><msgType>" +
           msgtype + "</msgType><scope>Public</scope><code>urn:oasis:names:tc:emergency:cap:1.2:profile:CAP-AU:1.0</code>\n" + infos + "\n" +
           end + "\n";
}

// Two codes of the kind that is kept and one FireArea code, so a reader that ignored the value
// name would give three areas instead of two.
const std::string kGraziers = alert(info("Warning to Sheep Graziers for Central Tablelands",
                                         area("New South Wales: Central Tablelands, Southern Tablelands",
                                              geocode("NSW_PW008") + geocode("NSW_PW009") + geocode("NSW_FW008", "FireArea"))));

// Returns the parser's verdict without asserting it, so the same helper serves documents that must
// be read and those that must be refused.
bool read(const std::string& xml, Alert& alert) {
    std::istringstream in(xml);
    return forecast::readalert(in, alert);
}

// The plain case: each field checked here comes from a known place in kGraziers, and neither cut
// flag may be set, because nothing in it exceeds a limit.
TEST(Warnings, Reads) {
    Alert a;
    ASSERT_TRUE(read(kGraziers, a));
    EXPECT_EQ(a.identifier, "AusBoM-IDN29000-2026-11-03T23:28:42+00:00");
    EXPECT_EQ(a.status, "Actual");
    EXPECT_EQ(a.msgtype, "Alert");
    // Fatal on purpose: the next line takes a reference to the first element, which must exist.
    ASSERT_EQ(a.infos.size(), 1u);
    const WarningInfo& i = a.infos[0];
    EXPECT_EQ(i.event, "Sheep Grazier Warning");
    EXPECT_EQ(i.headline, "Warning to Sheep Graziers for Central Tablelands");
    EXPECT_EQ(i.severity, "Moderate");
    EXPECT_EQ(i.expires, "2026-11-05T13:00:00+00:00");
    // NSW_FW008 is absent because its value name is FireArea. The order is that of the document.
    EXPECT_EQ(i.areas, (std::vector<std::string>{"NSW_PW008", "NSW_PW009"}));
    EXPECT_FALSE(i.areascut);
    EXPECT_EQ(i.areadesc, "New South Wales: Central Tablelands, Southern Tablelands");
    EXPECT_FALSE(a.infoscut);
}

// One alert may end a warning for one district and go on with another. Each info must keep its own
// codes, headline and expiry, while several areas in one info are merged: their codes into one
// list, their descriptions joined with "; ".
TEST(Warnings, PartialCancellationAndSeveralAreas) {
    const std::string xml =
        alert(info("Cancellation of the Severe Weather Warning for Hunter", area("Hunter", geocode("NSW_PW003")), "2026-11-04T01:00:00+00:00") +
                  info("Severe Weather Warning for Mid North Coast",
                       area("Mid North Coast", geocode("NSW_PW004")) + area("Northern Tablelands", " " + geocode("NSW_PW011") + " "),
                       "2026-11-06T02:00:00+00:00"),
              "Update");
    Alert a;
    ASSERT_TRUE(read(xml, a));
    EXPECT_EQ(a.msgtype, "Update");
    ASSERT_EQ(a.infos.size(), 2u);
    EXPECT_EQ(a.infos[0].areas, std::vector<std::string>{"NSW_PW003"});
    EXPECT_EQ(a.infos[0].expires, "2026-11-04T01:00:00+00:00");
    EXPECT_EQ(a.infos[1].areas, (std::vector<std::string>{"NSW_PW004", "NSW_PW011"}));
    EXPECT_EQ(a.infos[1].areadesc, "Mid North Coast; Northern Tablelands");
    EXPECT_EQ(a.infos[1].headline, "Severe Weather Warning for Mid North Coast");
    // Each info has its own expiry: the second outlasts the first.
    EXPECT_EQ(a.infos[1].expires, "2026-11-06T02:00:00+00:00");
    // A day after kNow is 2026-11-05T00:00Z, 26 hours before the second info ends.
    EXPECT_TRUE(forecast::current(a, a.infos[1], kNow + 86400));
    // An hour after kNow is exactly the first info's expiry, 01:00Z, and a warning is already over
    // at that instant.
    EXPECT_FALSE(forecast::current(a, a.infos[0], kNow + 3600));
}

// Elements are matched by namespace and not by prefix. The alert element in the CAP 1.2 namespace
// decides whether the document is read, and a child in another namespace is passed over with what
// it holds. A prefix that was never declared, as in x:headline, makes the whole document
// unreadable.
TEST(Warnings, NamespaceDecides) {
    struct Case {
        std::string xml;
        bool read;
        std::string headline;
    };
    const std::string body = info("Prefixed", area("Sydney", geocode("NSW_ME001")));
    const Case cases[] = {
        {alert(body, "Alert", "Actual", "<cap:alert xmlns:cap=\"urn:oasis:names:tc:emergency:cap:1.2\" xmlns=\"urn:x\">", "</cap:alert>"),
         true, ""},  // the children are in another namespace
        {"<cap:alert xmlns:cap=\"urn:oasis:names:tc:emergency:cap:1.2\"><cap:info><cap:headline>Prefixed</cap:headline><cap:expires>2026-11-05T13:00:00Z</cap:expires></cap:info></cap:alert>",
         true, "Prefixed"},
        {alert(body, "Alert", "Actual", "<alert>"), false, ""},  // no namespace
        {alert(body, "Alert", "Actual", "<alert xmlns=\"urn:oasis:names:tc:emergency:cap:1.1\">"), false, ""},
        {alert(body, "Alert", "Actual", "<product xmlns=\"urn:oasis:names:tc:emergency:cap:1.2\">", "</product>"), false, ""},
        {"<alert xmlns=\"urn:oasis:names:tc:emergency:cap:1.2\"><info><x:headline>No</x:headline></info></alert>", false, ""},
        {"<alert xmlns=\"urn:oasis:names:tc:emergency:cap:1.2\"><info><ext xmlns=\"urn:x\"><headline>No</headline></ext>"
         "<headline>Yes</headline><expires>2026-11-05T13:00:00Z</expires></info></alert>",
         true, "Yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml.substr(0, 140));
        Alert a;
        EXPECT_EQ(read(c.xml, a), c.read);
        // An empty expected headline stands for no infos at all, which fits both a refused
        // document and the first case, which is read but whose info lies in another namespace.
        EXPECT_EQ(a.infos.empty() ? "" : a.infos[0].headline, c.headline);
    }
}

// Refusal covers the whole document: one info with a bad expiry discards the good one before it.
// The DOCTYPE case first drops the XML declaration, which may stand only at the very start, so the
// DOCTYPE itself is what gets refused.
TEST(Warnings, Unreadable) {
    const std::string refused[] = {
        "",
        kGraziers.substr(0, kGraziers.size() / 2),
        "<!DOCTYPE alert>" + kGraziers.substr(kGraziers.find('\n') + 1),
        kGraziers + "<alert/>",
        // An info with no expires, or one without its offset, is no warning that can be read.
        alert("<info><event>Frost</event><headline>No expiry</headline></info>"),
        alert(info("No zone", "", "2026-11-05T13:00:00")),
        alert(info("Fine", "") + info("No zone", "", "2026-11-05T13:00:00")),
    };
    for (const std::string& xml : refused) {
        SCOPED_TRACE(xml.substr(0, 80));
        Alert a;
        EXPECT_FALSE(read(xml, a));
        // The half document breaks off after its identifier, so this shows that values met before
        // the failure are not left in the caller's alert.
        EXPECT_TRUE(a.identifier.empty() && a.infos.empty());
    }
}

// Oversized input is shortened and still read, not refused. The cut flags tell the caller that
// codes or infos were left out.
TEST(Warnings, BoundedOnHostileFiles) {
    // 100,000 geocodes, a 10 MB description, a 1 MB headline and area description, and many infos.
    std::string codes;
    for (int i = 0; i < 100000; ++i) codes += geocode("NSW_PW" + std::to_string(i));
    const std::string longtext = std::string(1 << 20, 'h');
    std::string infos = "<info><expires>2026-11-05T13:00:00Z</expires><headline>" + longtext + "</headline><description>" + std::string(10 << 20, 'd') + "</description>" +
                        area(longtext, codes) + "</info>";
    for (int i = 0; i < 20; ++i) infos += info("More " + std::to_string(i), "");
    Alert a;
    ASSERT_TRUE(read(alert(infos), a));
    ASSERT_EQ(a.infos.size(), forecast::kInfos);
    EXPECT_TRUE(a.infoscut);
    const WarningInfo& i = a.infos[0];
    EXPECT_EQ(i.areas.size(), forecast::kAreaCodes);
    // Codes are numbered from 0, so the last one kept being kAreaCodes - 1 proves that the first
    // ones were kept, in order and without gaps.
    EXPECT_EQ(i.areas.back(), "NSW_PW" + std::to_string(forecast::kAreaCodes - 1));
    EXPECT_TRUE(i.areascut);
    EXPECT_EQ(i.headline, longtext.substr(0, forecast::kWarningText));
    EXPECT_EQ(i.areadesc, longtext.substr(0, forecast::kWarningText));
    // The large info takes index 0, so "More 0" is at index 1 and "More 6" at index 7.
    EXPECT_EQ(a.infos[7].headline, "More 6");
}

// A repeated element must not replace the first. If the later status won, this actual alert would
// turn into a test and stop being current.
TEST(Warnings, FirstValueCounts) {
    const std::string xml = alert(
        "<info><headline>First</headline><headline>Second</headline><expires>2026-11-05T13:00:00Z</expires>" + area("A", geocode("NSW_PW001")) + "</info>" +
            "<status>Test</status><identifier>Later</identifier>",
        "Alert", "Actual");
    Alert a;
    ASSERT_TRUE(read(xml, a));
    EXPECT_EQ(a.status, "Actual");
    EXPECT_EQ(a.identifier, "AusBoM-IDN29000-2026-11-03T23:28:42+00:00");
    EXPECT_EQ(a.infos[0].headline, "First");
}

// `sent` stays empty here, so the limit of seven days after sending plays no part and the expiry
// alone sets the end. Status is compared with its letter case, and an expiry that can't be read
// means not current. Offsets count: 11:00:01+11:00 and 14:00:01-10:00 the day before are both
// 00:00:01Z, one second after kNow.
TEST(Warnings, CurrentRule) {
    struct Case {
        std::string msgtype, status, expires;
        std::int64_t now;
        bool current;
    };
    const Case cases[] = {
        {"Alert", "Actual", "2026-11-05T13:00:00+00:00", kNow, true},
        {"Update", "Actual", "2026-11-05T13:00:00+00:00", kNow, true},
        {"Cancel", "Actual", "2026-11-05T13:00:00+00:00", kNow, false},
        {"Alert", "Test", "2026-11-05T13:00:00+00:00", kNow, false},
        {"Alert", "Exercise", "2026-11-05T13:00:00+00:00", kNow, false},
        {"Alert", "actual", "2026-11-05T13:00:00+00:00", kNow, false},
        {"Alert", "Actual", "2026-11-04T00:00:01+00:00", kNow, true},
        {"Alert", "Actual", "2026-11-04T00:00:00+00:00", kNow, false},  // expires now: over
        {"Alert", "Actual", "2026-11-04T11:00:00+11:00", kNow, false},  // the same instant in AEDT
        {"Alert", "Actual", "2026-11-04T11:00:01+11:00", kNow, true},
        {"Alert", "Actual", "2026-11-03T14:00:01-10:00", kNow, true},
        {"Alert", "Actual", "2026-11-03T23:59:59Z", kNow, false},
        {"Alert", "Actual", "", kNow, false},
        {"Alert", "Actual", "soon", kNow, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msgtype + " " + c.status + " " + c.expires);
        Alert a;
        a.msgtype = c.msgtype;
        a.status = c.status;
        WarningInfo i;
        i.expires = c.expires;
        EXPECT_EQ(forecast::current(a, i, c.now), c.current);
    }
}

// An expiry more than 7 days after the alert was sent is not believed: the
// warning lasts until sent plus 7 days.
TEST(Warnings, AnExpiryFarOnIsNotBelieved) {
    constexpr std::int64_t kSent = 1793748522;  // 2026-11-03T23:28:42Z
    constexpr std::int64_t kWeek = 7 * 24 * 3600;
    struct Case {
        std::string sent, expires;
        std::optional<std::int64_t> believed;
        bool doubted;
    };
    const Case cases[] = {
        {"2026-11-03T23:28:42+00:00", "2026-11-05T13:00:00+00:00", 1793883600, false},
        {"2026-11-03T23:28:42+00:00", "2026-11-10T23:28:42+00:00", kSent + kWeek, false},  // 7 days: believed
        {"2026-11-03T23:28:42+00:00", "2026-11-10T23:28:43+00:00", kSent + kWeek, true},
        {"2026-11-04T10:28:42+11:00", "9999-12-31T23:59:59+00:00", kSent + kWeek, true},
        {"", "2026-11-05T13:00:00+00:00", 1793883600, false},  // no sent: the expiry as it is
        {"2026-11-03T23:28:42+00:00", "soon", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent + " " + c.expires);
        Alert a;
        a.msgtype = "Alert";
        a.status = "Actual";
        a.sent = c.sent;
        WarningInfo i;
        i.expires = c.expires;
        EXPECT_EQ(forecast::believedexpiry(a, i), c.believed);
        // Doubted means that the expiry was shortened. At exactly seven days it equals the limit
        // and is believed; one second more gives the same end but is doubted. An unreadable expiry
        // gives no end and is not doubted.
        EXPECT_EQ(forecast::expirydoubted(a, i), c.doubted);
        if (c.believed) {
            EXPECT_TRUE(forecast::current(a, i, *c.believed - 1));
            EXPECT_FALSE(forecast::current(a, i, *c.believed));
        }
    }
    // Read from the file, and kept in the cache's entry.
    Alert read9999;
    ASSERT_TRUE(read(alert(info("For good", "", "9999-12-31T23:59:59+00:00")), read9999));
    EXPECT_EQ(read9999.sent, "2026-11-03T23:28:42+00:00");
    forecast::CapFeed feed("IDN29000.cap.xml");
    feed.alert = read9999;
    forecast::Encoder out;
    feed.encode(out);
    forecast::CapFeed back("IDN29000.cap.xml");
    ASSERT_TRUE(back.decode(out.out));
    // This holds only if `sent` survives encoding and decoding: without it the year 9999 would be
    // taken as it is, and the warning would still be current.
    EXPECT_FALSE(forecast::current(back.alert, back.alert.infos[0], kSent + kWeek));
}

// The list tells which CAP entries of its server and user are gone: a name it
// no longer holds, when it is current and whole; a warning whose believed
// expiries have all passed, whatever the list.
TEST(Warnings, TheListSaysWhichEntriesAreGone) {
    // Builds a cached entry by framing an encoded alert and unframing it under the same key. The
    // payload is a CAP alert whatever the `kind`, so the case of another kind differs in its label
    // alone.
    const auto entry = [](const std::string& key, const std::string& expires, forecast::Kind kind = forecast::Kind::warningcap) {
        forecast::CapFeed cap("IDN29000.cap.xml");
        Alert a;
        EXPECT_TRUE(read(alert(info("Frost", "", expires)), a));
        cap.alert = a;
        return *forecast::unframe(key, forecast::frame(key, {kind, 1, {}, 1}, [&](forecast::Encoder& out) { cap.encode(out); }));
    };
    // A key is this prefix followed by the file name. An entry under another prefix is left alone
    // even when its name is missing from the list.
    const std::string own = "ftp://x\nanonymous\n";
    forecast::ListingFeed list('N');
    std::istringstream names("IDN29000.cap.xml\nIDN29001.cap.xml\n");
    ASSERT_TRUE(list.read(names));
    list.from = forecast::Feed::From::server;
    struct Case {
        const char* name;
        std::string key, expires;
        forecast::Kind kind;
        bool gone;
    };
    // `past` is ten minutes before kNow but after the alert was sent, so that warning has simply
    // run out, and its entry goes although its name is still listed.
    const std::string later = "2026-11-05T13:00:00+00:00", past = "2026-11-03T23:50:00+00:00";
    const Case cases[] = {
        {"listed and current", own + "IDN29000.cap.xml", later, forecast::Kind::warningcap, false},
        {"listed, expired", own + "IDN29001.cap.xml", past, forecast::Kind::warningcap, true},
        {"left the list", own + "IDN29002.cap.xml", later, forecast::Kind::warningcap, true},
        {"another server's", "ftp://y\nanonymous\nIDN29002.cap.xml", later, forecast::Kind::warningcap, false},
        {"another kind", own + "IDN29002.cap.xml", later, forecast::Kind::observations, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list.drops(own, c.key, entry(c.key, c.expires, c.kind), kNow), c.gone);
    }
    // A list that is not current, or was cut, does not tell that a name has left it.
    const forecast::Framed unlisted = entry(own + "IDN29002.cap.xml", later);
    // Only the list's source changes between these checks: a stale list can't show that a name has
    // left, while one marked as from the cache can.
    list.from = forecast::Feed::From::stale;
    EXPECT_FALSE(list.drops(own, own + "IDN29002.cap.xml", unlisted, kNow));
    list.from = forecast::Feed::From::cache;
    EXPECT_TRUE(list.drops(own, own + "IDN29002.cap.xml", unlisted, kNow));
    std::string many;
    // The names run from IDN31000 to IDN31100. The one asked about below is not among them, yet it
    // must stay, since it might have been in the part cut off.
    for (int n = 0; n <= 100; ++n) many += "IDN3" + std::to_string(1000 + n) + ".cap.xml\n";  // 101 names: cut at 100
    std::istringstream cut(many);
    ASSERT_TRUE(list.read(cut));
    ASSERT_TRUE(list.cut());
    EXPECT_FALSE(list.drops(own, own + "IDN39002.cap.xml", unlisted, kNow));
}

}  // namespace
