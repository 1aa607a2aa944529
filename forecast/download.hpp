// The download of a state's forecast file with the curl tool.
//
// curl is started directly with an argument vector, never through a shell.
// The login reaches it on its standard input as a config, so it never shows
// on a command line; its standard output is an unnamed private file that the
// caller reads back; its standard error goes to /dev/null.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace forecast {

// The state's product file name ("NSW" gives "IDA00002.dat"); nothing for a
// text that is not exactly one of the seven state codes.
std::optional<std::string_view> productfile(std::string_view state);

struct Settings {
    std::string server;    // scheme and host, optional port, no trailing slash
    std::string user;
    std::string password;

    // STRATOLUME_SERVER, STRATOLUME_USER and STRATOLUME_PASSWORD; an unset
    // variable takes the built-in default.
    static Settings fromenvironment();
};

// The fixed leading arguments of every curl call: no .curlrc (-q must come
// first), no progress or messages, the config on standard input, 20 seconds
// for the whole transfer.
inline constexpr std::string_view curlbase[] = {"curl", "-q", "-s", "--config", "-", "--max-time", "20"};

// The whole argument vector for one URL.
std::vector<std::string> curlargs(std::string_view url);

// The config line that carries the login, quoted and escaped in curl's
// config syntax so that no value can end the line or add an option.
std::string curlconfig(std::string_view user, std::string_view password);

// The error number of a curl run, or nothing when it succeeded: -1 when curl
// could not be started, the shifted wait status (0) when a signal ended it,
// its exit code when that is not zero.
std::optional<int> curlerror(bool started, int waitstatus);

// A private download file with no name on disk (mode 0600, under $TMPDIR or
// /tmp), open for reading and writing; -1 if it cannot be made.
int makedownloadfile();

// Runs curl for `url` with its output into `outfd`; the curl error number,
// or nothing on success.
std::optional<int> download(const Settings& settings, std::string_view url, int outfd);

}  // namespace forecast
