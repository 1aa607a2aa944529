// The floor of the XML product's reader: expat alone, with no handlers, over
// a local file read into memory and parsed in one call.
//
//     bench/expat_alone FILE [ROUNDS]
//
// Prints the best time of ROUNDS parses (default 5) and the rate in MB/s.
#include <expat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: expat_alone FILE [ROUNDS]\n", stderr);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::string xml((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        XML_Parser parser = XML_ParserCreate(nullptr);
        const bool parsed = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
        XML_ParserFree(parser);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!parsed) return 1;
        if (took.count() < best) best = took.count();
    }
    std::printf("%zu bytes, best of %d: %.3f ms, %.0f MB/s\n", xml.size(), rounds, best * 1e3,
                static_cast<double>(xml.size()) / best / 1e6);
    return 0;
}
