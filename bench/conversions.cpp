// The day-number conversions against libstdc++'s std::chrono civil dates, in
// the ways a caller meets them:
//   chain        each input is picked by the previous result, so every call
//                waits for the one before: the latency of one conversion;
//   independent  calls whose results are kept apart (DoNotOptimize) and
//                overlap in the processor: the throughput of separate calls;
//   loop         a plain loop from one array into another, which the
//                compiler may unroll and vectorize: bulk conversion;
//   batch        the same bulk conversion through the batch overloads (on
//                our side; chrono's side is a plain loop), in both layouts:
//                one array per field, and an array of dates. Each in the
//                three loop shapes a caller writes (below), at 4,096
//                elements (in cache) and at 1 M (from memory); and once more
//                through spans with 1% of the inputs outside the quick domain.
// The three shapes of a batch:
//   spans        a function that takes spans, compiled apart from its
//                caller: it knows neither the count nor where the arrays lie;
//   vectors      inline in the caller, over std::vectors: the count is
//                known at run time only, the storage is on the heap;
//   arrays       inline in the caller, over std::arrays of static storage:
//                the count and the addresses are known when compiling.
// The times of chain, independent and loop are for 4,096 conversions, those
// of a batch for as many as its size (the last figure but one of its name,
// or the last); bench/calendar divides by them. The file is built twice, at
// -O2 and at -O3 -march=native (bench/CMakeLists.txt).
#include <array>
#include <chrono>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "calendar/calendar.hpp"

namespace {

constexpr std::size_t kInputs = 4096;  // a power of two: an index wraps with a mask
constexpr std::size_t kMask = kInputs - 1;
constexpr std::size_t kLarge = std::size_t{1} << 20;  // 12 MB of dates and 4 MB of day numbers: past the caches

// std::chrono counts days from 1970-01-01; the day number of that date.
constexpr std::int32_t kUnixEpoch = calendar::datetodn(1970, 1, 1);

// The columns of one batch, in both layouts: the inputs or the outputs of
// every conversion, in std::arrays or in std::vectors.
template <typename Numbers, typename Dates>
struct Columns {
    Numbers year, month, day, daynumber;
    Dates dates;
};

template <std::size_t N>
using Arrays = Columns<std::array<std::int32_t, N>, std::array<calendar::date, N>>;
using Vectors = Columns<std::vector<std::int32_t>, std::vector<calendar::date>>;

// Dates drawn at random from the years -4000 to 9999, and their day numbers.
// In the table with some inputs outside, that share of the dates has a year
// before -4799 or a month outside 1 to 12, and of the day numbers lies
// outside -68569 to 1,073,563,682 (but not so far that chrono's count from
// 1970 overflows). Every size draws the same sequence, so a smaller table
// is the start of a larger one.
template <std::size_t N>
void drawinputs(Arrays<N>& t, double outside) {
    std::mt19937 random(20261222);
    std::uniform_int_distribution<std::int32_t> dn(calendar::datetodn(-4000, 1, 1), calendar::datetodn(9999, 12, 31));
    std::bernoulli_distribution odd(outside);
    std::uniform_int_distribution<std::int32_t> farback(-1000000, -4800), oddmonth(-2, 2), low(-2000000000, -68570),
        high(1073563683, 2000000000);
    for (std::size_t i = 0; i < N; ++i) {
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
}

// The tables live in static storage, at addresses the compiler knows; each
// is drawn the first time a benchmark asks for it (the inputs of 1 M take
// 28 MB, their outputs as much). The vectors hold copies on the heap.
template <std::size_t N, bool Outside>
Arrays<N> inputtable;
template <std::size_t N>
Arrays<N> outputtable;

template <std::size_t N, bool Outside>
const Arrays<N>& inputs() {
    static const bool drawn = (drawinputs(inputtable<N, Outside>, Outside ? 0.01 : 0), true);
    benchmark::DoNotOptimize(drawn);
    return inputtable<N, Outside>;
}

// The outputs are written once before use, so that no benchmark pays for
// the first touch of their pages.
template <std::size_t N>
Arrays<N>& outputs() {
    static Arrays<N>& table = [] () -> Arrays<N>& {
        Arrays<N>& t = outputtable<N>;
        for (auto* numbers : {&t.year, &t.month, &t.day, &t.daynumber}) numbers->fill(0);
        t.dates.fill({});
        return t;
    }();
    return table;
}

template <std::size_t N>
struct VectorTables {
    Vectors in, out;
};

template <std::size_t N>
VectorTables<N>& vectors() {
    static VectorTables<N> v = [] {
        const Arrays<N>& in = inputs<N, false>();
        const auto copy = [](const auto& a) { return std::vector(a.begin(), a.end()); };
        return VectorTables<N>{{copy(in.year), copy(in.month), copy(in.day), copy(in.daynumber), copy(in.dates)},
                               {std::vector<std::int32_t>(N), std::vector<std::int32_t>(N), std::vector<std::int32_t>(N),
                                std::vector<std::int32_t>(N), std::vector<calendar::date>(N)}};
    }();
    return v;
}

// The four conversions, each as a plain function of plain integers, and
// the bulk conversions in both layouts, over any contiguous containers,
// inline in their caller.
struct Stratolume {
    static std::int32_t todays(std::int32_t y, std::int32_t m, std::int32_t d) { return calendar::datetodn(y, m, d); }
    static calendar::date fromdays(std::int32_t n) { return calendar::dntodate(n); }

    template <typename In, typename Out>
    [[gnu::always_inline]] static void todaysall(const In& y, const In& m, const In& d, Out& out) {
        calendar::datetodn(y, m, d, out);
    }
    template <typename In, typename Out>
    [[gnu::always_inline]] static void todaysall(const In& dates, Out& out) {
        calendar::datetodn(dates, out);
    }
    template <typename In, typename Out>
    [[gnu::always_inline]] static void fromdaysall(const In& n, Out& y, Out& m, Out& d) {
        calendar::dntodate(n, y, m, d);
    }
    template <typename In, typename Out>
    [[gnu::always_inline]] static void fromdaysall(const In& n, Out& out) {
        calendar::dntodate(n, out);
    }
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
    template <typename In, typename Out>
    [[gnu::always_inline]] static void todaysall(const In& y, const In& m, const In& d, Out& out) {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = todays(y[i], m[i], d[i]);
    }
    template <typename In, typename Out>
    [[gnu::always_inline]] static void todaysall(const In& dates, Out& out) {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = todays(dates[i].year, dates[i].month, dates[i].day);
    }
    template <typename In, typename Out>
    [[gnu::always_inline]] static void fromdaysall(const In& n, Out& y, Out& m, Out& d) {
        for (std::size_t i = 0; i < n.size(); ++i) {
            const calendar::date date = fromdays(n[i]);
            y[i] = date.year, m[i] = date.month, d[i] = date.day;
        }
    }
    template <typename In, typename Out>
    [[gnu::always_inline]] static void fromdaysall(const In& n, Out& out) {
        for (std::size_t i = 0; i < n.size(); ++i) out[i] = fromdays(n[i]);
    }
};

// Both sides give the same results, so a chain visits the same inputs on both.
template <typename C>
void BM_todays_chain(benchmark::State& state) {
    const Arrays<kInputs>& in = inputs<kInputs, false>();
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
    const Arrays<kInputs>& in = inputs<kInputs, false>();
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
    const Arrays<kInputs>& in = inputs<kInputs, false>();
    for (auto _ : state) {
        for (std::size_t i = 0; i < kInputs; ++i) benchmark::DoNotOptimize(C::todays(in.year[i], in.month[i], in.day[i]));
    }
}

template <typename C>
void BM_fromdays_independent(benchmark::State& state) {
    const Arrays<kInputs>& in = inputs<kInputs, false>();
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
    const Arrays<kInputs>& in = inputs<kInputs, false>();
    static std::array<std::int32_t, kInputs> out;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kInputs; ++i) out[i] = C::todays(in.year[i], in.month[i], in.day[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

template <typename C>
void BM_fromdays_loop(benchmark::State& state) {
    const Arrays<kInputs>& in = inputs<kInputs, false>();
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

// The spans shape: each side's bulk conversion in a function of spans that
// is compiled on its own, as a library of the caller's would hold it.
template <typename C>
struct Spans {
    [[gnu::noipa]] static void todays(std::span<const std::int32_t> y, std::span<const std::int32_t> m,
                                         std::span<const std::int32_t> d, std::span<std::int32_t> out) {
        C::todaysall(y, m, d, out);
    }
    [[gnu::noipa]] static void todays(std::span<const calendar::date> dates, std::span<std::int32_t> out) {
        C::todaysall(dates, out);
    }
    [[gnu::noipa]] static void fromdays(std::span<const std::int32_t> n, std::span<std::int32_t> y,
                                           std::span<std::int32_t> m, std::span<std::int32_t> d) {
        C::fromdaysall(n, y, m, d);
    }
    [[gnu::noipa]] static void fromdays(std::span<const std::int32_t> n, std::span<calendar::date> out) {
        C::fromdaysall(n, out);
    }
};

// A batch benchmark: convert(in, out) over the tables of the shape and size.
// The spans shape and the arrays shape use the tables in static storage,
// the vectors shape their copies on the heap.
enum class Shape { spans, vectors, arrays };

template <Shape S, std::size_t N, bool Outside, typename Convert>
void runbatch(benchmark::State& state, Convert convert) {
    const auto run = [&state, convert](const auto& in, auto& out) {
        for (auto _ : state) {
            convert(in, out);
            benchmark::DoNotOptimize(&out);
            benchmark::ClobberMemory();
        }
    };
    if constexpr (S == Shape::vectors) run(vectors<N>().in, vectors<N>().out);
    else run(inputs<N, Outside>(), outputs<N>());
}

template <typename C, Shape S, std::size_t N, bool Outside>
void BM_todays_batch(benchmark::State& state) {
    runbatch<S, N, Outside>(state, [](const auto& in, auto& out) {
        if constexpr (S == Shape::spans) Spans<C>::todays(in.year, in.month, in.day, out.daynumber);
        else C::todaysall(in.year, in.month, in.day, out.daynumber);
    });
}

template <typename C, Shape S, std::size_t N, bool Outside>
void BM_todays_batchdates(benchmark::State& state) {
    runbatch<S, N, Outside>(state, [](const auto& in, auto& out) {
        if constexpr (S == Shape::spans) Spans<C>::todays(in.dates, out.daynumber);
        else C::todaysall(in.dates, out.daynumber);
    });
}

template <typename C, Shape S, std::size_t N, bool Outside>
void BM_fromdays_batch(benchmark::State& state) {
    runbatch<S, N, Outside>(state, [](const auto& in, auto& out) {
        if constexpr (S == Shape::spans) Spans<C>::fromdays(in.daynumber, out.year, out.month, out.day);
        else C::fromdaysall(in.daynumber, out.year, out.month, out.day);
    });
}

template <typename C, Shape S, std::size_t N, bool Outside>
void BM_fromdays_batchdates(benchmark::State& state) {
    runbatch<S, N, Outside>(state, [](const auto& in, auto& out) {
        if constexpr (S == Shape::spans) Spans<C>::fromdays(in.daynumber, out.dates);
        else C::fromdaysall(in.daynumber, out.dates);
    });
}

// Registers the four batch benchmarks of a shape and size on one side, as
// BM_todays_batch<Chrono>/vectors/4096 and the like, with /outside1 after
// the size for the inputs with 1% outside.
template <typename C, Shape S, std::size_t N, bool Outside>
void registerbatches(const char* side, const char* shape) {
    const std::string where = std::string("<") + side + ">/" + shape + "/" + std::to_string(N) + (Outside ? "/outside1" : "");
    benchmark::RegisterBenchmark(("BM_todays_batch" + where).c_str(), BM_todays_batch<C, S, N, Outside>);
    benchmark::RegisterBenchmark(("BM_todays_batchdates" + where).c_str(), BM_todays_batchdates<C, S, N, Outside>);
    benchmark::RegisterBenchmark(("BM_fromdays_batch" + where).c_str(), BM_fromdays_batch<C, S, N, Outside>);
    benchmark::RegisterBenchmark(("BM_fromdays_batchdates" + where).c_str(), BM_fromdays_batchdates<C, S, N, Outside>);
}

template <typename C>
void registerside(const char* side) {
    registerbatches<C, Shape::spans, kInputs, false>(side, "spans");
    registerbatches<C, Shape::vectors, kInputs, false>(side, "vectors");
    registerbatches<C, Shape::arrays, kInputs, false>(side, "arrays");
    registerbatches<C, Shape::spans, kLarge, false>(side, "spans");
    registerbatches<C, Shape::vectors, kLarge, false>(side, "vectors");
    registerbatches<C, Shape::arrays, kLarge, false>(side, "arrays");
    registerbatches<C, Shape::spans, kInputs, true>(side, "spans");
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

int main(int argc, char** argv) {
    registerside<Stratolume>("Stratolume");
    registerside<Chrono>("Chrono");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
