/*
 * Holds forecast data from one of two sources: read() parses a download into contents_, while
 * decode() keeps an entry's body as bytes, to be parsed when an answer is needed. The flag
 * fromentry_ tells answers() and take() which of the two came last.
 */
#include "forecast/product/feed.hpp"

#include <algorithm>
#include <utility>

#include "forecast/call/freshness.hpp"
#include "forecast/product/codec.hpp"
#include "forecast/product/textreader.hpp"
#include "forecast/product/xmlreader.hpp"

namespace forecast {

bool ForecastFeed::read(std::istream& in) {
    contents_ = {};
    fromentry_ = false;
    Keeper keeper(argument_, keepall_, contents_);
    // Comes after the Keeper is built, because its constructor resets contents_, suggestions
    // included.
    if (suggest_) keeper.suggest();
    // The XML document names its product: the file's name without ".xml".
    const bool read = product_ == Product::xml ? readxml(in, keeper, file_.substr(0, file_.rfind('.'))) : readtext(in, keeper);
    nextissue_ = contents_.nextissue;
    return read;
}

void ForecastFeed::encode(Encoder& out) const { encodecontents(out, contents_); }

bool ForecastFeed::decode(std::string_view body) {
    // Checked before anything is assigned, so a rejected body leaves the feed as it was.
    if (!wholecontents(body)) return false;
    body_.assign(body);
    fromentry_ = true;
    nextissue_ = nextissueof(body_);
    return true;
}

std::int64_t ForecastFeed::freshuntil(std::int64_t heldsince, std::optional<std::int64_t> filetime, int asked,
                                      bool paced) const {
    if (!paced) return Feed::freshuntil(heldsince, filetime, asked, paced);
    return precisuntil(heldsince, product_ == Product::xml ? nextissue_ : std::nullopt);
}

Issue ForecastFeed::issue() const {
    Issue latest;
    for (const ForecastRecord& r : contents_.records) latest = std::max(latest, issueof(r));
    return latest;
}

bool ForecastFeed::answers() const {
    if (argument_ == "LISTALL") return true;
    return holds(fromentry_ ? readcontents(body_, argument_, false) : contents_, argument_);
}

Contents ForecastFeed::take() {
    if (fromentry_) return readcontents(body_, argument_, suggest_);
    // Moves the contents out, so answers() and issue() have to be called before this.
    return std::move(contents_);
}

}  // namespace forecast
