// The station's choice over a state's stations: the nearest reporting one
// to the town's place, and the rules by name where the place is unknown,
// over 200 stations (about a state's) and kStations (the most held).
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "forecast/now/observations.hpp"

namespace {

constexpr std::int64_t kNow = 1595988000;  // ten minutes after each reading

// Stations on a grid over NSW, every fourth a manual one of 9 am.
forecast::Observations state(int stations) {
    forecast::Observations held;
    for (int i = 0; i < stations; ++i) {
        forecast::Reading r;
        r.station.description = "Station " + std::to_string(i);
        r.station.district = "NSW_PW0" + std::to_string(10 + i % 17);
        r.station.type = i % 4 == 0 ? "Non-AWS" : "AWS";
        r.station.lat = std::to_string(-28 - (i % 40) * 0.2);
        r.station.lon = std::to_string(141 + (i / 40) * 0.4);
        r.timeutc = i % 4 == 0 ? "2020-07-28T23:00:00+00:00" : "2020-07-29T01:50:00+00:00";
        r.temperature = "17.2";
        held.stations.push_back(r);
    }
    return held;
}

void BM_nearest(benchmark::State& s) {
    const forecast::Observations held = state(static_cast<int>(s.range(0)));
    const forecast::Place town{-33.4193, 149.5775, "NSW_PW008"};
    for (auto _ : s) benchmark::DoNotOptimize(forecast::choosestation(held, {"", "Bathurst", "NSW_PW008", kNow, &town}));
}

void BM_byname(benchmark::State& s) {
    const forecast::Observations held = state(static_cast<int>(s.range(0)));
    for (auto _ : s) benchmark::DoNotOptimize(forecast::choosestation(held, {"", "Bathurst", "NSW_PW008", kNow}));
}

}  // namespace

BENCHMARK(BM_nearest)->Arg(200)->Arg(static_cast<std::int64_t>(forecast::kStations));
BENCHMARK(BM_byname)->Arg(200)->Arg(static_cast<std::int64_t>(forecast::kStations));

BENCHMARK_MAIN();
