#include "forecast/replies.hpp"

#include <cstdio>

#include "calendar/calendar.hpp"
#include "forecast/icons.hpp"

namespace forecast {

void appendescaped(std::string& out, std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : value) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += kHex[static_cast<unsigned char>(c) >> 4];
                    out += kHex[static_cast<unsigned char>(c) & 0xF];
                } else {
                    out += c;
                }
        }
    }
}

namespace {

// Appends `key: "value"`, preceded by ", " unless it is the first pair.
void appendpair(std::string& out, std::string_view key, std::string_view value) {
    if (out.size() > 2) out += ", ";
    out += key;
    out += ": \"";
    appendescaped(out, value);
    out += '"';
}

}  // namespace

std::string errorreply(std::string_view errMess) {
    std::string out = "{ ";
    appendpair(out, "errMess", errMess);
    return out + " }";
}

std::string getrange(std::string_view lower, std::string_view upper) {
    if (lower.empty()) return std::string(upper);
    std::string range(lower);
    range += '-';
    range += upper;
    return range;
}

// Both texts hold a few small numbers; 48 bytes hold any three ints.
std::string issueday(int year, int month, int day) {
    char text[48];
    const int n = std::snprintf(text, sizeof text, "%d/%d/%02lld", day, month, year - 2000LL);
    return {text, static_cast<std::size_t>(n)};
}

std::string issuetime(int hour, int minute) {
    const bool pm = hour >= 12;
    if (hour == 0) hour = 12;
    else if (hour > 12) hour -= 12;
    char text[48];
    const int n = std::snprintf(text, sizeof text, pm ? "%d:%02dpm" : "%d:%02dam", hour, minute);
    return {text, static_cast<std::size_t>(n)};
}

std::string forecastreply(const ForecastRecord& record) {
    const auto first = static_cast<std::size_t>(
        calendar::dntowd(calendar::datetodn(record.firstyear, record.firstmonth, record.firstday)));
    const std::size_t skip = getrange(record.days[0].minimum, record.days[0].maximum).empty() ? 1 : 0;

    std::string out = "{ ";
    appendpair(out, "errMess", "OK");
    appendpair(out, "issueDay", issueday(record.year, record.month, record.day));
    appendpair(out, "issueTime", issuetime(record.hour, record.minute));
    for (std::size_t k = 0; k < 4; ++k) {
        const DayRecord& day = record.days[k + skip];
        std::string_view icon = geticon(day.text);
        if (icon.empty()) icon = iconforcode(day.iconcode);
        const char n = static_cast<char>('0' + k);
        appendpair(out, std::string("icon") + n, icon);
        appendpair(out, std::string("day") + n, daylits[(first + k + skip) % 7]);
        appendpair(out, std::string("temp") + n, getrange(day.minimum, day.maximum));
        appendpair(out, std::string("forecast") + n, day.text);
    }
    return out + " }";
}

void TownList::add(std::string_view town) {
    if (towns_ != "[ ") towns_ += ", ";
    towns_ += '"';
    appendescaped(towns_, town);
    towns_ += '"';
}

std::string TownList::reply() const {
    std::string out = "{ ";
    appendpair(out, "errMess", "OK");
    return out + ", towns: " + towns_ + " ] }";
}

}  // namespace forecast
