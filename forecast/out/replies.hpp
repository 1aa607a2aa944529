// The reply records that the widget reads on standard output, and the exit
// statuses that go with them.
//
// A reply is one of a few kinds, each with typed values (a forecast of days
// with their dates, a list of towns, an error). Its record is key-value pairs
// in a fixed order, every value a string, and for the town list an array of
// strings after them: the widget's object literal and JSON write the same
// record (forecast/out/writers.hpp), from the one key table here (eachfield);
// the text format lays out each kind of its own. This file holds the one
// place where a forecast becomes a reply.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "forecast/cache/issue.hpp"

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

// No UTC offset: an issue of the local time alone.
inline constexpr int kNoOffset = INT32_MIN;

// A town's forecast as a reader found it: what both the text product and the
// XML product give, and all that the reply is built from.
struct ForecastRecord {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;  // issue date and time
    int firstyear = 0, firstmonth = 0, firstday = 0;         // the date of days[0]
    std::array<DayRecord, 5> days;
    // The XML product's district of the town: its location's parent-aac
    // ("NSW_PW005"), at most kDistrict bytes, or empty; the text product has
    // none. The reading now and the warnings join the town by it.
    std::string district{};
    // The zone of the issue time, as the XML product gives it: its name
    // (the tz attribute, "EDT"; forecast/out/zone.hpp), and its UTC offset in
    // minutes east, as issue-time-local gives it ("+11:00": 660); the text
    // product names none (an empty name, and kNoOffset), its issue time
    // being local.
    std::string zone{};
    int offset = kNoOffset;
    // The XML product's own code of the town: its location's aac
    // ("NSW_PT131"), at most kDistrict bytes, or empty. The location table
    // is joined by it.
    std::string aac{};
};

inline constexpr std::size_t kDistrict = 64;

// A product's issue date and time as its records give them, in the order
// that compares them: all zero when the product gave none.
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

// A day that a forecast reply shows, in typed values: what the record of
// each format is made from.
struct ShownDay {
    std::int32_t daynumber = 0;     // its date, as a day number of the calendar
    std::string minimum, maximum;   // the temperatures, as the file gives them
    std::string text;               // the forecast text
    std::string_view icon;          // the widget's picture (geticon, else iconforcode); empty for none
    std::string iconcode;           // the forecast service's icon code, as the file gives it
    std::string rainchance, rainrange;
};

// The kinds of reply: a forecast of the four days shown, the towns of a
// product, an error. A new kind comes with its fields (eachfield) and its
// text writer's layout.
struct ForecastReply {
    Issue issue;
    std::array<ShownDay, 4> days;
    std::string district{};  // the town's (ForecastRecord::district), for the reading now and the warnings
    std::string zone{};      // the issue's zone and offset (ForecastRecord::zone, offset)
    int offset = kNoOffset;
    std::string aac{};       // the town's own (ForecastRecord::aac), for the warnings
};

struct TownsReply {
    TownList towns;
};

struct ErrorReply {
    std::string message;
};

// The state's warnings (STATE WARNINGS): its record has errMess alone, and
// the writers add the warnings themselves (forecast/warnings/writer.hpp).
struct WarningsReply {};

using Reply = std::variant<ForecastReply, TownsReply, ErrorReply, WarningsReply>;

// { errMess: "..." }
Reply errorrecord(std::string_view errMess);

// { errMess: "OK", towns: [ ... ] }
Reply townsrecord(TownList towns);

// { errMess: "OK", issueDay: "...", issueTime: "...", icon0: ..., forecast3: "..." }
//
// The one place where a forecast becomes a reply. A first day with an empty
// range has passed (an evening issue): days 1 to 4 are shown, else days 0 to
// 3 (firstshown); their dates run on from the first date. Each day's icon
// comes from the keyword rules on its text, or, where they give none, from
// its icon code. The texts are moved into the reply, so that a long one is
// held once.
Reply forecastrecord(ForecastRecord record);

// An icon code as JSON writes it: a plain decimal number below 1000,
// without leading zeros; empty for anything else (a sign, a blank, a point).
std::string codenumber(std::string_view code);

// One value of a reply's record, as the literal and JSON write it.
struct Field {
    enum class Shown : std::uint8_t {
        both,    // in the literal and in JSON, as a string
        json,    // in JSON alone, as a string
        number,  // in JSON alone, as a number (its value is a plain decimal number)
    };
    std::string_view key;
    std::string_view value;
    Shown shown = Shown::both;
    const TownList* towns = nullptr;  // the towns, an array of strings, in place of the value
};

// Visits the fields of the reply's record in their order: the record's key
// table. For a forecast: errMess, issueDay, issueTime, then for each shown
// day k icon<k>, day<k>, temp<k> (getrange(minimum, maximum)), forecast<k>;
// then JSON's, for each shown day k that has them: rainChance<k> and
// rainRange<k> as the product writes them, and iconCode<k>, the icon code
// as a number (codenumber; left out when it is none). A value lives while
// `visit` runs.
void eachfield(const Reply& reply, const std::function<void(const Field&)>& visit);

// The same replies as the widget's object literal, for the tests and the
// fuzz targets.
std::string errorreply(std::string_view errMess);
std::string forecastreply(ForecastRecord record);

}  // namespace forecast
