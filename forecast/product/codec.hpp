// The body of a forecast's cache entry: the product's next routine issue
// (0: none named), then all of its towns, each with its record, in the
// order of the product. The layout of a record is written
// once, as a list of its fields that encoding, decoding and skipping all
// walk.
#pragma once

#include <cstdint>
#include <optional>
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

// The next routine issue that a body holds; nothing when it names none.
std::optional<std::int64_t> nextissueof(std::string_view body);

}  // namespace forecast
