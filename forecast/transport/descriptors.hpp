// File descriptor helpers shared by the download and the program.
#pragma once

#include <chrono>
#include <csignal>
#include <cstddef>
#include <functional>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

#include "forecast/transport/deadline.hpp"

namespace forecast {

// Makes sure that descriptors 0, 1 and 2 are open, opening /dev/null on each
// one that is closed, so that no descriptor the program opens later can land
// on one of them and be clobbered when curl's standard descriptors are set
// up. Returns false when standard output was closed: a reply written to the
// /dev/null stand-in is lost, and the caller must say so.
bool openstandarddescriptors();

// Writes all of `text` to `fd`, retrying on EINTR and short writes, and
// waiting (poll) while a non-blocking `fd` is full; false if a write fails (a
// full disk, a closed pipe: SIGPIPE is ignored by the program). With a
// deadline, also false once the deadline has passed while the write is held
// up: a reader that stops reading cannot hold the call. A blocking write is
// interrupted only while a WriteTimer for that deadline lives.
bool writeall(int fd, std::string_view text, std::optional<Deadline> deadline = std::nullopt);

// While it lives, SIGALRM interrupts a blocked write every 50 ms from
// `deadline` on, so that writeall can see the deadline pass; it is unblocked
// meanwhile, as the host may have started the tool with it blocked. One at
// a time.
class WriteTimer {
public:
    explicit WriteTimer(Deadline deadline);
    WriteTimer(const WriteTimer&) = delete;
    WriteTimer& operator=(const WriteTimer&) = delete;
    ~WriteTimer();

private:
    sigset_t previous_{};  // the signal mask before
};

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
// With a mark, the input is parts, each ended by a mark that its writer
// adds after the data and a line of its own after the mark (curl's account
// of a file): a part's data ends at the first occurrence of its mark, and
// trailer() gives the line after it. The mark is held back from the stream,
// and so are a mark's length of the last bytes until it is known that they
// do not begin one. nextpart() goes on to the next part, with its mark. A
// part whose mark never comes ends with the input.
//
// With a side descriptor (>= 0), that one is read too whenever it has
// something, and handed to `side` as it comes, so that a writer of both never
// blocks on the one that is not being read.
//
// With a deadline, no wait for either descriptor lasts past it: once it has
// passed, `expire` is called, once, and is expected to end the writer (the
// caller kills curl), so that both descriptors reach their end at once; what
// the writer had written by then is still read, to that end.
class DescriptorBuf : public std::streambuf {
public:
    // The longest line after a mark.
    static constexpr std::size_t kTrailer = 96;

    explicit DescriptorBuf(int fd) : fd_(fd) {}
    DescriptorBuf(int fd, std::string mark, int sidefd, std::function<void(std::string_view)> side)
        : fd_(fd), mark_(std::move(mark)), sidefd_(sidefd), side_(std::move(side)) {}

    // The deadline of the reads, and what ends the writer when it passes.
    void bound(Deadline deadline, std::function<void()> expire) {
        deadline_ = deadline;
        expire_ = std::move(expire);
    }
    // Whether the deadline passed before the end of the input.
    [[nodiscard]] bool expired() const { return expired_; }

    // Reads the side descriptor to its end; false if a read fails.
    bool drainside();
    // Reads the side descriptor until `done` says so, or to its end; false
    // if a read fails.
    bool sideuntil(const std::function<bool()>& done);

    // After the end of a part: the line after its mark, with its line end,
    // or nothing when the part ended without one.
    [[nodiscard]] std::string_view trailer() const { return trailer_; }
    // The bytes of this part handed out as data so far.
    [[nodiscard]] std::size_t delivered() const { return delivered_; }
    // Goes on to the next part, which ends at `mark`; what is left unread of
    // this one is dropped.
    void nextpart(std::string mark);

protected:
    int_type underflow() override;

private:
    // Reads what the side descriptor has; false if a read fails.
    bool readside();
    // Waits until the main descriptor has something, reading the side one
    // meanwhile; with `main` false, until the side one has (poll ignores a
    // negative descriptor).
    void wait(bool main);
    // poll's bound now, in milliseconds: the time left, or -1 (none)
    // without a deadline and once it has passed, when it ends the writer.
    int pollwait();
    // Reads once into the buffer after what it holds; 0 at the end.
    std::size_t readmore();
    // Hands out the first `n` held bytes as data.
    int_type hand(std::size_t n);
    // Drops the first `n` held bytes.
    void drop(std::size_t n);
    // Ends the part.
    int_type endpart();

    int fd_;
    std::string mark_;
    int sidefd_ = -1;
    std::function<void(std::string_view)> side_;
    std::optional<Deadline> deadline_;
    std::function<void()> expire_;
    bool expired_ = false;
    std::size_t held_ = 0;       // bytes at the start of buffer_ not yet dropped, the handed ones first
    std::size_t handed_ = 0;     // of those, the ones handed out last
    bool ended_ = false;         // the descriptor's end was read
    bool partended_ = false;
    std::string trailer_;
    std::size_t delivered_ = 0;
    char buffer_[65536 + kTrailer] = {};
};

}  // namespace forecast
