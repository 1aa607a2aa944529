// stratolume STATE TOWN|LISTALL
//
// Downloads the state's town forecast and writes one reply record on
// standard output: the town's four-day forecast, the list of towns, or an
// error. The exit status tells which (see forecast/replies.hpp). Nothing is
// written to standard error.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "forecast/descriptors.hpp"
#include "forecast/child.hpp"
#include "forecast/download.hpp"
#include "forecast/query.hpp"
#include "forecast/settings.hpp"
#include "forecast/states.hpp"
#include "forecast/writers.hpp"

namespace {

using forecast::Answer;
using forecast::ExitStatus;
using forecast::errorrecord;

// False when standard output was closed at the start: any reply is lost.
bool output_open = true;
// The format of the replies, once it is known.
forecast::Format format = forecast::Format::literal;
// True once a reply has begun to be written.
bool writing = false;
// The call's bound: a reply still held up by its reader then is given up.
forecast::Deadline deadline;  // NOLINT(cert-err58-cpp): a time point's zero does not throw

// The answer when memory ran out, spelled out in each format: it needs none
// of its own.
constexpr std::string_view kOutOfMemory[] = {"{ errMess: \"Cannot read forecast file.\" }",
                                             "{ \"errMess\": \"Cannot read forecast file.\" }\n"};

// Writes the reply, if there is one, and gives the exit status: 96 instead
// of the reply's own status when the reply cannot be written.
int finish(const Answer& answer) {
    if (answer.reply) {
        writing = true;
        const forecast::WriteTimer timer(deadline);
        const bool written = output_open && forecast::writereply(*answer.reply, format, [](std::string_view piece) {
            return forecast::writeall(STDOUT_FILENO, piece, deadline);
        });
        if (!written) return static_cast<int>(ExitStatus::output);
    }
    return static_cast<int>(answer.status);
}

const char* lookup(const char* name) { return std::getenv(name); }

int run(int argc, char** argv) {
    // A valid format setting is used for the replies to a bad command line
    // too; it is reported, after them, when it is invalid.
    format = forecast::formatsetting(lookup).value_or(forecast::Format::literal);
    if (argc < 3) return finish({ExitStatus::arguments, errorrecord("Invalid number of arguments."), std::nullopt});
    const forecast::State* state = forecast::findstate(argv[1]);
    if (state == nullptr) return finish({ExitStatus::state, errorrecord("Invalid State."), std::nullopt});
    const auto settings = forecast::readsettings(lookup);
    if (const auto* message = std::get_if<std::string_view>(&settings)) {
        return finish({ExitStatus::setting, errorrecord(*message), std::nullopt});
    }
    const auto& s = std::get<forecast::Settings>(settings);
    return finish(forecast::query(*state, s, argv[2]));
}

}  // namespace

int main(int argc, char** argv) {
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(forecast::kCallSeconds);
    output_open = forecast::openstandarddescriptors();
    // A reader that has gone away is a failed write, not a fatal signal.
    (void)std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit makes a cache entry fail to be written, as a full
    // disk does, instead of ending the call.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    // curl is waited for: a SIGCHLD that the host left ignored would have
    // the kernel reap it first, and its exit status would be lost.
    (void)std::signal(SIGCHLD, SIG_DFL);
    // curl never outlives the tool, even when the host ends the call.
    forecast::endcurlonsignals();
    try {
        return run(argc, argv);
    } catch (...) {
        // Memory ran out somewhere in the call (a host's limit, a hostile
        // file), or another failure: the forecast could not be read. A reply
        // already begun cannot be taken back: that is a reply that could not
        // be written.
        if (writing) return static_cast<int>(ExitStatus::output);
        const std::string_view reply = kOutOfMemory[format == forecast::Format::json ? 1 : 0];
        const forecast::WriteTimer timer(deadline);
        return static_cast<int>(output_open && forecast::writeall(STDOUT_FILENO, reply, deadline) ? ExitStatus::file
                                                                                                   : ExitStatus::output);
    }
}
