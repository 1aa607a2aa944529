// The cache of the forecast: one entry per product a call has downloaded,
// so that a refresh within max-age seconds needs no network at all, and a
// later one only asks the server whether its file is newer (MDTM) before it
// downloads anything.
//
// An entry holds what the replies need (the towns and their records, as the
// reader kept them: forecast/product/codec.hpp), the server's modification
// time of the file, the product it is and when it was last confirmed
// current. Its key is the server, the user and the file name; the password
// is never stored. The store (forecast/cache/store.hpp) keeps the entries: a torn,
// damaged or foreign entry, an unsafe folder, or any failure to read or
// write, makes the call answer as without a cache.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "forecast/product/contents.hpp"
#include "forecast/cli/settings.hpp"
#include "forecast/cache/store.hpp"

namespace forecast {

// An entry to store: a complete download.
struct Entry {
    Product product = Product::xml;        // text or xml
    std::optional<std::int64_t> filetime;  // the server's time of the file, seconds since 1970, if it told
    std::int64_t confirmed = 0;            // when the entry was last known current, by the tool's clock
    Contents contents;                     // all of the product (contents.all)

    // The product's issue: the latest of its records'. The XML product has
    // one for all; the text product one a line, and the service issues a
    // whole file at once, so a line issued later makes the file a later
    // issue, and a replayed old file has only old lines.
    [[nodiscard]] Issue issue() const;
};

// An entry as it is found: checked whole (version, key, checksum, form),
// but its towns and records read only as far as an answer needs them, so
// that a fresh answer costs one small read and little more.
class Stored {
public:
    Product product = Product::xml;
    std::optional<std::int64_t> filetime;
    Issue issue;
    std::int64_t confirmed = 0;

    // What `argument` (a town, or "LISTALL") needs of the entry: the towns,
    // or the first record of that town, if any; with `suggest`, the towns
    // like it too (Keeper::suggest).
    [[nodiscard]] Contents contents(std::string_view argument, bool suggest = false) const;

private:
    friend std::optional<Stored> decodeentry(std::string_view key, std::string bytes);
    friend class Cache;
    // A framed entry read as a forecast's: nothing when it is of another
    // kind, or its body is not whole.
    static std::optional<Stored> read(Framed&& framed);
    Framed frame_;
};

// The key of a file's entry: the server, the user and the file name.
std::string entrykey(const Settings& settings, std::string_view file);

// Whether the stored entry is newer than a download about to replace it,
// so that storing the download would put back an older product:
// - when both issues can be compared and differ, the later issue is newer.
//   An issue can be compared when it was given and is at most a day past
//   the tool's clock at the download (`entry.confirmed`, read as UTC): one
//   further on is no genuine issue, and must not hold back every later
//   product;
// - else (the same issue, or one not given), the stored entry is newer when
//   its file's time is later and it was known current later than the
//   download began: a call that began after this one has already stored a
//   newer file. A time that went back on the server (a file restored, a
//   clock put right) still replaces an entry that an earlier call stored.
bool newer(const Stored& stored, const Entry& entry);

// An entry as bytes, and back; nothing for bytes that are not a whole,
// undamaged entry of this version for `key`.
std::string encodeentry(std::string_view key, const Entry& entry);
std::optional<Stored> decodeentry(std::string_view key, std::string bytes);

class Cache {
public:
    // The cache in `folder`, created (mode 0700) if it is missing; one that
    // cannot be used holds nothing and stores nothing. With a deadline, the
    // call's, no wait for the folder's lock lasts past it.
    explicit Cache(const std::string& folder, std::optional<Deadline> deadline = std::nullopt) : store_(folder, deadline) {}

    [[nodiscard]] std::optional<Stored> load(std::string_view key) const;
    // Replaces the entry of `key`, unless the entry stored then, as it is
    // read again under the lock, is newer (newer()): that one stays, and is
    // given back for the call to answer from. So a slow download of an old
    // file never replaces the newer one that a faster call stored meanwhile.
    // A failure leaves the old entry as it was.
    std::optional<Stored> store(std::string_view key, const Entry& entry) const;
    // Marks a stored entry current at `now`, and stores it again, unless
    // another call has stored another one since: that one stays, even when
    // this call is slow to rename its copy into place.
    void confirm(std::string_view key, Stored& entry, std::int64_t now) const;

    // The store under it, for the entries of the other feeds.
    [[nodiscard]] const Store& store() const { return store_; }

private:
    Store store_;
};

// The cache of a call, the one way every call opens it: with the cache on,
// or with --offline where a folder is set (to read it alone); nothing else.
// No wait for its lock lasts past `deadline`.
std::optional<Cache> opencache(const Settings& settings, Deadline deadline);

}  // namespace forecast
