/*
 * Turns forecast texts and calendar values into the strings that JSON shows. The number functions
 * share one strict helper, and each signals a text it can't take with an empty result rather than
 * an error, so a caller has to test for empty before writing a value.
 */
#include "forecast/out/jsonvalues.hpp"

#include <algorithm>
#include <cstdio>

#include "calendar/calendar.hpp"
#include "forecast/text/ascii.hpp"

namespace forecast {
namespace {

// Digits, with at most one point between them ("0.2"), without a sign, as
// JSON writes them: leading zeros dropped ("05" as 5).
std::string unsignednumber(std::string_view text) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto digits = [](std::string_view t) { return !t.empty() && std::all_of(t.begin(), t.end(), asciidigit); };
    // A second point lands in the fraction and fails the digit test there. The length limit counts
    // leading zeros and the point too.
    if (!digits(whole) || (point != std::string_view::npos && !digits(fraction)) || text.size() > 16) return {};
    // The last digit stays even when it is 0, so "000" gives "0" and "00.5" gives "0.5".
    std::string_view kept = whole;
    while (kept.size() > 1 && kept.front() == '0') kept.remove_prefix(1);
    std::string out(kept);
    if (point != std::string_view::npos) {
        out += '.';
        out += fraction;
    }
    return out;
}

}  // namespace

// The texts hold a few small numbers; 64 bytes hold any of them.
std::string isoissue(const Issue& issue, int offset) {
    char text[64];
    int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:00", issue.year, issue.month, issue.day, issue.hour,
                          issue.minute);
    std::string out(text, static_cast<std::size_t>(n));
    // Without an offset the text ends at the seconds and names no zone.
    if (offset != kNoOffset) {
        // The offset is in minutes, and its sign is written apart from its size: -30 divided by 60
        // is 0, which would lose the minus. So 600 gives "+10:00" and -30 gives "-00:30".
        const int magnitude = offset < 0 ? -offset : offset;
        n = std::snprintf(text, sizeof text, "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
        out.append(text, static_cast<std::size_t>(n));
    }
    return out;
}

std::string isodate(std::int32_t daynumber) {
    const calendar::date d = calendar::dntodate(daynumber);
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(d.year), static_cast<int>(d.month),
                                static_cast<int>(d.day));
    return {text, static_cast<std::size_t>(n)};
}

// "-05" gives "-5" and "-0" gives "0". Decimals are refused, not rounded, and so are more than
// four digits after the sign.
std::string wholedegrees(std::string_view value) {
    const bool negative = !value.empty() && value.front() == '-';
    if (negative) value.remove_prefix(1);
    if (value.empty() || value.size() > 4 || value.find('.') != std::string_view::npos) return {};
    std::string number = unsignednumber(value);
    if (number.empty()) return {};
    return negative && number != "0" ? "-" + number : number;
}

// The percent sign is optional: "05%" and "5" both give "5", while "101%" gives nothing. The limit
// of three characters also keeps stoi within range.
std::string percent(std::string_view value) {
    if (!value.empty() && value.back() == '%') value.remove_suffix(1);
    if (value.empty() || value.size() > 3 || value.find('.') != std::string_view::npos) return {};
    std::string number = unsignednumber(value);
    if (number.empty() || std::stoi(number) > 100) return {};
    return number;
}

// "0.2 to 5 mm" gives least "0.2" and most "5"; "3 mm" gives "3" for both. The unit is required,
// so a bare "3" gives nothing.
RainMm rainmm(std::string_view value) {
    constexpr std::string_view kUnit = " mm", kTo = " to ";
    if (value.size() < kUnit.size() || value.substr(value.size() - kUnit.size()) != kUnit) return {};
    value.remove_suffix(kUnit.size());
    const std::size_t to = value.find(kTo);
    RainMm rain;
    rain.least = unsignednumber(value.substr(0, to));
    rain.most = to == std::string_view::npos ? rain.least : unsignednumber(value.substr(to + kTo.size()));
    // One bad end drops both, so a range is never half filled.
    if (rain.least.empty() || rain.most.empty()) return {};
    return rain;
}

}  // namespace forecast
