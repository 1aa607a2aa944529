#include "forecast/download.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <limits>

#include "forecast/descriptors.hpp"

namespace forecast {
namespace {

constexpr State kStates[] = {
    {"NSW", "IDA00002.dat", "IDN11060.xml"}, {"VIC", "IDA00003.dat", "IDV10753.xml"},
    {"QLD", "IDA00004.dat", "IDQ11295.xml"}, {"SA", "IDA00005.dat", "IDS10044.xml"},
    {"WA", "IDA00006.dat", "IDW14199.xml"},  {"TAS", "IDA00007.dat", "IDT16710.xml"},
    {"NT", "IDA00008.dat", "IDD10207.xml"},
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

const State* findstate(std::string_view code) {
    const auto* found = std::find_if(std::begin(kStates), std::end(kStates), [code](const State& s) { return s.code == code; });
    return found == std::end(kStates) ? nullptr : found;
}

Settings Settings::fromenvironment() {
    return {setting("STRATOLUME_SERVER", STRATOLUME_DEFAULT_SERVER), setting("STRATOLUME_USER", "anonymous"),
            setting("STRATOLUME_PASSWORD", "plume")};
}

std::vector<std::string> curlargs(std::string_view url, std::string_view maxtime) {
    std::vector<std::string> args(std::begin(curlbase), std::end(curlbase));
    args.emplace_back("--max-time");
    args.emplace_back(maxtime);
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

Transfer download(const Settings& settings, std::string_view url, std::string_view maxtime,
                  const std::function<void(std::istream&)>& read) {
    std::array<int, 2> config{}, output{};
    if (pipe2(config.data(), O_CLOEXEC) != 0) return {false, false, std::nullopt};
    Fd configread(config[0]), configwrite(config[1]);
    if (pipe2(output.data(), O_CLOEXEC) != 0) return {false, false, std::nullopt};
    Fd outputread(output[0]), outputwrite(output[1]);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, configread.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputwrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // curl gets the default action for SIGPIPE, which the program ignores
    // (a curl that exits early must not kill it through the config pipe).
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    const std::vector<std::string> args = curlargs(url, maxtime);
    std::vector<char*> argv(args.size() + 1, nullptr);  // posix_spawnp's argv is not const, but is not written
    std::transform(args.begin(), args.end(), argv.begin(), [](const std::string& a) { return const_cast<char*>(a.c_str()); });

    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, "curl", &actions, &attributes, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (!started) return {true, false, curlerror(false, 0)};

    // Only curl holds the write end now, so the reader sees the end of the
    // output when curl is done with it.
    configread.reset();
    outputwrite.reset();
    (void)writeall(configwrite.get(), curlconfig(settings.user, settings.password));  // a curl gone early reports itself
    configwrite.reset();

    DescriptorBuf buffer(outputread.get());
    std::istream in(&buffer);
    read(in);
    in.ignore(std::numeric_limits<std::streamsize>::max());
    const bool readfailed = in.bad();
    outputread.reset();  // after a failed read, a curl still writing ends on a closed pipe
    return {true, readfailed, curlerror(true, waitfor(pid))};
}

}  // namespace forecast
