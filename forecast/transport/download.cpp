#include "forecast/transport/download.hpp"
#include "forecast/text/ascii.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <array>
#include <csignal>
#include <cstdio>
#include <limits>
#include <numeric>

#include "calendar/calendar.hpp"
#include "forecast/transport/child.hpp"
#include "forecast/transport/descriptors.hpp"

namespace forecast {
namespace {

// A reply line longer than this is not one curl could read a time from:
// MDTM's answer is "213 " and 14 digits.
constexpr std::size_t kLine = 512;

// 1 January 1970 as a day number.
constexpr std::int64_t kUnixEpoch = calendar::datetodn(1970, 1, 1);

// What curl writes of each transfer after the mark and the file's number
// (transfermark, accountmark): its exit code, the last reply's code (which
// after a failure may be an earlier command's: 200 for TYPE), the bytes and
// an HTTP proxy's Content-Length, empty over FTP. curl reads "\n" in its
// --write-out text as a line end.
constexpr std::string_view kAccount = "%{exitcode} %{response_code} %{size_download} %header{content-length}\\n";

// A decimal number of at most 19 digits, which fits 64 bits.
std::optional<std::uint64_t> decimal(std::string_view text) {
    if (text.empty() || text.size() > 19 || !std::all_of(text.begin(), text.end(), asciidigit)) {
        return std::nullopt;
    }
    return std::accumulate(text.begin(), text.end(), std::uint64_t{0},
                           [](std::uint64_t n, char c) { return n * 10 + static_cast<std::uint64_t>(c - '0'); });
}

// The exit code and the rest of an account ("0 226 55634 \n"), as curl
// writes it after the mark, on both of its outputs.
std::optional<Replies::Account> splitaccount(std::string_view trailer) {
    const std::size_t blank = trailer.find(' ');
    const std::optional<std::uint64_t> code = decimal(trailer.substr(0, blank));
    if (blank == std::string_view::npos || !code || *code >= 1000) return std::nullopt;
    return Replies::Account{static_cast<int>(*code), std::string(trailer.substr(blank + 1))};
}

bool whitespace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string runmark() {
    std::array<unsigned char, 8> random{};
    std::size_t got = 0;
    while (got < random.size()) {
        const ssize_t n = getrandom(random.data() + got, random.size() - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
        else if (errno != EINTR) break;  // not reached on a Linux of today; the clock's nanoseconds then
    }
    if (got < random.size()) {
        const auto t = std::chrono::steady_clock::now().time_since_epoch().count();
        std::memcpy(random.data(), &t, std::min(sizeof t, random.size()));
    }
    std::string mark;
    for (const unsigned char b : random) {
        mark += "0123456789abcdef"[b >> 4];
        mark += "0123456789abcdef"[b & 15];
    }
    return mark;
}

std::string fileurl(std::string_view server, std::string_view file, std::string_view folder) {
    std::string url;
    url.reserve(server.size() + folder.size() + file.size());
    url.append(server).append(folder).append(file);
    return url;
}

std::string transfermark(std::string_view mark, std::size_t file) {
    return "\nstratolume-" + std::string(mark) + " " + std::to_string(file) + " transfer ";
}

std::string accountmark(std::string_view mark, std::size_t file) {
    return "stratolume-" + std::string(mark) + " " + std::to_string(file) + " account ";
}

std::string curlconfig(std::string_view user, std::string_view password, const Run& run, std::string_view mark) {
    std::string config;
    for (std::size_t i = 0; i < run.files.size(); ++i) {
        const Fetch& f = run.files[i];
        if (i > 0) config += "next\n";
        config += configline("user", std::string(user) + ":" + std::string(password));
        config += "ftp-method = singlecwd\nproto = \"=ftp,ftps\"\nignore-content-length\n";
        if (f.ifnewer) {
            config += configline("time-cond", httpdate(*f.ifnewer));
        } else if (f.filetime) {
            config += "remote-time\n";  // with no file to set it on, curl still asks MDTM
        }
        if (f.ifnewer || f.filetime) config += configline("dump-header", kRepliesPath);
        if (f.names) config += "list-only\n";
        if (f.names && !f.request.empty()) config += configline("request", f.request);
        config += "no-buffer\n";  // each piece of the file on the pipe as it comes
        // The account on standard output, after the file, and at once on standard error.
        std::string account = transfermark(mark, i);
        account.replace(0, 1, "\\n");
        account += kAccount;
        account += "%{stderr}\\n" + accountmark(mark, i);
        account += kAccount;
        config += configline("write-out", account);
        config += configline("max-time", f.maxtime.empty() ? run.maxtime : f.maxtime);
        config += configline("url", f.url);
    }
    return config;
}

std::string httpdate(std::int64_t seconds) {
    static constexpr const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::int64_t days = calendar::detail::floordiv(seconds, 86400);  // the day of a time before 1970 too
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

std::optional<std::int64_t> mdtmtime(std::string_view line) {
    if (line.size() < 4) return std::nullopt;
    line.remove_prefix(4);
    // As sscanf's "%04d%02d%02d%02d%02d%02d": white space, then up to the
    // width in digits. A sign, which sscanf would take too, is refused.
    static constexpr std::size_t kWidths[] = {4, 2, 2, 2, 2, 2};
    int numbers[6] = {};
    for (std::size_t i = 0; i < 6; ++i) {
        while (!line.empty() && whitespace(line.front())) line.remove_prefix(1);
        std::size_t n = 0;
        for (; n < kWidths[i] && n < line.size() && asciidigit(line[n]); ++n) numbers[i] = numbers[i] * 10 + (line[n] - '0');
        if (n == 0) return std::nullopt;
        line.remove_prefix(n);
    }
    const auto [year, month, day, hour, minute, second] = numbers;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    return (std::int64_t{calendar::datetodn(year, month, day)} - kUnixEpoch) * 86400 + std::int64_t{hour} * 3600 +
           std::int64_t{minute} * 60 + second;
}

void Replies::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        const std::size_t room = kLine - std::min(kLine, line_.size());
        line_.append(piece.substr(0, room));
        long_ = long_ || piece.size() > room;
        if (end == std::string_view::npos) return;
        line();
        bytes.remove_prefix(end + 1);
    }
}

void Replies::line() {
    // The account of the next file: "0 226 55634 \n" after its mark. It
    // ends that file's replies.
    const std::string mark = accountmark(mark_, files_.size());
    if (!mark_.empty() && !long_ && line_.compare(0, mark.size(), mark) == 0) {
        current_.account = splitaccount(line_.substr(mark.size()) + '\n');
        files_.push_back(std::move(current_));
        current_ = Told{};
    } else if (line_.size() > 3 && asciidigit(line_[0]) && asciidigit(line_[1]) && asciidigit(line_[2]) && line_[3] == ' ' &&
               line_.compare(0, 3, "213") == 0) {
        // The last line of a reply (three digits and a blank) of code 213.
        ++current_.times;
        current_.readable = !long_;
        current_.time = line_;
    }
    line_.clear();
    long_ = false;
}

std::optional<Replies::Account> Replies::account(std::size_t file) const {
    if (file >= files_.size()) return std::nullopt;
    return files_[file].account;
}

std::optional<std::int64_t> Replies::filetime(std::size_t file) const {
    if (file >= files_.size() || files_[file].times != 1 || !files_[file].readable) return std::nullopt;
    return mdtmtime(files_[file].time);
}

std::string configline(std::string_view name, std::string_view value) {
    std::string line = std::string(name) + " = \"";
    for (const char c : value) {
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

Outcome transferoutcome(std::string_view trailer, std::size_t bytes, bool ifnewer, bool names) {
    // "226 55634 \n": the code, a blank, the bytes, a blank, the proxy's
    // Content-Length or nothing, a line end, and nothing more.
    if (trailer.size() < 7 || trailer.back() != '\n' || trailer[3] != ' ') return Outcome::unknown;
    trailer.remove_suffix(1);
    const std::string_view code = trailer.substr(0, 4);
    const std::string_view rest = trailer.substr(4);
    const std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return Outcome::unknown;
    const std::optional<std::uint64_t> received = decimal(rest.substr(0, blank));
    const std::string_view length = rest.substr(blank + 1);
    if (!received || *received < bytes || *received > (names ? 2 * std::uint64_t{bytes} : bytes)) return Outcome::unknown;
    // The server's reply at the end of a transfer, as curl takes it; or an
    // HTTP proxy's to the whole file (ftp_proxy), which curl then asks for.
    // curl reads a proxy's body to the end of the connection
    // (--ignore-content-length), so a body cut short is told by the length
    // that the proxy announced; over FTP, only the server's word counts.
    if (code == "226 " || code == "250 " || code == "200 ") {
        if (!length.empty() && decimal(length) != received) return Outcome::unknown;
        return Outcome::transferred;
    }
    // curl stopped after MDTM's reply: the time condition held. Through an
    // HTTP proxy it ends with 304, the proxy's or its own, for the same;
    // its length, if any, is the file's, which is not sent.
    if ((code == "213 " || code == "304 ") && ifnewer && bytes == 0) return Outcome::skipped;
    return Outcome::unknown;
}

bool repliesreachable() {
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0) return false;
    const Fd readend(ends[0]), writeend(ends[1]);
    // curl opens kRepliesPath, its own standard error, which is a pipe of
    // the tool's: this opens one the same way, by /proc, as the same user.
    const std::string path = "/proc/self/fd/" + std::to_string(writeend.get());
    const Fd opened(open(path.c_str(), O_WRONLY | O_CLOEXEC));
    return opened.get() >= 0;
}

namespace {

// How one file of a run ended, from its account (nothing when none came)
// and the bytes read of it.
Transfer judged(const std::optional<Replies::Account>& account, std::size_t bytes, const Fetch& fetch,
                std::optional<std::int64_t> filetime) {
    if (!account) return {true, false, kCurlTimedOut, Outcome::unknown, std::nullopt};
    if (account->exitcode != 0) return {true, false, account->exitcode, Outcome::unknown, std::nullopt};
    const Outcome outcome = transferoutcome(account->rest, bytes, fetch.ifnewer.has_value(), fetch.names);
    return {true, false, std::nullopt, outcome, fetch.filetime || fetch.ifnewer ? filetime : std::nullopt};
}

}  // namespace

std::vector<Transfer> download(const Settings& settings, const Run& run, const std::vector<Read>& reads, std::string mark) {
    if (mark.empty()) mark = runmark();
    const std::size_t files = run.files.size();
    std::vector<Transfer> failed(files, Transfer{false, false, std::nullopt, Outcome::unknown, std::nullopt});
    std::array<int, 2> config{}, output{}, errors{};
    if (pipe2(config.data(), O_CLOEXEC) != 0) return failed;
    Fd configread(config[0]), configwrite(config[1]);
    if (pipe2(output.data(), O_CLOEXEC) != 0) return failed;
    Fd outputread(output[0]), outputwrite(output[1]);
    if (pipe2(errors.data(), O_CLOEXEC) != 0) return failed;
    Fd errorsread(errors[0]), errorswrite(errors[1]);

    Child curl(std::vector<std::string>(std::begin(curlbase), std::end(curlbase)), configread.get(), outputwrite.get(),
               errorswrite.get());
    if (!curl.started()) return std::vector<Transfer>(files, Transfer{true, false, curlerror(false, 0), Outcome::unknown, std::nullopt});

    // Only curl holds the write end now, so the reader sees the end of the
    // output when curl is done with it.
    configread.reset();
    outputwrite.reset();
    errorswrite.reset();
    // A curl gone early reports itself.
    (void)writeall(configwrite.get(), curlconfig(settings.user, settings.password, run, mark));
    configwrite.reset();

    Replies conversation(mark);
    DescriptorBuf buffer(outputread.get(), transfermark(mark, 0), errorsread.get(),
                         [&](std::string_view bytes) { conversation.feed(bytes); });
    if (run.deadline) buffer.bound(*run.deadline, [&] { curl.kill(); });
    std::istream in(&buffer);
    // Each file's account on standard output and the bytes read of it.
    std::vector<std::optional<Replies::Account>> trailers(files);
    std::vector<std::size_t> bytes(files);
    std::size_t stopped = files;  // the first file that was not needed, when curl was ended there
    for (std::size_t i = 0; i < files; ++i) {
        if (i > 0) {
            buffer.nextpart(transfermark(mark, i));
            in.clear(in.rdstate() & std::ios::badbit);
        }
        if (!in.bad()) {
            reads[i](in);
            in.ignore(std::numeric_limits<std::streamsize>::max());
        }
        bytes[i] = buffer.delivered();
        trailers[i] = splitaccount(buffer.trailer());
        if (run.known && trailers[i] && !in.bad()) {
            // The account on standard error comes with this one, and holds
            // the file's time: it is waited for, within the call's bound.
            const Fetch& fetch = run.files[i];
            if (fetch.filetime || fetch.ifnewer) (void)buffer.sideuntil([&] { return conversation.account(i).has_value(); });
            if (!buffer.expired() && !run.known(i, judged(trailers[i], bytes[i], fetch, conversation.filetime(i))) && i + 1 < files) {
                curl.kill();
                stopped = i + 1;
                break;
            }
        }
    }
    const bool readfailed = in.bad() || !buffer.drainside();
    outputread.reset();  // after a failed read, a curl still writing ends on a closed pipe
    errorsread.reset();
    const int status = curl.wait(run.deadline);
    const bool killed = curl.killed() && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;

    std::vector<Transfer> transfers;
    for (std::size_t i = 0; i < files; ++i) {
        const Fetch& fetch = run.files[i];
        const std::optional<std::int64_t> filetime = conversation.filetime(i);
        if (stopped < files) {
            // The files before the stop as their accounts on standard output
            // say, as they were judged; the others never ran to their end.
            transfers.push_back(i < stopped ? judged(trailers[i], bytes[i], fetch, filetime)
                                            : Transfer{true, false, kCurlTimedOut, Outcome::unknown, std::nullopt});
        } else if (readfailed) {
            transfers.push_back({true, true, killed ? std::optional<int>(kCurlTimedOut) : curlerror(true, status),
                                 Outcome::unknown, std::nullopt});
        } else if (killed) {
            // Killed at the call's deadline, maybe in its goodbye (QUIT) to
            // a server that never answers it: what is on standard output
            // stopped where curl did, and its last account may never have
            // left curl's buffer. The account on standard error says
            // whether the file had come whole first.
            // One that does not count is curl's time-out.
            Transfer t = judged(conversation.account(i), bytes[i], fetch, filetime);
            if (t.outcome == Outcome::unknown && !t.error) t = {true, false, kCurlTimedOut, Outcome::unknown, std::nullopt};
            transfers.push_back(t);
        } else if (trailers[i]) {
            transfers.push_back(judged(trailers[i], bytes[i], fetch, filetime));
        } else {
            // No account of this file: curl ended before it, with its own status.
            const std::optional<int> error = curlerror(true, status);
            transfers.push_back({true, false, error, Outcome::unknown, std::nullopt});
        }
    }
    return transfers;
}

}  // namespace forecast
