#include "forecast/download.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

// curl's account of the transfer, after the file (see kTrailerMark): curl
// reads "\n" in its --write-out text as a line end.
constexpr std::string_view kTrailerFormat = "\\nstratolume-transfer %{response_code} %{size_download}\\n";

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
        args.emplace_back("/dev/stderr");
    }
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
    // "226 55634\n": the code, a blank, the bytes, a line end, and nothing more.
    if (trailer.size() < 6 || trailer.back() != '\n') return Outcome::unknown;
    trailer.remove_suffix(1);
    const std::string_view code = trailer.substr(0, 4);
    const std::string_view size = trailer.substr(4);
    if (size.empty() || size.size() > 19 || !std::all_of(size.begin(), size.end(), digit)) return Outcome::unknown;
    const auto received = std::accumulate(size.begin(), size.end(), std::uint64_t{0},
                                          [](std::uint64_t n, char c) { return n * 10 + static_cast<std::uint64_t>(c - '0'); });
    if (received != bytes) return Outcome::unknown;
    // The server's reply at the end of a transfer, as curl takes it; or an
    // HTTP proxy's to the whole file (ftp_proxy), which curl then asks for.
    if (code == "226 " || code == "250 " || code == "200 ") return Outcome::transferred;
    // curl stopped after MDTM's reply: the time condition held. Through an
    // HTTP proxy it ends with 304, the proxy's or its own, for the same.
    if ((code == "213 " || code == "304 ") && ifnewer && bytes == 0) return Outcome::skipped;
    return Outcome::unknown;
}

Transfer download(const Settings& settings, const Fetch& fetch, const std::function<void(std::istream&)>& read) {
    const bool replies = fetch.filetime || fetch.ifnewer;
    Transfer failed{false, false, std::nullopt, Outcome::unknown, std::nullopt};
    std::array<int, 2> config{}, output{}, errors{-1, -1};
    if (pipe2(config.data(), O_CLOEXEC) != 0) return failed;
    Fd configread(config[0]), configwrite(config[1]);
    if (pipe2(output.data(), O_CLOEXEC) != 0) return failed;
    Fd outputread(output[0]), outputwrite(output[1]);
    if (replies && pipe2(errors.data(), O_CLOEXEC) != 0) return failed;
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
    std::istream in(&buffer);
    read(in);
    in.ignore(std::numeric_limits<std::streamsize>::max());
    const bool readfailed = in.bad() || !buffer.drainside();
    outputread.reset();  // after a failed read, a curl still writing ends on a closed pipe
    errorsread.reset();
    const std::optional<int> error = curlerror(true, curl.wait());
    const Outcome outcome = error || readfailed ? Outcome::unknown
                                                : transferoutcome(buffer.trailer(), buffer.delivered(), fetch.ifnewer.has_value());
    return {true, readfailed, error, outcome, replies ? conversation.filetime() : std::nullopt};
}

}  // namespace forecast
