#include "forecast/out/zone.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "calendar/calendar.hpp"
#include "forecast/text/ascii.hpp"
#include "forecast/xml/parser.hpp"

namespace forecast {
namespace {

// The Bureau's names of the zones, by their offsets in minutes.
constexpr std::pair<int, std::string_view> kBureauNames[] = {{600, "EST"}, {660, "EDT"}, {570, "CST"}, {630, "CDT"}, {480, "WST"}};

bool capital(char c) { return c >= 'A' && c <= 'Z'; }
bool small(char c) { return c >= 'a' && c <= 'z'; }

// A part of a zone's name in the database: a capital, then letters, '_', '-' or '+'.
bool zonepart(std::string_view part) {
    if (part.empty() || part.size() > 32 || !capital(part.front())) return false;
    return std::all_of(part.begin(), part.end(), [](char c) { return capital(c) || small(c) || c == '_' || c == '-' || c == '+'; });
}

// The database's folder: TZDIR, as the C library reads it, else Debian's.
std::string zonefolder() {
    const char* dir = std::getenv("TZDIR");
    return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/usr/share/zoneinfo");
}

// The C library's clock time of `t` in the database's zone `area`. The
// library reads a zone from TZ alone: it is set for this one conversion and
// put back at once, so that the tool's own times stay in the machine's zone.
// The tool runs one thread.
std::optional<std::tm> inarea(const std::string& area, std::time_t t) {
    const char* was = std::getenv("TZ");
    const std::optional<std::string> saved = was != nullptr ? std::optional<std::string>(was) : std::nullopt;
    const std::string setting = ":" + area;
    if (setenv("TZ", setting.c_str(), 1) != 0) return std::nullopt;
    tzset();
    std::tm local{};
    const bool done = localtime_r(&t, &local) != nullptr;
    if (saved) (void)setenv("TZ", saved->c_str(), 1);
    else (void)unsetenv("TZ");
    tzset();
    if (!done) return std::nullopt;
    return local;
}

}  // namespace

std::string bureauname(int offset) {
    for (const auto& [minutes, name] : kBureauNames) {
        if (minutes == offset) return std::string(name);
    }
    const int whole = offset < 0 ? -offset : offset;
    std::string name = offset < 0 ? "UTC-" : "UTC+";
    name += std::to_string(whole / 60);
    if (whole % 60 != 0) name += (whole % 60 < 10 ? ":0" : ":") + std::to_string(whole % 60);
    return name;
}

std::optional<int> isooffset(std::string_view iso) {
    // After the date and time, "dddd-dd-ddTdd:dd", and any seconds.
    constexpr std::size_t kMinutes = 16;
    const auto two = [&](std::string_view s, std::size_t at) {
        return at + 1 < s.size() && asciidigit(s[at]) && asciidigit(s[at + 1]) ? (s[at] - '0') * 10 + (s[at + 1] - '0') : -1;
    };
    if (iso.size() < kMinutes) return std::nullopt;
    std::string_view zone = iso.substr(kMinutes);
    if (zone.size() >= 3 && zone[0] == ':' && two(zone, 1) >= 0) zone.remove_prefix(3);
    if (zone == "Z") return 0;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
    const int hours = two(zone, 1), minutes = two(zone, 4);
    if (hours < 0 || minutes < 0 || minutes > 59) return std::nullopt;
    const int offset = hours * 60 + minutes;
    if (offset > 14 * 60) return std::nullopt;  // no zone is that far from UTC
    return zone[0] == '-' ? -offset : offset;
}

std::string zonename(std::string_view tz, int offset) {
    bool name = tz.size() >= 2 && tz.size() <= 5;
    for (const char c : tz) name = name && capital(c);
    return name ? std::string(tz) : bureauname(offset);
}

std::optional<Zone> stationzone(std::string_view tz) {
    const std::size_t slash = tz.find('/');
    if (slash == std::string_view::npos || !zonepart(tz.substr(0, slash))) return std::nullopt;
    const std::string_view place = tz.substr(slash + 1);
    const std::size_t second = place.find('/');
    if (!zonepart(place.substr(0, second)) || (second != std::string_view::npos && !zonepart(place.substr(second + 1)))) {
        return std::nullopt;
    }
    // A zone that this machine's database lacks would be read as UTC.
    struct stat file {};
    if (stat((zonefolder() + "/" + std::string(tz)).c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return std::nullopt;
    return Zone{{}, 0, std::string(tz)};
}

std::optional<Zone> townzone(std::string_view stationtz, std::string_view name, int offset) {
    if (std::optional<Zone> station = stationzone(stationtz)) return station;
    if (!name.empty()) return Zone{std::string(name), offset};
    return std::nullopt;
}

std::optional<ZoneTime> zonetime(const Zone& zone, std::int64_t seconds) {
    std::tm clock{};
    std::string name;
    if (zone.area.empty()) {
        const auto t = static_cast<std::time_t>(seconds + std::int64_t{zone.offset} * 60);
        if (gmtime_r(&t, &clock) == nullptr) return std::nullopt;
        name = zone.name;
    } else {
        const std::optional<std::tm> local = inarea(zone.area, static_cast<std::time_t>(seconds));
        if (!local) return std::nullopt;
        clock = *local;
        name = bureauname(static_cast<int>(clock.tm_gmtoff / 60));
    }
    if (clock.tm_year > INT32_MAX - 1900 || clock.tm_year < -1900) return std::nullopt;
    return ZoneTime{clock.tm_year + 1900, clock.tm_mon + 1, clock.tm_mday, clock.tm_hour, clock.tm_min, name};
}

std::int64_t zoneseconds(int year, int month, int day, int hour, int minute, int offset) {
    return (std::int64_t{calendar::datetodn(year, month, day)} - calendar::datetodn(1970, 1, 1)) * 86400 + std::int64_t{hour} * 3600 +
           std::int64_t{minute} * 60 - std::int64_t{offset} * 60;
}

}  // namespace forecast
