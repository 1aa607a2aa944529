/*
 * Reads a state's observations as a stream of XML events and picks the station whose reading
 * stands for a town. The reader keeps a stack of node kinds in step with the open elements, starts
 * its per-station state afresh when a station opens, and hands over the station or its reading
 * when it closes. Choosing works afterwards on the held readings: by the setting, then by distance
 * when the town's place is known, else by name. Both of the latter ways judge a reading's age by
 * the same function.
 */
#include "forecast/now/observations.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "forecast/xml/parser.hpp"

namespace forecast {
namespace {

// What an open element is to the reader; every element it has no use for is
// `other`, and so is everything below one.
enum class Node : std::uint8_t { other, product, observations, station, period, level };

// The values of a reading that the reader keeps.
enum Value : std::uint8_t { temperature, feelslike, humidity, winddir, windkmh, gustkmh, rainfall, mslpres, pres, dewpoint, kValues };

// Ties an element's `type` attribute to its slot in the reader's value arrays.
struct ValueKind {
    std::string_view type;
    Value value;
};

// msl_pres and pres have a slot each, because which of them gives the pressure is settled only
// when the station closes.
constexpr ValueKind kValueKinds[] = {
    {"air_temperature", temperature}, {"apparent_temp", feelslike}, {"rel-humidity", humidity},
    {"wind_dir", winddir},            {"wind_spd_kmh", windkmh},    {"gust_kmh", gustkmh},
    {"rainfall", rainfall},           {"msl_pres", mslpres},        {"pres", pres},
    {"dew_point", dewpoint},
};

// Raises `cut` but does not lower it, so one flag can gather the outcome of several calls. A
// missing attribute is empty and leaves the flag alone.
std::string attributetext(XmlAttributes attributes, std::string_view name, std::size_t bound, bool& cut) {
    const char* value = attributes.find(name);
    if (value == nullptr) return {};
    const std::string_view whole(value);
    const std::string_view kept = utf8prefix(whole, bound);
    cut = cut || kept.size() < whole.size();
    return std::string(kept);
}

// An attribute held whole within kReadingValue, else empty: a station's lat
// or lon, or the rain's start time, that is cut is none, and leaves the
// station named by the setting as it is.
std::string wholetext(XmlAttributes attributes, std::string_view name) {
    bool cut = false;
    std::string text = attributetext(attributes, name, kReadingValue, cut);
    return cut ? std::string() : text;
}

// An empty text is refused, and through that plainnumber refuses "5." and ".5".
bool digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Works in one of two modes, as only one of `out_` and `each_` is set by the functions below. The
// members from `station_` to `values_` belong to the station being read and mean nothing between
// stations.
class ObservationsReader final : public XmlHandler {
public:
    // With `out`, it holds the stations with their readings; else it hands
    // each station to `each`.
    ObservationsReader(Observations* out, const std::function<void(Station&&)>* each) : out_(out), each_(each) {}

    bool read(std::istream& in) { return parsexml(in, *this, Namespaces::off); }

private:
    // Sorts an element by its parent, the top of the stack, so a `station` outside `observations`
    // becomes `other`. After the root, each call pushes exactly one node to match the pop in
    // close(). The result is true only for an element whose value is to be captured.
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
                if (name == "period" && !periodseen_) node = period(attributes);
                break;
            case Node::period:
                // The attribute is tested for null first, since a string_view must not be built
                // from a null pointer.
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

    // Expat may deliver the text of one element in several pieces, so they are gathered until the
    // element closes.
    void text(std::string_view piece) override { capture_.add(piece); }

    void close() override {
        const Node node = open_.back();
        open_.pop_back();
        // element() notes the depth before its own node is pushed: with product, observations,
        // station, period and level open it is 5. Popping the value element brings the stack back
        // to 5, while popping an element nested in it leaves 6, so the value ends only at its own
        // close.
        if (capturing_ && open_.size() == capturedepth_) {
            capturing_ = false;
            // A value past the bound is dropped whole, because the first digits of a long number
            // would pass for another number.
            values_[capturevalue_] = capture_.cut() ? std::string() : capture_.value();
            capture_.clear();
        }
        if (node != Node::station) return;
        if (each_ != nullptr) {
            (*each_)(std::move(station_));
        } else if (holding_) {
            out_->stations.push_back(reading());
        }
    }

    // A station past the bound is read, but not held.
    Node station(XmlAttributes attributes) {
        // With 999 stations stored the next is held; with 1000 it is not, and `cut` is raised.
        // Without `out_` this is false for every station, so element() captures nothing when
        // stations are only handed on.
        holding_ = out_ != nullptr && out_->stations.size() < kStations;
        if (out_ != nullptr && !holding_) out_->cut = true;
        bool cut = false;
        // The initializers must follow the order of Station's fields. Only the five names and ids
        // can mark the station as cut; an overlong lat or lon merely becomes empty.
        station_ = {attributetext(attributes, "description", kStationText, cut), attributetext(attributes, "wmo-id", kStationText, cut),
                    attributetext(attributes, "bom-id", kStationText, cut),
                    attributetext(attributes, "forecast-district-id", kStationText, cut),
                    attributetext(attributes, "type", kStationText, cut), wholetext(attributes, "lat"), wholetext(attributes, "lon"), false};
        station_.cut = cut;
        bool zonecut = false;  // a zone too long is no zone, but names the station as before
        station_.tz = attributetext(attributes, "tz", kStationText, zonecut);
        if (zonecut) station_.tz.clear();
        // Without these resets a station lacking a period or an element would carry the times and
        // values of the one before it.
        periodseen_ = levelseen_ = false;
        valueseen_ = {};
        values_ = {};
        timelocal_.clear();
        timeutc_.clear();
        rainstart_.clear();
        return Node::station;
    }

    Node period(XmlAttributes attributes) {
        const char* index = attributes.find("index");
        if (index == nullptr || std::string_view(index) != "0") return Node::other;
        // Set only for index "0", so a period of another index that comes earlier does not use up
        // the place.
        periodseen_ = true;
        // This flag is dropped: an overlong time is kept as its first bytes and does not mark the
        // station as cut.
        bool cut = false;
        timelocal_ = attributetext(attributes, "time-local", kReadingValue, cut);
        timeutc_ = attributetext(attributes, "time-utc", kReadingValue, cut);
        return Node::period;
    }

    // Only the readings of the stations held are read.
    bool element(XmlAttributes attributes) {
        const char* type = attributes.find("type");
        if (!holding_ || type == nullptr) return false;
        for (const ValueKind& kind : kValueKinds) {
            if (kind.type != type || valueseen_[kind.value]) continue;
            // Marked as soon as the type is met, whatever its text turns out to be, so a later
            // element of the same type cannot replace an empty or overlong value.
            valueseen_[kind.value] = true;
            if (kind.value == rainfall) rainstart_ = wholetext(attributes, "start-time-local");
            capturing_ = true;
            capturedepth_ = open_.size();
            capturevalue_ = kind.value;
            return true;
        }
        return false;
    }

    // Moves the members out, so it may run only once for a station; station() fills or clears them
    // before they are used again.
    [[nodiscard]] Reading reading() {
        const auto numeric = [&](Value v) { return plainnumber(values_[v]) ? std::move(values_[v]) : std::string(); };
        Reading r;
        r.station = std::move(station_);
        r.timelocal = std::move(timelocal_);
        r.timeutc = std::move(timeutc_);
        r.temperature = numeric(temperature);
        r.feelslike = numeric(feelslike);
        r.humidity = numeric(humidity);
        r.winddir = std::move(values_[winddir]);
        r.windkmh = numeric(windkmh);
        r.gustkmh = numeric(gustkmh);
        r.rainsince9am = numeric(rainfall);
        r.rainstart = std::move(rainstart_);
        // pres steps in when msl_pres is missing and also when it is no plain number: "-" with a
        // pres of "1015.2" gives "1015.2".
        r.pressure = plainnumber(values_[mslpres]) ? std::move(values_[mslpres]) : numeric(pres);
        r.dewpoint = numeric(dewpoint);
        return r;
    }

    Observations* out_;
    const std::function<void(Station&&)>* each_;
    // Empty only before the root opens, which is how open() knows the root.
    std::vector<Node> open_;  // the open elements, the root first

    Station station_;  // the station being read
    bool holding_ = false;  // its reading is held
    bool periodseen_ = false;
    bool levelseen_ = false;
    std::string timelocal_, timeutc_;
    std::string rainstart_;  // the rainfall element's start-time-local
    std::array<bool, kValues> valueseen_{};
    std::array<std::string, kValues> values_;  // stripped; empty when missing or cut

    bool capturing_ = false;
    std::size_t capturedepth_ = 0;  // the number of elements open outside the value
    Value capturevalue_ = kValues;
    XmlText capture_{kReadingValue};
};

// Whether the setting names the station: its wmo-id, bom-id or description, exactly.
bool settingnames(const Station& s, std::string_view setting) {
    // An empty setting has to be turned away first, as it would equal the empty wmo-id of a
    // station that has none.
    return !setting.empty() && !s.cut && (s.wmo == setting || s.bom == setting || s.description == setting);
}

// Whether the station names the town; a cut description only by what it holds beyond the town's name.
bool stationnames(const Station& s, std::string_view town) {
    return namesthetown(s.description, town) && (!s.cut || s.description.size() > town.size());
}

}  // namespace

// What follows the name decides: for "Sydney", "Sydney Airport" passes and "Sydneyside" does not.
// A description shorter than the town compares unequal, so the second substr never starts past the
// end. An empty town is refused because it is a prefix of every description.
bool namesthetown(std::string_view description, std::string_view town) {
    if (town.empty() || description.substr(0, town.size()) != town) return false;
    const std::string_view rest = description.substr(town.size());
    return rest.empty() || rest.substr(0, 3) == " - " || rest.substr(0, 2) == " (" || rest.front() == ' ';
}

// Splits at the first point and wants digits on both sides. "-0.4" loses its minus and leaves "0"
// and "4"; "1.2.3" fails because "2.3" still holds a point.
bool plainnumber(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos) return digits(text);
    return digits(text.substr(0, point)) && digits(text.substr(point + 1));
}

bool readobservations(std::istream& in, Observations& out) {
    out = {};
    if (ObservationsReader(&out, nullptr).read(in)) return true;
    // A document can fail after some of its stations were stored, so they are thrown away here.
    out = {};
    return false;
}

std::optional<std::int64_t> readingage(const Reading& reading, std::int64_t now) {
    const auto time = isotime(reading.timeutc);
    if (!time) return std::nullopt;
    return now - *time;
}

// In seconds, the ages from -300 to 5399 pass: the bound ahead of the clock is included, the one
// behind it is not.
bool recentreading(std::optional<std::int64_t> age) { return age && *age >= -kReadingAhead && *age < kRecentReading; }

bool reporting(const Reading& reading, std::int64_t now) {
    return !reading.temperature.empty() && recentreading(readingage(reading, now));
}

std::optional<double> stationdistance(const Station& station, const Place& place) {
    // A missing lat or lon is an empty text, which degrees() refuses, so such a station has no
    // distance instead of one measured from 0, 0.
    const auto lat = degrees(station.lat, 90), lon = degrees(station.lon, 180);
    if (!lat || !lon) return std::nullopt;
    return distancekm(place.lat, place.lon, *lat, *lon);
}

std::optional<Chosen> nearestreporting(const Observations& observations, const Place& place, std::string_view district,
                                       std::int64_t now) {
    const Reading* best = nullptr;
    double bestkm = 0;
    bool bestinside = false;
    for (const Reading& r : observations.stations) {
        if (!reporting(r, now)) continue;
        const std::optional<double> km = stationdistance(r.station, place);
        if (!km) continue;
        const bool inside = !district.empty() && r.station.district == district;
        // `bestkm` is 0 until a station is found; the null test that opens the condition below
        // keeps that 0 from beating a real distance.
        const long tenths = tenthskm(*km), besttenths = tenthskm(bestkm);
        // Comparing tenths makes 12.26 and 12.34 km a tie, both being 123. A station inside the
        // district then replaces one outside it, and in any other tie the earlier one stays.
        if (best == nullptr || tenths < besttenths || (tenths == besttenths && inside && !bestinside)) {
            best = &r;
            bestkm = *km;
            bestinside = inside;
        }
    }
    if (best == nullptr) return std::nullopt;
    // The result carries its own copy of the reading, so it does not depend on `observations`
    // afterwards.
    return Chosen{*best, StationRule::nearest, bestkm};
}

std::optional<Chosen> choosestation(const Observations& observations, const StationChoice& c) {
    const std::vector<Reading>& all = observations.stations;
    const auto distance = [&](const Reading& r) {
        return c.place != nullptr ? stationdistance(r.station, *c.place) : std::nullopt;
    };
    const auto named = std::find_if(all.begin(), all.end(), [&](const Reading& r) { return settingnames(r.station, c.setting); });
    if (named != all.end()) return Chosen{*named, StationRule::setting, distance(*named)};
    if (c.place != nullptr) {
        // The district only settles ties here; it neither admits a station nor excludes one.
        const std::string_view district = c.place->district.empty() ? c.district : std::string_view(c.place->district);
        std::optional<Chosen> nearest = nearestreporting(observations, *c.place, district, c.now);
        // The limit is compared in tenths too: 50.04 km counts as 500 and stays, 50.06 counts as
        // 501 and goes. The distance can be read without a test because nearestreporting sets it
        // in every result.
        if (nearest && tenthskm(*nearest->distance) > tenthskm(kNearStation)) nearest.reset();
        // Returned even when empty: once the place is known, the rules by name are not tried.
        return nearest;
    }
    // By name: each station's first rule, and its grade: 2 reporting, 1
    // recent, 0 neither. The highest grade wins, then the earlier rule,
    // then the first station.
    const Reading* best = nullptr;
    StationRule bestrule = StationRule::recent;
    // Below the lowest grade, so that a first candidate of grade 0 is taken.
    int bestgrade = -1;
    for (const Reading& r : all) {
        const bool indistrict = !c.district.empty() && r.station.district == c.district;
        const bool recent = recentreading(readingage(r, c.now));
        StationRule rule = StationRule::recent;
        // A station named as the town is a candidate at any age, while one that only shares the
        // district must have a recent reading.
        if (stationnames(r.station, c.town)) rule = indistrict ? StationRule::district : StationRule::state;
        else if (!indistrict || !recent) continue;
        const int grade = reporting(r, c.now) ? 2 : recent ? 1 : 0;
        // Relies on StationRule being declared from the strongest rule to the weakest. The grade
        // goes first, so a recent reading found by district alone, grade 1, beats an old one of a
        // station named as the town, grade 0.
        if (grade > bestgrade || (grade == bestgrade && rule < bestrule)) {
            best = &r;
            bestrule = rule;
            bestgrade = grade;
        }
    }
    if (best == nullptr) return std::nullopt;
    return Chosen{*best, bestrule, std::nullopt};
}

// Nothing is stored in this mode, so memory does not grow with the number of stations, and `each`
// may move from the station it is given.
bool readstations(std::istream& in, const std::function<void(Station&&)>& each) {
    return ObservationsReader(nullptr, &each).read(in);
}

}  // namespace forecast
