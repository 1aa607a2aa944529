// The reader alone, over a local file read the way the tool reads its
// download (a descriptor through DescriptorBuf): the XML product's reader
// for a FILE ending in .xml, else the text product's.
//
//     bench/read_file FILE TOWN|LISTALL [ROUNDS]
//
// Prints the best time of ROUNDS reads (default 5) and the rate in MB/s
// (10^6 bytes a second).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <sstream>
#include <string_view>

#include "forecast/transport/descriptors.hpp"
#include "forecast/product/textreader.hpp"
#include "forecast/product/xmlreader.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: read_file FILE TOWN|LISTALL [ROUNDS]\n", stderr);
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    const std::string_view name = argv[1];
    const bool xml = name.size() > 4 && name.substr(name.size() - 4) == ".xml";
    double best = 1e300;
    std::size_t reply = 0;
    for (int r = 0; r < rounds; ++r) {
        if (lseek(fd, 0, SEEK_SET) != 0) return 1;
        forecast::DescriptorBuf buffer(fd);
        std::istream in(&buffer);
        std::ostringstream out;
        const auto start = std::chrono::steady_clock::now();
        if (xml) {
            (void)forecast::getxmlfile(in, argv[2], out);
        } else {
            (void)forecast::getfile(in, argv[2], out);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (took.count() < best) best = took.count();
        reply = out.str().size();
    }
    std::printf("%lld bytes, best of %d: %.3f ms, %.0f MB/s, reply %zu bytes\n", static_cast<long long>(info.st_size),
                rounds, best * 1e3, static_cast<double>(info.st_size) / best / 1e6, reply);
    close(fd);
    return 0;
}
