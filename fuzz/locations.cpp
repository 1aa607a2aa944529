// The location table's reader on any bytes. Checked:
//   - a table refused leaves what was held;
//   - a table read keeps no more places than the bound, each under a code
//     of its own (letters, digits, underscores), in the codes' order, with
//     its other codes checked the same, its name within its bound and
//     printable, at most the bound of metropolitan areas, and numbers
//     within their ranges;
//   - what is kept comes back whole from its entry's body.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "forecast/cache/bytes.hpp"
#include "forecast/warnings/locations.hpp"

namespace {

#define CHECK(c) ((c) ? (void)0 : std::abort())

bool codeor(const std::string& code) { return code.empty() || forecast::placecode(code); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    forecast::LocationsFeed feed;
    feed.places.list.push_back({"TAS_PT001", "", "", {}, {}, {}, "", "", {}});
    if (!feed.read(in)) {
        CHECK(feed.places.list.size() == 1 && feed.places.list[0].aac == "TAS_PT001");
        return 0;
    }
    const auto& list = feed.places.list;
    CHECK(list.size() <= forecast::kTableRecords);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const forecast::Location& p = list[i];
        CHECK(forecast::placecode(p.aac));
        CHECK(i == 0 || list[i - 1].aac < p.aac);
        CHECK(codeor(p.state) && codeor(p.pw) && codeor(p.fw));
        CHECK(p.name.size() <= forecast::kPlaceName);
        for (const char c : p.name) CHECK(c >= ' ' && c <= '~');
        CHECK(p.me.size() <= forecast::kMetroAreas);
        for (const std::string& me : p.me) CHECK(forecast::placecode(me));
        CHECK(!p.lat || (*p.lat >= -90 && *p.lat <= 90));
        CHECK(!p.lon || (*p.lon >= -180 && *p.lon <= 180));
        CHECK(feed.places.find(p.aac) == &p);
    }
    forecast::Encoder out;
    feed.encode(out);
    forecast::LocationsFeed back;
    CHECK(back.decode(out.out));
    forecast::Encoder again;
    back.encode(again);
    CHECK(again.out == out.out);
    return 0;
}
