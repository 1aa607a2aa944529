#include "forecast/product/xmlreader.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "forecast/out/replies.hpp"
#include "forecast/out/zone.hpp"
#include "forecast/xml/parser.hpp"

namespace forecast {
namespace {

constexpr std::size_t kDays = 5;
// How much of a value that the reply does not show is kept: enough for the
// issue time that is read from it ("dddd-dd-ddTdd:dd"), any icon code, and
// any chance or amount of rain ("30%", "0 to 1 mm").
constexpr std::size_t kShortValue = 64;
constexpr std::size_t kZoneName = 8;  // of an issue time's tz: the Bureau's names are 3 letters

// What an open element is to the reader. Elements inside a value, and every
// element the reader has no use for, are `other`; so is everything below them.
enum class Node : std::uint8_t { other, product, amoc, forecast, town, period };

// The kinds of value a forecast period gives.
enum Value : std::uint8_t { minimum, maximum, text, iconcode, rainchance, rainrange, kValues };

// Whether the reply shows a value: unknown while day 0's temperatures have
// not told whether day 0 or day 4 is shown.
enum class Shown : std::uint8_t { yes, no, unknown };

struct ValueKind {
    std::string_view element, type;
    Value value;
};

constexpr ValueKind kValueKinds[] = {
    {"element", "air_temperature_minimum", minimum},
    {"element", "air_temperature_maximum", maximum},
    {"text", "precis", text},
    {"element", "forecast_icon_code", iconcode},
    {"text", "probability_of_precipitation", rainchance},
    {"element", "precipitation_range", rainrange},
};

// The values kept whole; the others are short, and only their first
// kShortValue bytes are kept.
constexpr bool whole(Value v) { return v == minimum || v == maximum || v == text; }

// The day number k of an index attribute: a decimal number below kDays.
std::optional<std::size_t> dayindex(const char* index) {
    if (index == nullptr || *index == '\0') return std::nullopt;
    std::size_t k = 0;
    for (; *index != '\0'; ++index) {
        if (*index < '0' || *index > '9') return std::nullopt;
        k = k * 10 + static_cast<std::size_t>(*index - '0');
        if (k >= kDays) return std::nullopt;  // also keeps the number from overflowing
    }
    return k;
}

constexpr std::size_t kWhole = std::string::npos;

bool xmlspace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view stripped(std::string_view value) {
    while (!value.empty() && xmlspace(value.front())) value.remove_prefix(1);
    while (!value.empty() && xmlspace(value.back())) value.remove_suffix(1);
    return value;
}

// Reads the digits of `pattern`'s 'd' places from the start of `text`, whose
// other characters must equal the pattern's; nothing when they do not.
// "dddd-dd-dd" reads a date; each number is one run of d's.
template <std::size_t N>
std::optional<std::array<int, N>> readnumbers(std::string_view text, std::string_view pattern) {
    if (text.size() < pattern.size()) return std::nullopt;
    std::array<int, N> numbers{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = text[i];
        if (pattern[i] != 'd') {
            if (c != pattern[i]) return std::nullopt;
            if (i > 0 && pattern[i - 1] == 'd') ++n;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        numbers[n] = numbers[n] * 10 + (c - '0');
    }
    return numbers;
}

// The précis's handler: the towns, their periods and values, and the issue.
class XmlReader final : public XmlHandler {
public:
    XmlReader(Keeper& keeper, std::string_view identifier) : keeper_(keeper), identifier_(identifier) {}

    bool read(std::istream& in) {
        if (!parsexml(in, *this, Namespaces::off)) return false;
        // Another product's document, served under this one's name (a
        // mirror's mistake, a replay): none of its towns answers.
        if (named_ && !identifier_.empty() && (namecut_ || stripped(name_) != identifier_)) return false;
        // The issue stands in the header; stamped on the records at the end,
        // it is the same wherever in the document it stood.
        const auto issue = readnumbers<5>(stripped(issue_), "dddd-dd-ddTdd:dd");
        const std::array<int, 5> numbers = issue.value_or(std::array<int, 5>{});
        // Its zone: the offset that it is written with, named by its tz.
        const int offset = issue ? isooffset(stripped(issue_)).value_or(kNoOffset) : kNoOffset;
        const std::string zone = offset != kNoOffset ? zonename(zone_, offset) : std::string();
        keeper_.stamp([&](ForecastRecord& r) {
            r.year = numbers[0], r.month = numbers[1], r.day = numbers[2], r.hour = numbers[3], r.minute = numbers[4];
            r.zone = zone;
            r.offset = offset;
        });
        // The next routine issue, in UTC or else in local time with its offset.
        if (const auto next = isotime(stripped(nextutc_))) {
            keeper_.nextissue(*next);
        } else if (const auto local = isotime(stripped(nextlocal_))) {
            keeper_.nextissue(*local);
        }
        keeper_.finish();
        return !keeper_.lost();
    }

private:
    void fed(std::size_t bytes) override { keeper_.consumed(bytes); }

    void text(std::string_view piece) override { keep(piece); }

    bool open(XmlName named, XmlAttributes attributes) override {
        const std::string_view name = named.local;
        const std::string* const capturing = capture_;
        if (open_.empty()) {
            if (name != "product") unreadable();
            open_.push_back(Node::product);
            return false;
        }
        Node node = Node::other;
        switch (open_.back()) {
            case Node::product:
                if (name == "amoc") node = Node::amoc;
                else if (name == "forecast") node = Node::forecast;
                break;
            case Node::amoc:
                if (name == "issue-time-local" && !issueseen_) {
                    issueseen_ = true;
                    const char* tz = attributes.find("tz");
                    if (tz != nullptr) zone_ = std::string_view(tz).substr(0, kZoneName);
                    begincapture(issue_, kShortValue, kDays, kValues);
                } else if (name == "next-routine-issue-time-utc" && !nextutcseen_) {
                    nextutcseen_ = true;
                    begincapture(nextutc_, kShortValue, kDays, kValues);
                } else if (name == "next-routine-issue-time-local" && !nextlocalseen_) {
                    nextlocalseen_ = true;
                    begincapture(nextlocal_, kShortValue, kDays, kValues);
                } else if (name == "identifier" && !named_) {
                    named_ = true;
                    begincapture(name_, kShortValue, kDays, kValues);
                }
                break;
            case Node::forecast:
                if (name == "area") node = area(attributes);
                break;
            case Node::town:
                if (name == "forecast-period") node = period(attributes);
                break;
            case Node::period:
                value(name, attributes);
                break;
            case Node::other:
                break;
        }
        open_.push_back(node);
        return capture_ != capturing;
    }

    void close() override {
        const Node node = open_.back();
        // Day 0's temperatures are all read once period 0 closes, or the town
        // without one.
        if ((node == Node::period && day_ == 0) || node == Node::town) {
            if (!first_) decide(firstshown(values_[0][minimum], values_[0][maximum]));
        }
        if (node == Node::town) {
            if (lost_) keeper_.lostrecord();
            else keeper_.record(record());
        }
        open_.pop_back();
        if (capture_ != nullptr && open_.size() == capturedepth_) {
            capture_ = nullptr;
            undecided_ -= blanks_.size();  // white space at a value's end is not shown
            blanks_.clear();
            blankslost_ = false;
        }
    }

    // A town is listed, or, if it is the one asked for, read.
    Node area(XmlAttributes attributes) {
        const char* type = attributes.find("type");
        const char* description = attributes.find("description");
        if (type == nullptr || std::strcmp(type, "location") != 0 || description == nullptr) return Node::other;
        if (!keeper_.town(description)) return Node::other;
        const char* district = attributes.find("parent-aac");
        district_.assign(district == nullptr ? "" : district);
        if (district_.size() > kDistrict) district_.clear();  // no district code of the Bureau's is that long
        const char* aac = attributes.find("aac");
        aac_.assign(aac == nullptr ? "" : aac);
        if (aac_.size() > kDistrict) aac_.clear();
        firstdate_.reset();
        periodseen_ = {};
        valueseen_ = {};
        values_ = {};
        first_.reset();
        letgo_ = {};
        lost_ = false;
        undecided_ = 0;
        return Node::town;
    }

    Node period(XmlAttributes attributes) {
        const auto k = dayindex(attributes.find("index"));
        if (!k || periodseen_[*k]) return Node::other;
        periodseen_[*k] = true;
        day_ = *k;
        if (*k == 0) {
            const char* begins = attributes.find("start-time-local");
            if (begins != nullptr) firstdate_ = readnumbers<3>(begins, "dddd-dd-dd");
        }
        return Node::period;
    }

    void value(std::string_view name, XmlAttributes attributes) {
        const char* type = attributes.find("type");
        if (type == nullptr) return;
        for (const ValueKind& kind : kValueKinds) {
            if (name != kind.element || kind.type != type) continue;
            if (!valueseen_[day_][kind.value]) {
                valueseen_[day_][kind.value] = true;
                begincapture(values_[day_][kind.value], whole(kind.value) ? kWhole : kShortValue, day_, kind.value);
            }
            return;
        }
    }

    // Collects the character data up to the end of the element being opened,
    // from its first byte that is not white space, up to `limit` bytes: the
    // value `value` of day `day`, or the issue time (kDays).
    void begincapture(std::string& into, std::size_t limit, std::size_t day, Value value) {
        capture_ = &into;
        capturelimit_ = limit;
        capturedepth_ = open_.size();
        captureday_ = day;
        capturevalue_ = value;
    }

    void keep(std::string_view s) {
        if (captureday_ != kDays && !keeper_.wanted()) return;  // past the cache's limit: another town's, not kept
        if (capture_->empty()) {
            while (!s.empty() && xmlspace(s.front())) s.remove_prefix(1);
        }
        if (capturelimit_ == kWhole) {
            keepwhole(s);
        } else if (captureday_ == kDays || shown(captureday_, capturevalue_) != Shown::no) {
            // The issue time, the identifier and the short values: their
            // first bytes, white space included. An identifier longer than
            // that is no product's.
            const std::size_t room = capturelimit_ - capture_->size();
            if (capture_ == &name_ && s.size() > room && !stripped(s.substr(room)).empty()) namecut_ = true;
            capture_->append(s.substr(0, room));
        }
    }

    // Whether the reply shows value v of day k: days 1 to 3, and day 0's
    // temperatures, which tell whether day 0 or day 4 is shown, always.
    [[nodiscard]] Shown shown(std::size_t k, Value v) const {
        if ((k > 0 && k < 4) || (k == 0 && (v == minimum || v == maximum))) return Shown::yes;
        if (!first_) return Shown::unknown;
        return (k == 0) == (*first_ == 0) ? Shown::yes : Shown::no;
    }

    // A temperature or a text, held only if the reply may show it. White
    // space is set aside (blanks_) until more than white space follows, since
    // the reply shows none at a value's end. What may or may not be shown, the
    // white space set aside and a value whose day is unknown, is held up to
    // kUndecided; past it, the value lets it go.
    void keepwhole(std::string_view s) {
        const std::size_t k = captureday_;
        const Value v = capturevalue_;
        if (lost_ || letgo_[k][v] || shown(k, v) == Shown::no) return;
        std::size_t upto = s.size();  // up to the last byte that is not white space
        while (upto > 0 && xmlspace(s[upto - 1])) --upto;
        if (upto > 0) {  // the white space set aside is shown if the value is
            const bool unknown = shown(k, v) == Shown::unknown;
            if (blankslost_ || (unknown && undecided_ + upto > kUndecided)) {
                letgo(k, v);
                return;
            }
            std::string& held = values_[k][v];
            held += blanks_;
            held.append(s.substr(0, upto));
            undecided_ = unknown ? undecided_ + upto : undecided_ - blanks_.size();
            blanks_.clear();
            s.remove_prefix(upto);
            // A temperature of day 0 shows day 0, whatever follows (firstshown).
            if (k == 0 && (v == minimum || v == maximum) && !first_) decide(0);
        }
        if (blankslost_) return;
        if (undecided_ + s.size() > kUndecided) {
            undecided_ -= blanks_.size();
            std::string().swap(blanks_);
            blankslost_ = true;
            return;
        }
        blanks_ += s;
        undecided_ += s.size();
    }

    // Lets value v of day k go. If the reply shows it, the record is lost;
    // while that is unknown, it is lost if the day turns out shown.
    void letgo(std::size_t k, Value v) {
        std::string& held = values_[k][v];
        if (shown(k, v) == Shown::unknown) undecided_ -= held.size();
        std::string().swap(held);
        undecided_ -= blanks_.size();
        blanks_.clear();
        letgo_[k][v] = true;
        if (shown(k, v) == Shown::yes) lost_ = true;
    }

    // Day 0's temperatures have told the first day shown: the values of the
    // day that is not shown are let go, and a value let go of the day that is
    // loses the record.
    void decide(std::size_t first) {
        first_ = first;
        for (const std::size_t k : {std::size_t{0}, kDays - 1}) {
            for (std::size_t v = 0; v < kValues; ++v) {
                if (shown(k, static_cast<Value>(v)) == Shown::yes) {
                    if (letgo_[k][v]) lost_ = true;
                } else {
                    std::string().swap(values_[k][v]);
                }
            }
        }
        undecided_ = blanks_.size();  // nothing else is unknown now
    }

    // The town's record, but for the issue (see read()); the values are moved
    // into it.
    [[nodiscard]] ForecastRecord record() {
        ForecastRecord r;
        r.district = std::move(district_);
        r.aac = std::move(aac_);
        if (firstdate_) {
            r.firstyear = (*firstdate_)[0];
            r.firstmonth = (*firstdate_)[1];
            r.firstday = (*firstdate_)[2];
        }
        for (std::size_t k = 0; k < kDays; ++k) {
            auto& v = values_[k];
            r.days[k] = {std::move(v[minimum]), std::move(v[maximum]), std::move(v[Value::text]), std::string(stripped(v[iconcode])),
                         std::string(stripped(v[rainchance])), std::string(stripped(v[rainrange]))};
        }
        return r;
    }

    Keeper& keeper_;
    std::string_view identifier_;  // the product's, or empty: any
    std::vector<Node> open_;  // the open elements, the root first

    std::string district_;  // the town's, while its area is open
    std::string aac_;       // the town's own code, while its area is open
    std::string* capture_ = nullptr;  // where character data goes, while a value is open
    std::size_t capturelimit_ = 0;    // how much of it is kept
    std::size_t capturedepth_ = 0;    // the number of elements open outside it
    std::size_t captureday_ = kDays;  // its day and kind, if it is a town's value
    Value capturevalue_ = kValues;
    std::string blanks_;              // the white space at its end so far, set aside
    bool blankslost_ = false;         // some of that was let go

    bool issueseen_ = false;
    bool named_ = false;    // the document names its product
    bool namecut_ = false;  // more of the name followed its first bytes
    std::string issue_;
    std::string zone_;  // the issue time's tz, its first kZoneName bytes
    std::string name_;      // the first bytes of the name
    bool nextutcseen_ = false;
    bool nextlocalseen_ = false;
    std::string nextutc_, nextlocal_;  // the next routine issue's times, as they stand

    std::optional<std::array<int, 3>> firstdate_;
    std::array<bool, kDays> periodseen_{};
    std::size_t day_ = 0;  // the period being read
    std::array<std::array<bool, kValues>, kDays> valueseen_{};
    std::array<std::array<std::string, kValues>, kDays> values_;  // the whole ones without white space at either end
    std::optional<std::size_t> first_;                            // the first day shown, once day 0's temperatures tell
    std::array<std::array<bool, kValues>, kDays> letgo_{};        // the value's bytes were let go
    bool lost_ = false;                                           // a value that the reply shows was let go
    std::size_t undecided_ = 0;                                   // the bytes held that may or may not be shown
};

}  // namespace

bool readxml(std::istream& in, Keeper& keeper, std::string_view identifier) { return XmlReader(keeper, identifier).read(in); }

ReadResult getxmlfile(std::istream& in, std::string_view argument, std::ostream& out, std::string_view identifier) {
    Contents contents;
    Keeper keeper(argument, false, contents);
    const bool readable = readxml(in, keeper, identifier);
    return writeliteral(readable, std::move(contents), argument, out);
}

}  // namespace forecast
