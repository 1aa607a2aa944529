// How long the calendar's operations take; workdays must not depend on the
// length of the range.
#include <benchmark/benchmark.h>

#include "calendar/calendar.hpp"

namespace {

void BM_datetodn(benchmark::State& state) {
    std::int32_t y = 1900;
    for (auto _ : state) {
        benchmark::DoNotOptimize(calendar::datetodn(y, 7, 14));
        y = y == 2100 ? 1900 : y + 1;
    }
}
BENCHMARK(BM_datetodn);

void BM_dntodate(benchmark::State& state) {
    std::int32_t dn = 2451545;
    for (auto _ : state) benchmark::DoNotOptimize(calendar::dntodate(dn++));
}
BENCHMARK(BM_dntodate);

// A range of state.range(0) years, from one year up to a million.
void BM_workdays(benchmark::State& state) {
    const auto years = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(calendar::workdays(-500000, 1, 1, -500000 + years, 12, 31));
}
BENCHMARK(BM_workdays)->Arg(1)->Arg(1000)->Arg(1000000);

void BM_easter(benchmark::State& state) {
    std::int32_t y = 1583;
    for (auto _ : state) {
        benchmark::DoNotOptimize(calendar::oeaster(y));
        y = y == 2199 ? 1583 : y + 1;
    }
}
BENCHMARK(BM_easter);

}  // namespace

BENCHMARK_MAIN();
