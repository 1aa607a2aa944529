// stratolume STATE TOWN|LISTALL
//
// Downloads the state's town forecast file and writes one reply record on
// standard output: the town's four-day forecast, the list of towns, or an
// error. The exit status tells which (see forecast/replies.hpp). Nothing is
// written to standard error.
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <string>

#include "forecast/descriptors.hpp"
#include "forecast/download.hpp"
#include "forecast/reader.hpp"
#include "forecast/replies.hpp"

namespace {

using forecast::ExitStatus;

// False when standard output was closed at the start: any reply is lost.
bool output_open = true;

// Writes the reply, if there is one, and gives the exit status: 96 instead
// of the reply's own status when the reply cannot be written.
int finish(ExitStatus status, const std::string& reply = {}) {
    if (!reply.empty() && !(output_open && forecast::writeall(STDOUT_FILENO, reply))) {
        return static_cast<int>(ExitStatus::output);
    }
    return static_cast<int>(status);
}

int run(int argc, char** argv) {
    if (argc < 3) return finish(ExitStatus::arguments, forecast::errorreply("Invalid number of arguments."));
    const auto product = forecast::productfile(argv[1]);
    if (!product) return finish(ExitStatus::state, forecast::errorreply("Invalid State."));

    const int fd = forecast::makedownloadfile();
    if (fd < 0) return finish(ExitStatus::file, forecast::errorreply("Cannot create temporary file."));

    const forecast::Settings settings = forecast::Settings::fromenvironment();
    const std::string url = settings.server + "/anon/gen/fwo/" + std::string(*product);
    if (const auto error = forecast::download(settings, url, fd)) {
        return finish(ExitStatus::download, forecast::errorreply("Curl error, status = " + std::to_string(*error)));
    }

    if (lseek(fd, 0, SEEK_SET) != 0) return finish(ExitStatus::file, forecast::errorreply("Cannot read forecast file."));
    forecast::DescriptorBuf buffer(fd);
    std::istream in(&buffer);
    std::ostringstream reply;
    if (forecast::getfile(in, argv[2], reply) == forecast::ReadResult::unreadable) {
        return finish(ExitStatus::file, forecast::errorreply("Cannot read forecast file."));
    }
    return finish(ExitStatus::ok, reply.str());
}

}  // namespace

int main(int argc, char** argv) {
    output_open = forecast::openstandarddescriptors();
    // A reader that has gone away is a failed write, not a fatal signal.
    (void)std::signal(SIGPIPE, SIG_IGN);
    return run(argc, argv);
}
