// Reader throughput: a town query that finds its town on the last of many
// lines, and LISTALL over the same file.
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "forecast/product/textreader.hpp"

namespace {

std::string file(int lines) {
    std::string text = "header\n";
    for (int i = 0; i < lines; ++i) text += "x#Town " + std::to_string(i) + "#x#20030307#20030307#0930#12#25\n";
    return text + "x#Last#x#20030307#20030307#0930#12#25#13#26#14#27#15#28#16#29######Fine.#Rain.#Showers.#Windy.#Snow.\n";
}

void BM_read(benchmark::State& state, const char* argument) {
    const std::string text = file(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::istringstream in(text);
        std::ostringstream out;
        benchmark::DoNotOptimize(forecast::getfile(in, argument, out));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(BM_read, query, "Last")->Arg(1000)->Arg(100000);
BENCHMARK_CAPTURE(BM_read, listall, "LISTALL")->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
