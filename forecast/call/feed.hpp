// A file that a call fetches: the forecast's product, the observations, the
// folder's name list of the warnings, a warning's CAP file. Every feed is
// driven by the one engine (forecast/call/feeds.hpp) under the one set of
// rules: its cache entry is fresh within max-age, confirmed by the server's
// exact time (MDTM) when stale, and within stale-if-error answers when the
// server cannot be read; an older file never replaces a newer entry. The
// forecast's file comes first in a call's run, the others after it, in the
// same login; what becomes of the others never changes the forecast's reply
// or its status.
//
// The engine reads the file as it comes (read), or the entry's body
// (decode), and stores what it read (encode), then says where the feed's
// data came from, or why there is none. A feed may name more files once it
// has its data (follow): they come too, in the same run when their names
// were known before it (from a fresh or stale entry's data), else in one
// more.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forecast/cache/bytes.hpp"
#include "forecast/cache/issue.hpp"
#include "forecast/call/errors.hpp"
#include "forecast/cache/store.hpp"

namespace forecast {

class Feed {
public:
    Feed() = default;
    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;
    virtual ~Feed() = default;

    // The file's name in the server's folder ("IDN60920.xml"), or nothing
    // for the folder's name list (NLST).
    [[nodiscard]] virtual std::string file() const = 0;
    // The server's folder that holds the file, with its slashes: most are in
    // the forecast files' (download.hpp: kFolder).
    [[nodiscard]] virtual std::string_view folder() const;
    // Its max-age, from the one that the settings give: a file that changes
    // rarely may be fresh for longer.
    [[nodiscard]] virtual int maxage(int asked) const { return asked; }
    // Until when its held entry answers without the server: its max-age
    // after the entry was last confirmed (`heldsince`); with max-age auto (`paced`),
    // until its file is next expected to change, which the feed knows best
    // from its data (decoded from the entry) and the server's time of the
    // file (`filetime`, when it told).
    [[nodiscard]] virtual std::int64_t freshuntil(std::int64_t heldsince, std::optional<std::int64_t> filetime, int asked,
                                                  bool paced) const {
        (void)filetime, (void)paced;
        return heldsince + maxage(asked);
    }
    // For a folder's name list: the list command to send in place of NLST,
    // made of the tool's own names alone; empty: NLST. Asked as the file is
    // added to a run: what is read next is the answer to it.
    virtual std::string request() { return {}; }
    // Whether curl's error `curlerror` says that the server refused the
    // file as it was asked (request), which the feed then asks otherwise:
    // it comes again in the call's next run.
    virtual bool refused(int curlerror) {
        (void)curlerror;
        return false;
    }
    // The kind of its cache entry.
    [[nodiscard]] virtual Kind kind() const = 0;
    // Whether the server's time confirms a held entry: a folder's name list
    // has none, and is fetched again whenever its entry is stale.
    [[nodiscard]] virtual bool timed() const { return !file().empty(); }

    // Reads the file as it comes, in place of what the feed held: whether it
    // is a whole product of its kind.
    virtual bool read(std::istream& in) = 0;
    // The body of its cache entry, and back: false for a body that the feed
    // cannot read, which is then as no entry.
    virtual void encode(Encoder& out) const = 0;
    virtual bool decode(std::string_view body) = 0;
    // The feeds that its data names, for the call to fetch too. They stay
    // the feed's own, and live as long as it does. It is asked again after
    // new data: the same file is the same Feed, which the call takes once.
    virtual std::vector<Feed*> follow() { return {}; }
    // The issue of the data read, where the file gives one: with the file's
    // time, what tells an older file from a newer entry (store.hpp: newer).
    [[nodiscard]] virtual Issue issue() const { return {}; }
    // Whether the data read may be stored: the forecast's only when all of
    // the product was kept.
    [[nodiscard]] virtual bool storable() const { return true; }
    // The failure of a file that came but is no whole product of its kind,
    // or whose bytes could not be read (94): it names the file, so that no
    // one takes it for the forecast's ("Cannot read IDN29004.cap.xml").
    [[nodiscard]] virtual CallError unreadable() const { return {ExitStatus::file, "Cannot read " + file()}; }
    // Whether an extra's entry in the cache, of key `key`, is gone by what
    // this feed now knows (a CAP file that its list no longer names, or
    // whose warning has expired), and is removed; `own` is this feed's
    // entry's key. A feed that cannot tell says no.
    [[nodiscard]] virtual bool drops(std::string_view /*own*/, std::string_view /*key*/, const Framed& /*entry*/,
                                     std::int64_t /*now*/) const {
        return false;
    }

    // Where the feed's data came from, as the call settled it.
    enum class From {
        nothing,  // none: `error` says why
        server,   // the file, read in this call
        cache,    // a fresh entry, or one that the server's time confirmed; with --offline, the entry of any age
        stale,    // an entry within stale-if-error, as the server could not be read: `error` says why
    };
    From from = From::nothing;
    std::optional<CallError> error;
    std::int64_t confirmed = 0;  // when the entry was last known current, when it came from one
    // The issue of an entry that the file read in this call did not replace,
    // as the entry was newer, and the file's: the data is the entry's then.
    struct Kept {
        Issue entry, served;
    };
    std::optional<Kept> keptentry;
    bool missing = false;  // the server said in this call that it has no such file
};

}  // namespace forecast
