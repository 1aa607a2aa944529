// The cache's rules for one call, apart from the cache's files and from
// curl: when an entry answers unasked, when the server's time confirms it,
// which product is asked first, how much time a later download has, and
// which entry answers when the server cannot be read. The call
// (forecast/call/query.cpp) applies them; times are seconds since 1970 by the
// tool's clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "forecast/transport/descriptors.hpp"

namespace forecast {

// What the call knows of one of the state's products: when its entry was
// last confirmed current (nothing when the cache holds none), and whether
// the server said in this call that it has no such file.
struct Held {
    std::optional<std::int64_t> confirmed;
    bool missing = false;
};

// An entry answers without the server when it was confirmed less than
// `maxage` seconds ago; one confirmed in the future (a clock set back) never
// does.
bool fresh(std::int64_t confirmed, std::int64_t now, int maxage);
// The same for an entry that its feed says is fresh until `until`
// (Feed::freshuntil): from when it was confirmed to before then.
bool freshtill(std::int64_t confirmed, std::int64_t now, std::int64_t until);

// With max-age auto, each file's own pace: its entry answers until the file
// is next expected to change, and is then checked by the server's time on
// each call until the new file has come.
//
// A précis between its routine issues may still be amended: its entry is
// checked every kAmendmentCheck seconds, so an amendment shows at most that
// plus the bar's interval late. The text product, which names no next
// issue, is checked as often.
inline constexpr int kAmendmentCheck = 600;
// The observations come every kSlot seconds, about kSlotDelay seconds after
// each slot's start.
inline constexpr int kSlot = 600;
inline constexpr int kSlotDelay = 60;
// The warnings' name list and their CAP files: a new, updated or ended
// warning shows only there, so they are asked again on each call of a bar
// that polls every minute (a little less, so that a call a moment early
// still asks).
inline constexpr int kListingAge = 50;

// A précis's entry, confirmed at `confirmed`, whose product names its next
// routine issue `nextissue` (nothing when it names none): fresh until that
// issue, and at most kAmendmentCheck seconds after it was confirmed.
std::int64_t precisuntil(std::int64_t confirmed, std::optional<std::int64_t> nextissue);
// The observations' entry of a file of the server's time `filetime`: fresh
// until the next slot after it, plus kSlotDelay.
std::int64_t slotuntil(std::int64_t filetime);

// Whether the server's time of the file, as curl read it after it sent
// nothing as the time was not newer, confirms the entry of `stored`: only
// when it is exactly that time. An older time (a forged or restored entry,
// a clock put right), or one that curl read and the tool could not, and the
// file is downloaded again, whole.
bool confirms(std::optional<std::int64_t> servertime, std::optional<std::int64_t> stored);

// With two products (auto), whether the second is asked first: the one that
// this server had last time, when only its entry exists or it was confirmed
// later.
bool secondfirst(const Held& first, const Held& second);

// curl's --max-time for the call's run number `run` (from 0): the first has
// the whole call's `seconds`; a later one what is left until `deadline`,
// in thousandths; nothing when no time is left (curl would read 0 as no
// limit).
std::optional<std::string> maxtime(int run, int seconds, Deadline deadline, Deadline now);

// A curl time limit (a decimal number of seconds) shared by `files` files:
// each one's part, in thousandths, at least one thousandth.
std::string filesshare(const std::string& limit, std::size_t files);

// The entry that answers, marked stale, when the server could not be read:
// of those confirmed at most max-age plus stale-if-error seconds ago, and
// not in the future, the one confirmed last; but an entry of a file that
// the server said in this call it does not have answers only when no other
// can. Nothing without stale-if-error, or when none is in the window.
std::optional<std::size_t> stalechoice(const std::vector<Held>& held, std::int64_t now, int maxage, int staleiferror);

// The entry that answers --offline: the one confirmed last, whatever its
// age; nothing when there is none.
std::optional<std::size_t> offlinechoice(const std::vector<Held>& held);

}  // namespace forecast
