#include "forecast/download.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>

#include "calendar/calendar.hpp"
#include "forecast/descriptors.hpp"

namespace forecast {
namespace {

// The server's replies are a few hundred bytes; a hostile server's flood is
// read, so that curl never blocks on it, but not kept.
constexpr std::size_t kRepliesKept = 65536;

// 1 January 1970 as a day number.
constexpr std::int64_t kUnixEpoch = 2440588;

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

std::vector<std::string> curlargs(const Fetch& fetch) {
    std::vector<std::string> args(std::begin(curlbase), std::end(curlbase));
    if (fetch.ifnewer) {
        args.emplace_back("--time-cond");
        args.push_back(httpdate(*fetch.ifnewer));
    } else if (fetch.filetime) {
        args.emplace_back("--remote-time");  // with no file to set it on, curl still asks MDTM
    }
    if (fetch.ifnewer || fetch.filetime) {
        args.emplace_back("--dump-header");
        args.emplace_back("/dev/stderr");
    }
    args.emplace_back("--max-time");
    args.emplace_back(fetch.maxtime);
    args.emplace_back("--url");  // the URL is never read as an option, even if it starts with '-'
    args.emplace_back(fetch.url);
    return args;
}

std::string httpdate(std::int64_t seconds) {
    static constexpr const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
    const std::int64_t second = seconds - days * 86400;
    const auto daynumber = static_cast<std::int32_t>(days + kUnixEpoch);
    const calendar::date d = calendar::dntodate(daynumber);
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                                kDays[calendar::dntowd(daynumber)], d.day, kMonths[(d.month + 11) % 12], d.year,
                                static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60),
                                static_cast<int>(second % 60));
    return {text, static_cast<std::size_t>(n)};
}

std::optional<std::int64_t> replytime(std::string_view replies) {
    while (!replies.empty()) {
        std::string_view line = replies.substr(0, replies.find('\n'));
        replies.remove_prefix(std::min(replies.size(), line.size() + 1));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() < 18 || line.substr(0, 4) != "213 ") continue;
        const std::string_view stamp = line.substr(4, 14);
        const std::string_view rest = line.substr(18);
        if (!std::all_of(stamp.begin(), stamp.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        if (!rest.empty() && rest.front() != '.') continue;  // a longer number: SIZE's answer
        const auto number = [&](std::size_t at, std::size_t length) {
            const std::string_view digits = stamp.substr(at, length);
            return std::accumulate(digits.begin(), digits.end(), 0, [](int n, char c) { return n * 10 + (c - '0'); });
        };
        const int year = number(0, 4), month = number(4, 2), day = number(6, 2);
        const int hour = number(8, 2), minute = number(10, 2), second = number(12, 2);
        if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
        return (std::int64_t{calendar::datetodn(year, month, day)} - kUnixEpoch) * 86400 + std::int64_t{hour} * 3600 +
               std::int64_t{minute} * 60 + second;
    }
    return std::nullopt;
}

std::string curlconfig(std::string_view user, std::string_view password) {
    std::string line = "user = \"";
    for (const char c : std::string(user) + ":" + std::string(password)) {
        switch (c) {
            case '"': line += "\\\""; break;
            case '\\': line += "\\\\"; break;
            case '\n': line += "\\n"; break;
            case '\r': line += "\\r"; break;
            case '\t': line += "\\t"; break;
            case '\v': line += "\\v"; break;
            default: line += c;
        }
    }
    return line + "\"\n";
}

std::optional<int> curlerror(bool started, int waitstatus) {
    if (!started) return -1;
    if ((waitstatus & 0x7F) != 0) return waitstatus >> 8;  // ended by a signal: reads 0
    if (WEXITSTATUS(waitstatus) != 0) return WEXITSTATUS(waitstatus);
    return std::nullopt;
}

Transfer download(const Settings& settings, const Fetch& fetch, const std::function<void(std::istream&)>& read) {
    const bool replies = fetch.filetime || fetch.ifnewer;
    std::array<int, 2> config{}, output{}, errors{-1, -1};
    if (pipe2(config.data(), O_CLOEXEC) != 0) return {false, false, std::nullopt, std::nullopt};
    Fd configread(config[0]), configwrite(config[1]);
    if (pipe2(output.data(), O_CLOEXEC) != 0) return {false, false, std::nullopt, std::nullopt};
    Fd outputread(output[0]), outputwrite(output[1]);
    if (replies && pipe2(errors.data(), O_CLOEXEC) != 0) return {false, false, std::nullopt, std::nullopt};
    Fd errorsread(errors[0]), errorswrite(errors[1]);

    Child curl(curlargs(fetch), configread.get(), outputwrite.get(), errorswrite.get());
    if (!curl.started()) return {true, false, curlerror(false, 0), std::nullopt};

    // Only curl holds the write end now, so the reader sees the end of the
    // output when curl is done with it.
    configread.reset();
    outputwrite.reset();
    errorswrite.reset();
    (void)writeall(configwrite.get(), curlconfig(settings.user, settings.password));  // a curl gone early reports itself
    configwrite.reset();

    std::string dumped;
    DescriptorBuf buffer(outputread.get(), errorsread.get(), dumped, kRepliesKept);
    std::istream in(&buffer);
    read(in);
    in.ignore(std::numeric_limits<std::streamsize>::max());
    const bool readfailed = in.bad() || !buffer.drainside();
    outputread.reset();  // after a failed read, a curl still writing ends on a closed pipe
    errorsread.reset();
    const std::optional<int> error = curlerror(true, curl.wait());
    return {true, readfailed, error, replies ? replytime(dumped) : std::nullopt};
}

}  // namespace forecast
