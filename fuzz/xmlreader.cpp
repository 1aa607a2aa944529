// The XML product's reader on any document. Checked:
//   - a document is refused exactly when a plain expat parse of it fails, or
//     it has a DOCTYPE, or its root is not `product`, or it nests elements
//     deeper than 256 levels (the inputs are far too small to reach the
//     reader's memory budget for expat);
//   - every reply parses back as a record of the expected shape;
//   - LISTALL lists as many towns as a separate count of the location areas
//     finds, and with the same names;
//   - a query for each listed town answers with a forecast.
#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "forecast/product/xmlreader.hpp"
#include "fuzz/replyparser.hpp"

namespace {

#define CHECK(c) ((c) ? (void)0 : std::abort())

// The towns of a document as a second reading finds them: the descriptions
// of the type="location" `area` elements at depth 3 under product/forecast.
struct Count {
    bool wellformed = false;  // parsed to its end, without a DOCTYPE, with the root `product`
    std::vector<std::string> towns;
};

struct Counter {
    std::vector<std::string> path;
    bool doctype = false;
    bool rootok = true;
    std::size_t deepest = 0;
    std::vector<std::string> towns;
};

Count count(const std::string& xml) {
    Counter counter;
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, &counter);
    XML_SetStartDoctypeDeclHandler(p, [](void* c, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        static_cast<Counter*>(c)->doctype = true;
    });
    XML_SetElementHandler(
        p,
        [](void* c, const XML_Char* name, const XML_Char** attributes) {
            auto& k = *static_cast<Counter*>(c);
            if (k.path.empty() && std::strcmp(name, "product") != 0) k.rootok = false;
            if (k.path.size() == 2 && k.path[0] == "product" && k.path[1] == "forecast" && std::strcmp(name, "area") == 0) {
                const char* type = nullptr;
                const char* description = nullptr;
                for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
                    if (std::strcmp(a[0], "type") == 0) type = a[1];
                    if (std::strcmp(a[0], "description") == 0) description = a[1];
                }
                if (type != nullptr && description != nullptr && std::strcmp(type, "location") == 0) k.towns.emplace_back(description);
            }
            k.path.emplace_back(name);
            k.deepest = std::max(k.deepest, k.path.size());
        },
        [](void* c, const XML_Char*) { static_cast<Counter*>(c)->path.pop_back(); });
    const bool parsed = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(p);
    return {parsed && !counter.doctype && counter.rootok && counter.deepest <= 256, counter.towns};
}

std::string read(const std::string& xml, std::string_view argument, forecast::ReadResult& result) {
    std::istringstream in(xml);
    std::ostringstream out;
    result = forecast::getxmlfile(in, argument, out);
    return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string xml(reinterpret_cast<const char*>(data), size);
    const Count expected = count(xml);

    forecast::ReadResult result{};
    const std::string listed = read(xml, "LISTALL", result);
    if (!expected.wellformed) {
        CHECK(result == forecast::ReadResult::unreadable && listed.empty());
        return 0;
    }
    CHECK(result == forecast::ReadResult::towns);
    const auto record = fuzzcheck::Parser(listed).record();
    CHECK(record && record->towns && record->values.size() == 1 && record->values[0].second == "OK");
    CHECK(*record->towns == expected.towns);

    // Each listed town answers; a name can hold no NUL byte, as no argument can.
    for (std::size_t i = 0; i < expected.towns.size() && i < 16; ++i) {
        const std::string& town = expected.towns[i];
        if (town == "LISTALL") continue;
        const std::string reply = read(xml, town, result);
        CHECK(result == forecast::ReadResult::forecast);
        const auto forecast = fuzzcheck::Parser(reply).record();
        CHECK(forecast && !forecast->towns && forecast->values.size() == 19);
        CHECK(forecast->values[0].first == "errMess" && forecast->values[0].second == "OK");
        static constexpr const char* kKeys[] = {"icon", "day", "temp", "forecast"};
        for (std::size_t k = 0; k < 16; ++k) CHECK(forecast->values[3 + k].first == kKeys[k % 4] + std::to_string(k / 4));
    }
    return 0;
}
