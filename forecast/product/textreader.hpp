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
//
// A file is a product only if at least one data line is dated: its issue
// date and time (fields 4 and 5), read through the templates that the
// reply's are read through, give a first number each, the year and the
// hour. An empty file, a header alone, an HTML error page or a server's
// banner is none. Nor is a file whose last line has no line end and fewer
// than the 30 fields of a data line (the header names 30; the Bureau's
// lines end with a '#' after them): its transfer was cut inside that line.
// A file cut at a line end cannot be told from a shorter product.
//
// A town's line becomes a ForecastRecord, and the reply is built from it as
// for the XML product (forecast/product/contents.hpp). Only the days that the reply
// shows are kept (firstshown in forecast/out/replies.hpp): day 1's temperatures,
// fields 6 and 7, come before every other day's values, so day 5's values,
// or in an evening issue day 1's text, are never held, whatever their size.
#pragma once

#include <istream>
#include <ostream>
#include <string_view>

#include "forecast/product/contents.hpp"

namespace forecast {

// Reads a forecast file from `in`. With `argument` "LISTALL" it writes the
// towns reply with every town field in file order; otherwise it writes the
// forecast reply of the first data line whose town field has exactly the
// bytes of `argument`, and after it only looks for the file's form, a block
// at a time. A file that is no product, or a towns reply past its bounds
// (forecast/product/contents.hpp), gives `unreadable`, and nothing is written.
ReadResult getfile(std::istream& in, std::string_view argument, std::ostream& out);

// The same reading into what `keeper` keeps; false when the input failed
// before its end, is no product, or the argument cannot be answered.
bool readtext(std::istream& in, Keeper& keeper);

}  // namespace forecast
