// The programs that the tool starts (curl), and what it guarantees of them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace forecast {

// A program started the way posix_spawn starts one, with a clone that
// shares the tool's memory until the exec (no copy of it is made), but with
// a parent-death signal. `args[0]` is looked up in the absolute entries of
// PATH only, or of the system's default path when PATH is unset: an empty or
// relative entry is skipped, so that no program of the working folder is
// run. `input` and `output` become its standard input and output; its
// standard error is /dev/null, and it holds no other descriptor, whatever
// the host left open. It gets the default action for SIGPIPE and for the
// signals that the tool catches; a signal that the host ignores stays
// ignored. It is killed (SIGKILL) when the tool dies, even by SIGKILL, and by
// the tool's catcher of SIGTERM, SIGINT and SIGHUP. When the object goes
// without wait() having been called, the child is killed and waited for, so
// an exception that unwinds a call leaves nothing running. One child at a
// time: the catcher knows the latest.
class Child {
public:
    // `errors` is its standard error, or -1 for /dev/null.
    Child(const std::vector<std::string>& args, int input, int output, int errors);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    // False when the program could not be started (none found, no process,
    // a failed exec): there is nothing to wait for.
    [[nodiscard]] bool started() const { return pid_ > 0; }
    [[nodiscard]] pid_t pid() const { return pid_; }

    // Waits for the child to end and gives its wait status, -1 when none
    // could be had. Once only. With a deadline, a child still running then
    // is killed (SIGKILL), and waited for.
    int wait(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

    // Kills the child (SIGKILL) unless it has been waited for.
    void kill();
    // Whether kill() was called, here or by wait() at its deadline.
    [[nodiscard]] bool killed() const { return killed_; }

private:
    pid_t pid_ = -1;
    bool waited_ = false;
    bool killed_ = false;
};

// Catches SIGTERM, SIGINT and SIGHUP, unless the host ignores them: the
// catcher kills the running curl, waits for it, and then ends the tool by
// the same signal with its default action, so that the host sees what
// happened.
void endcurlonsignals();

}  // namespace forecast
