// Cache entries on any bytes: a damaged or foreign entry is refused or read
// whole, never read past its end (an observations body too); and an entry made of the input's towns
// comes back with the same towns and records. The input is a key, a NUL and
// the bytes of an entry.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "forecast/cache/cache.hpp"
#include "forecast/now/codec.hpp"

#define CHECK(c) ((c) ? (void)0 : std::abort())

namespace {

std::vector<std::string> names(const forecast::Contents& contents) {
    std::vector<std::string> all;
    contents.towns.each([&](std::string_view town) { all.emplace_back(town); });
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = std::min(input.find('\0'), size);
    const std::string key = input.substr(0, nul);

    // The rest of the input as an entry of that key.
    if (const auto stored = forecast::decodeentry(key, input.substr(std::min(size, nul + 1)))) {
        const forecast::Contents all = stored->contents("LISTALL");
        for (const std::string& town : names(all)) {
            if (town != "LISTALL") CHECK(stored->contents(town).records.size() == 1);
        }
    }

    // The input as the body of an observations entry: refused, or within
    // the reader's bounds, and written back as it was.
    forecast::Observations observations;
    if (forecast::decodeobservations(input, observations)) {
        CHECK(observations.stations.size() <= forecast::kStations);
        for (const forecast::Reading& r : observations.stations) CHECK(r.station.description.size() <= forecast::kStationText);
        forecast::Encoder again;
        forecast::encodeobservations(again, observations);
        CHECK(again.out == input);
    } else {
        CHECK(observations.stations.empty());
    }

    // The input's lines as towns, each with a record that carries its bytes.
    forecast::Entry entry;
    entry.product = size % 2 == 0 ? forecast::Product::text : forecast::Product::xml;
    entry.confirmed = static_cast<std::int64_t>(size) * 1000003;
    if (size % 3 != 0) entry.filetime = -static_cast<std::int64_t>(size);
    std::vector<std::string> towns;
    for (std::size_t start = 0; start <= size;) {
        const std::size_t end = std::min(input.find('\n', start), size);
        towns.push_back(input.substr(start, end - start));
        forecast::ForecastRecord r;
        r.year = static_cast<int>(start);
        r.days[start % 5].text = towns.back();
        entry.contents.towns.add(towns.back());
        entry.contents.records.push_back(r);
        start = end + 1;
    }
    entry.contents.all = true;
    const auto back = forecast::decodeentry(key, forecast::encodeentry(key, entry));
    CHECK(back && back->product == entry.product && back->filetime == entry.filetime && back->confirmed == entry.confirmed);
    CHECK(names(back->contents("LISTALL")) == towns);
    for (std::size_t i = 0; i < std::min<std::size_t>(towns.size(), 64); ++i) {
        if (towns[i] == "LISTALL") continue;  // that argument asks for the list, whatever the towns are called
        const forecast::Contents one = back->contents(towns[i]);
        CHECK(one.records.size() == 1);
        // The first town of that name.
        std::size_t first = 0;
        while (towns[first] != towns[i]) ++first;
        CHECK(one.records[0].year == entry.contents.records[first].year);
        CHECK(one.records[0].days[static_cast<std::size_t>(one.records[0].year) % 5].text == towns[i]);
    }
    return 0;
}
