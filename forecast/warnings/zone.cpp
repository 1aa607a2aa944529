#include "forecast/warnings/zone.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <optional>

#include "forecast/out/replies.hpp"
#include "forecast/out/writers.hpp"
#include "forecast/text/ascii.hpp"

namespace forecast {
namespace {

struct StateZone {
    std::string_view state, zone;
};

constexpr StateZone kStates[] = {
    {"NSW", "Australia/Sydney"}, {"VIC", "Australia/Melbourne"}, {"QLD", "Australia/Brisbane"},
    {"SA", "Australia/Adelaide"}, {"WA", "Australia/Perth"},     {"TAS", "Australia/Hobart"},
    {"NT", "Australia/Darwin"},
};

struct TownZone {
    std::string_view state, town, zone;
};

// The towns that keep another zone than their state's.
constexpr TownZone kTowns[] = {
    {"NSW", "Broken Hill", "Australia/Broken_Hill"},
    {"NSW", "Lord Howe Island", "Australia/Lord_Howe"},
};

bool sametown(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciilower(a[i]) != asciilower(b[i])) return false;
    }
    return true;
}

// Sets the process's zone (TZ) for as long as it lives, and puts back the
// one it had: localtime_r reads the zone from there alone.
class ZoneSet {
public:
    explicit ZoneSet(std::string_view zone) : set_(!zone.empty()) {
        if (!set_) return;
        if (const char* had = std::getenv("TZ")) had_ = had;
        setenv("TZ", std::string(zone).c_str(), 1);
        tzset();
    }
    ~ZoneSet() {
        if (!set_) return;
        if (had_) setenv("TZ", had_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    ZoneSet(const ZoneSet&) = delete;
    ZoneSet& operator=(const ZoneSet&) = delete;

private:
    bool set_;
    std::optional<std::string> had_;
};

}  // namespace

std::string_view townzone(std::string_view state, std::string_view town) {
    const TownZone* t = std::find_if(std::begin(kTowns), std::end(kTowns),
                                     [&](const TownZone& z) { return z.state == state && sametown(z.town, town); });
    if (t != std::end(kTowns)) return t->zone;
    const StateZone* s = std::find_if(std::begin(kStates), std::end(kStates), [&](const StateZone& z) { return z.state == state; });
    return s != std::end(kStates) ? s->zone : std::string_view();
}

std::string timeinzone(std::int64_t seconds, std::string_view zone) {
    const ZoneSet set(zone);
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr || local.tm_year > INT32_MAX - 1900) return {};
    const std::int32_t year = local.tm_year + 1900, month = local.tm_mon + 1, day = local.tm_mday;
    std::string words = dayinwords(year, month, day);
    if (words.empty()) return {};
    words += ' ';
    words += issuetime(local.tm_hour, local.tm_min);
    char abbreviation[16] = {};
    if (std::strftime(abbreviation, sizeof abbreviation, "%Z", &local) > 0) {
        words += ' ';
        words += abbreviation;
    }
    return words;
}

}  // namespace forecast
