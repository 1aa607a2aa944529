// The cache's store: entries in a folder of the user's, whatever feed they
// are of.
//
// An entry is framed: a header that every feed's entry has (the format's
// version, a checksum, the key, the kind of entry, the server's time of the
// file, the product's issue and when the entry was last confirmed current),
// then a body that only the feed's codec reads. A torn, damaged or foreign
// entry is treated as absent.
//
// An entry's file name is a hash of its key, so no byte of a setting or of
// the server becomes part of a path. Entries are written to a temporary file
// in the folder and renamed into place under the folder's lock, after the
// entry there is read again: a call that stored a newer one meanwhile is
// seen. The folder must be safe to use (forecast/cache/folder.hpp), and an entry
// must be a regular file of the user's, opened without following links;
// anything else, or any failure to read or write, leaves the store as
// without a cache: it holds nothing and stores nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forecast/cache/bytes.hpp"
#include "forecast/transport/descriptors.hpp"
#include "forecast/cache/issue.hpp"

namespace forecast {

// Which feed an entry is of, and so which codec reads its body. The store
// keeps the kind it is given; a codec refuses an entry not of its own. A
// value, once written to a cache, is never given to another kind, so that
// no entry is ever read by another's codec; 4 has never been written.
enum class Kind : std::uint8_t {
    forecasttext = 1,  // a town forecast, from the text product
    forecastxml = 2,   // a town forecast, from the XML product
    observations = 3,  // a state's observations (forecast/now/codec.hpp)
    // The warnings' (forecast/warnings/feeds.hpp).
    warninglist = 5,  // the folder's name list, as the warnings keep it
    warningcap = 6,   // one warning's CAP file, as forecast/warnings/cap.hpp reads it
    locations = 7,    // the Bureau's location table, as forecast/warnings/locations.hpp keeps it
};

// Whether entries of `kind` are an extra's (the reading's, the warnings'):
// they are removed when they are gone or past the extras' bound, and make
// room for a forecast's entry on a full disk. The forecast's entries, and
// any kind not named here, are never removed.
bool extra(Kind kind);

// The most that the extras' entries hold together, in bytes of their files,
// beside the forecast's entries: past it, the CAP files' entries are
// removed first, the oldest first, then the others', the oldest first.
inline constexpr std::size_t kExtrasBytes = std::size_t{8} << 20;

// What every entry tells of itself.
struct Header {
    Kind kind = Kind::forecastxml;
    std::optional<std::int64_t> filetime;  // the server's time of the file, seconds since 1970, if it told
    Issue issue;                           // the product's issue, if it has one
    std::int64_t confirmed = 0;            // when the entry was last known current, by the tool's clock
};

// Whether the entry of `stored` is newer than the download of `incoming`
// (whose `confirmed` is when the download began), so that storing the
// download would put back an older file. The one rule for every feed:
// - when both issues can be compared and differ, the later issue is newer.
//   An issue can be compared when it was given and is at most a day past
//   the tool's clock at the download: one further on is no genuine issue,
//   and must not hold back every later file;
// - else (the same issue, or one not given), the stored entry is newer when
//   its file's time is later and it was known current later than the
//   download began: a call that began after this one has already stored a
//   newer file. A time that went back on the server (a file restored, a
//   clock put right) still replaces an entry that an earlier call stored.
bool newer(const Header& stored, const Header& incoming);

// An entry as it is found: its header, checked whole with the rest (the
// format's version, the key, the checksum), and its body.
class Framed {
public:
    Header header;
    [[nodiscard]] std::string_view body() const { return std::string_view(bytes_).substr(body_); }

private:
    friend std::optional<Framed> unframe(std::string_view key, std::string bytes);
    friend class Store;
    std::string bytes_;      // the whole entry
    std::size_t stamp_ = 0;  // where its confirmation time stands
    std::size_t body_ = 0;   // where its body begins
};

// An entry of `key` as bytes: the header, then what `body` writes.
std::string frame(std::string_view key, const Header& header, const std::function<void(Encoder&)>& body);
// An entry back; nothing for bytes that are not a whole, undamaged entry of
// this format for `key`.
std::optional<Framed> unframe(std::string_view key, std::string bytes);

class Store {
public:
    // The store in `folder`, created (mode 0700) if it is missing. With a
    // deadline, the call's, no wait for the folder's lock lasts past it.
    explicit Store(const std::string& folder, std::optional<Deadline> deadline = std::nullopt);
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store();

    // Whether the folder could be used: else the store holds nothing and
    // stores nothing.
    [[nodiscard]] bool usable() const { return folder_ >= 0; }
    [[nodiscard]] std::optional<Framed> load(std::string_view key) const;
    // Whether the entry found under the lock (nothing when there is none
    // that unframe() takes) stays in place of the new one.
    using Stays = std::function<bool(std::optional<Framed>)>;
    // Puts `bytes` (an entry of `key`, frame()) in place of the entry of
    // `key`, unless `stays` says the entry there, as it is read again under
    // the lock, stays. Whether the new entry is in place; a failure leaves
    // the old entry as it was.
    bool replace(std::string_view key, std::string bytes, const Stays& stays) const;
    // Marks a stored entry current at `now`, and stores it again, unless
    // another call has stored another one since (another file time, another
    // body): that one stays, even when this call is slow to rename its copy
    // into place. Whether it did; `entry` then holds the new time.
    bool confirm(std::string_view key, Framed& entry, std::int64_t now) const;
    // Under the folder's lock: removes each extra's entry that `gone` says
    // is gone (it is handed the entry's key and the entry, checked whole),
    // then, while the extras' entries hold more than `bound` bytes, one more
    // in the order of kExtrasBytes. Whether the lock was had.
    using Gone = std::function<bool(std::string_view key, const Framed& entry)>;
    bool sweep(const Gone& gone, std::size_t bound = kExtrasBytes) const;

private:
    // An extra's entry in the folder, as a sweep sees it.
    struct Extra {
        std::string name;  // its file's
        std::size_t size = 0;
        std::int64_t confirmed = 0;
        Kind kind = Kind::warningcap;
        std::int64_t written = 0;  // its file's modification time, in nanoseconds
    };
    // The extras' entries of the folder; with `gone`, those it says are
    // gone are removed, and not listed.
    [[nodiscard]] std::vector<Extra> extras(const Gone& gone) const;
    // Removes the extras' entries in the order of kExtrasBytes until `fits`
    // is true or none is left: whether it is.
    // `fits` is handed the bytes removed so far.
    bool makeroom(std::vector<Extra> all, const std::function<bool(std::size_t)>& fits) const;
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
    int folder_ = -1;
    std::optional<Deadline> deadline_;
};

}  // namespace forecast
