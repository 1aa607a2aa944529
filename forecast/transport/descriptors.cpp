#include "forecast/transport/descriptors.hpp"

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

bool DescriptorBuf::sideuntil(const std::function<bool()>& done) {
    try {
        while (sidefd_ >= 0 && !done()) wait(false);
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

DescriptorBuf::int_type DescriptorBuf::hand(std::size_t n) {
    handed_ = n;
    delivered_ += n;
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(*gptr());
}

void DescriptorBuf::drop(std::size_t n) {
    held_ -= n;
    std::memmove(buffer_, buffer_ + n, held_);
    setg(buffer_, buffer_, buffer_);
}

DescriptorBuf::int_type DescriptorBuf::endpart() {
    partended_ = true;
    return traits_type::eof();
}

void DescriptorBuf::nextpart(std::string mark) {
    drop(handed_);
    handed_ = 0;
    mark_ = std::move(mark);
    partended_ = false;
    trailer_.clear();
    delivered_ = 0;
}

DescriptorBuf::int_type DescriptorBuf::underflow() {
    if (partended_) return traits_type::eof();
    // What was handed out last time is done with.
    drop(handed_);
    handed_ = 0;
    for (;;) {
        const std::string_view held(buffer_, held_);
        if (mark_.empty()) {
            if (held_ > 0) return hand(held_);
        } else if (const std::size_t at = held.find(mark_); at == 0) {
            // The mark: the part ends, after the line that follows it.
            const std::size_t end = held.find('\n', mark_.size());
            if (end != std::string_view::npos && end - mark_.size() < kTrailer) {
                trailer_ = held.substr(mark_.size(), end + 1 - mark_.size());
                drop(end + 1);
                return endpart();
            }
            if (ended_ || held_ - mark_.size() >= kTrailer) {
                drop(held_);  // no line that curl writes: nothing is known of the part
                return endpart();
            }
        } else if (at != std::string_view::npos) {
            return hand(at);
        } else {
            // A mark may begin in the last bytes, until more come.
            const std::size_t keep = ended_ ? 0 : std::min(held_, mark_.size() - 1);
            if (held_ > keep) return hand(held_ - keep);
        }
        if (ended_) return endpart();
        const std::size_t n = readmore();
        if (n == 0) ended_ = true;
        held_ += n;
    }
}

}  // namespace forecast
