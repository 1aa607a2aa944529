#include "forecast/transport/child.hpp"

#include <fcntl.h>
#include <sched.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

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

// Holds the signals of `held` back while it lives, and puts the previous
// mask back when it goes.
class Held {
public:
    explicit Held(const sigset_t& held) { (void)sigprocmask(SIG_BLOCK, &held, &previous_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { (void)sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    [[nodiscard]] const sigset_t& previous() const { return previous_; }

private:
    sigset_t previous_{};
};

// SIGTERM, SIGINT and SIGHUP: held back around the reaping of the child, so
// that the catcher never kills a pid that has been reaped and may be
// someone else's.
sigset_t ending() {
    sigset_t set;
    (void)sigemptyset(&set);
    for (const int s : kEnding) (void)sigaddset(&set, s);
    return set;
}

// Every signal: held back around the start of the child, which runs in the
// tool's memory until its exec, so that no handler of the tool runs there,
// and the catcher knows the child as soon as it can run in the tool.
sigset_t every() {
    sigset_t set;
    (void)sigfillset(&set);
    return set;
}

// The file that `name` names: itself when it holds a slash, else the first
// regular file of that name that may be executed in an absolute entry of
// PATH, in order, or of the system's default path when PATH is unset. An
// empty entry and a relative one name a folder that depends on the working
// folder, which the host may not control: they are skipped. Empty when
// there is none.
std::string findprogram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    std::string fallback;
    const char* variable = std::getenv("PATH");
    if (variable == nullptr) {
        fallback.resize(confstr(_CS_PATH, nullptr, 0));
        if (fallback.empty() || confstr(_CS_PATH, fallback.data(), fallback.size()) != fallback.size()) return {};
        fallback.pop_back();  // the terminating zero
    }
    std::string_view entries = variable != nullptr ? std::string_view(variable) : std::string_view(fallback);
    for (;;) {
        const std::string_view entry = entries.substr(0, entries.find(':'));
        if (!entry.empty() && entry.front() == '/') {
            std::string file(entry);
            file += '/';
            file += name;
            struct stat status {};
            if (stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(file.c_str(), X_OK) == 0) return file;
        }
        if (entry.size() == entries.size()) return {};
        entries.remove_prefix(entry.size() + 1);
    }
}

// What the child needs, all of it made before the clone: the child runs in
// the tool's memory, on a stack of the tool's, until its exec, and does
// only async-signal-safe work there.
struct Launch {
    const char* file = nullptr;
    char* const* argv = nullptr;
    int input = -1, output = -1, errors = -1;
    pid_t parent = 0;
    sigset_t mask{};   // the host's signal mask, for curl
    rlim_t top = 0;    // the descriptor limit, for kernels without close_range
    bool failed = false;  // set by the child when a step before curl failed
};

// In the child after a failed step: tells the parent so in the memory they
// share, which the parent reads once the child has exited.
[[noreturn]] void childfailed(Launch& launch) {
    launch.failed = true;
    _exit(127);
}

// The child between the clone and the exec.
int runchild(void* data) {
    Launch& launch = *static_cast<Launch*>(data);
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
    (void)sigprocmask(SIG_SETMASK, &launch.mask, nullptr);
    // Killed when the tool dies. SIGKILL, because the host may have left
    // SIGTERM ignored. If the tool died before this line, it is no longer
    // the parent, and no signal would come.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) childfailed(launch);
    if (getppid() != launch.parent) _exit(127);
    int errors = launch.errors;
    if (errors < 0) errors = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (errors < 0 || dup2(launch.input, STDIN_FILENO) < 0 || dup2(launch.output, STDOUT_FILENO) < 0 ||
        dup2(errors, STDERR_FILENO) < 0) {
        childfailed(launch);
    }
    // Every descriptor from 3 up is closed: the child has its own table
    // (no CLONE_FILES). Kernels before 5.9 lack close_range: one close per
    // descriptor, up to the limit.
    if (close_range(3, ~0U, 0) != 0) {
        for (rlim_t fd = 3; fd < launch.top; ++fd) (void)close(static_cast<int>(fd));
    }
    execve(launch.file, launch.argv, environ);
    childfailed(launch);
}

// The child's stack, in the tool's frame: the child makes a few system
// calls on it, and it is never touched again once the child has exec'd.
constexpr std::size_t kStack = 32768;

}  // namespace

Child::Child(const std::vector<std::string>& args, int input, int output, int errors) {
    const std::string file = findprogram(args.at(0));
    if (file.empty()) return;
    std::vector<char*> argv(args.size() + 1, nullptr);  // execve's argv is not const, but is not written
    std::transform(args.begin(), args.end(), argv.begin(), [](const std::string& a) { return const_cast<char*>(a.c_str()); });
    Launch launch;
    launch.file = file.c_str();
    launch.argv = argv.data();
    launch.input = input;
    launch.output = output;
    launch.errors = errors;
    launch.parent = getpid();
    rlimit limit{};
    launch.top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
    {
        alignas(16) std::array<char, kStack> stack;
        const Held held(every());
        launch.mask = held.previous();
        // The tool waits (CLONE_VFORK) until the child has exec'd or exited,
        // and copies none of its memory for it (CLONE_VM).
        pid_ = clone(runchild, stack.data() + stack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD, &launch);
        if (pid_ > 0) running = pid_;
    }
    if (pid_ > 0 && launch.failed) {
        (void)wait();  // the child has exited
        pid_ = -1;
    }
}

Child::~Child() {
    if (!started() || waited_) return;
    kill();
    (void)wait();
}

void Child::kill() {
    if (!started() || waited_) return;
    killed_ = true;
    (void)::kill(pid_, SIGKILL);
}

int Child::wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!started() || waited_) return -1;
    waited_ = true;
    // Waits without reaping first: until the reaping below, the pid stays
    // this child's, so the catcher can still kill and reap it safely. With a
    // deadline, one still running then is killed. A pidfd becomes readable
    // as soon as the child ends, so the wait wakes then; kernels before 5.3
    // have none, and the wait looks in short steps instead, as a child that
    // has closed its output is about to end.
    bool timed = deadline.has_value();
    const auto until = deadline.value_or(std::chrono::steady_clock::time_point::max());
    const int pidfd = timed ? static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)) : -1;
    auto step = std::chrono::microseconds(500);
    for (;;) {
        siginfo_t info{};
        const int flags = WEXITED | WNOWAIT | (timed ? WNOHANG : 0);
        if (waitid(P_PID, static_cast<id_t>(pid_), &info, flags) != 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (!timed || info.si_pid != 0) break;
        if (std::chrono::steady_clock::now() >= until) {
            killed_ = true;
            (void)::kill(pid_, SIGKILL);
            timed = false;  // and a wait for its end
            continue;
        }
        if (pidfd >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd ended{pidfd, POLLIN, 0};
            (void)poll(&ended, 1, static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 1, 60'000)));
            continue;
        }
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(step);
        const timespec pause{static_cast<time_t>(seconds.count()),
                             static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(step - seconds).count())};
        (void)nanosleep(&pause, nullptr);
        step = std::min<std::chrono::microseconds>(step * 2, std::chrono::milliseconds(20));
    }
    if (pidfd >= 0) close(pidfd);
    const Held held(ending());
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
