// The calendar's operations side by side with what they are measured
// against: the constant-time workdays with the day-by-day walk, and the two
// Easter methods with each other (the day-number conversions against
// std::chrono are in conversions.cpp). bench/calendar turns the times of one
// run into ratios.
#include <array>
#include <cstdint>
#include <random>

#include <benchmark/benchmark.h>

#include "calendar/calendar.hpp"
#include "tests/calendar/workdays_walk.hpp"

namespace {

// Inputs come from a table, one after another, so that no call can be folded
// into a constant; both sides of a comparison walk the same table.
constexpr std::size_t kInputs = 4096;  // a power of two: the index wraps with a mask

const std::array<calendar::date, kInputs>& dates() {
    static const auto table = [] {
        std::array<calendar::date, kInputs> t{};
        std::mt19937 random(20261222);
        std::uniform_int_distribution<std::int32_t> dn(calendar::datetodn(-4000, 1, 1), calendar::datetodn(9999, 12, 31));
        for (auto& d : t) d = calendar::dntodate(dn(random));
        return t;
    }();
    return table;
}

const std::array<std::int32_t, kInputs>& daynumbers() {
    static const auto table = [] {
        std::array<std::int32_t, kInputs> t{};
        for (std::size_t i = 0; i < kInputs; ++i) t[i] = calendar::datetodn(dates()[i].year, dates()[i].month, dates()[i].day);
        return t;
    }();
    return table;
}

// Ranges of state.range(0) days, each starting on a different date, counted
// by `count` from their first and last dates.
template <typename Count>
void ranges(benchmark::State& state, Count count) {
    const auto length = static_cast<std::int32_t>(state.range(0));
    std::size_t i = 0;
    for (auto _ : state) {
        const std::int32_t first = daynumbers()[i++ & (kInputs - 1)];
        benchmark::DoNotOptimize(count(calendar::dntodate(first), calendar::dntodate(first + length - 1)));
    }
}

void BM_workdays(benchmark::State& state) {
    ranges(state, [](const calendar::date& a, const calendar::date& b) {
        return calendar::workdays(a.year, a.month, a.day, b.year, b.month, b.day);
    });
}
BENCHMARK(BM_workdays)->Arg(10)->Arg(10000)->Arg(10000000);

// The same conversions as workdays makes, then the walk.
void BM_walk(benchmark::State& state) {
    ranges(state, [](const calendar::date& a, const calendar::date& b) {
        return calendartest::walkworkdays(calendar::datetodn(a.year, a.month, a.day),
                                          calendar::datetodn(b.year, b.month, b.day));
    });
}
BENCHMARK(BM_walk)->Arg(10)->Arg(10000)->Arg(10000000)->Unit(benchmark::kMicrosecond);

void BM_easter(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(calendar::easter(1583 + static_cast<std::int32_t>(i++ % 617)));
}
BENCHMARK(BM_easter);

void BM_oeaster(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(calendar::oeaster(1583 + static_cast<std::int32_t>(i++ % 617)));
}
BENCHMARK(BM_oeaster);

}  // namespace

BENCHMARK_MAIN();
