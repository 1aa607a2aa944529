// The download of a state's forecast file with the curl tool.
//
// curl is started directly with an argument vector, never through a shell.
// The login reaches it on its standard input as a config, so it never shows
// on a command line; its standard output is a pipe that the caller reads
// while the transfer runs, and ends with curl's own account of the transfer;
// its standard error is a second pipe that carries the account again and,
// when the server's time of the file is asked, the server's replies. curl
// never outlives the tool: it is ended and waited for however a call ends.
//
// The call's deadline holds over curl: curl's --max-time does not cover its
// goodbye (QUIT), for whose answer it waits up to 120 seconds. When the
// deadline passes before curl has ended, curl is killed and waited for, and
// the transfer is judged by what had been read: it counts, whole or with
// nothing sent as the time condition held, only if curl's account on
// standard error says so, with curl's own success, as the last line there,
// for exactly the bytes read. Else it is curl's time-out, 28. The account
// on standard output never helps then: curl writes it there only when it
// ends.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forecast/descriptors.hpp"
#include "forecast/settings.hpp"

namespace forecast {

// The folder of the forecast files on the server.
inline constexpr std::string_view kFolder = "/anon/gen/fwo/";

// The fixed leading arguments of every curl call: no .curlrc (-q must come
// first), no progress or messages, the config on standard input, one CWD to
// the folder instead of one per part of its path (two round trips fewer),
// FTP alone, whatever the URL says, and no SIZE: the file is what RETR sends
// until the server says the transfer is complete, so a file that changes
// between two commands, or a size that lies, can neither cut nor fail it.
inline constexpr std::string_view curlbase[] = {"curl", "-q", "-s", "--config", "-", "--ftp-method", "singlecwd",
                                                "--proto", "=ftp,ftps", "--ignore-content-length"};

// What curl writes after the file on its standard output, once the
// transfer is over: its own account of it, the server's last reply code, the
// bytes of the file and an HTTP proxy's Content-Length (nothing over FTP),
// "\nstratolume-transfer 226 55634 \n". Nothing the server sends can come
// after it (a header's value holds no line end), so it is read from the end
// of the output.
inline constexpr std::string_view kTrailerMark = "\nstratolume-transfer ";

// One download: the URL, given up after `maxtime` seconds (a decimal number,
// as curl's --max-time reads it). With `filetime`, the server's modification
// time of the file is asked for too (MDTM). With `ifnewer` (seconds since
// 1970), curl sends no RETR when the server's time, as curl reads it, is not
// newer: nothing is transferred.
// `deadline`: the call's, past which no wait for curl lasts (see above).
struct Fetch {
    std::string_view url, maxtime;
    bool filetime = false;
    std::optional<std::int64_t> ifnewer;
    std::optional<Deadline> deadline = std::nullopt;
};

// curl's exit code for a transfer that ran out of time.
inline constexpr int kCurlTimedOut = 28;

// Where curl dumps the server's replies: its own standard error, by /proc.
inline constexpr const char* kRepliesPath = "/proc/self/fd/2";

// Whether curl could open kRepliesPath: it needs /proc (a bare chroot may
// lack it). Probed on a pipe of the tool's, as curl's standard error is one
// and curl runs as the same user: the tool's own standard error, which may
// be another user's terminal or file, does not tell.
bool repliesreachable();

// The whole argument vector for one download. When the server's time is
// asked for, its replies are dumped to curl's standard error.
std::vector<std::string> curlargs(const Fetch& fetch);

// The date of `seconds` since 1970 as curl's time condition reads it:
// "Tue, 22 Dec 2026 05:00:00 GMT".
std::string httpdate(std::int64_t seconds);

// The time in an MDTM reply line ("213 20261222050000"), in seconds since
// 1970, read as curl reads it, so that the tool and curl compare the same
// time: after the code, six decimal numbers of at most 4, 2, 2, 2, 2 and 2
// digits, each after optional white space (so "213  20261222050000 GMT" and
// "213 2026122205000" are read, as curl reads them), for a date and time of
// valid ranges (a second of 60 is the next minute). Nothing for a line that
// curl would not read, or would read otherwise (a sign, a month of 13).
std::optional<std::int64_t> mdtmtime(std::string_view line);

// The server's replies as curl dumps them, read as they come, whatever
// their length: a reply ends at a line that starts with three digits and a
// blank, as curl ends it. Only what the call needs is kept.
class Replies {
public:
    void feed(std::string_view bytes);
    // The time of the file: the one reply with code 213, MDTM's, as
    // mdtmtime reads its last line; nothing when there is none, or more than
    // one (no other command of a call is answered with 213), or its line
    // was too long to be read here.
    [[nodiscard]] std::optional<std::int64_t> filetime() const;
    // curl's account of a transfer that it ended with success, as after
    // kTrailerMark ("226 55634\n"), when it is the last line so far and
    // nothing has come after it: curl writes it after the transfer's
    // replies, before its goodbye.
    [[nodiscard]] std::optional<std::string> account() const;

private:
    void line();
    std::string line_;          // the line being read, up to kLine bytes
    bool long_ = false;         // it is longer than that
    int times_ = 0;             // replies with code 213
    bool readable_ = false;     // the last of them was kept whole
    std::string time_;          // its last line
    std::optional<std::string> account_;  // the last line, when it was curl's account
};

// The config line that carries the login, quoted and escaped in curl's
// config syntax so that no value can end the line or add an option.
std::string curlconfig(std::string_view user, std::string_view password);

// The error number of a curl run, or nothing when it succeeded: -1 when curl
// could not be started, the shifted wait status (0) when a signal ended it,
// its exit code when that is not zero.
std::optional<int> curlerror(bool started, int waitstatus);

// What curl says became of a transfer that it ended with status 0.
enum class Outcome {
    unknown,      // no account of curl's, or one that fits neither below: nothing is known of the file
    transferred,  // the whole file: the server's reply to the transfer was 226 or 250 (an HTTP proxy's: 200),
                  // and every byte arrived (through a proxy, as many as its Content-Length, if it sent one)
    skipped,      // the time condition held: no RETR (an HTTP proxy's 304), no byte (`ifnewer` only)
};

// How one download ended.
struct Transfer {
    bool piped = true;          // false: a pipe could not be made, and curl never ran
    bool readfailed = false;    // reading curl's output failed
    std::optional<int> error;   // curl's error number, as curlerror gives it
    Outcome outcome = Outcome::unknown;    // when there is no error
    std::optional<std::int64_t> filetime;  // the server's time of the file as curl read it, when it was asked and told
};

// The outcome that curl's trailer tells (the text after kTrailerMark), for
// `bytes` of the file received, and whether a time condition was set.
Outcome transferoutcome(std::string_view trailer, std::size_t bytes, bool ifnewer);

// Runs curl for `url` and hands its output to `read` as a stream while the
// transfer runs; the trailer is held back from it. Whatever `read` leaves
// unread is drained, so curl always finishes its transfer, and only then is
// curl waited for: a reply is never given from a transfer that failed. With
// a deadline, none of that lasts past it (see above).
Transfer download(const Settings& settings, const Fetch& fetch, const std::function<void(std::istream&)>& read);

}  // namespace forecast
