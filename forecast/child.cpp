#include "forecast/child.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>

#include "forecast/descriptors.hpp"

namespace forecast {
namespace {

// The signals that end the tool only after curl has been ended.
constexpr int kEnding[] = {SIGTERM, SIGINT, SIGHUP};

// The running child, for the catcher; 0 when there is none.
static_assert(sizeof(pid_t) <= sizeof(std::sig_atomic_t));
volatile std::sig_atomic_t running = 0;

// Everything in here is async-signal-safe. It never returns.
extern "C" void endcurl(int signal) {
    const pid_t pid = running;
    if (pid > 0) {
        (void)kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    (void)sigaction(signal, &defaults, nullptr);
    sigset_t only;
    (void)sigemptyset(&only);
    (void)sigaddset(&only, signal);
    (void)sigprocmask(SIG_UNBLOCK, &only, nullptr);
    (void)raise(signal);
    // Not reached: the default action ends the tool inside raise(), which
    // cppcheck takes for a function that never returns.
    // cppcheck-suppress unreachableCode
    _exit(128 + signal);
}

// Holds SIGTERM, SIGINT and SIGHUP back while it lives: around the fork, so
// that the catcher never runs in the child and knows the child as soon as it
// can run in the parent, and around the reaping of the child, so that the
// catcher never kills a pid that has been reaped and may be someone else's.
class Held {
public:
    Held() {
        sigset_t ending;
        (void)sigemptyset(&ending);
        for (const int s : kEnding) (void)sigaddset(&ending, s);
        (void)sigprocmask(SIG_BLOCK, &ending, &previous_);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { (void)sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    [[nodiscard]] const sigset_t& previous() const { return previous_; }

private:
    sigset_t previous_{};
};

// In the child after a failed step: tells the parent why, through the
// report pipe, which the exec would have closed.
[[noreturn]] void childfailed(int report) {
    const int error = errno;
    // Should the report itself fail, the parent sees curl's exit code 127.
    [[maybe_unused]] const ssize_t sent = write(report, &error, sizeof error);
    _exit(127);
}

// Every descriptor from 3 up is closed at exec; the report pipe with them.
void closeatexec() {
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    // Kernels before 5.11 lack the flag: one descriptor at a time, up to the limit.
    rlimit limit{};
    const rlim_t top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
    for (rlim_t fd = 3; fd < top; ++fd) (void)fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

// The child between fork and exec.
[[noreturn]] void runchild(char* const* argv, int input, int output, int errors, int report, pid_t parent,
                           const sigset_t& mask) {
    // The default action for the signals the tool catches (a signal before
    // the exec must not run the tool's catcher here) and for SIGPIPE, which
    // the tool ignores; a signal that the host ignores stays ignored. Then
    // the host's signal mask.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (const int s : kEnding) {
        struct sigaction current {};
        if (sigaction(s, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) (void)sigaction(s, &defaults, nullptr);
    }
    (void)sigaction(SIGPIPE, &defaults, nullptr);
    (void)sigprocmask(SIG_SETMASK, &mask, nullptr);
    // Killed when the tool dies. SIGKILL, because the host may have left
    // SIGTERM ignored. If the tool died before this line, it is no longer
    // the parent, and no signal would come.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    if (errors < 0) errors = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (errors < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 || dup2(errors, STDERR_FILENO) < 0) {
        childfailed(report);
    }
    closeatexec();
    execvp(argv[0], argv);
    childfailed(report);
}

}  // namespace

Child::Child(const std::vector<std::string>& args, int input, int output, int errors) {
    std::vector<char*> argv(args.size() + 1, nullptr);  // execvp's argv is not const, but is not written
    std::transform(args.begin(), args.end(), argv.begin(), [](const std::string& a) { return const_cast<char*>(a.c_str()); });
    std::array<int, 2> report{};
    if (pipe2(report.data(), O_CLOEXEC) != 0) return;
    Fd reportread(report[0]), reportwrite(report[1]);
    const pid_t parent = getpid();
    {
        const Held held;
        pid_ = fork();
        if (pid_ == 0) runchild(argv.data(), input, output, errors, reportwrite.get(), parent, held.previous());
        if (pid_ > 0) running = pid_;
    }
    if (pid_ < 0) return;
    // The report pipe stays empty and closes at a successful exec.
    reportwrite.reset();
    int error = 0;
    ssize_t n = 0;
    while ((n = read(reportread.get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (n != 0) {
        (void)kill(pid_, SIGKILL);
        (void)wait();
        pid_ = -1;
    }
}

Child::~Child() {
    if (!started() || waited_) return;
    (void)kill(pid_, SIGKILL);
    (void)wait();
}

int Child::wait() {
    if (!started() || waited_) return -1;
    waited_ = true;
    // Waits without reaping first: until the reaping below, the pid stays
    // this child's, so the catcher can still kill and reap it safely.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    const Held held;
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (running == pid_) running = 0;
    return reaped == pid_ ? status : -1;
}

void endcurlonsignals() {
    struct sigaction catcher {};
    catcher.sa_handler = endcurl;
    (void)sigemptyset(&catcher.sa_mask);
    for (const int s : kEnding) (void)sigaddset(&catcher.sa_mask, s);
    for (const int s : kEnding) {
        struct sigaction current {};
        // A signal that the host ignores (nohup's SIGHUP, a background job's SIGINT) stays ignored.
        if (sigaction(s, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) (void)sigaction(s, &catcher, nullptr);
    }
}

}  // namespace forecast
