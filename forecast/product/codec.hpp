// The body of a forecast's cache entry: all of a product's towns, each with
// its record, in the order of the product. The layout of a record is written
// once, as a list of its fields that encoding, decoding and skipping all
// walk.
#pragma once

#include <string_view>

#include "forecast/cache/bytes.hpp"
#include "forecast/product/contents.hpp"

namespace forecast {

// Writes all of a product (contents.all): every town and its record.
void encodecontents(Encoder& e, const Contents& contents);

// Whether `body` is a whole body of this form, with nothing after it; the
// whole form is walked once, so that reading it later cannot fail.
bool wholecontents(std::string_view body);

// What `argument` (a town, or "LISTALL") needs of a whole body, as a Keeper
// selects it from a product: the towns, or the first record of that town,
// if any; with `suggest`, the towns like it too (Keeper::suggest). Only as
// much is read as that needs.
Contents readcontents(std::string_view body, std::string_view argument, bool suggest);

}  // namespace forecast
