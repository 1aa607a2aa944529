// The Bureau's words: which infos are cancellations or eased floods, how
// severe each warning is and of what kind, in tables, then on the real CAP
// files that the Bureau published (tests/fixtures/cap/).
#include "forecast/warnings/severity.hpp"

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "forecast/warnings/cancellation.hpp"
#include "forecast/warnings/join.hpp"
#include "forecast/xml/parser.hpp"

namespace {

using forecast::Warning;

// Sets the four fields that the cases vary and leaves the rest of the Warning as it is
// constructed. The severity defaults to "Unknown", so a row that gives a headline alone tests the
// rank taken from words.
Warning warning(std::string headline, std::string severity = "Unknown", std::string event = "", bool eased = false) {
    Warning w;
    w.headline = std::move(headline);
    w.severity = std::move(severity);
    w.event = std::move(event);
    w.eased = eased;
    return w;
}

TEST(Severity, TheBureausWords) {
    struct Case {
        Warning warning;
        int rank;
        std::string_view label;
    };
    // Two classes in one flood headline count as the higher: "Moderate to Major" ranks kSevere, as
    // "Major" alone does, and "Minor to Moderate" ranks kModerate. A flood headline with no class
    // ranks kModerate, or kEasing once eased. A CAP severity outranks both the words and the eased
    // flag, so the eased Burnett row with "Minor" stays kMinor. The four severities match by exact
    // case: "moderate" for the sheep graziers counts as none of them and falls to kOtherRank.
    const Case cases[] = {
        // The CAP severity, where it is one of the four, whatever the words.
        {warning("Frost Warning for Hunter", "Moderate"), forecast::kModerate, "Moderate"},
        {warning("Extreme heatwave warning for Western Australia", "Extreme"), forecast::kExtreme, "Extreme"},
        {warning("Severe Thunderstorm Warning for Hunter", "Minor"), forecast::kMinor, "Minor"},
        {warning("Flood Warning for the Burnett River", "Minor", "", true), forecast::kMinor, "Minor"},
        // Unknown: the words.
        {warning("Severe Thunderstorm Warning for Maitland/Cessnock and Newcastle"), forecast::kSevere, ""},
        {warning("Very Dangerous Thunderstorm Warning for Sydney"), forecast::kSevere, ""},
        {warning("Warning", "Unknown", "Severe Weather"), forecast::kSevere, ""},
        {warning("Emergency Warning - Bushfire at Tathra"), forecast::kExtreme, ""},
        {warning("Watch and Act - Flooding at Lismore"), forecast::kSevere, ""},
        {warning("Advice - Flooding at Lismore"), forecast::kMinor, ""},
        {warning("Major Flood Warning for the Condamine River"), forecast::kSevere, ""},
        {warning("Moderate Flood Warning for the Bulloo River"), forecast::kModerate, ""},
        {warning("Minor Flood Warning for the Bulloo River"), forecast::kMinor, ""},
        {warning("Moderate to Major Flood Warning for the Balonne River"), forecast::kSevere, ""},
        {warning("Minor to Moderate Flood Warning for the Paroo River"), forecast::kModerate, ""},
        {warning("Flood Warning for Burnett River to Mundubbera"), forecast::kModerate, ""},
        {warning("Flood Warning for Burnett River to Mundubbera", "Unknown", "Riverine Flood", true), forecast::kEasing, "easing"},
        {warning("FLOOD WARNING FOR THE MITCHELL RIVER", "", "", true), forecast::kEasing, "easing"},
        // Only a flood headline's classes; only whole words.
        {warning("Road Weather Alert for a Minor Road"), forecast::kOtherRank, ""},
        {warning("Severely cold: Sheep Graziers"), forecast::kOtherRank, ""},
        {warning("Warning to Sheep Graziers", "moderate"), forecast::kOtherRank, ""},
        {warning("Strong Wind Warning for coastal waters"), forecast::kOtherRank, ""},
        {warning(""), forecast::kOtherRank, ""},
    };
    for (const Case& c : cases) {
        // Names the row in a failure, since all rows share the same two checks. The two rows for
        // Burnett River to Mundubbera that have an Unknown severity give the same trace; their
        // ranks tell them apart.
        SCOPED_TRACE(c.warning.headline + " / " + c.warning.severity);
        // The rank and the label need separate checks. A rank worked out from the words has an
        // empty label, except for "easing", so a wrong rank among those rows would not show in the
        // label.
        EXPECT_EQ(forecast::severityrank(c.warning), c.rank);
        EXPECT_EQ(forecast::severitylabel(c.warning), c.label);
    }
}

TEST(Severity, TheCancellationRule) {
    struct Case {
        std::string_view headline;
        bool cancellation;
    };
    // The headline has to begin with "Cancellation of", capital included. The same words after
    // "Warning: " do not count, nor does a lower-case "cancellation", nor "Cancellations" alone.
    const Case cases[] = {
        {"Cancellation of Severe Thunderstorm Warning for Darling Downs and Granite Belt forecast district", true},
        {"Cancellation of Warning to Sheep Graziers for Central forecast district", true},
        {"Severe Thunderstorm Warning for Hunter", false},
        {"Warning: Cancellation of events at the Show", false},
        {"cancellation of Frost Warning", false},
        {"Cancellations", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headline);
        // A new info for each row, with the headline alone filled in, so the rule is shown to need
        // no other field.
        forecast::WarningInfo i;
        i.headline = c.headline;
        EXPECT_EQ(forecast::cancellation(i), c.cancellation);
    }
    struct Text {
        std::string_view description;
        bool eased;
    };
    // Only a flood that is over or has gone down counts: "no longer expected" and "has eased" do,
    // while "are easing" still describes a flood under way.
    const Text texts[] = {
        {"Flooding is no longer expected along the Burnett River to Mundubbera.", true},
        {"Minor flooding has eased at Gayndah.", true},
        {"Minor flooding is expected at Gayndah.", false},
        {"River levels are easing.", false},
        {"", false},
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.description);
        EXPECT_EQ(forecast::eased(t.description), t.eased);
    }
}

// A failed read is reported with EXPECT_TRUE, because the ASSERT macros return without a value and
// cannot be used in a function that returns an Alert. The caller therefore goes on with whatever
// was read.
forecast::Alert real(const std::string& file) {
    std::ifstream in(std::string(STRATOLUME_FIXTURES) + "/cap/" + file, std::ios::binary);
    forecast::Alert alert;
    EXPECT_TRUE(forecast::readalert(in, alert)) << file;
    return alert;
}

// Each real file at an hour before its first expiry: the current infos, with
// their rank and kind, in the file's order.
TEST(Severity, OnTheRealFiles) {
    using forecast::WarningKind;
    struct Case {
        const char* file;
        std::vector<std::pair<int, WarningKind>> warnings;
    };
    // An empty list means that the file has infos but none of them is a current warning, as for
    // the cancellation. Pairs are compared in order, so a swap of two infos with different ranks
    // fails too.
    const Case cases[] = {
        {"IDV29000.cap.xml", {{forecast::kModerate, WarningKind::land}}},  // the cancellation info is none
        {"IDV23000.cap.xml", {{forecast::kModerate, WarningKind::land}}},
        {"IDN21035-update.cap.xml", {{forecast::kSevere, WarningKind::land}}},
        {"IDN21035-cancel.cap.xml", {}},
        {"IDN21033.cap.xml", {{forecast::kSevere, WarningKind::land}}},
        {"IDW21013.cap.xml", {{forecast::kExtreme, WarningKind::land}, {forecast::kSevere, WarningKind::land}}},
        {"IDQ20770.cap.xml",
         {{forecast::kEasing, WarningKind::flood}, {forecast::kEasing, WarningKind::flood}, {forecast::kEasing, WarningKind::flood}}},
        {"IDQ20855.cap.xml", {{forecast::kMinor, WarningKind::flood}, {forecast::kModerate, WarningKind::flood}}},
        {"IDT20100.cap.xml", {{forecast::kModerate, WarningKind::marine}, {forecast::kModerate, WarningKind::marine}}},
        {"IDD20105.cap.xml",
         {{forecast::kSevere, WarningKind::marine},
          {forecast::kSevere, WarningKind::marine},
          {forecast::kModerate, WarningKind::marine},
          {forecast::kModerate, WarningKind::marine}}},
        {"IDS20240.cap.xml", {{forecast::kModerate, WarningKind::land}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const forecast::Alert alert = real(c.file);
        // Without this check, a file that gave no infos would pass the row that expects no
        // warnings.
        ASSERT_FALSE(alert.infos.empty());
        std::int64_t first = INT64_MAX;
        for (const forecast::WarningInfo& i : alert.infos) first = std::min(first, forecast::isotime(i.expires).value_or(INT64_MAX));
        std::vector<std::pair<int, WarningKind>> got;
        // With expiries at 7200 and 10800, first is 7200 and the time asked about is 3600, before
        // both, so no info drops out by having expired. Every file gets the same product id, so
        // the differing kinds cannot come from it.
        for (const Warning& w : forecast::warningsof("IDX00000", alert, "", first - 3600)) got.emplace_back(forecast::severityrank(w), w.kind);
        EXPECT_EQ(got, c.warnings);
    }
}

// A severe thunderstorm warning of severity Unknown comes before a Moderate
// frost and a Minor flood, and an easing flood after them all; ties by expiry.
TEST(Severity, TheRealFilesInOrder) {
    std::vector<Warning> list;
    // The time must be one that isotime can read, as its result is dereferenced directly. The
    // alert from real() does not outlive the call, so the list must not hold anything that points
    // into it.
    const auto add = [&](const char* product, const char* file, const char* now) {
        for (Warning& w : forecast::warningsof(product, real(file), "", *forecast::isotime(now))) list.push_back(std::move(w));
    };
    // The easing floods go in first and the extreme heatwave near the end, so the expected order
    // cannot come from insertion alone. Each file has its own time, at which its warnings are
    // still current.
    add("IDQ20770", "IDQ20770.cap.xml", "2026-11-04T00:00:00+00:00");
    add("IDQ20855", "IDQ20855.cap.xml", "2026-11-04T00:00:00+00:00");
    add("IDV23000", "IDV23000.cap.xml", "2025-11-12T00:00:00+00:00");
    add("IDN21035", "IDN21035-update.cap.xml", "2026-11-15T04:00:00+00:00");
    add("IDW21013", "IDW21013.cap.xml", "2026-11-04T00:00:00+00:00");
    forecast::order(list);
    std::vector<std::string> headlines;
    // Cuts each headline before its first " for ", so "Frost Warning for Hunter" would become
    // "Frost Warning". A headline without it stays whole, because find then gives npos.
    for (const Warning& w : list) headlines.push_back(w.headline.substr(0, w.headline.find(" for ")));
    // Two severe and two moderate warnings tie on rank here, so this also checks the order within
    // a rank.
    EXPECT_EQ(headlines, (std::vector<std::string>{"Extreme heatwave warning", "Severe heatwave warning", "Severe Thunderstorm Warning",
                                                   "Frost Warning", "Moderate Flood Warning", "Minor Flood Warning", "Flood Warning",
                                                   "Flood Warning", "Flood Warning"}));
    // The easing ones in the file's order of infos.
    EXPECT_EQ(list[6].areas.at(0), "QLD_RC073");
    // The three easing floods have the same shortened headline, so the check above cannot see
    // their order; the area codes of the first and the last can.
    EXPECT_EQ(list[8].areas.at(0), "QLD_RC076");
}

}  // namespace
