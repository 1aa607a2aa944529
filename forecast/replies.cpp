#include "forecast/replies.hpp"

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

std::string forecastreply(std::string_view issueDay, std::string_view issueTime, const std::array<ForecastDay, 4>& days) {
    std::string out = "{ ";
    appendpair(out, "errMess", "OK");
    appendpair(out, "issueDay", issueDay);
    appendpair(out, "issueTime", issueTime);
    for (std::size_t i = 0; i < days.size(); ++i) {
        const char n = static_cast<char>('0' + i);
        appendpair(out, std::string("icon") + n, days[i].icon);
        appendpair(out, std::string("day") + n, days[i].label);
        appendpair(out, std::string("temp") + n, days[i].temp);
        appendpair(out, std::string("forecast") + n, days[i].text);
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
