/*
 * Checks the errors that a call can end with, from the function that makes each one to the text a
 * user reads. One table pairs errors with the status, message and help expected of them. A single
 * loop first compares the error's own parts, then passes its message through errorrecord and its
 * help through Asked to replytext, so the wording and the text layout are tested together.
 */
#include "forecast/call/errors.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "forecast/out/writers.hpp"

namespace {

using forecast::CallError;
using forecast::ExitStatus;

// Each error of a call: its status, its message and its help, and the text
// format's lines when the help is handed to the writer as the call does.
TEST(Errors, EachWithItsMessageAndHelp) {
    struct Case { CallError error; ExitStatus status; std::string_view message, help; };
    // The codes -1 and 0 are also what curlerror gives when no exit status could be had and when a
    // signal ended curl, so they need a message though they have no help.
    const Case cases[] = {
        {forecast::curlfailed(6), ExitStatus::download, "Curl error, status = 6",
         "The server's name cannot be resolved: is there a network?"},
        {forecast::curlfailed(7), ExitStatus::download, "Curl error, status = 7", "The server cannot be reached."},
        {forecast::curlfailed(9), ExitStatus::download, "Curl error, status = 9", "The server has no forecast folder."},
        {forecast::curlfailed(18), ExitStatus::download, "Curl error, status = 18", "The download was cut short."},
        {forecast::curlfailed(28), ExitStatus::download, "Curl error, status = 28",
         "The server took too long, or refused the session."},
        {forecast::curlfailed(56), ExitStatus::download, "Curl error, status = 56",
         "The connection failed during the download."},
        {forecast::curlfailed(67), ExitStatus::download, "Curl error, status = 67",
         "The server refused the login (STRATOLUME_USER, STRATOLUME_PASSWORD)."},
        {forecast::curlfailed(78), ExitStatus::download, "Curl error, status = 78", "The server has no such forecast file."},
        // No help where none is known, nor for a code whose digits begin like a known one's.
        {forecast::curlfailed(60), ExitStatus::download, "Curl error, status = 60", ""},
        {forecast::curlfailed(-1), ExitStatus::download, "Curl error, status = -1", ""},
        {forecast::curlfailed(0), ExitStatus::download, "Curl error, status = 0", ""},
        {forecast::unreadablefile(), ExitStatus::file, "Cannot read forecast file.", ""},
        {forecast::nopipe(), ExitStatus::file, "Cannot create download pipe.", ""},
        {forecast::notcached(), ExitStatus::download, "Not in the cache.",
         "--offline answers from the cache alone; a call with STRATOLUME_MAX_AGE above 0 fills it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.error.status, c.status);
        EXPECT_EQ(c.error.message, c.message);
        EXPECT_EQ(c.error.help, c.help);
        // Made afresh for each row, so one row's help cannot carry over into the next. The state
        // and place do not appear in the expected text.
        forecast::Asked asked{"NSW", "Sydney"};
        asked.help = c.error.help;
        // Status 7 gives two lines, "Curl error, status = 7" and "The server cannot be reached.";
        // status 60 has empty help and gives its message line alone, with no blank line after it.
        const std::string text = std::string(c.message) + "\n" + (c.help.empty() ? "" : std::string(c.help) + "\n");
        EXPECT_EQ(forecast::replytext(forecast::errorrecord(c.error.message), forecast::Format::text, asked), text);
    }
}

}  // namespace
