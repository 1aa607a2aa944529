/*
 * Turns readings and errors into replies, held as key and value pairs that stay apart from any
 * output format. Every record built here opens with an errMess pair, "OK" or the error's message.
 * A forecast is cut from five days to four, its dates, ranges and icon codes made into text by the
 * small functions above it. The string versions at the end build the same records and have them
 * written as the literal.
 */
#include "forecast/replies.hpp"

#include <cstdint>
#include <cstdio>
#include <new>

#include "calendar/calendar.hpp"
#include "forecast/icons.hpp"
#include "forecast/writers.hpp"

namespace forecast {

Reply errorrecord(std::string_view errMess) { return {{{"errMess", std::string(errMess)}}, std::nullopt, {}}; }

// Even an empty list is set here, so a reply without towns still differs from an error, whose list
// is absent.
Reply townsrecord(TownList towns) { return {{{"errMess", "OK"}}, std::move(towns), {}}; }

// With only `upper` empty the dash stays: 17 and nothing give "17-".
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
    // The long long 2000 widens the subtraction, so no int year can overflow it. An unread date,
    // all zeros, gives "0/0/-2000".
    const int n = std::snprintf(text, sizeof text, "%d/%d/%02lld", day, month, year - 2000LL);
    return {text, static_cast<std::size_t>(n)};
}

std::string issuetime(int hour, int minute) {
    // Taken before the hour is changed: midnight becomes 12 below and would otherwise count as pm.
    const bool pm = hour >= 12;
    if (hour == 0) hour = 12;
    else if (hour > 12) hour -= 12;
    char text[48];
    const int n = std::snprintf(text, sizeof text, pm ? "%d:%02dpm" : "%d:%02dam", hour, minute);
    return {text, static_cast<std::size_t>(n)};
}

// One temperature is enough to keep day 0; only when both are empty does the reply start at day 1.
std::size_t firstshown(std::string_view minimum, std::string_view maximum) {
    return minimum.empty() && maximum.empty() ? 1 : 0;
}

namespace {

// An icon code as JSON writes it: a plain decimal number below 1000,
// without leading zeros; empty for anything else (a sign, a blank, a point).
std::string codenumber(std::string_view code) {
    if (code.empty()) return {};
    int value = 0;
    for (const char c : code) {
        if (c < '0' || c > '9') return {};
        value = value * 10 + (c - '0');
        if (value >= 1000) return {};  // also stops the number before it can overflow
    }
    // Printing the number drops leading zeros: "03" gives "3", and "0" stays "0".
    return std::to_string(value);
}

}  // namespace

Reply forecastrecord(ForecastRecord record) {
    static constexpr std::string_view kKeys[4][4] = {{"icon0", "day0", "temp0", "forecast0"},
                                                      {"icon1", "day1", "temp1", "forecast1"},
                                                      {"icon2", "day2", "temp2", "forecast2"},
                                                      {"icon3", "day3", "temp3", "forecast3"}};
    static constexpr std::string_view kExtraKeys[4][5] = {{"rainChance0", "rainRange0", "iconCode0", "min0", "max0"},
                                                           {"rainChance1", "rainRange1", "iconCode1", "min1", "max1"},
                                                           {"rainChance2", "rainRange2", "iconCode2", "min2", "max2"},
                                                           {"rainChance3", "rainRange3", "iconCode3", "min3", "max3"}};
    const auto first = static_cast<std::size_t>(
        calendar::dntowd(calendar::datetodn(record.firstyear, record.firstmonth, record.firstday)));
    const std::size_t skip = firstshown(record.days[0].minimum, record.days[0].maximum);

    Reply reply;
    // Three pairs for the whole reply and four for each of four days: 3 + 4 * 4 = 19.
    reply.pairs.reserve(19);
    reply.pairs.emplace_back("errMess", "OK");
    reply.pairs.emplace_back("issueDay", issueday(record.year, record.month, record.day));
    reply.pairs.emplace_back("issueTime", issuetime(record.hour, record.minute));
    for (std::size_t k = 0; k < 4; ++k) {
        // `skip` is at most 1, so the index ends at 4, the last of the five days.
        DayRecord& day = record.days[k + skip];
        // The text chooses the icon and the code is only the fallback. Both are read before the
        // text is moved out below.
        std::string_view icon = geticon(day.text);
        if (icon.empty()) icon = iconforcode(day.iconcode);
        reply.pairs.emplace_back(kKeys[k][0], icon);
        // With a first date on a Saturday (5) and day 0 skipped, k = 1 gives (5 + 1 + 1) % 7 = 0,
        // "MON".
        reply.pairs.emplace_back(kKeys[k][1], daylits[(first + k + skip) % 7]);
        reply.pairs.emplace_back(kKeys[k][2], getrange(day.minimum, day.maximum));
        reply.pairs.emplace_back(kKeys[k][3], std::move(day.text));
        // An empty value adds no entry, so an extra's position does not tell its key or day.
        const auto extra = [&](std::size_t key, std::string value, Extra::Shown shown) {
            if (!value.empty()) reply.extras.push_back({kExtraKeys[k][key], std::move(value), shown});
        };
        extra(0, std::move(day.rainchance), Extra::Shown::json);
        extra(1, std::move(day.rainrange), Extra::Shown::json);
        extra(2, codenumber(day.iconcode), Extra::Shown::number);
        // The temperatures apart, moved: the range holds a copy of them.
        extra(3, std::move(day.minimum), Extra::Shown::text);
        extra(4, std::move(day.maximum), Extra::Shown::text);
    }
    return reply;
}

// Names are joined without a separator and told apart by length alone: "Perth" and "Ayr" are kept
// as "PerthAyr" with 5 and 3. The size check must come before the cast, which would cut a larger
// length short.
void TownList::add(std::string_view town) {
    if (town.size() > UINT32_MAX) throw std::bad_alloc();  // more than a reply could ever carry
    bytes_ += town;
    lengths_.push_back(static_cast<std::uint32_t>(town.size()));
}

std::string errorreply(std::string_view errMess) { return replytext(errorrecord(errMess), Format::literal); }

std::string forecastreply(ForecastRecord record) { return replytext(forecastrecord(std::move(record)), Format::literal); }

}  // namespace forecast
