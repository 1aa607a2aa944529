/*
 * Turns each way a call can fail into a CallError with a fixed exit status and message; only
 * curl's code varies, and a small table adds help to it.
 */
#include "forecast/call/errors.hpp"

#include <utility>

namespace forecast {
namespace {

// The curl codes whose cause a person can look into, and what to say.
constexpr std::pair<int, std::string_view> kCurlHelp[] = {
    {6, "The server's name cannot be resolved: is there a network?"},
    {7, "The server cannot be reached."},
    {9, "The server has no forecast folder."},
    {18, "The download was cut short."},
    {28, "The server took too long, or refused the session."},
    {56, "The connection failed during the download."},
    {67, "The server refused the login (STRATOLUME_USER, STRATOLUME_PASSWORD)."},
    {78, "The server has no such forecast file."},
};

}  // namespace

CallError curlfailed(int code) {
    CallError e{ExitStatus::download, "Curl error, status = " + std::to_string(code)};
    // A code outside the table keeps an empty help: 6 gets its line, 35 the message alone. The
    // views point at literals, so they outlive the call.
    for (const auto& [known, help] : kCurlHelp) {
        if (known == code) e.help = help;
    }
    return e;
}

CallError unreadablefile() { return {ExitStatus::file, "Cannot read forecast file."}; }

CallError nopipe() { return {ExitStatus::file, "Cannot create download pipe."}; }

// Feeds::take gives this also when an entry exists but its kind or body is refused.
CallError notcached() {
    return {ExitStatus::download, "Not in the cache.",
            "--offline answers from the cache alone; a call with STRATOLUME_MAX_AGE above 0 fills it."};
}

}  // namespace forecast
