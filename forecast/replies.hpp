// The reply records that the widget reads on standard output, and the exit
// statuses that go with them.
//
// A reply is a record: key-value pairs in a fixed order, every value a string,
// and for the town list an array of strings after them. Each format writes
// the same record (forecast/writers.hpp): the widget's object literal, or
// JSON. This file holds the one place where a forecast becomes a record.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace forecast {

enum class ExitStatus : int {
    ok = 0,
    arguments = 91,  // fewer than two arguments
    state = 92,      // the first argument is no state code
    download = 93,   // curl could not be run, was killed, or failed
    file = 94,       // curl's output could not be piped or read, or is no forecast file
    setting = 95,    // a setting is invalid
    output = 96,     // the reply could not be written to standard output
    stale = 97,      // answered from a stale cache entry, as the server could not be read (stale-if-error)
};

// One forecast day as a reader found it, every value as the file gives it
// (empty when the file has none).
struct DayRecord {
    std::string minimum, maximum;  // temperatures, never read as numbers
    std::string text;              // the forecast text
    std::string iconcode;          // the forecast service's icon code, if the product has one
    // Only the XML product has these; with their initializers, a day of the
    // text product is made from its first four values alone.
    std::string rainchance{};  // the chance of rain ("30%"), if the product has one
    std::string rainrange{};   // the amount of rain ("0 to 1 mm"), if the product has one
};

// A town's forecast as a reader found it: what both the text product and the
// XML product give, and all that the reply is built from.
struct ForecastRecord {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;  // issue date and time
    int firstyear = 0, firstmonth = 0, firstday = 0;         // the date of days[0]
    std::array<DayRecord, 5> days;
};

// A product's issue date and time as its records give them, in the order
// that compares them: all zero when the product gave none.
struct Issue {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    friend auto operator<=>(const Issue&, const Issue&) = default;
};

inline Issue issueof(const ForecastRecord& r) { return {r.year, r.month, r.day, r.hour, r.minute}; }

// Day labels by weekday number, 0 Monday to 6 Sunday.
inline constexpr std::array<std::string_view, 7> daylits = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};

// "lower-upper", or `upper` alone when `lower` is empty: -2 and 9 give "-2-9".
std::string getrange(std::string_view lower, std::string_view upper);

// The first of the four days that a reply shows, from day 0's temperatures:
// 1 when its range is empty (an evening issue: the first day has passed),
// else 0. The readers hold only the shown days' values.
std::size_t firstshown(std::string_view minimum, std::string_view maximum);

// The issue date as day/month/yy with yy the year less 2000 ("7/3/03").
std::string issueday(int year, int month, int day);

// The issue time on the 12-hour clock ("12:05am", "1:45pm").
std::string issuetime(int hour, int minute);

// The towns of a product in order, held compactly, so that a list of
// millions of short names costs little more than their bytes.
class TownList {
public:
    void add(std::string_view town);
    [[nodiscard]] std::size_t size() const { return lengths_.size(); }
    // The bytes of all the names.
    [[nodiscard]] std::size_t bytes() const { return bytes_.size(); }

    // Visits the names in order.
    template <class Visit>
    void each(Visit&& visit) const {
        std::size_t at = 0;
        for (const std::uint32_t length : lengths_) {
            visit(std::string_view(bytes_).substr(at, length));
            at += length;
        }
    }

private:
    std::string bytes_;                   // the names, one after another
    std::vector<std::uint32_t> lengths_;  // the length of each
};

// A value of a reply that the widget's literal never shows.
struct Extra {
    enum class Shown : std::uint8_t {
        json,    // in JSON, as a string, and in the text format
        number,  // in JSON, as a number (its value is a plain decimal number), and in the text format
        text,    // in the text format only
    };
    std::string_view key;
    std::string value;
    Shown shown = Shown::json;
};

// A reply record: its pairs in order, then, for the towns reply, the towns.
// The extras come after the pairs; the literal leaves them out.
struct Reply {
    std::vector<std::pair<std::string_view, std::string>> pairs;
    std::optional<TownList> towns;
    std::vector<Extra> extras;
};

// { errMess: "..." }
Reply errorrecord(std::string_view errMess);

// { errMess: "OK", towns: [ ... ] }
Reply townsrecord(TownList towns);

// { errMess: "OK", issueDay: "...", issueTime: "...", icon0: ..., forecast3: "..." }
//
// The one place where a forecast becomes a reply. Each day's range is
// getrange(minimum, maximum); its icon comes from the keyword rules on its
// text, or, where they give none, from its icon code. A first day with an
// empty range has passed (an evening issue): days 1 to 4 are shown, else
// days 0 to 3 (firstshown). The labels run on from the weekday of the first
// date. The texts are moved into the reply, so that a long one is held once.
//
// The extras, for each shown day k that has them: rainChance<k> and
// rainRange<k> as the product writes them; iconCode<k>, the icon code as a
// number when it is a plain decimal number below 1000 (else left out); and,
// for the text format alone, min<k> and max<k>, the temperatures apart.
Reply forecastrecord(ForecastRecord record);

// The same replies as the widget's object literal, for the tests and the
// fuzz targets.
std::string errorreply(std::string_view errMess);
std::string forecastreply(ForecastRecord record);

}  // namespace forecast
