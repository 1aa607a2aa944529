// What the reply formats cost: one reply written in each format to a sink
// that keeps nothing, for a forecast and for the 800 towns of a large
// product's LISTALL; and what the suggestions cost the text reader when the
// town asked for is not among the 800.
#include <sstream>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "forecast/product/contents.hpp"
#include "forecast/product/textreader.hpp"
#include "forecast/out/replies.hpp"
#include "forecast/out/writers.hpp"

namespace {

using forecast::Format;

constexpr int kTowns = 800;

// Sydney's forecast of the sample text product: a morning issue.
forecast::Reply forecast() {
    forecast::ForecastRecord r;
    r.year = 2026, r.month = 12, r.day = 22, r.hour = 5, r.minute = 30;
    r.firstyear = 2026, r.firstmonth = 12, r.firstday = 22;
    r.days = {{{"16", "30", "Mostly sunny.", ""},
               {"20", "24", "Fine, showers developing.", ""},
               {"15", "32", "Mostly sunny.", ""},
               {"15", "29", "Chance of a shower, mostly dry.", ""},
               {"19", "24", "Morning fog.", ""}}};
    return forecast::forecastrecord(r);
}

forecast::Reply towns() {
    forecast::TownList list;
    for (int i = 0; i < kTowns; ++i) list.add("Town of the Plains " + std::to_string(i));
    return forecast::townsrecord(std::move(list));
}

void BM_write(benchmark::State& state, const forecast::Reply& reply, Format format) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        benchmark::DoNotOptimize(forecast::writereply(
            reply, format, [&](std::string_view piece) { return bytes += piece.size(), true; }, {"NSW", "Sydney"}));
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

const forecast::Reply kForecast = forecast();
const forecast::Reply kTownList = towns();
BENCHMARK_CAPTURE(BM_write, forecast_literal, kForecast, Format::literal);
BENCHMARK_CAPTURE(BM_write, forecast_json, kForecast, Format::json);
BENCHMARK_CAPTURE(BM_write, forecast_text, kForecast, Format::text);
BENCHMARK_CAPTURE(BM_write, towns800_literal, kTownList, Format::literal);
BENCHMARK_CAPTURE(BM_write, towns800_json, kTownList, Format::json);
BENCHMARK_CAPTURE(BM_write, towns800_text, kTownList, Format::text);

// The 800 towns as a text product, asked for a town that is not there but
// begins like three of them: the whole product is read either way.
void BM_missing(benchmark::State& state, bool suggest) {
    std::string text = "header\n";
    for (int i = 0; i < kTowns; ++i) text += "x#Town of the Plains " + std::to_string(i) + "#x#20261222#20261222#0530#16#30\n";
    for (auto _ : state) {
        std::istringstream in(text);
        forecast::Contents contents;
        forecast::Keeper keeper("town of the plains 7", false, contents);
        if (suggest) keeper.suggest();
        benchmark::DoNotOptimize(forecast::readtext(in, keeper));
        benchmark::DoNotOptimize(contents.suggestions.towns().size());
    }
}
BENCHMARK_CAPTURE(BM_missing, towns800_unasked, false);
BENCHMARK_CAPTURE(BM_missing, towns800_suggested, true);

}  // namespace

BENCHMARK_MAIN();
