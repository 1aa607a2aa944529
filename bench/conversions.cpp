// The day-number conversions against libstdc++'s std::chrono civil dates, in
// the three ways a caller meets them:
//   chain        each input is picked by the previous result, so every call
//                waits for the one before: the latency of one conversion;
//   independent  calls whose results are kept apart (DoNotOptimize) and
//                overlap in the processor: the throughput of separate calls;
//   loop         a plain loop from one array into another, which the
//                compiler may unroll and vectorize: bulk conversion;
//   batch        the same bulk conversion through the batch overloads (on
//                our side; chrono's side is the plain loop), in both
//                layouts: one array per field, and an array of dates; and
//                once more with 1% of the inputs outside the quick domain.
// Every benchmark converts kInputs values per iteration, so the times of all
// modes read as the same unit; bench/calendar divides by kInputs. The file is
// built twice, at -O2 and at -O3 -march=native (bench/CMakeLists.txt).
#include <array>
#include <chrono>
#include <cstdint>
#include <random>
#include <span>

#include <benchmark/benchmark.h>

#include "calendar/calendar.hpp"

namespace {

constexpr std::size_t kInputs = 4096;  // a power of two: an index wraps with a mask
constexpr std::size_t kMask = kInputs - 1;

// std::chrono counts days from 1970-01-01; the day number of that date.
constexpr std::int32_t kUnixEpoch = calendar::datetodn(1970, 1, 1);

// Dates drawn at random from the years -4000 to 9999, and their day numbers.
// In the table with some inputs outside, that share of the dates has a year
// before -4799 or a month outside 1 to 12, and of the day numbers lies
// outside -68569 to 1,073,563,682 (but not so far that chrono's count from
// 1970 overflows).
struct Inputs {
    std::array<std::int32_t, kInputs> year{}, month{}, day{}, daynumber{};
    std::array<calendar::date, kInputs> dates{};
};

Inputs drawinputs(double outside) {
    Inputs t;
    std::mt19937 random(20261222);
    std::uniform_int_distribution<std::int32_t> dn(calendar::datetodn(-4000, 1, 1), calendar::datetodn(9999, 12, 31));
    std::bernoulli_distribution odd(outside);
    std::uniform_int_distribution<std::int32_t> farback(-1000000, -4800), oddmonth(-2, 2), low(-2000000000, -68570),
        high(1073563683, 2000000000);
    for (std::size_t i = 0; i < kInputs; ++i) {
        t.daynumber[i] = dn(random);
        calendar::date d = calendar::dntodate(t.daynumber[i]);
        if (odd(random)) {
            if (i % 2 == 0) d.year = farback(random);
            else d.month = oddmonth(random) + (d.month > 6 ? 12 : 0);  // -2 to 2 or 12 to 14, not 1 or 2 of 1 to 12
            if (d.month >= 1 && d.month <= 12) d.month = 0;
        }
        if (odd(random)) t.daynumber[i] = i % 2 == 0 ? low(random) : high(random);
        t.year[i] = d.year, t.month[i] = d.month, t.day[i] = d.day;
        t.dates[i] = d;
    }
    return t;
}

const Inputs& inputs() {
    static const Inputs table = drawinputs(0);
    return table;
}

const Inputs& inputswithsomeoutside() {
    static const Inputs table = drawinputs(0.01);
    return table;
}

// The four conversions, each as a plain function of plain integers, and
// the bulk conversions in both layouts.
struct Stratolume {
    static std::int32_t todays(std::int32_t y, std::int32_t m, std::int32_t d) { return calendar::datetodn(y, m, d); }
    static calendar::date fromdays(std::int32_t n) { return calendar::dntodate(n); }

    static void todaysall(std::span<const std::int32_t> y, std::span<const std::int32_t> m, std::span<const std::int32_t> d,
                          std::span<std::int32_t> out) {
        calendar::datetodn(y, m, d, out);
    }
    static void todaysall(std::span<const calendar::date> dates, std::span<std::int32_t> out) { calendar::datetodn(dates, out); }
    static void fromdaysall(std::span<const std::int32_t> n, std::span<std::int32_t> y, std::span<std::int32_t> m,
                            std::span<std::int32_t> d) {
        calendar::dntodate(n, y, m, d);
    }
    static void fromdaysall(std::span<const std::int32_t> n, std::span<calendar::date> out) { calendar::dntodate(n, out); }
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

    // Plain loops, as a caller writes them with std::chrono.
    static void todaysall(std::span<const std::int32_t> y, std::span<const std::int32_t> m, std::span<const std::int32_t> d,
                          std::span<std::int32_t> out) {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = todays(y[i], m[i], d[i]);
    }
    static void todaysall(std::span<const calendar::date> dates, std::span<std::int32_t> out) {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = todays(dates[i].year, dates[i].month, dates[i].day);
    }
    static void fromdaysall(std::span<const std::int32_t> n, std::span<std::int32_t> y, std::span<std::int32_t> m,
                            std::span<std::int32_t> d) {
        for (std::size_t i = 0; i < n.size(); ++i) {
            const calendar::date date = fromdays(n[i]);
            y[i] = date.year, m[i] = date.month, d[i] = date.day;
        }
    }
    static void fromdaysall(std::span<const std::int32_t> n, std::span<calendar::date> out) {
        for (std::size_t i = 0; i < n.size(); ++i) out[i] = fromdays(n[i]);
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

// The batch benchmarks: argument 0 for the usual inputs, 1 for those with
// 1% outside the quick domain.
const Inputs& batchinputs(const benchmark::State& state) { return state.range(0) == 0 ? inputs() : inputswithsomeoutside(); }

template <typename C>
void BM_todays_batch(benchmark::State& state) {
    const Inputs& in = batchinputs(state);
    static std::array<std::int32_t, kInputs> out;
    for (auto _ : state) {
        C::todaysall(in.year, in.month, in.day, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

template <typename C>
void BM_todays_batchdates(benchmark::State& state) {
    const Inputs& in = batchinputs(state);
    static std::array<std::int32_t, kInputs> out;
    for (auto _ : state) {
        C::todaysall(in.dates, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

template <typename C>
void BM_fromdays_batch(benchmark::State& state) {
    const Inputs& in = batchinputs(state);
    static std::array<std::int32_t, kInputs> year, month, day;
    for (auto _ : state) {
        C::fromdaysall(in.daynumber, year, month, day);
        benchmark::DoNotOptimize(year.data());
        benchmark::DoNotOptimize(month.data());
        benchmark::DoNotOptimize(day.data());
        benchmark::ClobberMemory();
    }
}

template <typename C>
void BM_fromdays_batchdates(benchmark::State& state) {
    const Inputs& in = batchinputs(state);
    static std::array<calendar::date, kInputs> out;
    for (auto _ : state) {
        C::fromdaysall(in.daynumber, out);
        benchmark::DoNotOptimize(out.data());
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
BENCHMARK_TEMPLATE(BM_todays_batch, Stratolume)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_todays_batch, Chrono)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_todays_batchdates, Stratolume)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_todays_batchdates, Chrono)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_fromdays_batch, Stratolume)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_fromdays_batch, Chrono)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_fromdays_batchdates, Stratolume)->Arg(0)->Arg(1);
BENCHMARK_TEMPLATE(BM_fromdays_batchdates, Chrono)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
