#include "forecast/descriptors.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ios>

namespace forecast {

bool openstandarddescriptors() {
    bool output = true;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) output = false;
        // The lower descriptors are open by now, so open() takes this one.
        const int stand_in = open("/dev/null", O_RDWR);
        if (stand_in >= 0 && stand_in != fd) {
            dup2(stand_in, fd);
            close(stand_in);
        }
    }
    return output;
}

bool writeall(int fd, std::string_view text, std::optional<Deadline> deadline) {
    const auto passed = [&] { return deadline && std::chrono::steady_clock::now() >= *deadline; };
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            if (passed()) return false;
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            // A descriptor that the host made non-blocking is full for now:
            // wait until it takes more, or until the deadline. A reader gone
            // away shows as EPIPE.
            int wait = -1;
            if (deadline) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) return false;
                wait = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000));
            }
            pollfd writable{fd, POLLOUT, 0};
            if (poll(&writable, 1, wait) < 0 && errno != EINTR) return false;
            continue;
        }
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
        // A write cut short by the timer: the rest would block again.
        if (!text.empty() && passed()) return false;
    }
    return true;
}

namespace {

extern "C" void interrupted(int) {}  // only to make a blocked write return

}  // namespace

WriteTimer::WriteTimer(Deadline deadline) {
    struct sigaction interrupt {};
    interrupt.sa_handler = interrupted;  // without SA_RESTART: the write returns EINTR
    (void)sigemptyset(&interrupt.sa_mask);
    (void)sigaction(SIGALRM, &interrupt, nullptr);
    sigset_t alarm;
    (void)sigemptyset(&alarm);
    (void)sigaddset(&alarm, SIGALRM);
    (void)sigprocmask(SIG_UNBLOCK, &alarm, &previous_);
    // Again and again after the deadline, as a tick that falls just before a
    // write begins would be lost.
    const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    const long first = std::max<long>(1000, static_cast<long>(left.count()));
    itimerval timer{};
    timer.it_interval.tv_usec = 50'000;
    timer.it_value.tv_sec = first / 1'000'000;
    timer.it_value.tv_usec = first % 1'000'000;
    (void)setitimer(ITIMER_REAL, &timer, nullptr);
}

WriteTimer::~WriteTimer() {
    const itimerval off{};
    (void)setitimer(ITIMER_REAL, &off, nullptr);
    (void)sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

void Fd::reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool DescriptorBuf::readside() {
    char piece[4096];
    for (;;) {
        const ssize_t n = read(sidefd_, piece, sizeof piece);
        if (n > 0) {
            side_(std::string_view(piece, static_cast<std::size_t>(n)));
            return true;
        }
        if (n == 0) {
            sidefd_ = -1;  // its end: only the main descriptor is left
            return true;
        }
        if (errno != EINTR) return false;
    }
}

bool DescriptorBuf::drainside() {
    try {
        while (sidefd_ >= 0) wait(false);
    } catch (const std::ios_base::failure&) {
        return false;
    }
    return true;
}

int DescriptorBuf::pollwait() {
    if (!deadline_ || expired_) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        // The deadline has passed: the writer is ended, and from now on its
        // descriptors are read to the end that its death brings.
        expired_ = true;
        if (expire_) expire_();
        return -1;
    }
    return static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000));
}

void DescriptorBuf::wait(bool main) {
    for (;;) {
        if (main && sidefd_ < 0 && (!deadline_ || expired_)) return;  // a blocking read of the main one alone
        std::array<pollfd, 2> fds = {{{main ? fd_ : -1, POLLIN, 0}, {sidefd_, POLLIN, 0}}};
        const int ready = poll(fds.data(), fds.size(), pollwait());
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw std::ios_base::failure("cannot wait for the download");
        }
        if (fds[1].revents != 0) {
            if (!readside()) throw std::ios_base::failure("cannot read the download");
            if (!main) return;
        }
        if (fds[0].revents != 0) return;
    }
}

std::size_t DescriptorBuf::readmore() {
    wait(true);
    for (;;) {
        const ssize_t n = read(fd_, buffer_ + held_, sizeof buffer_ - held_);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw std::ios_base::failure("cannot read the download");  // the stream sets badbit
    }
}

DescriptorBuf::int_type DescriptorBuf::underflow() {
    if (ended_) return traits_type::eof();
    // Without a mark nothing is held back.
    const std::size_t hold = mark_.empty() ? 0 : kTrailer;
    // What was held back last time moves to the front.
    if (egptr() != nullptr) {
        held_ -= static_cast<std::size_t>(egptr() - buffer_);
        std::memmove(buffer_, egptr(), held_);
    }
    for (;;) {
        const std::size_t n = readmore();
        if (n == 0) break;
        held_ += n;
        if (held_ > hold) {
            const std::size_t out = held_ - hold;
            setg(buffer_, buffer_, buffer_ + out);
            delivered_ += out;
            return traits_type::to_int_type(*gptr());
        }
    }
    // The end: the held bytes are the rest of the data and the trailer.
    ended_ = true;
    std::size_t data = held_;
    if (!mark_.empty()) {
        const std::string_view tail(buffer_, held_);
        const std::size_t at = tail.rfind(mark_);
        if (at != std::string_view::npos) {
            trailer_ = tail.substr(at + mark_.size());
            data = at;
        }
    }
    setg(buffer_, buffer_, buffer_ + data);
    delivered_ += data;
    return data == 0 ? traits_type::eof() : traits_type::to_int_type(*gptr());
}

}  // namespace forecast
