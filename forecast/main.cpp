// stratolume STATE TOWN|LISTALL
//
// Downloads the state's town forecast and writes one reply record on
// standard output: the town's four-day forecast, the list of towns, or an
// error. The exit status tells which (see forecast/replies.hpp). Nothing is
// written to standard error.
#include <unistd.h>

#include <csignal>
#include <string>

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
int finish(const Answer& answer) {
    if (!answer.reply.empty() && !(output_open && forecast::writeall(STDOUT_FILENO, answer.reply))) {
        return static_cast<int>(ExitStatus::output);
    }
    return static_cast<int>(answer.status);
}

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
    // curl is waited for: a SIGCHLD that the host left ignored would have
    // the kernel reap it first, and its exit status would be lost.
    (void)std::signal(SIGCHLD, SIG_DFL);
    // curl never outlives the tool, even when the host ends the call.
    forecast::endcurlonsignals();
    return finish(run(argc, argv));
}
