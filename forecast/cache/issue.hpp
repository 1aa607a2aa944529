// When a product was issued, to the minute, as its file says: what orders
// two copies of one file, so that an older one never replaces a newer.
#pragma once

namespace forecast {

struct Issue {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    friend auto operator<=>(const Issue&, const Issue&) = default;
};

}  // namespace forecast
