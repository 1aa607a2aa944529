// The reader of the XML product, the forecast service's town forecasts as
// one XML document per state:
//
//   <product>
//     <amoc> ... <issue-time-local tz="EDT">2026-12-22T04:40:00+11:00</issue-time-local> ... </amoc>
//     <forecast>
//       <area type="location" description="Sydney" ...>
//         <forecast-period index="0" start-time-local="2026-12-22T05:00:00+11:00">
//           <element type="forecast_icon_code">3</element>
//           <element type="air_temperature_minimum">17</element>
//           <element type="air_temperature_maximum">30</element>
//           <text type="precis">Mostly sunny.</text>
//           <element type="precipitation_range">0 to 1 mm</element>
//           <text type="probability_of_precipitation">30%</text>
//         </forecast-period> ... index 1 to 6 ...
//
// The document must be well-formed to its end, with the root element
// `product` and no DOCTYPE (so no entity is ever declared, expanded or
// loaded); any encoding that expat knows is read (UTF-8, UTF-16, ISO-8859-1,
// US-ASCII), and values come out in UTF-8.
//
// The towns are the `area` children of /product/forecast with
// type="location" and a description. Day k (0 to 4) is the town's first
// `forecast-period` child whose index is the decimal number k; in it, the
// first `element` child of each type air_temperature_minimum,
// air_temperature_maximum, forecast_icon_code and precipitation_range, and
// the first `text` child of each type precis and
// probability_of_precipitation. A value is all the character data inside its
// element, stripped of XML white space at both ends; a missing one is empty.
// Of the issue time, the identifier, and of the short values, the icon codes
// and the chance and amount of rain, which the widget's literal does not
// show, only the first 64 bytes after the leading white space are kept and
// read. The issue
// date and time come from the first `issue-time-local` in an `amoc` child of
// the root, and the first date from the start of day 0's start-time-local;
// numbers that cannot be read there are 0. The zone is the offset
// that its time is written with, named by its tz attribute (the first 8
// bytes; forecast/out/zone.hpp: zonename); a time without an offset has none.
//
// The document names its product in the first `identifier` in that `amoc`
// ("IDN11060", the file's name without ".xml"). A document that names
// another product, served under this one's name, is no product of this
// one: unreadable. One that names none is read.
//
// The document is read by forecast/xml/parser.hpp, without namespaces, so
// memory does not grow with it. Nor does it grow with hostile input: expat
// may hold at most 8 MB (long tokens, huge attributes, many distinct names),
// and elements may be nested at most 256 deep (the products are about 7
// deep); a document that needs more is refused as unreadable.
//
// Of a town's values, only those that its reply shows are held, whatever
// their size: day 0's or day 4's values are not (see firstshown in
// forecast/out/replies.hpp), and white space at a value's end is not. Until day
// 0's temperatures tell which of the two days is shown (at its first
// temperature byte, or when period 0 closes without one, or the town without
// a period 0), the values of both days are undecided; so is white space at
// the end of a value read so far, until more than white space follows it. In
// the Bureau's products nothing of note is undecided: period 0 comes first,
// its temperatures before its precis. Undecided bytes are held up to
// kUndecided for the town being read; past it, the value being read lets its
// undecided bytes go. If they turn out to be shown, the town's record is
// lost: asked for, the town is unreadable (answered 94), and a product with
// such a record is not kept for the cache (forecast/product/contents.hpp).
#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <string_view>

#include "forecast/product/textreader.hpp"

namespace forecast {

// The most that is held, for the town being read, of the bytes that its
// reply may or may not show.
inline constexpr std::size_t kUndecided = 4u << 20;

// Reads an XML product from `in` to its end. With `argument` "LISTALL" it
// writes the towns reply with the description of every town in document
// order; otherwise it writes the forecast reply of the first town whose
// description has exactly the bytes of `argument`, or nothing (nomatch).
// A document that is not well-formed, has a DOCTYPE or another root, needs
// more memory or nesting than the bounds above, or cannot be read to its
// end gives `unreadable`, and nothing is written; so does the town asked for
// when its record is lost, and a towns reply past its bounds
// (forecast/product/contents.hpp). With `identifier`, a document that names another
// product is unreadable; empty, whatever it names is read.
ReadResult getxmlfile(std::istream& in, std::string_view argument, std::ostream& out, std::string_view identifier = {});

// The same reading into what `keeper` keeps; false when the document is
// unreadable, or the argument cannot be answered.
bool readxml(std::istream& in, Keeper& keeper, std::string_view identifier = {});

}  // namespace forecast
