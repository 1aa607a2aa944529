// The cache: one entry per product a call has downloaded, so that a refresh
// within max-age seconds needs no network at all, and a later one only asks
// the server whether its file is newer (MDTM) before it downloads anything.
//
// An entry holds what the replies need (the towns and their records, as the
// reader kept them), the server's modification time of the file, the
// product it is and when it was last confirmed current. Its key is the
// server, the user and the file name; the password is never stored. An
// entry's file name is a hash of its key, so no byte of a setting or of the
// server becomes part of a path.
//
// Entries are written to a temporary file in the folder and renamed into
// place, and carry a format version, their key and a checksum: a torn,
// damaged or foreign entry is treated as absent. The folder must belong to
// the user and be closed to group and others, and an entry must be a regular
// file of the user's, opened without following links; anything else, or any
// failure to read or write, makes the call answer as without a cache.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "forecast/contents.hpp"
#include "forecast/descriptors.hpp"
#include "forecast/settings.hpp"

namespace forecast {

// An entry to store: a complete download.
struct Entry {
    Product product = Product::xml;        // text or xml
    std::optional<std::int64_t> filetime;  // the server's time of the file, seconds since 1970, if it told
    std::int64_t confirmed = 0;            // when the entry was last known current, by the tool's clock
    Contents contents;                     // all of the product (contents.all)
};

// An entry as it is found: checked whole (version, key, checksum, form),
// but its towns and records read only as far as an answer needs them, so
// that a fresh answer costs one small read and little more.
class Stored {
public:
    Product product = Product::xml;
    std::optional<std::int64_t> filetime;
    std::int64_t confirmed = 0;

    // What `argument` (a town, or "LISTALL") needs of the entry: the towns,
    // or the first record of that town, if any; with `suggest`, the towns
    // like it too (Keeper::suggest).
    [[nodiscard]] Contents contents(std::string_view argument, bool suggest = false) const;

private:
    friend std::optional<Stored> decodeentry(std::string_view key, std::string bytes);
    friend class Cache;
    std::string bytes_;       // the whole entry
    std::size_t towns_ = 0;   // where its towns begin
    std::size_t stamp_ = 0;   // where its confirmation time stands
};

// The key of a file's entry: the server, the user and the file name.
std::string entrykey(const Settings& settings, std::string_view file);

// An entry as bytes, and back; nothing for bytes that are not a whole,
// undamaged entry of this version for `key`.
std::string encodeentry(std::string_view key, const Entry& entry);
std::optional<Stored> decodeentry(std::string_view key, std::string bytes);

class Cache {
public:
    // The cache in `folder`, created (mode 0700) if it is missing; one that
    // cannot be used holds nothing and stores nothing. With a deadline, the
    // call's, no wait for the folder's lock lasts past it.
    explicit Cache(const std::string& folder, std::optional<Deadline> deadline = std::nullopt);
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;
    ~Cache();

    [[nodiscard]] std::optional<Stored> load(std::string_view key) const;
    // Replaces the entry of `key`; a failure leaves the old entry as it was.
    void store(std::string_view key, const Entry& entry) const;
    // Marks a stored entry current at `now`, and stores it again, unless
    // another call has stored another one since: that one stays, even when
    // this call is slow to rename its copy into place.
    void confirm(std::string_view key, Stored& entry, std::int64_t now) const;

private:
    // The folder's lock, taken for a bounded time, and never past `until`:
    // while it is held, no other call renames an entry into place.
    class Lock {
    public:
        Lock(int folder, std::optional<Deadline> until);
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        ~Lock();
        [[nodiscard]] bool held() const { return fd_ >= 0; }

    private:
        int fd_ = -1;
    };

    // Writes `bytes` to a new temporary file in the folder; its name, or
    // nothing when it could not be written whole.
    [[nodiscard]] std::optional<std::string> writeaside(const std::string& bytes) const;
    // Renames the temporary file into the entry of `key` while the lock is
    // held; else, or when the rename fails, removes it.
    bool commit(const Lock& lock, const std::string& temporary, std::string_view key) const;
    int folder_ = -1;
    std::optional<Deadline> deadline_;
};

}  // namespace forecast
