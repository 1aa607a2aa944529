/*
 * Turns an error message, a town list or a parsed forecast into a Reply whose pairs keep the order
 * in which they are added. A forecast takes the longest path: forecastrecord picks the days to
 * show, formats the issue date, issue time and ranges with the helpers here, and moves the texts
 * in. errorreply and forecastreply then pass such records to replytext in the literal format.
 */
#include "forecast/replies.hpp"

#include <cstdint>
#include <cstdio>
#include <new>

#include "calendar/calendar.hpp"
#include "forecast/icons.hpp"
#include "forecast/writers.hpp"

namespace forecast {

Reply errorrecord(std::string_view errMess) { return {{{"errMess", std::string(errMess)}}, std::nullopt}; }

Reply townsrecord(TownList towns) { return {{{"errMess", "OK"}}, std::move(towns)}; }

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
    // The long long constant widens the subtraction, so an extreme year cannot overflow int; 2003
    // gives 3, padded to "03".
    const int n = std::snprintf(text, sizeof text, "%d/%d/%02lld", day, month, year - 2000LL);
    return {text, static_cast<std::size_t>(n)};
}

std::string issuetime(int hour, int minute) {
    // Taken before the hour is changed below: 0 becomes 12 am, 12 stays 12 pm, 13 becomes 1 pm.
    const bool pm = hour >= 12;
    if (hour == 0) hour = 12;
    else if (hour > 12) hour -= 12;
    char text[48];
    const int n = std::snprintf(text, sizeof text, pm ? "%d:%02dpm" : "%d:%02dam", hour, minute);
    return {text, static_cast<std::size_t>(n)};
}

std::size_t firstshown(std::string_view minimum, std::string_view maximum) {
    return minimum.empty() && maximum.empty() ? 1 : 0;
}

Reply forecastrecord(ForecastRecord record) {
    static constexpr std::string_view kKeys[4][4] = {{"icon0", "day0", "temp0", "forecast0"},
                                                      {"icon1", "day1", "temp1", "forecast1"},
                                                      {"icon2", "day2", "temp2", "forecast2"},
                                                      {"icon3", "day3", "temp3", "forecast3"}};
    const auto first = static_cast<std::size_t>(
        calendar::dntowd(calendar::datetodn(record.firstyear, record.firstmonth, record.firstday)));
    const std::size_t skip = firstshown(record.days[0].minimum, record.days[0].maximum);

    Reply reply;
    // Three leading pairs and four for each of four days make 19, so the vector does not grow in
    // the loop.
    reply.pairs.reserve(19);
    reply.pairs.emplace_back("errMess", "OK");
    reply.pairs.emplace_back("issueDay", issueday(record.year, record.month, record.day));
    reply.pairs.emplace_back("issueTime", issuetime(record.hour, record.minute));
    for (std::size_t k = 0; k < 4; ++k) {
        DayRecord& day = record.days[k + skip];
        std::string_view icon = geticon(day.text);
        if (icon.empty()) icon = iconforcode(day.iconcode);
        reply.pairs.emplace_back(kKeys[k][0], icon);
        // A first date on a Saturday gives 5; with skip 1 the first label is (5 + 0 + 1) % 7 = 6,
        // SUN, and the next wraps to 0, MON.
        reply.pairs.emplace_back(kKeys[k][1], daylits[(first + k + skip) % 7]);
        reply.pairs.emplace_back(kKeys[k][2], getrange(day.minimum, day.maximum));
        // Moved last, since geticon above still reads the text.
        reply.pairs.emplace_back(kKeys[k][3], std::move(day.text));
    }
    return reply;
}

void TownList::add(std::string_view town) {
    // Lengths are kept in 32 bits; a longer one would be cut and shift the names after it.
    if (town.size() > UINT32_MAX) throw std::bad_alloc();  // more than a reply could ever carry
    bytes_ += town;
    lengths_.push_back(static_cast<std::uint32_t>(town.size()));
}

std::string errorreply(std::string_view errMess) { return replytext(errorrecord(errMess), Format::literal); }

std::string forecastreply(ForecastRecord record) { return replytext(forecastrecord(std::move(record)), Format::literal); }

}  // namespace forecast
