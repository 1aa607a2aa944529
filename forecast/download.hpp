// The download of a state's forecast file with the curl tool.
//
// curl is started directly with an argument vector, never through a shell.
// The login reaches it on its standard input as a config, so it never shows
// on a command line; its standard output is a pipe that the caller reads
// while the transfer runs; its standard error goes to /dev/null, or, when the
// server's time of the file is asked, to a second pipe that carries the
// server's replies. curl never outlives the tool: it is ended and waited for
// however a call ends.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forecast/settings.hpp"

namespace forecast {

// The folder of the forecast files on the server.
inline constexpr std::string_view kFolder = "/anon/gen/fwo/";

// The fixed leading arguments of every curl call: no .curlrc (-q must come
// first), no progress or messages, the config on standard input, and one
// CWD to the folder instead of one per part of its path (two round trips
// fewer; SIZE stays, so a short transfer is still reported), and FTP alone,
// whatever the URL says.
inline constexpr std::string_view curlbase[] = {"curl", "-q", "-s", "--config", "-", "--ftp-method", "singlecwd",
                                                "--proto", "=ftp,ftps"};

// One download: the URL, given up after `maxtime` seconds (a decimal number,
// as curl's --max-time reads it). With `filetime`, the server's modification
// time of the file is asked for too (MDTM). With `ifnewer` (seconds since
// 1970), the file is downloaded only when the server's copy is newer, as
// curl's time condition does it; else nothing is transferred.
struct Fetch {
    std::string_view url, maxtime;
    bool filetime = false;
    std::optional<std::int64_t> ifnewer;
};

// The whole argument vector for one download. When the server's time is
// asked for, its replies are dumped to curl's standard error.
std::vector<std::string> curlargs(const Fetch& fetch);

// The date of `seconds` since 1970 as curl's time condition reads it:
// "Tue, 22 Dec 2026 05:00:00 GMT".
std::string httpdate(std::int64_t seconds);

// The server's modification time in FTP replies as curl dumps them: the
// first "213 YYYYMMDDHHMMSS" line (MDTM's answer), in seconds since 1970.
std::optional<std::int64_t> replytime(std::string_view replies);

// The config line that carries the login, quoted and escaped in curl's
// config syntax so that no value can end the line or add an option.
std::string curlconfig(std::string_view user, std::string_view password);

// The error number of a curl run, or nothing when it succeeded: -1 when curl
// could not be started, the shifted wait status (0) when a signal ended it,
// its exit code when that is not zero.
std::optional<int> curlerror(bool started, int waitstatus);

// How one download ended.
struct Transfer {
    bool piped = true;          // false: a pipe could not be made, and curl never ran
    bool readfailed = false;    // reading curl's output failed
    std::optional<int> error;   // curl's error number, as curlerror gives it
    std::optional<std::int64_t> filetime;  // the server's time of the file, when it was asked and told
};

// Runs curl for `url` and hands its output to `read` as a stream while the
// transfer runs. Whatever `read` leaves unread is drained, so curl always
// finishes its transfer, and only then is curl waited for: a reply is never
// given from a transfer that failed.
Transfer download(const Settings& settings, const Fetch& fetch, const std::function<void(std::istream&)>& read);

}  // namespace forecast
