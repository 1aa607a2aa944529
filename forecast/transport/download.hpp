// The downloads of a call with the curl tool: one run of curl for a list
// of files, one after the other over one connection and one login.
//
// curl is started directly with an argument vector, never through a shell.
// Its config, with the login and the URLs, reaches it on its standard
// input, so neither shows on a command line; its standard output is a pipe
// that the caller reads while the transfers run, each file followed by
// curl's own account of its transfer; its standard error is a second pipe
// that carries each account again and, when the server's time of a file is
// asked, the server's replies. Every account carries the run's random mark
// and the file's number, so that nothing the server sends can pass for one,
// and its own exit code, as curl's exit status is only the last file's.
// curl never outlives the tool: it is ended and waited for however a call
// ends.
//
// The call's deadline holds over curl: curl's --max-time does not cover its
// goodbye (QUIT), for whose answer it waits up to 120 seconds. When the
// deadline passes before curl has ended, curl is killed and waited for, and
// each transfer is judged by what had been read: it counts, whole or with
// nothing sent as the time condition held, only if curl's account of it on
// standard error says so, with curl's own success, for exactly the bytes
// read. A transfer whose account never came is curl's time-out, 28. The
// account on standard output may not help then: curl writes it there
// buffered, and it may not have left curl.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forecast/transport/descriptors.hpp"
#include "forecast/cli/settings.hpp"

namespace forecast {

// The folder of the forecast files on the server.
inline constexpr std::string_view kFolder = "/anon/gen/fwo/";

// The URL of `file` in `folder` (kFolder, or another of the server's
// folders, with its slashes) on `server` (a checked setting), and of the
// folder itself when `file` is empty, for its name list. Only the tool's
// own names and strictly checked names from the server are files.
std::string fileurl(std::string_view server, std::string_view file, std::string_view folder = kFolder);

// The arguments of every curl run: no .curlrc (-q must come first), no
// progress or messages, and everything else in the config on standard
// input (curlconfig), so that neither the login nor a URL shows on a
// command line.
inline constexpr std::string_view curlbase[] = {"curl", "-q", "-s", "--config", "-"};

// One file of a run: its URL, and what is asked of it. With `filetime`, the
// server's modification time of the file is asked for too (MDTM). With
// `ifnewer` (seconds since 1970), curl sends no RETR when the server's
// time, as curl reads it, is not newer: nothing is transferred. With
// `names`, the URL is a folder's, and what comes is its name list (NLST).
struct Fetch {
    std::string url;
    bool filetime = false;
    std::optional<std::int64_t> ifnewer = std::nullopt;
    bool names = false;
    // The file's own time limit, in place of the run's, when not empty.
    std::string maxtime = {};
    // With `names`, a list command of the tool's own in place of NLST
    // ("NLST IDN?????.cap.xml"); empty: NLST.
    std::string request = {};
};

struct Transfer;

// One curl run: its files, one after the other over one connection and one
// login, each given up after `maxtime` seconds (a decimal number, as curl's
// --max-time reads it). `deadline`: the call's, past which no wait for curl
// lasts (see above).
struct Run {
    std::vector<Fetch> files;
    std::string maxtime;
    std::optional<Deadline> deadline = std::nullopt;
    // Told of each file as soon as it is known how it ended, while the run
    // goes on with the files after it (its number in `files`, and what
    // download() will give for it), so that a call can answer from the
    // first files while the others come; its answer says whether the files
    // after it are still needed. When they are not, curl is ended there
    // (curl writes a file's account buffered, as the next file begins: that
    // one may have been asked for), and they count as curl's time-out, 28.
    // A file that it is not told of (its account came late, or the run was
    // cut) counts as download() gives it.
    std::function<bool(std::size_t, const Transfer&)> known = {};
};

// A run's mark: a random word of the run's own, in every account that curl
// writes of a transfer, so that no byte from the server can pass for one.
std::string runmark();

// What curl writes after each file, on its standard output and again on its
// standard error, where it is written at once: the mark, the file's number
// in the run (from 0), curl's exit code for that transfer, the server's
// last reply code, the bytes of the file and an HTTP proxy's
// Content-Length (nothing over FTP):
// "\nstratolume-9f3a 0 transfer 0 226 55634 \n". curl's own exit status is
// only the last transfer's.
std::string transfermark(std::string_view mark, std::size_t file);
std::string accountmark(std::string_view mark, std::size_t file);

// curl's exit codes that the call acts on: a transfer that ran out of
// time, and a file that the server does not have.
inline constexpr int kCurlTimedOut = 28;
inline constexpr int kCurlFileMissing = 78;
// A list command that the server refused (a 550 to a name pattern).
inline constexpr int kCurlListRefused = 19;

// Where curl dumps the server's replies: its own standard error, by /proc.
inline constexpr const char* kRepliesPath = "/proc/self/fd/2";

// Whether curl could open kRepliesPath: it needs /proc (a bare chroot may
// lack it). Probed on a pipe of the tool's, as curl's standard error is one
// and curl runs as the same user: the tool's own standard error, which may
// be another user's terminal or file, does not tell.
bool repliesreachable();

// curl's config for `run` under `mark`: for each file, the login, the
// options of every transfer (one CWD to the folder instead of one per part
// of its path, FTP alone, whatever the URL says, no SIZE: the file is what
// RETR sends until the server says the transfer is complete, so a file that
// changes between two commands, or a size that lies, can neither cut nor
// fail it), its accounts (transfermark), its time limit and its URL, and
// `next` between files: curl reuses the connection of the first. Values
// are quoted (configline). When a file's time is asked for, the server's
// replies are dumped to curl's standard error.
std::string curlconfig(std::string_view user, std::string_view password, const Run& run, std::string_view mark);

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

// The server's replies as curl dumps them, and curl's accounts of the
// files of a run under `mark`, read as they come, whatever their length: a
// reply ends at a line that starts with three digits and a blank, as curl
// ends it. A file's replies are those after the account of the one before
// it. Only what the call needs is kept.
class Replies {
public:
    explicit Replies(std::string mark = {}) : mark_(std::move(mark)) {}
    void feed(std::string_view bytes);
    // The time of file `file`: the one reply with code 213 among its
    // replies, MDTM's, as mdtmtime reads its last line; nothing when there is
    // none, or more than one (no other command of a file is answered with
    // 213), or its line was too long to be read here, or its account has
    // not come.
    [[nodiscard]] std::optional<std::int64_t> filetime(std::size_t file) const;
    // curl's account of file `file`, once it has come: its exit code for the
    // transfer, and the rest as after the stdout mark ("226 55634 \n").
    struct Account {
        int exitcode = 0;
        std::string rest;
    };
    [[nodiscard]] std::optional<Account> account(std::size_t file) const;

private:
    struct Told {
        int times = 0;          // replies with code 213
        bool readable = false;  // the last of them was kept whole
        std::string time;       // its last line
        std::optional<Account> account;
    };
    void line();
    std::string mark_;
    std::string line_;      // the line being read, up to kLine bytes
    bool long_ = false;     // it is longer than that
    Told current_;          // of the file whose account has not come
    std::vector<Told> files_;  // of the files whose account has come, in order
};

// One line of curl's config, `name = "value"`, the value quoted and escaped
// in curl's config syntax so that no value can end the line or add an option.
std::string configline(std::string_view name, std::string_view value);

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

// The outcome that curl's account tells (after the exit code: "226 55634
// \n"), for `bytes` of the file received, and whether a time condition was
// set. A folder's name list (`names`) comes in ASCII mode, and curl hands
// on each CRLF as a line feed while it counts both bytes: its count may
// then be up to twice what arrived, never less.
Outcome transferoutcome(std::string_view trailer, std::size_t bytes, bool ifnewer, bool names = false);

// What reads a file's bytes while they come: it is handed the file alone,
// never curl's account of it.
using Read = std::function<void(std::istream&)>;

// Runs curl for the files of `run` and hands each file's output to its
// reader in `reads` as a stream while the transfer runs; the accounts are
// held back from it. Whatever a reader leaves unread is drained, so curl
// always finishes its transfers, and only then is curl waited for: a reply
// is never given from a transfer that failed. With a deadline, none of that
// lasts past it (see above). One Transfer per file, in order. `mark` is the
// run's (runmark(), when it is not given).
std::vector<Transfer> download(const Settings& settings, const Run& run, const std::vector<Read>& reads,
                               std::string mark = {});

}  // namespace forecast
