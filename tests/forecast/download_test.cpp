#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "forecast/download.hpp"
#include "forecast/settings.hpp"
#include "forecast/states.hpp"
#include "forecast/query.hpp"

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

TEST(Download, ArgumentsStartWithQuietAndEndWithTheUrl) {
    const std::vector<std::string> base = {"curl", "-q", "-s", "--config", "-", "--ftp-method", "singlecwd", "--proto", "=ftp,ftps"};
    const auto with = [&](std::vector<std::string> rest) {
        std::vector<std::string> all = base;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    const std::string url = "-ftp://x/anon/gen/fwo/IDA00004.dat";
    EXPECT_EQ(forecast::curlargs({url, "12.345", false, std::nullopt}), with({"--max-time", "12.345", "--url", url}));
    // The cache asks the server's time of the file, or sends the file only when it is newer.
    EXPECT_EQ(forecast::curlargs({url, "20", true, std::nullopt}),
              with({"--remote-time", "--dump-header", "/dev/stderr", "--max-time", "20", "--url", url}));
    EXPECT_EQ(forecast::curlargs({url, "20", true, 1797915600}),
              with({"--time-cond", "Tue, 22 Dec 2026 05:00:00 GMT", "--dump-header", "/dev/stderr", "--max-time", "20", "--url", url}));
}

TEST(Download, TimesOfTheServer) {
    EXPECT_EQ(forecast::httpdate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(forecast::httpdate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
    EXPECT_EQ(forecast::httpdate(-1), "Wed, 31 Dec 1969 23:59:59 GMT");
    const std::string_view dialogue =
        "220 ready.\r\n250 \"/anon/gen/fwo\" is the current directory.\r\n213 20261222050000\r\n213 55634\r\n";
    EXPECT_EQ(forecast::replytime(dialogue), 1797915600);
    EXPECT_EQ(forecast::replytime("213 20000229000000.123\n"), 951782400);
    EXPECT_EQ(forecast::replytime("213 55634\r\n"), std::nullopt);            // SIZE only
    EXPECT_EQ(forecast::replytime("213 123456789012345\r\n"), std::nullopt);  // a size of 15 digits
    EXPECT_EQ(forecast::replytime("550 No such file.\r\n"), std::nullopt);
    EXPECT_EQ(forecast::replytime("213 20261322050000\r\n"), std::nullopt);   // month 13
}

TEST(Download, LoginConfigIsOneQuotedLine) {
    EXPECT_EQ(forecast::curlconfig("anonymous", "plume"), "user = \"anonymous:plume\"\n");
    EXPECT_EQ(forecast::curlconfig("a b", "p\"q\\r"), "user = \"a b:p\\\"q\\\\r\"\n");
    EXPECT_EQ(forecast::curlconfig("u", "x\"\nurl = \"file:///etc/passwd\r\t\v"),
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
    const forecast::Fetch fetch{url, "20", true, std::nullopt};
    EXPECT_THROW(forecast::download(settings, fetch, [](std::istream&) { throw std::bad_alloc(); }), std::bad_alloc);
    // curl was killed and reaped on the way out: no child is left, running or not.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    close(listener);
}

}  // namespace
