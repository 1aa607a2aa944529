// A state's town forecast product as a feed (forecast/call/feed.hpp): the
// XML document or the '#'-separated text file, read as it comes for the
// asked town or LISTALL, and kept whole for the cache's entry when the cache
// is on (Keeper), so that a later call answers any town from it.
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "forecast/call/feed.hpp"
#include "forecast/cli/settings.hpp"
#include "forecast/product/contents.hpp"

namespace forecast {

class ForecastFeed final : public Feed {
public:
    // `file`: the product's name on the server ("IDN11060.xml"), which the
    // XML document must name as its own. `keepall`: keep all of the product
    // for the entry. `suggest`: collect the towns like the argument.
    ForecastFeed(Product product, std::string_view file, std::string_view argument, bool keepall, bool suggest)
        : product_(product), file_(file), argument_(argument), keepall_(keepall), suggest_(suggest) {}

    [[nodiscard]] std::string file() const override { return std::string(file_); }
    [[nodiscard]] Kind kind() const override { return product_ == Product::text ? Kind::forecasttext : Kind::forecastxml; }
    bool read(std::istream& in) override;
    void encode(Encoder& out) const override;
    bool decode(std::string_view body) override;
    // The latest of its records' issues: the XML product has one for all,
    // the text product one a line, and the service issues a whole file at
    // once, so a line issued later makes the file a later issue, and a
    // replayed old file has only old lines.
    [[nodiscard]] Issue issue() const override;
    [[nodiscard]] bool storable() const override { return contents_.all; }
    // With max-age auto: the précis until its next routine issue, checked
    // for an amendment between issues; the text product, which names no
    // next issue, as often (freshness.hpp: precisuntil).
    [[nodiscard]] std::int64_t freshuntil(std::int64_t heldsince, std::optional<std::int64_t> filetime, int asked,
                                          bool paced) const override;

    // The forecast's own failure words, whatever the file's name.
    [[nodiscard]] CallError unreadable() const override { return unreadablefile(); }
    [[nodiscard]] Product product() const { return product_; }
    // Whether its data, the file's or the entry's, answers the argument:
    // the towns, or the town's forecast.
    [[nodiscard]] bool answers() const;
    // What the answer is made of: the file's contents as they were read, or
    // what the argument needs of the entry's. Taken once.
    Contents take();

private:
    Product product_;
    std::string_view file_;
    std::string_view argument_;
    bool keepall_;
    bool suggest_;
    Contents contents_;
    // The entry's body, read only as far as the answer needs it, when the
    // data is the entry's.
    std::string body_;
    bool fromentry_ = false;
    std::optional<std::int64_t> nextissue_;  // of the data read or decoded
};

}  // namespace forecast
