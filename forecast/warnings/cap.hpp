// The reader of the warnings: one Common Alerting Protocol 1.2 file, as the
// Bureau writes one beside each current warning product (IDN29000.cap.xml):
//
//   <alert xmlns="urn:oasis:names:tc:emergency:cap:1.2">
//     <identifier>AusBoM-IDN29000-2026-11-03T23:28:42+00:00</identifier>
//     <status>Actual</status> <msgType>Alert</msgType> ...
//     <info>
//       <event>Sheep Grazier Warning</event> <severity>Moderate</severity>
//       <expires>2026-11-05T13:00:00+00:00</expires>
//       <headline>Warning to Sheep Graziers for Central Tablelands ...</headline>
//       <area>
//         <areaDesc>New South Wales: Central Tablelands, ...</areaDesc>
//         <geocode><valueName>AMOC-AreaCode</valueName><value>NSW_PW008</value></geocode> ...
//
// The document must be well-formed to its end, with the root element
// `alert` in CAP 1.2's namespace, and is read by forecast/xml/parser.hpp
// with namespaces and its bounds on expat's memory and nesting. Only CAP
// 1.2's elements count, each as the child of the element above it here
// (prefixed or not; an element of another namespace is passed over with
// all it holds). Of each value, the first element counts, its text stripped
// of XML white space at both ends; a missing one is empty. Every text is
// cut at a bound (at a whole UTF-8 sequence), so a CAP file of any size, or
// with any number of geocodes, holds at most the bounds below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace forecast {

// The most that is kept: of a headline, an event, an area description (all
// of an info's, joined) or the identifier; of another value; of the area
// codes of one info; of the infos of one alert.
inline constexpr std::size_t kWarningText = 512;
inline constexpr std::size_t kWarningField = 64;
inline constexpr std::size_t kAreaCodes = 64;
inline constexpr std::size_t kInfos = 8;
// The most of a description that is read for the words that say a flood
// has eased (forecast/warnings/cancellation.hpp); the rest is passed over.
inline constexpr std::size_t kDescription = 8192;

// One `info`: the warning for one set of areas.
struct WarningInfo {
    std::string event, headline, severity, expires;
    // The values of its areas' geocodes whose valueName is AMOC-AreaCode,
    // in document order, at most kAreaCodes; `areascut` when there were more.
    std::vector<std::string> areas;
    bool areascut = false;
    // Its areas' areaDescs in document order, joined by "; ".
    std::string areadesc;
    // Its description says that the flooding has eased.
    bool eased = false;
};

struct Alert {
    std::string identifier, status, msgtype;
    std::string sent;  // when the alert was sent, ISO 8601
    std::vector<WarningInfo> infos;  // at most kInfos; `infoscut` when there were more
    bool infoscut = false;
};

// Reads a CAP file from `in` to its end into `alert`. False when it is not
// well-formed, has a DOCTYPE, is not a CAP 1.2 alert, needs more than the
// parser's bounds, or cannot be read to its end, or when an info has no
// expires that reads as an ISO 8601 time with its offset: such a file is
// one that could not be read, and is named, never passed over. `alert` is
// then empty.
bool readalert(std::istream& in, Alert& alert);

// The longest that a warning is believed to last after it was sent: the
// Bureau's last a few days, and an expiry years on (9999) would keep one
// current for good.
inline constexpr std::int64_t kLongestWarning = std::int64_t{7} * 24 * 3600;

// When an info is believed to expire (seconds since 1970): its expires, but
// at most kLongestWarning after the alert's sent, when that can be read;
// nothing when its expires cannot be read.
std::optional<std::int64_t> believedexpiry(const Alert& alert, const WarningInfo& info);
// Whether the info's expires is past that bound, and so not believed.
bool expirydoubted(const Alert& alert, const WarningInfo& info);

// Whether an info of an alert is current at `now` (seconds since 1970): the
// alert's msgType is not Cancel, its status is Actual, and the info's
// believed expiry is after `now`. An expires that cannot be read is not
// after any time.
bool current(const Alert& alert, const WarningInfo& info, std::int64_t now);

}  // namespace forecast
