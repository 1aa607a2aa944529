// The reply records that the widget reads on standard output, and the exit
// statuses that go with them.
//
// A reply is one object literal with unquoted keys and no line end. Every
// value is written as a double-quoted string literal: `"`, `\` and control
// bytes are escaped, every other byte (0x80 to 0xFF included) stands as it is.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace forecast {

enum class ExitStatus : int {
    ok = 0,
    arguments = 91,  // fewer than two arguments
    state = 92,      // the first argument is no state code
    download = 93,   // curl could not be run, was killed, or failed
    file = 94,       // curl's output could not be piped or read, or is no forecast file
    product = 95,    // STRATOLUME_PRODUCT names no product
    output = 96,     // the reply could not be written to standard output
};

// Appends `value` to `out` with `"` as \", `\` as \\, newline, carriage
// return and tab as \n, \r, \t, and every other byte below 0x20 as \u00xx.
void appendescaped(std::string& out, std::string_view value);

// { errMess: "..." }
std::string errorreply(std::string_view errMess);

// One forecast day as a reader found it, every value as the file gives it
// (empty when the file has none).
struct DayRecord {
    std::string minimum, maximum;  // temperatures, never read as numbers
    std::string text;              // the forecast text
    std::string iconcode;          // the forecast service's icon code, if the product has one
};

// A town's forecast as a reader found it: what both the text product and the
// XML product give, and all that the reply is built from.
struct ForecastRecord {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;  // issue date and time
    int firstyear = 0, firstmonth = 0, firstday = 0;         // the date of days[0]
    std::array<DayRecord, 5> days;
};

// Day labels by weekday number, 0 Monday to 6 Sunday.
inline constexpr std::array<std::string_view, 7> daylits = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};

// "lower-upper", or `upper` alone when `lower` is empty: -2 and 9 give "-2-9".
std::string getrange(std::string_view lower, std::string_view upper);

// The issue date as day/month/yy with yy the year less 2000 ("7/3/03").
std::string issueday(int year, int month, int day);

// The issue time on the 12-hour clock ("12:05am", "1:45pm").
std::string issuetime(int hour, int minute);

// { errMess: "OK", issueDay: "...", issueTime: "...", icon0: ..., forecast3: "..." }
//
// The one place where a record becomes a reply. Each day's range is
// getrange(minimum, maximum); its icon comes from the keyword rules on its
// text, or, where they give none, from its icon code. A first day with an
// empty range has passed (an evening issue): days 1 to 4 are shown, else
// days 0 to 3. The labels run on from the weekday of the first date.
std::string forecastreply(const ForecastRecord& record);

// The town list of the towns reply: [ "A", "B" ], or [  ] with no towns.
class TownList {
public:
    void add(std::string_view town);
    // { errMess: "OK", towns: [ ... ] }
    [[nodiscard]] std::string reply() const;

private:
    std::string towns_ = "[ ";
};

}  // namespace forecast
