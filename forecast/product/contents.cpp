#include "forecast/product/contents.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "forecast/out/writers.hpp"

namespace forecast {
namespace {

// Where the first record of `town` stands among the records kept in the
// order of the towns; records.size() when none has been read.
std::size_t firstrecord(const Contents& contents, std::string_view town) {
    std::size_t i = 0, found = contents.records.size();
    contents.towns.each([&](std::string_view name) {
        if (found == contents.records.size() && i < contents.records.size() && name == town) found = i;
        ++i;
    });
    return found;
}

}  // namespace

std::optional<Reply> answer(Contents&& contents, std::string_view argument) {
    if (argument == "LISTALL") return townsrecord(std::move(contents.towns));
    const std::size_t at = contents.all ? firstrecord(contents, argument) : 0;
    if (at >= contents.records.size()) return std::nullopt;
    return forecastrecord(std::move(contents.records[at]));
}

bool holds(const Contents& contents, std::string_view town) {
    return (contents.all ? firstrecord(contents, town) : 0) < contents.records.size();
}

ReadResult writeliteral(bool readable, Contents&& contents, std::string_view argument, std::ostream& out) {
    if (!readable) return ReadResult::unreadable;
    const auto reply = answer(std::move(contents), argument);
    if (!reply) return ReadResult::nomatch;
    // A reply that cannot be stored (out of memory) is thrown on: a string
    // stream's own catch would leave it cut short.
    const std::ios_base::iostate mask = out.exceptions();
    out.exceptions(mask | std::ios_base::badbit);
    out << replytext(*reply, Format::literal);
    out.exceptions(mask);
    return argument == "LISTALL" ? ReadResult::towns : ReadResult::forecast;
}

Keeper::Keeper(std::string_view argument, bool keepall, Contents& contents)
    : argument_(argument), listall_(argument == "LISTALL"), keepall_(keepall), contents_(contents) {
    contents_ = Contents();
}

bool Keeper::town(std::string_view name) {
    // Towns of few bytes still cost a record each: a product of millions of
    // empty lines must not hold gigabytes.
    if (keepall_) charge(sizeof(ForecastRecord) + sizeof(std::uint32_t) + name.size());
    if (wantsnames() && !lost_) {
        // Past the towns reply's bounds the names are let go: the product
        // is not kept, and LISTALL cannot be answered.
        if (contents_.towns.size() >= kTownsLimit || name.size() > kTownBytesLimit - contents_.towns.bytes()) {
            if (keepall_) dropall();
            if (listall_) {
                lost_ = found_ = true;
                contents_.towns = TownList();
            }
        } else {
            contents_.towns.add(name);
        }
    }
    pendingmatch_ = !listall_ && name == argument_;
    if (!pendingmatch_) contents_.suggestions.consider(name);
    return wanted();
}

void Keeper::suggest() {
    if (!listall_) contents_.suggestions = Suggestions(argument_);
}

void Keeper::record(ForecastRecord&& record) {
    if (keepall_) {
        for (const DayRecord& d : record.days) {
            charge(d.minimum.size() + d.maximum.size() + d.text.size() + d.iconcode.size() + d.rainchance.size() + d.rainrange.size());
        }
        // A full vector doubles: the slots it adds cost their bytes at once,
        // as the moved records and the new ones are held side by side.
        const std::vector<ForecastRecord>& records = contents_.records;
        if (keepall_ && records.size() == records.capacity()) charge(std::max<std::size_t>(1, records.capacity()) * sizeof(ForecastRecord));
    }
    if (keepall_) {
        contents_.records.push_back(std::move(record));
    } else if (pendingmatch_ && !found_) {
        contents_.records.push_back(std::move(record));
        found_ = true;
    }
    pendingmatch_ = false;
}

void Keeper::lostrecord() {
    // The argument's first record is the one that the answer is made from.
    const bool asked = pendingmatch_ && !found_ && (!keepall_ || firstrecord(contents_, argument_) == contents_.records.size());
    if (keepall_) dropall();  // the product can no longer be kept whole
    if (asked) lost_ = found_ = true;
    pendingmatch_ = false;
}

void Keeper::consumed(std::size_t bytes) {
    if (keepall_ && bytes > kKeepLimit) dropall();
}

void Keeper::charge(std::size_t bytes) {
    held_ += bytes;
    if (held_ > kKeepLimit) dropall();
}

void Keeper::dropall() {
    keepall_ = false;
    // Keep only the first record of the argument, if it has been read.
    const std::size_t match = firstrecord(contents_, argument_);
    std::vector<ForecastRecord> kept;
    if (match < contents_.records.size()) kept.push_back(std::move(contents_.records[match]));
    contents_.records = std::move(kept);
    found_ = !contents_.records.empty();
    if (!listall_) contents_.towns = TownList();
}

}  // namespace forecast
