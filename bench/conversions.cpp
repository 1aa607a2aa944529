// The day-number conversions against libstdc++'s std::chrono civil dates, in
// the three ways a caller meets them:
//   chain        each input is picked by the previous result, so every call
//                waits for the one before: the latency of one conversion;
//   independent  calls whose results are kept apart (DoNotOptimize) and
//                overlap in the processor: the throughput of separate calls;
//   loop         a plain loop from one array into another, which the
//                compiler may unroll and vectorize: bulk conversion.
// Every benchmark converts kInputs values per iteration, so the times of all
// modes read as the same unit; bench/calendar divides by kInputs. The file is
// built twice, at -O2 and at -O3 -march=native (bench/CMakeLists.txt).
#include <array>
#include <chrono>
#include <cstdint>
#include <random>

#include <benchmark/benchmark.h>

#include "calendar/calendar.hpp"

namespace {

constexpr std::size_t kInputs = 4096;  // a power of two: an index wraps with a mask
constexpr std::size_t kMask = kInputs - 1;

// std::chrono counts days from 1970-01-01; the day number of that date.
constexpr std::int32_t kUnixEpoch = calendar::datetodn(1970, 1, 1);

// Dates drawn at random from the years -4000 to 9999, and their day numbers.
struct Inputs {
    std::array<std::int32_t, kInputs> year{}, month{}, day{}, daynumber{};
};

const Inputs& inputs() {
    static const Inputs table = [] {
        Inputs t;
        std::mt19937 random(20261222);
        std::uniform_int_distribution<std::int32_t> dn(calendar::datetodn(-4000, 1, 1), calendar::datetodn(9999, 12, 31));
        for (std::size_t i = 0; i < kInputs; ++i) {
            t.daynumber[i] = dn(random);
            const calendar::date d = calendar::dntodate(t.daynumber[i]);
            t.year[i] = d.year, t.month[i] = d.month, t.day[i] = d.day;
        }
        return t;
    }();
    return table;
}

// The four conversions, each as a plain function of plain integers.
struct Stratolume {
    static std::int32_t todays(std::int32_t y, std::int32_t m, std::int32_t d) { return calendar::datetodn(y, m, d); }
    static calendar::date fromdays(std::int32_t n) { return calendar::dntodate(n); }
};

struct Chrono {
    static std::int32_t todays(std::int32_t y, std::int32_t m, std::int32_t d) {
        using namespace std::chrono;
        const sys_days days{year_month_day{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}}};
        return static_cast<std::int32_t>(days.time_since_epoch().count()) + kUnixEpoch;
    }
    static calendar::date fromdays(std::int32_t n) {
        using namespace std::chrono;
        const year_month_day ymd{sys_days{days{n - kUnixEpoch}}};
        return {static_cast<int>(ymd.year()), static_cast<std::int32_t>(static_cast<unsigned>(ymd.month())),
                static_cast<std::int32_t>(static_cast<unsigned>(ymd.day()))};
    }
};

// Both sides give the same results, so a chain visits the same inputs on both.
template <typename C>
void BM_todays_chain(benchmark::State& state) {
    const Inputs& in = inputs();
    std::uint32_t i = 0;
    for (auto _ : state) {
        for (std::size_t n = 0; n < kInputs; ++n) {
            i = (i + static_cast<std::uint32_t>(C::todays(in.year[i], in.month[i], in.day[i]))) & kMask;
        }
        benchmark::DoNotOptimize(i);
    }
}

template <typename C>
void BM_fromdays_chain(benchmark::State& state) {
    const Inputs& in = inputs();
    std::uint32_t i = 0;
    for (auto _ : state) {
        for (std::size_t n = 0; n < kInputs; ++n) {
            const calendar::date d = C::fromdays(in.daynumber[i]);
            i = (i + static_cast<std::uint32_t>(d.year + d.month + d.day)) & kMask;
        }
        benchmark::DoNotOptimize(i);
    }
}

template <typename C>
void BM_todays_independent(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) {
        for (std::size_t i = 0; i < kInputs; ++i) benchmark::DoNotOptimize(C::todays(in.year[i], in.month[i], in.day[i]));
    }
}

template <typename C>
void BM_fromdays_independent(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) {
        for (std::size_t i = 0; i < kInputs; ++i) {
            const calendar::date d = C::fromdays(in.daynumber[i]);
            benchmark::DoNotOptimize(d.year);
            benchmark::DoNotOptimize(d.month);
            benchmark::DoNotOptimize(d.day);
        }
    }
}

template <typename C>
void BM_todays_loop(benchmark::State& state) {
    const Inputs& in = inputs();
    static std::array<std::int32_t, kInputs> out;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kInputs; ++i) out[i] = C::todays(in.year[i], in.month[i], in.day[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

template <typename C>
void BM_fromdays_loop(benchmark::State& state) {
    const Inputs& in = inputs();
    static std::array<std::int32_t, kInputs> year, month, day;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kInputs; ++i) {
            const calendar::date d = C::fromdays(in.daynumber[i]);
            year[i] = d.year, month[i] = d.month, day[i] = d.day;
        }
        benchmark::DoNotOptimize(year.data());
        benchmark::DoNotOptimize(month.data());
        benchmark::DoNotOptimize(day.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK_TEMPLATE(BM_todays_chain, Stratolume);
BENCHMARK_TEMPLATE(BM_todays_chain, Chrono);
BENCHMARK_TEMPLATE(BM_fromdays_chain, Stratolume);
BENCHMARK_TEMPLATE(BM_fromdays_chain, Chrono);
BENCHMARK_TEMPLATE(BM_todays_independent, Stratolume);
BENCHMARK_TEMPLATE(BM_todays_independent, Chrono);
BENCHMARK_TEMPLATE(BM_fromdays_independent, Stratolume);
BENCHMARK_TEMPLATE(BM_fromdays_independent, Chrono);
BENCHMARK_TEMPLATE(BM_todays_loop, Stratolume);
BENCHMARK_TEMPLATE(BM_todays_loop, Chrono);
BENCHMARK_TEMPLATE(BM_fromdays_loop, Stratolume);
BENCHMARK_TEMPLATE(BM_fromdays_loop, Chrono);

}  // namespace

BENCHMARK_MAIN();
