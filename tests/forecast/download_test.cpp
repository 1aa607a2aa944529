#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "forecast/download.hpp"

namespace {

TEST(Download, StateCodes) {
    struct Case { const char* state; const char* product; };
    const Case cases[] = {{"NSW", "IDA00002.dat"}, {"VIC", "IDA00003.dat"}, {"QLD", "IDA00004.dat"}, {"SA", "IDA00005.dat"},
                          {"WA", "IDA00006.dat"},  {"TAS", "IDA00007.dat"}, {"NT", "IDA00008.dat"}};
    for (const Case& c : cases) EXPECT_EQ(forecast::productfile(c.state), c.product);
    for (const char* bad : {"nsw", "Nsw", "NSW ", "NS", "", "ACT", "NSWX"}) EXPECT_FALSE(forecast::productfile(bad)) << bad;
}

TEST(Download, ArgumentsStartWithQuietAndEndWithTheUrl) {
    const auto args = forecast::curlargs("-ftp://x/anon/gen/fwo/IDA00004.dat");
    const std::vector<std::string> expected = {"curl", "-q", "-s", "--config", "-", "--max-time", "20",
                                               "--url", "-ftp://x/anon/gen/fwo/IDA00004.dat"};
    EXPECT_EQ(args, expected);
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

TEST(Download, PrivateFileWithNoName) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("stratolume-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("TMPDIR", dir.c_str(), 1);
    const int fd = forecast::makedownloadfile();
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    close(fd);

    setenv("TMPDIR", (dir / "missing").c_str(), 1);
    EXPECT_EQ(forecast::makedownloadfile(), -1);
    unsetenv("TMPDIR");
    std::filesystem::remove_all(dir);
}

}  // namespace
