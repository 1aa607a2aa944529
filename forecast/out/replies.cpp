/*
 * Turns a forecast, a town list or an error into a Reply, and walks a Reply as an ordered run of
 * keys and values. A forecast comes in as the record a reader filled: its shown days are chosen,
 * dated and given icons once, and the values are moved across. The walk then formats dates, times,
 * ranges and icon codes anew at each visit, so the Reply itself keeps the values as the product
 * gave them.
 */
#include "forecast/out/replies.hpp"

#include <cstdint>
#include <cstdio>
#include <new>

#include "calendar/calendar.hpp"
#include "forecast/product/icons.hpp"
#include "forecast/out/writers.hpp"

namespace forecast {

Reply errorrecord(std::string_view errMess) { return ErrorReply{std::string(errMess)}; }

Reply townsrecord(TownList towns) { return TownsReply{std::move(towns)}; }

// Two empty values give an empty string, so a day without temperatures has no lone dash.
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
    // The long long 2000 widens the subtraction, so even the smallest int year cannot overflow;
    // 2003 gives 3, padded to "03".
    const int n = std::snprintf(text, sizeof text, "%d/%d/%02lld", day, month, year - 2000LL);
    return {text, static_cast<std::size_t>(n)};
}

std::string issuetime(int hour, int minute) {
    // Taken before the hour is changed: 0 becomes 12 and stays am, 12 stays 12 and is pm, 13
    // becomes 1pm.
    const bool pm = hour >= 12;
    if (hour == 0) hour = 12;
    else if (hour > 12) hour -= 12;
    char text[48];
    const int n = std::snprintf(text, sizeof text, pm ? "%d:%02dpm" : "%d:%02dam", hour, minute);
    return {text, static_cast<std::size_t>(n)};
}

// The result is also the offset into the record's days, and one temperature of the two is enough
// to keep day 0.
std::size_t firstshown(std::string_view minimum, std::string_view maximum) {
    return minimum.empty() && maximum.empty() ? 1 : 0;
}

std::string codenumber(std::string_view code) {
    if (code.empty()) return {};
    int value = 0;
    // "007" gives 7 and so "7"; "1000" reaches the limit at its last digit and gives an empty
    // string.
    for (const char c : code) {
        if (c < '0' || c > '9') return {};
        value = value * 10 + (c - '0');
        if (value >= 1000) return {};  // also stops the number before it can overflow
    }
    return std::to_string(value);
}

Reply forecastrecord(ForecastRecord record) {
    const std::int64_t first = calendar::datetodn(record.firstyear, record.firstmonth, record.firstday);
    // Must come before the loop, which moves the temperatures out of the days.
    const std::size_t skip = firstshown(record.days[0].minimum, record.days[0].maximum);
    ForecastReply reply{issueof(record), {}, std::move(record.district), std::move(record.zone), record.offset, std::move(record.aac)};
    for (std::size_t k = 0; k < 4; ++k) {
        // With a skip of 1 the last index is 4, the end of the record's five days.
        DayRecord& day = record.days[k + skip];
        ShownDay& shown = reply.days[k];
        shown.daynumber = static_cast<std::int32_t>(first + static_cast<std::int64_t>(k + skip));
        // Both icon lookups read strings that are moved away below, so they have to stay ahead of
        // those moves.
        shown.icon = geticon(day.text);
        if (shown.icon.empty()) shown.icon = iconforcode(day.iconcode);
        shown.minimum = std::move(day.minimum);
        shown.maximum = std::move(day.maximum);
        shown.text = std::move(day.text);
        shown.iconcode = std::move(day.iconcode);
        shown.rainchance = std::move(day.rainchance);
        shown.rainrange = std::move(day.rainrange);
    }
    return reply;
}

namespace {

// The record's fields of each kind of reply (see eachfield).
void fields(const ForecastReply& reply, const std::function<void(const Field&)>& visit) {
    static constexpr std::string_view kKeys[4][4] = {{"icon0", "day0", "temp0", "forecast0"},
                                                      {"icon1", "day1", "temp1", "forecast1"},
                                                      {"icon2", "day2", "temp2", "forecast2"},
                                                      {"icon3", "day3", "temp3", "forecast3"}};
    static constexpr std::string_view kExtraKeys[4][3] = {{"rainChance0", "rainRange0", "iconCode0"},
                                                           {"rainChance1", "rainRange1", "iconCode1"},
                                                           {"rainChance2", "rainRange2", "iconCode2"},
                                                           {"rainChance3", "rainRange3", "iconCode3"}};
    const Issue& issue = reply.issue;
    visit({"errMess", "OK"});
    // The formatted string is a temporary that ends with this statement, so a visitor that needs
    // the value later has to copy it.
    visit({"issueDay", issueday(issue.year, issue.month, issue.day)});
    visit({"issueTime", issuetime(issue.hour, issue.minute)});
    for (std::size_t k = 0; k < 4; ++k) {
        const ShownDay& day = reply.days[k];
        visit({kKeys[k][0], day.icon});
        visit({kKeys[k][1], daylits[static_cast<std::size_t>(calendar::dntowd(day.daynumber))]});
        visit({kKeys[k][2], getrange(day.minimum, day.maximum)});
        visit({kKeys[k][3], day.text});
    }
    // A second loop, so that JSON's extra keys follow forecast3 and do not split the fields shared
    // with the literal.
    for (std::size_t k = 0; k < 4; ++k) {
        const ShownDay& day = reply.days[k];
        const auto extra = [&](std::size_t key, std::string_view value, Field::Shown shown) {
            if (!value.empty()) visit({kExtraKeys[k][key], value, shown});
        };
        extra(0, day.rainchance, Field::Shown::json);
        extra(1, day.rainrange, Field::Shown::json);
        extra(2, codenumber(day.iconcode), Field::Shown::number);
    }
}

void fields(const TownsReply& reply, const std::function<void(const Field&)>& visit) {
    visit({"errMess", "OK"});
    // Points at the list inside the reply, so the names are not copied and the reply has to
    // outlive the visit.
    visit({"towns", {}, Field::Shown::both, &reply.towns});
}

void fields(const ErrorReply& reply, const std::function<void(const Field&)>& visit) { visit({"errMess", reply.message}); }

void fields(const WarningsReply& /*reply*/, const std::function<void(const Field&)>& visit) { visit({"errMess", "OK"}); }

}  // namespace

void eachfield(const Reply& reply, const std::function<void(const Field&)>& visit) {
    // The overload is chosen by the kind's type, so a kind added to Reply without its own fields
    // function does not compile.
    std::visit([&](const auto& kind) { fields(kind, visit); }, reply);
}

void TownList::add(std::string_view town) {
    // Checked before anything is stored, since a length cut to 32 bits would shift each later
    // name: "Ayr" and "Bega" are kept as "AyrBega" with 3 and 4.
    if (town.size() > UINT32_MAX) throw std::bad_alloc();  // more than a reply could ever carry
    bytes_ += town;
    lengths_.push_back(static_cast<std::uint32_t>(town.size()));
}

std::string errorreply(std::string_view errMess) { return replytext(errorrecord(errMess), Format::literal); }

std::string forecastreply(ForecastRecord record) { return replytext(forecastrecord(std::move(record)), Format::literal); }

}  // namespace forecast
