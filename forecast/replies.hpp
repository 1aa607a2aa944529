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
    file = 94,       // the download file could not be made or read back
    output = 96,     // the reply could not be written to standard output
};

// Appends `value` to `out` with `"` as \", `\` as \\, newline, carriage
// return and tab as \n, \r, \t, and every other byte below 0x20 as \u00xx.
void appendescaped(std::string& out, std::string_view value);

// { errMess: "..." }
std::string errorreply(std::string_view errMess);

// The four values of one reported day.
struct ForecastDay {
    std::string_view icon;   // icon file name, or empty
    std::string_view label;  // "MON" to "SUN"
    std::string temp;        // temperature range
    std::string_view text;   // forecast text
};

// { errMess: "OK", issueDay: "...", issueTime: "...", icon0: ..., forecast3: "..." }
std::string forecastreply(std::string_view issueDay, std::string_view issueTime, const std::array<ForecastDay, 4>& days);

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
