/*
 * Reads and caches the folder's name list, and makes a CAP feed for each listed name of the asked
 * state. request() settles whether the pattern is asked for, and refused() and read() go by that
 * choice; read() or decode() then fills the names from which follow() makes the feeds. For both
 * feeds, encode() and decode() must write and read the same values in the same order. decode()
 * changes the feed only once the whole entry has been accepted.
 */
#include "forecast/warnings/feeds.hpp"

#include <algorithm>
#include <array>
#include <istream>

#include "forecast/call/freshness.hpp"
#include "forecast/transport/download.hpp"

namespace forecast {
namespace {

// A letter's position here is its index in counts_, so that array needs as many elements as there
// are letters.
constexpr std::string_view kLetters = "NVQSWTD";
constexpr std::string_view kCapSuffix = ".cap.xml";
// "ID", the letter, five digits, the suffix.
constexpr std::size_t kCapName = 8 + kCapSuffix.size();

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

char stateletter(const State& state) { return state.xml.size() > 2 ? state.xml[2] : '\0'; }

bool capname(std::string_view name) {
    // The length is tested first, so the fixed positions read after it exist: 8 characters and a
    // suffix of 8 make 16.
    if (name.size() != kCapName || name.substr(0, 2) != "ID" || kLetters.find(name[2]) == std::string_view::npos) return false;
    if (!std::all_of(name.begin() + 3, name.begin() + 8, digit)) return false;
    return name.substr(8) == kCapSuffix;
}

std::int64_t CapFeed::freshuntil(std::int64_t heldsince, std::optional<std::int64_t> filetime, int asked, bool paced) const {
    // A paced call goes by the time held alone; the file's time and the asked age count only in
    // the base class's rule.
    return paced ? heldsince + kListingAge : Feed::freshuntil(heldsince, filetime, asked, paced);
}

std::int64_t ListingFeed::freshuntil(std::int64_t heldsince, std::optional<std::int64_t> filetime, int asked,
                                     bool paced) const {
    return paced ? heldsince + kListingAge : Feed::freshuntil(heldsince, filetime, asked, paced);
}

bool ListingFeed::patterned() const {
    if (kLetters.find(letter_) == std::string_view::npos || letter_ == '\0') return false;
    // A refusal at 1000 holds up to 87399, and the pattern is asked for again from 87400. A
    // refusal dated after now_, as when the clock was set back, does not count.
    return refusedat_ == 0 || refusedat_ > now_ || now_ - refusedat_ >= kRefusalKept;
}

std::string ListingFeed::request() {
    // Remembered, as refused() changes what patterned() answers, while read() must know what was
    // really asked.
    askedpattern_ = patterned();
    if (!askedpattern_) return {};
    return std::string("NLST ID") + letter_ + "?????" + std::string(kCapSuffix);
}

bool ListingFeed::refused(int curlerror) {
    // Only a refusal of the pattern is taken up here; when the whole list was asked for, the error
    // stays an error. Noting the time makes the next request() come back empty, without the
    // pattern.
    if (curlerror != kCurlListRefused || !askedpattern_) return false;
    refusedat_ = now_;
    return true;
}

// The min keeps the subtraction from wrapping round when the name is shorter than the suffix.
std::string CapFeed::product() const { return file_.substr(0, file_.size() - std::min(file_.size(), kCapSuffix.size())); }

void CapFeed::encode(Encoder& out) const {
    out.text(alert.identifier);
    out.text(alert.status);
    out.text(alert.msgtype);
    out.u8(alert.infoscut ? 1 : 0);
    out.u32(static_cast<std::uint32_t>(alert.infos.size()));
    for (const WarningInfo& i : alert.infos) {
        out.text(i.event);
        out.text(i.headline);
        out.text(i.severity);
        out.text(i.expires);
        out.text(i.areadesc);
        out.u8(i.eased ? 1 : 0);
        out.u8(i.areascut ? 1 : 0);
        out.u32(static_cast<std::uint32_t>(i.areas.size()));
        for (const std::string& code : i.areas) out.text(code);
    }
    out.text(alert.sent);  // last: an entry written before it was kept reads as none
}

bool CapFeed::decode(std::string_view body) {
    Decoder in(body);
    Alert a;
    a.identifier = in.text();
    a.status = in.text();
    a.msgtype = in.text();
    a.infoscut = in.u8() != 0;
    const std::uint32_t infos = in.u32();
    // The count comes from the entry, so it is bounded before the loop adds anything.
    if (infos > kInfos) return false;
    for (std::uint32_t n = 0; n < infos && in.ok(); ++n) {
        WarningInfo& i = a.infos.emplace_back();
        i.event = in.text();
        i.headline = in.text();
        i.severity = in.text();
        i.expires = in.text();
        i.areadesc = in.text();
        i.eased = in.u8() != 0;
        i.areascut = in.u8() != 0;
        const std::uint32_t codes = in.u32();
        if (codes > kAreaCodes) return false;
        for (std::uint32_t c = 0; c < codes && in.ok(); ++c) i.areas.emplace_back(in.text());
    }
    a.sent = in.text();
    if (!in.done()) return false;
    alert = std::move(a);
    return true;
}

void ListingFeed::keep(std::string_view name) {
    if (!capname(name)) return;
    // Tested before the count, so a repeated name neither uses up one of the state's places nor
    // marks its list as cut.
    if (seen_.count(std::string(name)) != 0) return;  // a name listed twice is one file
    const char letter = name[2];
    std::size_t& count = counts_[kLetters.find(letter)];
    // The 101st different name of a state is dropped and its letter noted once; the other states
    // go on filling their own places.
    if (count == kStateWarnings) {
        if (cutletters_.find(letter) == std::string::npos) cutletters_ += letter;
        return;
    }
    ++count;
    seen_.emplace(name);
    names_.emplace_back(name);
}

bool ListingFeed::read(std::istream& in) {
    scope_ = askedpattern_ ? letter_ : '\0';
    // The feed may already hold the names of an older entry, so everything gathered from a list
    // starts afresh. The feeds in made_ stay, for follow() to use again.
    names_.clear();
    cutletters_.clear();
    bytescut_ = false;
    seen_.clear();
    counts_ = {};
    // A line is held only as long as a name can be; a longer one is no name,
    // and is passed over to its end.
    std::string line;
    bool longline = false;
    std::size_t total = 0;
    std::array<char, 8192> buffer{};
    while (in) {
        (void)in.read(buffer.data(), buffer.size());
        std::size_t got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        // The limit of 4194304 bytes is 512 full buffers, so a longer list shows itself at the
        // 513th read, of which nothing is used. A list of exactly the limit is not cut.
        if (total + got > kListingBytes) {
            got = kListingBytes - total;
            bytescut_ = true;
        }
        total += got;
        for (std::size_t i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (!longline) keep(line);
                line.clear();
                longline = false;
            } else if (line.size() <= kCapName) {
                // Lets a line grow to 17 characters, one more than a name, to leave room for the
                // '\r' of a line end. A line of 17 without it is turned away by capname().
                line += c;
            } else {
                longline = true;
            }
        }
        // Returns before the last line is kept, as the cut may have fallen inside a name.
        if (bytescut_) return true;  // the rest is drained unread
    }
    // The last name, when the list does not end with a line end.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!longline) keep(line);
    // Reaching the end sets the stream's eof and fail bits too, so only bad() tells of a failed
    // read. An empty list is a success.
    return !in.bad();
}

void ListingFeed::encode(Encoder& out) const {
    out.u8(bytescut_ ? 1 : 0);
    out.text(cutletters_);
    out.u32(static_cast<std::uint32_t>(names_.size()));
    for (const std::string& name : names_) out.text(name);
    out.u8(static_cast<std::uint8_t>(scope_));
    out.i64(refusedat_);
}

bool ListingFeed::decode(std::string_view body) {
    Decoder in(body);
    const bool bytescut = in.u8() != 0;
    const std::string cutletters(in.text());
    const std::uint32_t count = in.u32();
    // At most 100 names for each of 7 letters, 700 in all, which is also the most that keep() can
    // gather.
    if (count > kStateWarnings * kLetters.size()) return false;
    std::vector<std::string> kept;
    for (std::uint32_t n = 0; n < count && in.ok(); ++n) {
        kept.emplace_back(in.text());
        // Checked again on the way out of the cache, since follow() makes each name the file of a
        // feed.
        if (!capname(kept.back())) return false;
    }
    const char scope = static_cast<char>(in.u8());
    const std::int64_t refusal = in.i64();
    if (!in.done()) return false;
    // One state's names are no list of another's.
    if (scope != '\0' && scope != letter_) return false;
    // A scope of '\0' passes for whichever state is asked for, as such an entry holds every
    // state's names. seen_ and counts_ are not restored: they serve read() alone, which resets
    // them.
    scope_ = scope;
    refusedat_ = refusal;
    names_ = std::move(kept);
    cutletters_ = cutletters;
    bytescut_ = bytescut;
    return true;
}

std::vector<Feed*> ListingFeed::follow() {
    // Asked again after new data (a stale entry's names, then the file's):
    // a name already made keeps its feed, which the call takes once.
    current_.clear();
    for (const std::string& name : names_) {
        if (name[2] != letter_) continue;
        // made_ owns the feeds through pointers, so those handed out earlier stay valid when the
        // vector grows.
        const auto made = std::find_if(made_.begin(), made_.end(), [&](const auto& cap) { return cap->file() == name; });
        if (made != made_.end()) {
            current_.push_back(made->get());
        } else {
            made_.push_back(std::make_unique<CapFeed>(name));
            current_.push_back(made_.back().get());
        }
    }
    return {current_.begin(), current_.end()};
}

bool ListingFeed::drops(std::string_view own, std::string_view key, const Framed& entry, std::int64_t now) const {
    if (entry.header.kind != Kind::warningcap || key.substr(0, own.size()) != own) return false;
    const std::string_view name = key.substr(own.size());
    // Only a list that is current and whole tells that a name has left it.
    const bool whole = (from == From::server || from == From::cache) && !bytescut_ && cutletters_.empty();
    if (whole && std::find(names_.begin(), names_.end(), name) == names_.end()) return true;
    // Decoded into a feed of its own, so the call's feeds are untouched. An entry that cannot be
    // decoded is not dropped here, nor is one with a warning whose expiry is unknown. An expiry
    // equal to now is past, and an alert without infos has nothing left to wait for.
    CapFeed cap{std::string(name)};
    if (!cap.decode(entry.body())) return false;
    return std::none_of(cap.alert.infos.begin(), cap.alert.infos.end(), [&](const WarningInfo& info) {
        const auto until = believedexpiry(cap.alert, info);
        return !until || *until > now;
    });
}

// Past the byte limit, the names lost could be of whichever state, so that counts for all; a
// letter's own cut counts for that state alone.
bool ListingFeed::cut() const { return bytescut_ || cutletters_.find(letter_) != std::string::npos; }

}  // namespace forecast
