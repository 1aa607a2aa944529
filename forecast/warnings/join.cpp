/*
 * Turns a settled listing and its CAP feeds into the warnings of a reply. gather() takes each CAP
 * file that was had through warningsof(), which filters its infos and matches them to the town
 * with joins(), and order() sorts the whole at the end. What could not be had is recorded in the
 * result, not passed over, because incomplete() relies on it.
 */
#include "forecast/warnings/join.hpp"

#include <algorithm>
#include <tuple>

#include "forecast/warnings/cancellation.hpp"
#include "forecast/warnings/feeds.hpp"
#include "forecast/warnings/locations.hpp"
#include "forecast/warnings/severity.hpp"
#include "forecast/xml/parser.hpp"

namespace forecast {

namespace {

// The kind of an area code, after the state's part and '_': "PT" of "NSW_PT131".
std::string_view kindof(std::string_view code) {
    const std::size_t underscore = code.find('_');
    // A code that ends in '_' gives an empty kind: substr may start at the very end of the view.
    return underscore == std::string_view::npos ? std::string_view() : code.substr(underscore + 1, 2);
}

}  // namespace

bool joins(const WarningInfo& info, const Town& town) {
    const bool namestowns = std::any_of(info.areas.begin(), info.areas.end(), [](std::string_view code) { return kindof(code) == "PT"; });
    // For an info with NSW_PT131 and NSW_PW005, a town of code NSW_PT140 in district NSW_PW005 is
    // not concerned: the shared district is never looked at.
    if (namestowns) return joins(info, town.aac);
    if (joins(info, town.aac) || joins(info, town.district)) return true;
    if (town.place == nullptr) return false;
    if (joins(info, town.place->pw) || joins(info, town.place->fw)) return true;
    return std::any_of(town.place->me.begin(), town.place->me.end(), [&](std::string_view me) { return joins(info, me); });
}

bool joins(const WarningInfo& info, std::string_view district) {
    // Lets callers pass a code the town lacks; without it, an empty code among the areas would
    // match such a town.
    if (district.empty()) return false;
    return std::find(info.areas.begin(), info.areas.end(), district) != info.areas.end();
}

bool metropolitan(const WarningInfo& info) {
    return std::any_of(info.areas.begin(), info.areas.end(), [](std::string_view code) {
        const std::size_t underscore = code.find('_');
        return underscore != std::string_view::npos && code.substr(underscore + 1, 2) == "ME";
    });
}

std::vector<Warning> warningsof(std::string_view product, const Alert& alert, std::string_view district, std::int64_t now) {
    // The town has no code of its own here, so an info that names towns by code is never marked as
    // here.
    return warningsof(product, alert, Town{{}, std::string(district)}, now);
}

std::vector<Warning> warningsof(std::string_view product, const Alert& alert, const Town& town, std::int64_t now) {
    std::vector<Warning> list;
    for (const WarningInfo& info : alert.infos) {
        if (!current(alert, info, now) || cancellation(info)) continue;
        Warning w;
        w.product = product;
        w.event = info.event;
        w.headline = info.headline;
        w.severity = info.severity;
        w.expires = info.expires;
        w.areadesc = info.areadesc;
        w.areas = info.areas;
        // A missing expiry becomes 0, which order() puts ahead of later times of the same
        // severity.
        w.until = believedexpiry(alert, info).value_or(0);
        w.doubted = expirydoubted(alert, info);
        w.here = joins(info, town);
        w.metropolitan = metropolitan(info);
        w.eased = info.eased;
        w.kind = kindof(info.areas);
        list.push_back(std::move(w));
    }
    return list;
}

void order(std::vector<Warning>& list) {
    // The sort is stable because infos of one product may tie on all three keys, and they must
    // keep the file's order.
    std::stable_sort(list.begin(), list.end(), [](const Warning& a, const Warning& b) {
        return std::make_tuple(severityrank(a), a.until, std::string_view(a.product)) <
               std::make_tuple(severityrank(b), b.until, std::string_view(b.product));
    });
}

Warnings gather(const ListingFeed& listing, std::string_view state, const Town& town, std::int64_t now) {
    Warnings w;
    w.state = state;
    w.district = !town.district.empty();
    if (listing.from == Feed::From::nothing) {
        w.error = listing.error ? listing.error->message : listing.unreadable().message;
        return w;
    }
    // A stale list is still used. Setting w.stale, even to an empty message, is enough to make the
    // result incomplete.
    if (listing.from == Feed::From::stale) {
        w.stale = listing.error ? listing.error->message : std::string();
        w.confirmed = listing.confirmed;
    }
    w.cut = listing.cut();
    for (const auto& cap : listing.caps()) {
        // Only a file with no data at all is skipped; one from a stale entry still gives its
        // warnings.
        if (cap->from == Feed::From::nothing) {
            // A file that came and is no CAP file is named alone: its
            // failure is the file's own ("Cannot read IDN29004.cap.xml").
            std::string skipped = cap->file();
            if (cap->error && cap->error->message != cap->unreadable().message) skipped += " (" + cap->error->message + ")";
            w.skipped.push_back(std::move(skipped));
            continue;
        }
        std::vector<Warning> more = warningsof(cap->product(), cap->alert, town, now);
        std::move(more.begin(), more.end(), std::back_inserter(w.list));
    }
    // Sorted once all files are in, since severity and expiry rank warnings across files.
    order(w.list);
    return w;
}

}  // namespace forecast
