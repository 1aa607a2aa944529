#include "forecast/download.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <limits>
#include <numeric>

#include "calendar/calendar.hpp"
#include "forecast/child.hpp"
#include "forecast/descriptors.hpp"

namespace forecast {
namespace {

// A reply line longer than this is not one curl could read a time from:
// MDTM's answer is "213 " and 14 digits.
constexpr std::size_t kLine = 512;

// 1 January 1970 as a day number.
constexpr std::int64_t kUnixEpoch = calendar::datetodn(1970, 1, 1);

// curl's account of the transfer, after the file (see kTrailerMark), and
// again on its standard error, where it is written at once (see
// Replies::account), with curl's own verdict: curl writes its account after
// a failed transfer too, and the last reply's code may then be an earlier
// command's (200 for TYPE). An HTTP proxy's Content-Length comes last in
// both, empty over FTP. curl reads "\n" in its --write-out text as a line
// end.
constexpr std::string_view kTrailerFormat =
    "\\nstratolume-transfer %{response_code} %{size_download} %header{content-length}\\n"
    "%{stderr}\\nstratolume-account %{exitcode} %{response_code} %{size_download} %header{content-length}\\n";

// The start of the account's line on standard error for a transfer that
// curl ended with success (exit code 0).
constexpr std::string_view kAccountLine = "stratolume-account 0 ";

// A decimal number of at most 19 digits, which fits 64 bits.
std::optional<std::uint64_t> decimal(std::string_view text) {
    if (text.empty() || text.size() > 19 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::accumulate(text.begin(), text.end(), std::uint64_t{0},
                           [](std::uint64_t n, char c) { return n * 10 + static_cast<std::uint64_t>(c - '0'); });
}

bool whitespace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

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
        args.emplace_back(kRepliesPath);
    }
    args.emplace_back("--no-buffer");  // each piece of the file on the pipe as it comes
    args.emplace_back("--write-out");
    args.emplace_back(kTrailerFormat);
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
        for (; n < kWidths[i] && n < line.size() && digit(line[n]); ++n) numbers[i] = numbers[i] * 10 + (line[n] - '0');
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
    // curl's account comes after every reply of the transfer: a reply line
    // after it was not the account.
    account_.reset();
    if (!long_ && line_.compare(0, kAccountLine.size(), kAccountLine) == 0) {
        account_ = line_.substr(kAccountLine.size()) + '\n';
    }
    // The last line of a reply: three digits and a blank.
    if (line_.size() > 3 && digit(line_[0]) && digit(line_[1]) && digit(line_[2]) && line_[3] == ' ' &&
        line_.compare(0, 3, "213") == 0) {
        ++times_;
        readable_ = !long_;
        time_ = line_;
    }
    line_.clear();
    long_ = false;
}

std::optional<std::string> Replies::account() const {
    if (!line_.empty() || long_) return std::nullopt;  // a line after it has begun
    return account_;
}

std::optional<std::int64_t> Replies::filetime() const {
    if (times_ != 1 || !readable_) return std::nullopt;
    return mdtmtime(time_);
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

Outcome transferoutcome(std::string_view trailer, std::size_t bytes, bool ifnewer) {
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
    if (!received || *received != bytes) return Outcome::unknown;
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

Transfer download(const Settings& settings, const Fetch& fetch, const std::function<void(std::istream&)>& read) {
    const bool replies = fetch.filetime || fetch.ifnewer;
    Transfer failed{false, false, std::nullopt, Outcome::unknown, std::nullopt};
    std::array<int, 2> config{}, output{}, errors{};
    if (pipe2(config.data(), O_CLOEXEC) != 0) return failed;
    Fd configread(config[0]), configwrite(config[1]);
    if (pipe2(output.data(), O_CLOEXEC) != 0) return failed;
    Fd outputread(output[0]), outputwrite(output[1]);
    if (pipe2(errors.data(), O_CLOEXEC) != 0) return failed;
    Fd errorsread(errors[0]), errorswrite(errors[1]);

    Child curl(curlargs(fetch), configread.get(), outputwrite.get(), errorswrite.get());
    if (!curl.started()) return {true, false, curlerror(false, 0), Outcome::unknown, std::nullopt};

    // Only curl holds the write end now, so the reader sees the end of the
    // output when curl is done with it.
    configread.reset();
    outputwrite.reset();
    errorswrite.reset();
    (void)writeall(configwrite.get(), curlconfig(settings.user, settings.password));  // a curl gone early reports itself
    configwrite.reset();

    Replies conversation;
    DescriptorBuf buffer(outputread.get(), kTrailerMark, errorsread.get(),
                         [&](std::string_view bytes) { conversation.feed(bytes); });
    if (fetch.deadline) buffer.bound(*fetch.deadline, [&] { curl.kill(); });
    std::istream in(&buffer);
    read(in);
    in.ignore(std::numeric_limits<std::streamsize>::max());
    const bool readfailed = in.bad() || !buffer.drainside();
    outputread.reset();  // after a failed read, a curl still writing ends on a closed pipe
    errorsread.reset();
    const int status = curl.wait(fetch.deadline);
    const std::optional<std::int64_t> filetime = replies ? conversation.filetime() : std::nullopt;
    if (curl.killed() && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        // Killed at the call's deadline, maybe in its goodbye (QUIT) to a
        // server that never answers it. What is on standard output stopped
        // where curl did, and its own trailer never left curl's buffer:
        // the account on standard error says whether the file had come
        // whole first, as its last line, nothing after it. (A file that
        // ends like the trailer has those bytes held back as one: curl's
        // count, which includes them, then does not match.)
        const std::optional<std::string> account = conversation.account();
        const Outcome outcome = readfailed || !account
                                    ? Outcome::unknown
                                    : transferoutcome(*account, buffer.delivered(), fetch.ifnewer.has_value());
        if (outcome == Outcome::unknown) return {true, readfailed, kCurlTimedOut, Outcome::unknown, std::nullopt};
        return {true, false, std::nullopt, outcome, filetime};
    }
    const std::optional<int> error = curlerror(true, status);
    const Outcome outcome = error || readfailed ? Outcome::unknown
                                                : transferoutcome(buffer.trailer(), buffer.delivered(), fetch.ifnewer.has_value());
    return {true, readfailed, error, outcome, filetime};
}

}  // namespace forecast
