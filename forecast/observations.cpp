/*
 * Reads the observations XML as a stream, keeping a stack of what each open element means and the
 * state of one station at a time. readstations hands over each station as its element closes.
 * readreading instead tries four rules on each station: three are judged from its attributes when
 * it opens, the fourth when its period gives a time. A rule keeps the first station that fits it,
 * and after the parse the lowest-numbered rule with a station wins.
 */
#include "forecast/observations.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "forecast/xmlparser.hpp"

namespace forecast {
namespace {

// What an open element is to the reader; every element it has no use for is
// `other`, and so is everything below one.
enum class Node : std::uint8_t { other, product, observations, station, period, level };

// The values of a reading that the reader keeps.
enum Value : std::uint8_t { temperature, feelslike, humidity, winddir, windkmh, gustkmh, rainfall, mslpres, pres, kValues };

struct ValueKind {
    std::string_view type;
    Value value;
};

// Matched exactly against an element's type attribute; other types are passed over. Both pressures
// are kept because one stands in for the other in reading().
constexpr ValueKind kValueKinds[] = {
    {"air_temperature", temperature}, {"apparent_temp", feelslike}, {"rel-humidity", humidity},
    {"wind_dir", winddir},            {"wind_spd_kmh", windkmh},    {"gust_kmh", gustkmh},
    {"rainfall", rainfall},           {"msl_pres", mslpres},        {"pres", pres},
};

// The rules by index: 0 the setting, 1 the district and the town's name, 2 the town's name alone,
// 3 the district with a recent reading. The index is cast to StationRule, so that enum, fits_ and
// found_ must keep the same order.
constexpr std::size_t kRules = 4;

// A missing attribute and an empty one both give an empty string.
std::string attributetext(XmlAttributes attributes, std::string_view name, std::size_t bound) {
    const char* value = attributes.find(name);
    return value != nullptr ? std::string(utf8prefix(value, bound)) : std::string();
}

// False for empty text, which is what makes plainnumber refuse "5." and ".5".
bool digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Serves one parse. Either choice_ or each_ is set, and which one decides whether values are read
// at all and what happens when a station closes.
class ObservationsReader final : public XmlHandler {
public:
    // With a choice, it chooses a station's reading; without, it hands each
    // station to `each`.
    ObservationsReader(const StationChoice* choice, const std::function<void(Station&&)>* each) : choice_(choice), each_(each) {}

    bool read(std::istream& in) { return parsexml(in, *this, Namespaces::off); }

    // The reading of the first rule that found one.
    std::optional<Chosen> chosen() {
        // Rule order beats file order: a station found by rule 0 at the end of the file wins over
        // one found by rule 2 at its start. The reading is moved out, so this is for one call
        // after the parse.
        for (std::size_t r = 0; r < kRules; ++r) {
            if (found_[r]) return Chosen{std::move(*found_[r]), static_cast<StationRule>(r)};
        }
        return std::nullopt;
    }

private:
    // Returns true only for an element whose text is to be captured. Each call pushes one node,
    // also for elements of no use, because close() pops one each time.
    bool open(XmlName named, XmlAttributes attributes) override {
        const std::string_view name = named.local;
        if (open_.empty()) {
            if (name != "product") unreadable();
            open_.push_back(Node::product);
            return false;
        }
        Node node = Node::other;
        bool wanted = false;
        switch (open_.back()) {
            case Node::product:
                if (name == "observations") node = Node::observations;
                break;
            case Node::observations:
                if (name == "station") node = station(attributes);
                break;
            case Node::station:
                // Once a period has been accepted, later ones of the same station become `other`,
                // and nothing below them is read.
                if (name == "period" && !periodseen_) node = period(attributes);
                break;
            case Node::period:
                if (name == "level" && !levelseen_ && attributes.find("type") != nullptr &&
                    std::string_view(attributes.find("type")) == "surface") {
                    levelseen_ = true;
                    node = Node::level;
                }
                break;
            case Node::level:
                if (name == "element") wanted = element(attributes);
                break;
            case Node::other:
                break;
        }
        open_.push_back(node);
        return wanted;
    }

    void text(std::string_view piece) override { capture_.add(piece); }

    void close() override {
        // Popped before the depth test, so the size is now the number of elements outside the one
        // closing.
        const Node node = open_.back();
        open_.pop_back();
        // A value directly under product, observations, station, period and level has a depth of
        // 5. Its own close brings the stack back to 5 and ends the capture; the close of an
        // element nested in it leaves 6 and doesn't.
        if (capturing_ && open_.size() == capturedepth_) {
            capturing_ = false;
            // A value cut at the bound is dropped whole, since the first part of a number would
            // pass for a different number.
            values_[capturevalue_] = capture_.cut() ? std::string() : capture_.value();
            capture_.clear();
        }
        if (node != Node::station) return;
        if (each_ != nullptr) {
            (*each_)(std::move(station_));
            return;
        }
        // One station may fill several rules, so reading() copies the values instead of moving
        // them.
        for (std::size_t r = 0; r < kRules; ++r) {
            if (fits_[r] && !found_[r]) found_[r] = reading();
        }
    }

    Node station(XmlAttributes attributes) {
        station_ = {attributetext(attributes, "description", kStationText), attributetext(attributes, "wmo-id", kStationText),
                    attributetext(attributes, "bom-id", kStationText),
                    attributetext(attributes, "forecast-district-id", kStationText), attributetext(attributes, "type", kStationText)};
        // Everything kept per station is reset here; otherwise a station lacking a value would
        // show the one before it.
        periodseen_ = levelseen_ = false;
        valueseen_ = {};
        values_ = {};
        timelocal_.clear();
        timeutc_.clear();
        fits_ = {};
        if (choice_ == nullptr) return Node::station;
        // Compared whole, before they are cut.
        const auto whole = [&](std::string_view name) {
            const char* value = attributes.find(name);
            return value != nullptr ? std::string_view(value) : std::string_view();
        };
        const StationChoice& c = *choice_;
        const std::string_view description = whole("description");
        const bool named = namesthetown(description, c.town);
        // Without the test for an empty district, a station with no district attribute would match
        // a town that has none.
        indistrict_ = !c.district.empty() && whole("forecast-district-id") == c.district;
        // An empty setting must fit nothing: a missing attribute reads as empty here and would
        // equal it.
        fits_[0] = !c.setting.empty() && (whole("wmo-id") == c.setting || whole("bom-id") == c.setting || description == c.setting);
        fits_[1] = indistrict_ && named;
        fits_[2] = named;
        return Node::station;
    }

    // The recent rule is known once the period's time is.
    Node period(XmlAttributes attributes) {
        const char* index = attributes.find("index");
        if (index == nullptr || std::string_view(index) != "0") return Node::other;
        periodseen_ = true;
        timelocal_ = attributetext(attributes, "time-local", kReadingValue);
        timeutc_ = attributetext(attributes, "time-utc", kReadingValue);
        // The fourth rule can be set only here, so a station without an accepted period, or with a
        // time that can't be read, never fits it.
        if (choice_ != nullptr && indistrict_) {
            const char* utc = attributes.find("time-utc");
            const auto time = utc != nullptr ? isotime(utc) : std::nullopt;
            fits_[3] = time && choice_->now - *time < kRecentReading;
        }
        return Node::period;
    }

    // Only a reading that a rule may still take is read.
    bool element(XmlAttributes attributes) {
        if (choice_ == nullptr) return false;
        bool wanted = false;
        // When each rule this station fits already has its station, its values are skipped.
        for (std::size_t r = 0; r < kRules; ++r) wanted = wanted || (fits_[r] && !found_[r]);
        const char* type = attributes.find("type");
        if (!wanted || type == nullptr) return false;
        for (const ValueKind& kind : kValueKinds) {
            // The first element of a type counts, even if its text turns out empty; repeats are
            // ignored.
            if (kind.type != type || valueseen_[kind.value]) continue;
            valueseen_[kind.value] = true;
            capturing_ = true;
            // Taken before open() pushes this element, as close() expects.
            capturedepth_ = open_.size();
            capturevalue_ = kind.value;
            return true;
        }
        return false;
    }

    // A value that isn't a plain number becomes empty, as if not reported. Wind direction is text
    // and is passed on as it came.
    [[nodiscard]] Reading reading() const {
        const auto numeric = [&](Value v) { return plainnumber(values_[v]) ? values_[v] : std::string(); };
        Reading r;
        r.station = station_;
        r.timelocal = timelocal_;
        r.timeutc = timeutc_;
        r.temperature = numeric(temperature);
        r.feelslike = numeric(feelslike);
        r.humidity = numeric(humidity);
        r.winddir = values_[winddir];
        r.windkmh = numeric(windkmh);
        r.gustkmh = numeric(gustkmh);
        r.rainsince9am = numeric(rainfall);
        // Falls back to the station's pres when msl_pres is missing or not a number.
        r.pressure = plainnumber(values_[mslpres]) ? values_[mslpres] : numeric(pres);
        return r;
    }

    // Both pointers are borrowed from the caller and must stay valid for the whole read.
    const StationChoice* choice_;
    const std::function<void(Station&&)>* each_;
    std::vector<Node> open_;  // the open elements, the root first

    Station station_;  // the station being read
    bool periodseen_ = false;
    bool levelseen_ = false;
    std::string timelocal_, timeutc_;
    std::array<bool, kValues> valueseen_{};
    std::array<std::string, kValues> values_;  // stripped; empty when missing or cut
    bool indistrict_ = false;
    std::array<bool, kRules> fits_{};  // the rules that the station fits, so far

    bool capturing_ = false;
    std::size_t capturedepth_ = 0;  // the number of elements open outside the value
    Value capturevalue_ = kValues;
    XmlText capture_{kReadingValue};

    std::array<std::optional<Reading>, kRules> found_;  // each rule's first station
};

}  // namespace

// The name must be a whole leading word, in the same case: "Bourke Airport" names Bourke, but
// "Bourketown" doesn't, as its rest, "town", starts with no space.
bool namesthetown(std::string_view description, std::string_view town) {
    if (town.empty() || description.substr(0, town.size()) != town) return false;
    const std::string_view rest = description.substr(town.size());
    return rest.empty() || rest.substr(0, 3) == " - " || rest.substr(0, 2) == " (" || rest.front() == ' ';
}

// Takes "17.2", "-5" and "007"; refuses "", "-", "+5" and "1.2.3", whose part after the first
// point isn't all digits.
bool plainnumber(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos) return digits(text);
    return digits(text.substr(0, point)) && digits(text.substr(point + 1));
}

// False means the file couldn't be read. True with `chosen` empty means it was read but no station
// fitted.
bool readreading(std::istream& in, const StationChoice& choice, std::optional<Chosen>& chosen) {
    ObservationsReader reader(&choice, nullptr);
    chosen.reset();
    if (!reader.read(in)) return false;
    chosen = reader.chosen();
    return true;
}

// Stations are handed over during the parse, so some may already have reached `each` when the
// result is false.
bool readstations(std::istream& in, const std::function<void(Station&&)>& each) {
    return ObservationsReader(nullptr, &each).read(in);
}

}  // namespace forecast
