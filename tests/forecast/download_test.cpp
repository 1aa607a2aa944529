#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <vector>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "forecast/transport/child.hpp"
#include "forecast/transport/descriptors.hpp"
#include "forecast/transport/download.hpp"
#include "forecast/cli/settings.hpp"
#include "forecast/call/states.hpp"
#include "forecast/call/query.hpp"

namespace {

TEST(Download, StateCodes) {
    struct Case { const char* state; const char* text; const char* xml; };
    const Case cases[] = {{"NSW", "IDA00002.dat", "IDN11060.xml"}, {"VIC", "IDA00003.dat", "IDV10753.xml"},
                          {"QLD", "IDA00004.dat", "IDQ11295.xml"}, {"SA", "IDA00005.dat", "IDS10044.xml"},
                          {"WA", "IDA00006.dat", "IDW14199.xml"},  {"TAS", "IDA00007.dat", "IDT16710.xml"},
                          {"NT", "IDA00008.dat", "IDD10207.xml"}};
    for (const Case& c : cases) {
        const forecast::State* state = forecast::findstate(c.state);
        ASSERT_NE(state, nullptr) << c.state;
        EXPECT_EQ(state->text, c.text);
        EXPECT_EQ(state->xml, c.xml);
    }
    for (const char* bad : {"nsw", "Nsw", "NSW ", "NS", "", "ACT", "NSWX"}) EXPECT_EQ(forecast::findstate(bad), nullptr) << bad;
}

TEST(Download, OneRunIsAConfigOfEachFileInTurnAfterTheFixedArguments) {
    EXPECT_EQ(std::vector<std::string>(std::begin(forecast::curlbase), std::end(forecast::curlbase)),
              (std::vector<std::string>{"curl", "-q", "-s", "--config", "-"}));
    // Each file: the login, no SIZE (ignore-content-length), its accounts after it, unbuffered, on standard
    // output and at once on standard error, each with the run's mark, the file's number and its own exit code;
    // with the cache, the server's time of the file, or the file only when it is newer; a folder's name list.
    const auto file = [](const std::string& n, const std::string& asked, const std::string& url) {
        return "user = \"anonymous:plume\"\nftp-method = singlecwd\nproto = \"=ftp,ftps\"\nignore-content-length\n" + asked +
               "no-buffer\nwrite-out = \"\\\\nstratolume-9f " + n +
               " transfer %{exitcode} %{response_code} %{size_download} %header{content-length}\\\\n%{stderr}\\\\n"
               "stratolume-9f " + n + " account %{exitcode} %{response_code} %{size_download} %header{content-length}\\\\n\"\n"
               "max-time = \"12.345\"\nurl = \"" + url + "\"\n";
    };
    const std::string url = "-ftp://x/anon/gen/fwo/IDA00004.dat";
    const forecast::Run run{{{url, false, std::nullopt},
                             {url, true, std::nullopt},
                             {url, true, 1797915600},
                             {"ftp://x/anon/gen/fwo/", false, std::nullopt, true}},
                            "12.345"};
    EXPECT_EQ(forecast::curlconfig("anonymous", "plume", run, "9f"),
              file("0", "", url) + "next\n" +
                  file("1", "remote-time\ndump-header = \"/proc/self/fd/2\"\n", url) + "next\n" +
                  file("2", "time-cond = \"Tue, 22 Dec 2026 05:00:00 GMT\"\ndump-header = \"/proc/self/fd/2\"\n", url) +
                  "next\n" + file("3", "list-only\n", "ftp://x/anon/gen/fwo/"));
    // A file's own time limit stands in place of the run's.
    const forecast::Run shared{{{url}, {url, false, std::nullopt, false, "3.333"}}, "20"};
    const std::string config = forecast::curlconfig("anonymous", "plume", shared, "9f");
    EXPECT_NE(config.find("max-time = \"20\"\nurl"), std::string::npos);
    EXPECT_NE(config.find("max-time = \"3.333\"\nurl"), config.find("max-time = \"20\"\nurl"));
    EXPECT_EQ(config.rfind("max-time"), config.find("max-time = \"3.333\""));
    // Two runs have two marks, of 16 hex digits.
    const std::string a = forecast::runmark(), b = forecast::runmark();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), 16U);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Download, TimesOfTheServer) {
    EXPECT_EQ(forecast::httpdate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(forecast::httpdate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
    EXPECT_EQ(forecast::httpdate(-1), "Wed, 31 Dec 1969 23:59:59 GMT");
}

TEST(Download, TheTimeOfAnMdtmReplyIsReadAsCurlReadsIt) {
    constexpr std::int64_t kStamp = 1797915600;  // 22 December 2026, 05:00:00
    struct Case { const char* line; std::optional<std::int64_t> time; };
    const Case cases[] = {
        {"213 20261222050000\r", kStamp},
        {"213 20000229000000.123", 951782400},
        // What curl's sscanf takes: blanks first, words after, a short last number.
        {"213  20261222050000", kStamp},
        {"213 20261222050000 GMT", kStamp},
        {"213 20261222050000Z", kStamp},
        {"213 2026122205000", kStamp},
        {"213 2026 12 22 05 00 00", kStamp},
        {"213 20261222045960", kStamp},  // a leap second is the next minute
        // What it does not, or reads as another date.
        {"213 55634", std::nullopt},
        {"213 20261322050000", std::nullopt},
        {"213 20261200050000", std::nullopt},
        {"213 20261222250000", std::nullopt},
        {"213 +2026122205000", std::nullopt},
        {"213 2026-12-22 05:00", std::nullopt},
        {"213 ", std::nullopt},
        {"21", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(forecast::mdtmtime(c.line), c.time) << c.line;
}

TEST(Download, TheConversationGivesEachFileItsOneMdtmReply) {
    // One file's replies, then its account.
    const auto read = [](std::initializer_list<std::string_view> pieces) {
        forecast::Replies replies("9f");
        for (const std::string_view p : pieces) replies.feed(p);
        replies.feed("\nstratolume-9f 0 account 0 226 5 \n");
        return replies.filetime(0);
    };
    const std::string_view login = "220 ready.\r\n331 Password.\r\n230 In.\r\n257 \"/\"\r\n250 \"/anon/gen/fwo\"\r\n";
    const std::string mdtm = std::string(login) + "213 20261222050000\r\n229 (|||4000|)\r\n200 Binary.\r\n150 Go.\r\n226 Done.\r\n";
    EXPECT_EQ(read({mdtm}), 1797915600);
    // In pieces of any size, a line split across them included.
    forecast::Replies bytewise("9f");
    for (const char c : mdtm + "\nstratolume-9f 0 account 0 226 5 \n") bytewise.feed(std::string_view(&c, 1));
    EXPECT_EQ(bytewise.filetime(0), 1797915600);
    // A greeting far longer than the rest does not push the reply out.
    std::string greeting;
    for (int i = 0; i < 70; ++i) greeting += "220-" + std::string(996, 'x') + "\r\n";
    EXPECT_EQ(read({greeting, mdtm}), 1797915600);
    // A line of a multi-line reply is not its end; the end's line is read.
    EXPECT_EQ(read({login, "213-20991231235959\r\n213 20261222050000\r\n"}), 1797915600);
    // No reply with 213, two of them, or one too long to be MDTM's: no time.
    EXPECT_EQ(read({login, "502 Not implemented.\r\n"}), std::nullopt);
    EXPECT_EQ(read({login, "213 20261222050000\r\n213 20991231235959\r\n"}), std::nullopt);
    EXPECT_EQ(read({login, "213 " + std::string(600, ' ') + "20261222050000\r\n"}), std::nullopt);
    // Files in turn: each has the replies after the account before it; none before its own account.
    forecast::Replies run("9f");
    run.feed(mdtm + "\nstratolume-9f 0 account 0 226 5 \n229 (|||4001|)\r\n213 20261222060000\r\n");
    EXPECT_EQ(run.filetime(0), 1797915600);
    EXPECT_EQ(run.filetime(1), std::nullopt);
    run.feed("\nstratolume-9f 1 account 0 213 0 \n\nstratolume-9f 2 account 78 550 0 \n");
    EXPECT_EQ(run.filetime(1), 1797919200);
    EXPECT_EQ(run.filetime(2), std::nullopt);
}

TEST(Download, CurlsAccountsOnItsStandardErrorCountOnlyWithTheRunsMarkInTurn) {
    const std::string_view login = "220 ready.\r\n331 Password.\r\n230 In.\r\n";
    using Account = std::optional<std::pair<int, std::string>>;
    struct Case { std::string what; std::vector<std::string> pieces; Account first, second; };
    const std::vector<Case> cases = {
        {"after the transfer's replies", {std::string(login), "226 Done.\r\n\nstratolume-9f 0 account 0 226 55634\n"},
         std::pair{0, "226 55634\n"}, std::nullopt},
        {"in pieces", {"\nstratolume-9f 0 acc", "ount 0 213 0", "\n"}, std::pair{0, "213 0\n"}, std::nullopt},
        {"not yet whole", {"\nstratolume-9f 0 account 0 226 556"}, std::nullopt, std::nullopt},
        {"of a failure: curl's own time-out after TYPE's 200", {"\nstratolume-9f 0 account 28 200 0\n"},
         std::pair{28, "200 0\n"}, std::nullopt},
        {"a code that starts with 0 is not a success", {"\nstratolume-9f 0 account 07 000 0\n"}, std::pair{7, "000 0\n"},
         std::nullopt},
        {"two files, the first missing", {"\nstratolume-9f 0 account 78 550 0\n226 Done.\r\n\nstratolume-9f 1 account 0 226 5\n"},
         std::pair{78, "550 0\n"}, std::pair{0, "226 5\n"}},
        {"the second's before the first's is not taken", {"\nstratolume-9f 1 account 0 226 5\n"}, std::nullopt, std::nullopt},
        {"another mark: a look-alike of the server's", {"stratolume-9e 0 account 0 226 5\nstratolume-account 0 226 5\n"},
         std::nullopt, std::nullopt},
        {"none", {std::string(login)}, std::nullopt, std::nullopt},
        {"a longer line that starts like it", {"stratolume-9f 0 account 0 226 " + std::string(600, '5') + "\n"}, std::nullopt,
         std::nullopt},
    };
    const auto taken = [](const std::optional<forecast::Replies::Account>& a) -> Account {
        if (!a) return std::nullopt;
        return std::pair{a->exitcode, a->rest};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forecast::Replies replies("9f");
        for (const std::string& p : c.pieces) replies.feed(p);
        EXPECT_EQ(taken(replies.account(0)), c.first);
        EXPECT_EQ(taken(replies.account(1)), c.second);
    }
}

TEST(Download, CurlsAccountOfTheTransfer) {
    using forecast::Outcome;
    struct Case { const char* trailer; std::size_t bytes; bool ifnewer; Outcome outcome; };
    const Case cases[] = {
        {"226 55634 \n", 55634, false, Outcome::transferred},
        {"250 0 \n", 0, false, Outcome::transferred},              // an empty file, sent whole
        {"200 55634 55634\n", 55634, false, Outcome::transferred},  // through an HTTP proxy (ftp_proxy), its length
        {"200 55634 \n", 55634, false, Outcome::transferred},       // a proxy that sent no length
        {"200 0 0\n", 0, true, Outcome::transferred},
        {"200 27000 55634\n", 27000, false, Outcome::unknown},      // the proxy's body cut short
        {"200 55634 27000\n", 55634, false, Outcome::unknown},      // or longer than it said
        {"200 55634 055634\n", 55634, false, Outcome::transferred},
        {"200 55634 5563x\n", 55634, false, Outcome::unknown},
        {"200 55634 55634 1\n", 55634, false, Outcome::unknown},
        {"200 55634 99999999999999999999\n", 55634, false, Outcome::unknown},
        {"213 0 \n", 0, true, Outcome::skipped},
        {"213 0 \n", 0, false, Outcome::unknown},                  // no time condition was set
        {"304 0 \n", 0, true, Outcome::skipped},                   // through an HTTP proxy: not modified
        {"304 0 55634\n", 0, true, Outcome::skipped},              // with the length of the file not sent
        {"304 0 \n", 0, false, Outcome::unknown},
        {"226 55634 \n", 55000, false, Outcome::unknown},          // bytes were lost on the way
        {"226 55634 ", 55634, false, Outcome::unknown},             // cut short
        {"226 55634\n", 55634, false, Outcome::unknown},           // no place for the length
        {"226 55634 \n\n", 55634, false, Outcome::unknown},
        {"150 0 \n", 0, true, Outcome::unknown},
        {"226  \n", 0, false, Outcome::unknown},
        {"", 0, true, Outcome::unknown},                          // no trailer at all
        {"226 99999999999999999999 \n", 0, false, Outcome::unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(forecast::transferoutcome(c.trailer, c.bytes, c.ifnewer), c.outcome) << c.trailer;
}

// A name list: curl counts each CRLF that the server sent, and hands on a line feed; a file is counted exactly.
TEST(Download, ANameListsCountMayHoldItsCarriageReturns) {
    using forecast::Outcome;
    struct Case {
        const char* trailer;
        std::size_t bytes;
        bool names;
        Outcome outcome;
    };
    const Case cases[] = {
        {"226 46 \n", 43, true, Outcome::transferred},   // three lines, each CRLF on the wire
        {"226 43 \n", 43, true, Outcome::transferred},   // line feeds alone
        {"226 86 \n", 43, true, Outcome::transferred},   // at most twice
        {"226 87 \n", 43, true, Outcome::unknown},
        {"226 42 \n", 43, true, Outcome::unknown},       // never fewer
        {"226 46 \n", 43, false, Outcome::unknown},      // a file is counted exactly
        {"226 0 \n", 0, true, Outcome::transferred},     // an empty folder
    };
    for (const Case& c : cases) EXPECT_EQ(forecast::transferoutcome(c.trailer, c.bytes, false, c.names), c.outcome) << c.trailer;
}

TEST(Download, AConfigLineIsOneQuotedLine) {
    EXPECT_EQ(forecast::configline("user", "anonymous:plume"), "user = \"anonymous:plume\"\n");
    EXPECT_EQ(forecast::configline("user", "a b:p\"q\\r"), "user = \"a b:p\\\"q\\\\r\"\n");
    EXPECT_EQ(forecast::configline("user", "u:x\"\nurl = \"file:///etc/passwd\r\t\v"),
              "user = \"u:x\\\"\\nurl = \\\"file:///etc/passwd\\r\\t\\v\"\n");
}

TEST(Download, StatusRule) {
    EXPECT_EQ(forecast::curlerror(false, 0), -1);
    EXPECT_EQ(forecast::curlerror(true, 0), std::nullopt);
    EXPECT_EQ(forecast::curlerror(true, 7 << 8), 7);
    EXPECT_EQ(forecast::curlerror(true, 78 << 8), 78);
    EXPECT_EQ(forecast::curlerror(true, SIGKILL), 0);
    EXPECT_EQ(forecast::curlerror(true, SIGSEGV | 0x80), 0);  // with a core dump
    EXPECT_EQ(forecast::curlerror(true, -1), -1);             // no status could be had
}

TEST(Download, AnExceptionWhileReadingEndsCurl) {
    // A server that never greets: curl connects (the kernel queues it) and waits.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "ftp://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/anon/gen/fwo/IDA00002.dat";

    forecast::Settings settings;
    settings.user = "anonymous";
    settings.password = "plume";
    // With the server's replies on a second pipe too, as the cache asks them.
    const forecast::Run run{{{url, true, std::nullopt}}, "20"};
    EXPECT_THROW(forecast::download(settings, run, {[](std::istream&) { throw std::bad_alloc(); }}), std::bad_alloc);
    // curl was killed and reaped on the way out: no child is left, running or not.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    close(listener);
}

// A stand-in for curl, first in PATH while it lives: it writes `body` on
// its standard output and `errors` on its standard error, then hangs, as
// curl does in a goodbye that the server never answers, or ends with 0.
class HangingCurl {
public:
    HangingCurl(const std::string& body, const std::string& errors, bool hang = true) {
        char name[] = "/tmp/stratolume-curl-XXXXXX";
        folder_ = mkdtemp(name);
        write(folder_ + "/body", body);
        write(folder_ + "/errors", errors);
        write(folder_ + "/curl", "#!/bin/sh\ncat >/dev/null\ncat '" + folder_ + "/body'\ncat '" + folder_ +
                                     "/errors' >&2\n" + (hang ? "exec sleep 30\n" : "exit 0\n"));
        chmod((folder_ + "/curl").c_str(), 0700);
        const char* path = std::getenv("PATH");
        path_ = path != nullptr ? path : "/usr/bin:/bin";
        setenv("PATH", (folder_ + ":" + path_).c_str(), 1);
    }
    HangingCurl(const HangingCurl&) = delete;
    HangingCurl& operator=(const HangingCurl&) = delete;
    ~HangingCurl() {
        setenv("PATH", path_.c_str(), 1);
        for (const char* file : {"/body", "/errors", "/curl"}) unlink((folder_ + file).c_str());
        rmdir(folder_.c_str());
    }

private:
    static void write(const std::string& file, const std::string& text) {
        const forecast::Fd fd(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_TRUE(forecast::writeall(fd.get(), text));
    }
    std::string folder_, path_;
};

TEST(Download, AtTheDeadlineCurlIsKilledAndOnlyItsAccountOnStandardErrorCounts) {
    using forecast::Outcome;
    const std::string mdtm = "220 ready.\r\n213 20261222050000\r\n";
    struct Case {
        std::string what, body, errors;
        std::optional<std::int64_t> ifnewer;
        std::optional<int> error;
        Outcome outcome;
        std::optional<std::int64_t> filetime;
    };
    const std::vector<Case> cases = {
        {"the whole file, then no goodbye", "hello", mdtm + "226 Done.\r\n\nstratolume-9f 0 account 0 226 5 \n", std::nullopt,
         std::nullopt, Outcome::transferred, 1797915600},
        {"nothing sent, as the time held", "", mdtm + "\nstratolume-9f 0 account 0 213 0 \n", 1797915600, std::nullopt,
         Outcome::skipped, 1797915600},
        {"no account: the transfer never ended", "hel", mdtm, std::nullopt, 28, Outcome::unknown, std::nullopt},
        // curl's own time-out came first: its account, of a failure, whose last reply was TYPE's 200.
        {"curl's account of its own time-out", "", "200 Type set.\r\n\nstratolume-9f 0 account 28 200 0 \n", std::nullopt, 28,
         Outcome::unknown, std::nullopt},
        {"an account for other bytes", "hello", "\nstratolume-9f 0 account 0 226 4 \n", std::nullopt, 28,
         Outcome::unknown, std::nullopt},
        {"the goodbye's replies after the account", "hello", "\nstratolume-9f 0 account 0 226 5 \n221 Bye.\r\n",
         std::nullopt, std::nullopt, Outcome::transferred, std::nullopt},
        {"a file that holds an account without the mark", "hello\nstratolume-transfer 226 5 \n",
         "\nstratolume-9f 0 account 0 226 33 \n", std::nullopt, std::nullopt, Outcome::transferred, std::nullopt},
    };
    forecast::Settings settings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HangingCurl curl(c.body, c.errors);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        std::string read;
        const forecast::Run run{{{"ftp://127.0.0.1:1/x", true, c.ifnewer}}, "20", deadline};
        const forecast::Transfer t = forecast::download(settings, run, {[&](std::istream& in) {
            read.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }}, "9f").front();
        EXPECT_TRUE(t.piped);
        EXPECT_FALSE(t.readfailed);
        EXPECT_EQ(t.error, c.error);
        EXPECT_EQ(t.outcome, c.outcome);
        EXPECT_EQ(t.filetime, c.filetime);
        if (c.outcome == Outcome::transferred) {
            EXPECT_EQ(read, c.body);
        }
        EXPECT_GE(std::chrono::steady_clock::now(), deadline);
        // Killed and reaped: no child is left.
        errno = 0;
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
}

TEST(Download, EachFileOfARunIsJudgedByItsOwnAccount) {
    using forecast::Outcome;
    // The first file missing, the second whole, the third cut by the deadline: curl's exit status, the last
    // file's, tells none of them.
    const std::string body = "\nstratolume-9f 0 transfer 78 550 0 \nworld\nstratolume-9f 1 transfer 0 226 5 \nhal";
    const std::string errors = "550 No.\r\n\nstratolume-9f 0 account 78 550 0 \n226 Done.\r\n\nstratolume-9f 1 account 0 226 5 \n";
    struct Case { std::string what; bool hang; std::optional<int> third; };
    const Case cases[] = {{"killed at the deadline", true, 28}, {"ended with 0 before the third's account", false, std::nullopt}};
    forecast::Settings settings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HangingCurl curl(body, errors, c.hang);
        std::vector<std::string> read(3);
        std::vector<forecast::Read> reads;
        for (std::string& r : read) {
            reads.emplace_back([&r](std::istream& in) { r.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()); });
        }
        const forecast::Run run{{{"ftp://127.0.0.1:1/a"}, {"ftp://127.0.0.1:1/b"}, {"ftp://127.0.0.1:1/c"}}, "20",
                                std::chrono::steady_clock::now() + std::chrono::milliseconds(300)};
        const std::vector<forecast::Transfer> t = forecast::download(settings, run, reads, "9f");
        ASSERT_EQ(t.size(), 3U);
        EXPECT_EQ(t[0].error, 78);
        EXPECT_EQ(t[1].error, std::nullopt);
        EXPECT_EQ(t[1].outcome, Outcome::transferred);
        EXPECT_EQ(read[1], "world");
        EXPECT_EQ(t[2].error, c.third);
        EXPECT_EQ(t[2].outcome, Outcome::unknown);
        EXPECT_EQ(read[2], "hal");
    }
}

TEST(Download, TheRepliesCanBeHandedBackHere) {
    // curl's standard error, by /proc, as this user: the machine has /proc.
    EXPECT_TRUE(forecast::repliesreachable());
}

TEST(Child, AChildStillRunningAtTheDeadlineIsKilled) {
    const forecast::Fd none(open("/dev/null", O_RDWR | O_CLOEXEC));
    struct Case { std::vector<std::string> args; bool killed; };
    const Case cases[] = {{{"sleep", "30"}, true}, {{"true"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        forecast::Child child(c.args, none.get(), none.get(), -1);
        ASSERT_TRUE(child.started());
        const int status = child.wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(c.killed ? 200 : 10'000));
        EXPECT_EQ(child.killed(), c.killed);
        EXPECT_EQ(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, c.killed);
        if (!c.killed) {
            EXPECT_EQ(status, 0);
        }
    }
}

TEST(Descriptors, AReadEndsAtItsDeadlineWithWhatTheWriterHadWritten) {
    // The writer holds both descriptors open and stops: at the deadline, the
    // buffer asks for it to be ended, which closes them here.
    int output[2], side[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(side, O_CLOEXEC), 0);
    forecast::Fd outread(output[0]), outwrite(output[1]), sideread(side[0]), sidewrite(side[1]);
    ASSERT_TRUE(forecast::writeall(outwrite.get(), "the file"));
    ASSERT_TRUE(forecast::writeall(sidewrite.get(), "the replies"));
    std::string replies;
    forecast::DescriptorBuf buffer(outread.get(), "\nmark ", sideread.get(), [&](std::string_view b) { replies += b; });
    int expired = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    buffer.bound(deadline, [&] {
        ++expired;
        outwrite.reset();
        sidewrite.reset();
    });
    std::istream in(&buffer);
    const std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(buffer.drainside());
    EXPECT_EQ(read, "the file");
    EXPECT_EQ(replies, "the replies");
    EXPECT_TRUE(buffer.expired());
    EXPECT_EQ(expired, 1);
    EXPECT_GE(std::chrono::steady_clock::now(), deadline);
}

TEST(Descriptors, AHeldUpWriteEndsAtItsDeadlineThoughTheHostBlockedTheAlarm) {
    // A pipe that is full and not read, in a tool started with SIGALRM blocked.
    int pipefds[2];
    ASSERT_EQ(pipe2(pipefds, O_CLOEXEC), 0);
    const forecast::Fd readend(pipefds[0]), writeend(pipefds[1]);
    const int flags = fcntl(writeend.get(), F_GETFL);
    ASSERT_EQ(fcntl(writeend.get(), F_SETFL, flags | O_NONBLOCK), 0);
    while (write(writeend.get(), "full", 4) > 0) {
    }
    ASSERT_EQ(fcntl(writeend.get(), F_SETFL, flags), 0);
    sigset_t alarm, before;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &alarm, &before), 0);
    // The pipe makes room after two seconds at the latest, so that a write
    // that nothing interrupts fails the test instead of hanging it.
    std::mutex m;
    std::condition_variable cv;
    bool returned = false;
    std::thread reader([&] {
        std::unique_lock<std::mutex> lock(m);
        cv.wait_for(lock, std::chrono::seconds(2), [&] { return returned; });
        char piece[4096];
        (void)read(readend.get(), piece, sizeof piece);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    bool written = true;
    {
        const forecast::WriteTimer timer(deadline);
        written = forecast::writeall(writeend.get(), "x", deadline);
    }
    {
        const std::lock_guard<std::mutex> lock(m);
        returned = true;
    }
    cv.notify_one();
    reader.join();
    EXPECT_FALSE(written);
    EXPECT_EQ(pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);
}

}  // namespace
