// stratolume STATE TOWN|LISTALL
//
// Downloads the state's town forecast and writes one reply record on
// standard output: the town's four-day forecast, the list of towns, or an
// error. The exit status tells which (see forecast/replies.hpp). Nothing is
// written to standard error.
#include <unistd.h>

#include <csignal>
#include <new>
#include <string>
#include <string_view>

#include "forecast/descriptors.hpp"
#include "forecast/download.hpp"
#include "forecast/query.hpp"
#include "forecast/replies.hpp"

namespace {

using forecast::Answer;
using forecast::ExitStatus;

// False when standard output was closed at the start: any reply is lost.
bool output_open = true;

// Writes the reply, if there is one, and gives the exit status: 96 instead
// of the reply's own status when the reply cannot be written.
int finish(ExitStatus status, std::string_view reply) {
    if (!reply.empty() && !(output_open && forecast::writeall(STDOUT_FILENO, reply))) {
        return static_cast<int>(ExitStatus::output);
    }
    return static_cast<int>(status);
}

// errorreply("Cannot read forecast file."), spelled out: the answer when
// memory ran out needs none of its own.
constexpr std::string_view kOutOfMemory = "{ errMess: \"Cannot read forecast file.\" }";

Answer run(int argc, char** argv) {
    if (argc < 3) return {ExitStatus::arguments, forecast::errorreply("Invalid number of arguments.")};
    const forecast::State* state = forecast::findstate(argv[1]);
    if (state == nullptr) return {ExitStatus::state, forecast::errorreply("Invalid State.")};
    const auto product = forecast::productsetting();
    if (!product) return {ExitStatus::product, forecast::errorreply("Invalid product setting.")};
    return forecast::query(*state, *product, forecast::Settings::fromenvironment(), argv[2]);
}

}  // namespace

int main(int argc, char** argv) {
    output_open = forecast::openstandarddescriptors();
    // A reader that has gone away is a failed write, not a fatal signal.
    (void)std::signal(SIGPIPE, SIG_IGN);
    try {
        const Answer answer = run(argc, argv);
        return finish(answer.status, answer.reply);
    } catch (const std::bad_alloc&) {
        // Memory ran out somewhere in the call (a host's limit, a hostile
        // file): the forecast could not be read.
        return finish(ExitStatus::file, kOutOfMemory);
    }
}
