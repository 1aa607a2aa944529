// The forecast file reader.
//
// A forecast file is a header line, which is ignored, and data lines of
// '#'-separated fields (no quoting, no escaping; empty fields count):
//   1 town name          3 first forecast date (yyyymmdd)
//   4 issue date (yyyymmdd)   5 issue time (hhmm, 24-hour clock)
//   6..15 minimum and maximum temperatures of days 1 to 5, in pairs
//   22..26 forecast texts of days 1 to 5
// Only the first 30 fields of a line are split off. A line ends at "\n" or
// "\r\n", which belongs to no field; a line with no '#' has no town and is
// skipped; fields past the end of a shorter line are empty. Lines may be of
// any length, and the file is read as a stream, one line at a time.
#pragma once

#include <array>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

namespace forecast {

// Day labels by weekday number, 0 Monday to 6 Sunday.
inline constexpr std::array<std::string_view, 7> daylits = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};

// "lower-upper", or `upper` alone when `lower` is empty: -2 and 9 give "-2-9".
std::string getrange(std::string_view lower, std::string_view upper);

// The issue date as day/month/yy with yy the year less 2000 ("7/3/03").
std::string issueday(int year, int month, int day);

// The issue time on the 12-hour clock ("12:05am", "1:45pm").
std::string issuetime(int hour, int minute);

enum class ReadResult {
    forecast,    // a town's forecast reply was written
    towns,       // the towns reply was written
    nomatch,     // no data line names the town; nothing was written
    unreadable,  // the input failed before it was read to the end; nothing was written
};

// Reads a forecast file from `in`. With `argument` "LISTALL" it writes the
// towns reply with every town field in file order; otherwise it writes the
// forecast reply of the first data line whose town field has exactly the
// bytes of `argument`, and reads no further.
ReadResult getfile(std::istream& in, std::string_view argument, std::ostream& out);

}  // namespace forecast
