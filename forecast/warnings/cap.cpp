/*
 * Reads a CAP file into an Alert through XML callbacks, and judges whether its infos are current.
 * open() classes each element by its parent's Node, pushes it on a stack and starts a capture for
 * a wanted value; text() fills the capture, and close() stores it when the stack is back at the
 * depth where it began. readalert() then refuses the whole file if one info's expires cannot be
 * read, and current() relies on believedexpiry() for the end of a warning.
 */
#include "forecast/warnings/cap.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "forecast/warnings/cancellation.hpp"
#include "forecast/xml/parser.hpp"

namespace forecast {
namespace {

constexpr std::string_view kCap = "urn:oasis:names:tc:emergency:cap:1.2";
constexpr std::string_view kAreaCode = "AMOC-AreaCode";

// What an open element is to the reader; every element it has no use for is
// `other`, and so is everything below one.
enum class Node : std::uint8_t { other, alert, info, area, geocode };

// The values it reads, each the child of one kind of element.
enum Field : std::uint8_t {
    // kFields stays last: it is the size of seen_, and the value of capturefield_ before the first
    // capture.
    identifier, sent, status, msgtype, event, headline, severity, expires, description, areadesc, valuename, value, kFields
};

struct FieldKind {
    std::string_view name;
    std::size_t bound;
    Node parent;
    Field field;
};

// A value is matched by its name and its parent together, so a headline directly under an area is
// ignored.
constexpr FieldKind kFieldKinds[] = {
    {"identifier", kWarningText, Node::alert, identifier}, {"sent", kWarningField, Node::alert, sent},
    {"status", kWarningField, Node::alert, status},
    {"msgType", kWarningField, Node::alert, msgtype},      {"event", kWarningText, Node::info, event},
    {"headline", kWarningText, Node::info, headline},      {"severity", kWarningField, Node::info, severity},
    {"expires", kWarningField, Node::info, expires},       {"areaDesc", kWarningText, Node::area, areadesc},
    {"description", kDescription, Node::info, description},
    {"valueName", kWarningField, Node::geocode, valuename}, {"value", kWarningField, Node::geocode, value},
};

class AlertReader final : public XmlHandler {
public:
    explicit AlertReader(Alert& alert) : alert_(alert) {}

    bool read(std::istream& in) { return parsexml(in, *this, Namespaces::on); }

private:
    bool open(XmlName name, XmlAttributes /*attributes*/) override {
        const bool cap = name.space == kCap;
        if (open_.empty()) {
            if (!cap || name.local != "alert") unreadable();
            open_.push_back(Node::alert);
            return false;
        }
        const Node parent = open_.back();
        Node node = Node::other;
        bool wanted = false;
        // A value's own element is `other` too, so nothing nested in it can start a second capture
        // while the first one runs.
        if (cap && parent != Node::other) {
            if (parent == Node::alert && name.local == "info") node = info();
            else if (parent == Node::info && name.local == "area") node = area();
            else if (parent == Node::area && name.local == "geocode") node = geocode();
            else wanted = field(parent, name.local);
        }
        // Pushed only after field() has noted the stack's size, which must not count the value's
        // own element.
        open_.push_back(node);
        return wanted;
    }

    // Relies on being called only while a capture runs, that is, inside an element for which
    // open() returned true.
    void text(std::string_view piece) override { capture_->add(piece); }

    void close() override {
        const Node node = open_.back();
        open_.pop_back();
        // For a headline in an info, capturedepth_ is 2 (alert, info). Closing an element nested
        // in the headline leaves 3 open, so the capture goes on; closing the headline itself
        // leaves 2, and the value is kept.
        if (capture_ && open_.size() == capturedepth_) {
            keep(capturefield_, capture_->value());
            capture_.reset();
        }
        // Judged when the geocode closes, so valueName and value may come in either order. An info
        // is sure to exist here, as a geocode node is reached only through one.
        if (node == Node::geocode && name_ == kAreaCode && !code_.empty()) {
            WarningInfo& i = alert_.infos.back();
            if (i.areas.size() < kAreaCodes) i.areas.push_back(std::move(code_));
            else i.areascut = true;
        }
    }

    Node info() {
        // A further info becomes `other`, so nothing below it is read and the last one kept is not
        // overwritten.
        if (alert_.infos.size() == kInfos) {
            alert_.infoscut = true;
            return Node::other;
        }
        alert_.infos.emplace_back();
        seen_[event] = seen_[headline] = seen_[severity] = seen_[expires] = seen_[description] = false;
        return Node::info;
    }

    Node area() {
        // Reset for each area, so every area of an info can add its own areaDesc.
        seen_[areadesc] = false;
        return Node::area;
    }

    Node geocode() {
        seen_[valuename] = seen_[value] = false;
        name_.clear();
        code_.clear();
        return Node::geocode;
    }

    // A value is read when it is the first of its kind in its element.
    bool field(Node parent, std::string_view name) {
        for (const FieldKind& kind : kFieldKinds) {
            if (kind.parent != parent || kind.name != name) continue;
            // A repeated element is passed over even when the first one was empty.
            if (seen_[kind.field]) return false;
            seen_[kind.field] = true;
            capture_.emplace(kind.bound);
            capturedepth_ = open_.size();
            capturefield_ = kind.field;
            return true;
        }
        return false;
    }

    void keep(Field field, const std::string& text) {
        switch (field) {
            case identifier: alert_.identifier = text; return;
            case sent: alert_.sent = text; return;
            case status: alert_.status = text; return;
            case msgtype: alert_.msgtype = text; return;
            case valuename: name_ = text; return;
            case value: code_ = text; return;
            default: break;
        }
        if (alert_.infos.empty()) return;  // the others are an info's, read only inside one
        WarningInfo& i = alert_.infos.back();
        switch (field) {
            case event: i.event = text; break;
            case headline: i.headline = text; break;
            case severity: i.severity = text; break;
            case expires: i.expires = text; break;
            case description: i.eased = eased(text); break;
            case areadesc:
                if (!i.areadesc.empty()) i.areadesc += "; ";
                i.areadesc += text;
                // Cut after each addition: 300 bytes, the separator and 300 more make 602, of
                // which at most 512 stay, fewer if the cut would split a UTF-8 sequence.
                i.areadesc.resize(utf8prefix(i.areadesc, kWarningText).size());
                break;
            default: break;
        }
    }

    Alert& alert_;
    std::vector<Node> open_;  // the open elements, the root first
    // The values read so far: the alert's, the info's, the area's and the
    // geocode's, each set again when its element opens.
    std::array<bool, kFields> seen_{};
    std::string name_, code_;  // the geocode's valueName and value

    std::optional<XmlText> capture_;  // the value being read
    std::size_t capturedepth_ = 0;    // the number of elements open outside it
    Field capturefield_ = kFields;
};

}  // namespace

bool readalert(std::istream& in, Alert& alert) {
    alert = {};
    // An alert without any info passes this test, as there is no expires to fail it.
    if (AlertReader(alert).read(in) &&
        std::all_of(alert.infos.begin(), alert.infos.end(), [](const WarningInfo& i) { return isotime(i.expires).has_value(); })) {
        return true;
    }
    alert = {};
    return false;
}

// With sent at 1000000 and expires at 2000000, the gap of 1000000 seconds exceeds the bound of
// 604800, so the result is 1604800. A gap of exactly the bound keeps expires, and so does a sent
// that cannot be read, whatever the gap.
std::optional<std::int64_t> believedexpiry(const Alert& alert, const WarningInfo& info) {
    const auto expires = isotime(info.expires);
    const auto sent = isotime(alert.sent);
    if (!expires || !sent || *expires - *sent <= kLongestWarning) return expires;
    return *sent + kLongestWarning;
}

// An expires that cannot be read is not doubted: both sides are then empty and compare equal.
bool expirydoubted(const Alert& alert, const WarningInfo& info) { return believedexpiry(alert, info) != isotime(info.expires); }

bool current(const Alert& alert, const WarningInfo& info, std::int64_t now) {
    if (alert.msgtype == "Cancel" || alert.status != "Actual") return false;
    const auto expires = believedexpiry(alert, info);
    // A warning is no longer current at the very second of its expiry.
    return expires && *expires > now;
}

}  // namespace forecast
