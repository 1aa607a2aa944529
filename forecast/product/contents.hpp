// What a reader keeps of a product, and the answer that is given from it.
//
// Both readers fill the same Contents, and a cache entry holds one, so a
// reply from the cache is made exactly as a reply from the download.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "forecast/out/replies.hpp"
#include "forecast/product/suggestions.hpp"

namespace forecast {

// A product larger than this, or one whose towns and records would hold
// more, is answered but not kept for the cache: a hostile or broken server
// cannot fill the user's disk, and memory stays flat.
inline constexpr std::size_t kKeepLimit = 16u << 20;

// The most towns, and bytes of their names, that a towns reply holds: a
// product has about 150 towns of fewer than 40 bytes. A product with more is
// answered 94 for LISTALL and is not kept for the cache, so that the reply,
// and the memory that it takes, stay bounded whatever the product's size.
inline constexpr std::size_t kTownsLimit = 1u << 20;
inline constexpr std::size_t kTownBytesLimit = 8u << 20;

struct Contents {
    TownList towns;                       // for LISTALL, or when all is kept: every town, in order
    std::vector<ForecastRecord> records;  // all kept: every town's, in the order of towns; else the asked town's
    bool all = false;                     // towns and records are the whole product
    Suggestions suggestions;              // when asked for: towns like the argument, for a town not held
    // The XML product's next routine issue, seconds since 1970, when its
    // amoc names one: until then its entry need not be asked for again.
    std::optional<std::int64_t> nextissue;
};

// The answer to `argument` (a town, or "LISTALL"): the towns reply, the
// forecast of the first town of that name, or nothing for a town that the
// product does not hold.
std::optional<Reply> answer(Contents&& contents, std::string_view argument);
// Whether answer() finds the forecast of the town `town` in `contents`.
bool holds(const Contents& contents, std::string_view town);

// What a reader did, as the literal reply's writer sees it.
enum class ReadResult {
    forecast,    // a town's forecast reply was written
    towns,       // the towns reply was written
    nomatch,     // the product does not hold the town; nothing was written
    unreadable,  // the input failed or is no product; nothing was written
};

// Writes the literal reply of what a reader kept: for the readers' plain
// entry points, which the tests and the fuzz targets use.
ReadResult writeliteral(bool readable, Contents&& contents, std::string_view argument, std::ostream& out);

// The part of a reader that decides what is kept, as the towns come in.
class Keeper {
public:
    // `keepall`: keep every town and record, while both the product and what
    // is held of it stay within kKeepLimit; past it, only what the argument
    // needs.
    Keeper(std::string_view argument, bool keepall, Contents& contents);

    // Whether the reader needs each town's whole name (LISTALL, or all kept);
    // else it only compares names with argument().
    [[nodiscard]] bool wantsnames() const { return listall_ || keepall_; }
    [[nodiscard]] std::string_view argument() const { return argument_; }

    // Collects the towns like the argument in contents.suggestions, for the
    // text format's reply when the product does not hold it.
    void suggest();
    // Whether town() wants every name of at most Suggestions::kLongest bytes.
    [[nodiscard]] bool suggesting() const { return contents_.suggestions.active(); }

    // A town of the product, in order; true when its record is to be read
    // and handed to record().
    bool town(std::string_view name);
    // Whether the record of the last town is still wanted: the limit may
    // have been passed while it was read.
    [[nodiscard]] bool wanted() const { return keepall_ || (pendingmatch_ && !found_); }
    // The record of the last town; dropped when it is no longer wanted.
    void record(ForecastRecord&& record);
    // Instead of record(): the last town's record could not be held whole (a
    // value that its reply shows was let go, forecast/product/xmlreader.hpp). The
    // product is no longer kept for the cache, and when it was the
    // argument's record, the argument cannot be answered: lost().
    void lostrecord();
    // The argument's record was lost, or the towns reply passed its bounds:
    // the reader reports the product as unreadable.
    [[nodiscard]] bool lost() const { return lost_; }

    // The town asked for has been read and nothing else is kept: the rest of
    // the product need not be looked at, but for its form.
    [[nodiscard]] bool found() const { return found_ && !keepall_; }

    // The product's size so far. Past kKeepLimit, all that is kept for the
    // cache is dropped but the asked town's record.
    void consumed(std::size_t bytes);

    // Sets what all records share (the XML product's issue).
    template <class Set>
    void stamp(Set&& set) {
        for (ForecastRecord& r : contents_.records) set(r);
    }

    // The product's next routine issue, as its amoc names it.
    void nextissue(std::int64_t when) { contents_.nextissue = when; }

    // The reader got to the end of the product.
    void finish() { contents_.all = keepall_; }

private:
    // Counts `bytes` more held for the cache; past kKeepLimit, drops it all.
    void charge(std::size_t bytes);
    void dropall();

    std::string_view argument_;
    bool listall_, keepall_;
    std::size_t held_ = 0;       // what is held for the cache, about: every town costs its record's size
    bool found_ = false;         // the argument's record is kept, or lost
    bool lost_ = false;          // the argument's record was lost
    bool pendingmatch_ = false;  // the last town is the argument
    Contents& contents_;
};

}  // namespace forecast
