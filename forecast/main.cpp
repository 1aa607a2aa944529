// stratolume STATE TOWN|LISTALL
// stratolume --help | -h | --version | -V
//
// Downloads the state's town forecast and writes one reply record on
// standard output: the town's four-day forecast, the list of towns, or an
// error. The exit status tells which (see forecast/replies.hpp). Nothing is
// written to standard error.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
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
std::string_view outofmemory(forecast::Format f) {
    switch (f) {
        case forecast::Format::json: return "{ \"errMess\": \"Cannot read forecast file.\" }\n";
        case forecast::Format::text: return "Cannot read forecast file.\n";
        case forecast::Format::literal: break;
    }
    return "{ errMess: \"Cannot read forecast file.\" }";
}

bool emit(std::string_view piece) { return forecast::writeall(STDOUT_FILENO, piece, deadline); }

// Writes the reply, if there is one, and gives the exit status: 96 instead
// of the reply's own status when the reply cannot be written. A town that
// the product does not hold has no reply, but a line in the text format.
int finish(const Answer& answer, const forecast::Asked& asked = {}) {
    // An answer from a stale entry, or from one that an older file did not
    // replace, says so in the text format.
    const std::string note = answer.stale  ? forecast::stalenote(answer.stale->confirmed, answer.stale->reason)
                             : answer.kept ? forecast::keptnote(answer.kept->entry, answer.kept->served)
                                           : std::string();
    forecast::Asked shown = asked;
    shown.note = note;
    if (answer.reply || format == forecast::Format::text) {
        writing = true;
        const forecast::WriteTimer timer(deadline);
        const bool written = output_open && (answer.reply ? forecast::writereply(*answer.reply, format, emit, shown)
                                                          : forecast::writemissing(answer.suggestions, format, emit, shown));
        if (!written) return static_cast<int>(ExitStatus::output);
    }
    return static_cast<int>(answer.status);
}

// The usage, with the defaults this program was built with.
constexpr std::string_view kHelp =
    "Usage: stratolume STATE TOWN|LISTALL\n"
    "       stratolume --help | --version\n"
    "\n"
    "Writes the four-day forecast of TOWN, or with LISTALL the towns of the\n"
    "state's forecast, from the Bureau of Meteorology's FTP service.\n"
    "\n"
    "STATE  NSW, VIC, QLD, SA, WA, TAS or NT, in capitals (Canberra is in NSW)\n"
    "TOWN   as the forecast spells it; quote a name with blanks: \"Wagga Wagga\"\n"
    "\n"
    "Settings, environment variables, with their defaults:\n"
    "  STRATOLUME_FORMAT    text at a terminal, else " STRATOLUME_DEFAULT_FORMAT "\n"
    "  STRATOLUME_SERVER    " STRATOLUME_DEFAULT_SERVER "\n"
    "  STRATOLUME_USER      anonymous\n"
    "  STRATOLUME_PASSWORD  plume\n"
    "  STRATOLUME_PRODUCT   " STRATOLUME_DEFAULT_PRODUCT " (auto, text or xml)\n"
    "  STRATOLUME_MAX_AGE   " STRATOLUME_DEFAULT_MAX_AGE " (seconds a cached answer is used; 0: no cache)\n"
    "  STRATOLUME_STALE_IF_ERROR  " STRATOLUME_DEFAULT_STALE_IF_ERROR " (seconds past max-age in which the cache\n"
    "                       answers when the server cannot be read: 97; 0: never)\n"
    "  STRATOLUME_CACHE     $XDG_CACHE_HOME/stratolume, else ~/.cache/stratolume\n"
    "\n"
    "Formats:\n"
    "  text     lines for a person\n"
    "  literal  the widget's record, with no line end\n"
    "  json     the same record as JSON, and a line end\n"
    "\n"
    "Exit status:\n"
    "  0   a forecast, the towns, or a town that the forecast does not hold\n"
    "  91  fewer than two arguments\n"
    "  92  no such state\n"
    "  93  the download failed (curl's exit code in the message)\n"
    "  94  the forecast could not be read\n"
    "  95  a setting is invalid\n"
    "  96  the reply could not be written\n"
    "  97  answered from the cache, not current: the server could not be read\n"
    "\n"
    "man stratolume tells more.\n";

// What --help and --version write, always as text, and their status.
int says(std::string_view text) {
    return static_cast<int>(output_open && forecast::writeall(STDOUT_FILENO, text) ? ExitStatus::ok : ExitStatus::output);
}

const char* lookup(const char* name) { return std::getenv(name); }

int run(int argc, char** argv) {
    // Only as the first argument: every other command line keeps its reply.
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h") return says(kHelp);
    if (first == "--version" || first == "-V") return says("stratolume " STRATOLUME_VERSION "\n");
    // A valid format setting is used for the replies to a bad command line
    // too; it is reported, after them, when it is invalid. Unset, it is text
    // at a terminal.
    const bool terminal = output_open && isatty(STDOUT_FILENO) == 1;
    format = forecast::formatsetting(lookup, terminal).value_or(forecast::Format::literal);
    if (argc < 3) return finish({ExitStatus::arguments, errorrecord("Invalid number of arguments."), {}, {}});
    const forecast::Asked asked{argv[1], argv[2]};
    const forecast::State* state = forecast::findstate(argv[1]);
    if (state == nullptr) return finish({ExitStatus::state, errorrecord("Invalid State."), {}, {}}, asked);
    const auto settings = forecast::readsettings(lookup, terminal);
    if (const auto* message = std::get_if<std::string_view>(&settings)) {
        return finish({ExitStatus::setting, errorrecord(*message), {}, {}}, asked);
    }
    const auto& s = std::get<forecast::Settings>(settings);
    return finish(forecast::query(*state, s, argv[2]), asked);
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
        const std::string_view reply = outofmemory(format);
        const forecast::WriteTimer timer(deadline);
        return static_cast<int>(output_open && forecast::writeall(STDOUT_FILENO, reply, deadline) ? ExitStatus::file
                                                                                                   : ExitStatus::output);
    }
}
