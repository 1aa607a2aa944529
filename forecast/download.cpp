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

// The server's replies are a few hundred bytes; a hostile server's flood is
// read, so that curl never blocks on it, but not kept.
constexpr std::size_t kRepliesKept = 65536;

// 1 January 1970 as a day number.
constexpr std::int64_t kUnixEpoch = 2440588;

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
    const std::int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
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

std::optional<std::int64_t> replytime(std::string_view replies) {
    while (!replies.empty()) {
        std::string_view line = replies.substr(0, replies.find('\n'));
        replies.remove_prefix(std::min(replies.size(), line.size() + 1));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() < 18 || line.substr(0, 4) != "213 ") continue;
        const std::string_view stamp = line.substr(4, 14);
        const std::string_view rest = line.substr(18);
        if (!std::all_of(stamp.begin(), stamp.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        if (!rest.empty() && rest.front() != '.') continue;  // a longer number: SIZE's answer
        const auto number = [&](std::size_t at, std::size_t length) {
            const std::string_view digits = stamp.substr(at, length);
            return std::accumulate(digits.begin(), digits.end(), 0, [](int n, char c) { return n * 10 + (c - '0'); });
        };
        const int year = number(0, 4), month = number(4, 2), day = number(6, 2);
        const int hour = number(8, 2), minute = number(10, 2), second = number(12, 2);
        if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
        return (std::int64_t{calendar::datetodn(year, month, day)} - kUnixEpoch) * 86400 + std::int64_t{hour} * 3600 +
               std::int64_t{minute} * 60 + second;
    }
    return std::nullopt;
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

Transfer download(const Settings& settings, const Fetch& fetch, const std::function<void(std::istream&)>& read) {
    const bool replies = fetch.filetime || fetch.ifnewer;
    std::array<int, 2> config{}, output{}, errors{-1, -1};
    if (pipe2(config.data(), O_CLOEXEC) != 0) return {false, false, std::nullopt, std::nullopt};
    Fd configread(config[0]), configwrite(config[1]);
    if (pipe2(output.data(), O_CLOEXEC) != 0) return {false, false, std::nullopt, std::nullopt};
    Fd outputread(output[0]), outputwrite(output[1]);
    if (replies && pipe2(errors.data(), O_CLOEXEC) != 0) return {false, false, std::nullopt, std::nullopt};
    Fd errorsread(errors[0]), errorswrite(errors[1]);

    Child curl(curlargs(fetch), configread.get(), outputwrite.get(), errorswrite.get());
    if (!curl.started()) return {true, false, curlerror(false, 0), std::nullopt};

    // Only curl holds the write end now, so the reader sees the end of the
    // output when curl is done with it.
    configread.reset();
    outputwrite.reset();
    errorswrite.reset();
    (void)writeall(configwrite.get(), curlconfig(settings.user, settings.password));  // a curl gone early reports itself
    configwrite.reset();

    std::string dumped;
    DescriptorBuf buffer(outputread.get(), errorsread.get(), dumped, kRepliesKept);
    std::istream in(&buffer);
    read(in);
    in.ignore(std::numeric_limits<std::streamsize>::max());
    const bool readfailed = in.bad() || !buffer.drainside();
    outputread.reset();  // after a failed read, a curl still writing ends on a closed pipe
    errorsread.reset();
    const std::optional<int> error = curlerror(true, curl.wait());
    return {true, readfailed, error, replies ? replytime(dumped) : std::nullopt};
}

}  // namespace forecast
