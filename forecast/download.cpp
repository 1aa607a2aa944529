#include "forecast/download.hpp"

#include "forecast/descriptors.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace forecast {
namespace {

struct State {
    // cppcheck does not follow the use of `product` through find_if's iterator.
    // cppcheck-suppress unusedStructMember
    std::string_view code, product;
};

constexpr State kStates[] = {
    {"NSW", "IDA00002.dat"}, {"VIC", "IDA00003.dat"}, {"QLD", "IDA00004.dat"}, {"SA", "IDA00005.dat"},
    {"WA", "IDA00006.dat"},  {"TAS", "IDA00007.dat"}, {"NT", "IDA00008.dat"},
};

std::string setting(const char* name, std::string_view fallback) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? std::string_view(value) : fallback);
}

int waitfor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace

std::optional<std::string_view> productfile(std::string_view state) {
    const auto* found = std::find_if(std::begin(kStates), std::end(kStates), [state](const State& s) { return s.code == state; });
    if (found == std::end(kStates)) return std::nullopt;
    return found->product;
}

Settings Settings::fromenvironment() {
    return {setting("STRATOLUME_SERVER", STRATOLUME_DEFAULT_SERVER), setting("STRATOLUME_USER", "anonymous"),
            setting("STRATOLUME_PASSWORD", "plume")};
}

std::vector<std::string> curlargs(std::string_view url) {
    std::vector<std::string> args(std::begin(curlbase), std::end(curlbase));
    args.emplace_back("--url");  // the URL is never read as an option, even if it starts with '-'
    args.emplace_back(url);
    return args;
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

int makedownloadfile() {
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string dir = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
#ifdef O_TMPFILE
    // A file that never has a name: nothing can be left behind, even on a kill.
    const int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
#endif
    std::string path = dir + "/stratolume-XXXXXX";
    const int named = mkostemp(path.data(), O_CLOEXEC);  // mode 0600
    if (named >= 0) unlink(path.c_str());
    return named;
}

std::optional<int> download(const Settings& settings, std::string_view url, int outfd) {
    std::array<int, 2> pipefds{};
    if (pipe2(pipefds.data(), O_CLOEXEC) != 0) return curlerror(false, 0);
    Fd configread(pipefds[0]), configwrite(pipefds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, configread.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outfd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // curl gets the default action for SIGPIPE, which the program ignores
    // (a curl that exits early must not kill it through the config pipe).
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    const std::vector<std::string> args = curlargs(url);
    std::vector<char*> argv(args.size() + 1, nullptr);  // posix_spawnp's argv is not const, but is not written
    std::transform(args.begin(), args.end(), argv.begin(), [](const std::string& a) { return const_cast<char*>(a.c_str()); });

    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, "curl", &actions, &attributes, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (!started) return curlerror(false, 0);

    configread.reset();
    (void)writeall(configwrite.get(), curlconfig(settings.user, settings.password));  // a curl gone early reports itself
    configwrite.reset();
    return curlerror(true, waitfor(pid));
}

}  // namespace forecast
