// File descriptor helpers shared by the download and the program.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

namespace forecast {

// Makes sure that descriptors 0, 1 and 2 are open, opening /dev/null on each
// one that is closed, so that no descriptor the program opens later can land
// on one of them and be clobbered when curl's standard descriptors are set
// up. Returns false when standard output was closed: a reply written to the
// /dev/null stand-in is lost, and the caller must say so.
bool openstandarddescriptors();

// Writes all of `text` to `fd`, retrying on EINTR and short writes, and
// waiting (poll) while a non-blocking `fd` is full; false if a write fails (a
// full disk, a closed pipe: SIGPIPE is ignored by the program).
bool writeall(int fd, std::string_view text);

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    [[nodiscard]] int get() const { return fd_; }
    void reset();

private:
    int fd_;
};

// Reads a file descriptor from its current offset. A failed read sets the
// stream's badbit, so the reader can tell it from the end of the input.
//
// With a side descriptor (>= 0), that one is read too whenever it has
// something, into `side` up to `keep` bytes (the rest is read and dropped),
// so that a writer of both never blocks on the one that is not being read.
class DescriptorBuf : public std::streambuf {
public:
    explicit DescriptorBuf(int fd) : fd_(fd) {}
    DescriptorBuf(int fd, int sidefd, std::string& side, std::size_t keep) : fd_(fd), sidefd_(sidefd), side_(&side), keep_(keep) {}

    // Reads the side descriptor to its end; false if a read fails.
    bool drainside();

protected:
    int_type underflow() override;

private:
    // Reads what the side descriptor has; false if a read fails.
    bool readside();

    int fd_;
    int sidefd_ = -1;
    std::string* side_ = nullptr;
    std::size_t keep_ = 0;
    char buffer_[65536] = {};
};

}  // namespace forecast
