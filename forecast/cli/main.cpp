// stratolume [OPTION]... STATE TOWN|LISTALL|STATIONS|WARNINGS
// stratolume --help | -h | --version | -V
//
// Downloads the state's town forecast and writes one reply record on
// standard output: the town's four-day forecast (with the state's current
// warnings, where the format shows them), the list of towns, the state's
// warnings, or an error. The exit status tells which (see forecast/out/replies.hpp). Nothing is
// written to standard error.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "forecast/transport/descriptors.hpp"
#include "forecast/transport/child.hpp"
#include "forecast/transport/download.hpp"
#include "forecast/call/elsewhere.hpp"
#include "forecast/now/reading.hpp"
#include "forecast/cli/options.hpp"
#include "forecast/call/query.hpp"
#include "forecast/cli/settings.hpp"
#include "forecast/call/states.hpp"
#include "forecast/now/stations.hpp"
#include "forecast/warnings/call.hpp"
#include "forecast/warnings/writer.hpp"
#include "forecast/warnings/zone.hpp"
#include "forecast/out/wrap.hpp"
#include "forecast/out/writers.hpp"
#include "forecast/out/zone.hpp"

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
// the product does not hold has no reply: the literal writes nothing, JSON
// and the text format say so.
int finish(const Answer& answer, const forecast::Asked& asked = {}) {
    // An answer from a stale entry, or from one that an older file did not
    // replace, says so in the text format.
    const std::string note = answer.stale  ? forecast::stalenote(answer.stale->confirmed, answer.stale->reason)
                             : answer.kept ? forecast::keptnote(answer.kept->entry, answer.kept->served)
                                           : std::string();
    forecast::Asked shown = asked;
    shown.note = note;
    shown.columns = forecast::linewidth(STDOUT_FILENO, std::getenv("COLUMNS"));
    if (shown.help.empty()) shown.help = answer.help;  // an error of the call's, with its help
    if (answer.reply || format != forecast::Format::literal) {
        writing = true;
        const forecast::WriteTimer timer(deadline);
        const bool written = output_open && (answer.reply ? forecast::writereply(*answer.reply, format, emit, shown)
                                                          : forecast::writemissing(answer.suggestions, format, emit, shown));
        if (!written) return static_cast<int>(ExitStatus::output);
    }
    return static_cast<int>(answer.status);
}

// What --version writes, as GNU's standards ask: the version, then the
// copyright, the licence and the warranty.
constexpr std::string_view kVersion =
    "stratolume " STRATOLUME_VERSION "\n"
    "Copyright (C) 2026 Stratolume maintainers.\n"
    "License: MIT (Expat) <https://opensource.org/license/mit>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// The line of help after a bad command line (91) in the text format.
constexpr std::string_view kUsageLine = "Usage: stratolume STATE TOWN|LISTALL|STATIONS|WARNINGS (stratolume --help tells more)";

// What --help and --version write, always as text, and their status.
int says(std::string_view text) {
    return static_cast<int>(output_open && forecast::writeall(STDOUT_FILENO, text) ? ExitStatus::ok : ExitStatus::output);
}

const char* environment(const char* name) { return std::getenv(name); }

// `stratolume STATE STATIONS`: the state's stations, from its observations
// file alone; its errors and staleness as a forecast's.
int stations(const forecast::State& state, const forecast::Settings& settings) {
    forecast::ObservationsFeed feed(state);
    forecast::CurlRunner curl(settings);
    forecast::fetchstations(feed, settings, deadline, curl);
    if (feed.from == forecast::Feed::From::nothing) {
        const forecast::CallError error = feed.error.value_or(forecast::unreadablefile());
        Answer failed{error.status, errorrecord(error.message), {}, {}};
        failed.help = error.help;
        return finish(failed);
    }
    const bool stale = feed.from == forecast::Feed::From::stale;
    const std::string note = stale && feed.error ? forecast::stalenote(feed.confirmed, feed.error->message) : std::string();
    writing = true;
    const forecast::WriteTimer timer(deadline);
    if (!output_open || !forecast::writestations(feed.data, format, emit, std::time(nullptr), note)) return static_cast<int>(ExitStatus::output);
    return static_cast<int>(stale ? ExitStatus::stale : ExitStatus::ok);
}

int run(int argc, char** argv) {
    const forecast::CommandLine line = forecast::readcommandline(argc, argv);
    // --help and --version, wherever they stand, answer alone.
    if (line.says == forecast::Action::help) return says(forecast::usage());
    if (line.says == forecast::Action::version) return says(kVersion);
    const forecast::Sources sources(environment, line.overrides);
    // A valid format setting is used for the replies to a bad command line
    // too; it is reported, after them, when it is invalid. Unset, it is text
    // at a terminal; invalid, the replies are text there too, so that a
    // person reads which formats there are, and the widget's literal on a
    // pipe.
    const bool terminal = output_open && isatty(STDOUT_FILENO) == 1;
    format = forecast::formatsetting(sources, terminal).value_or(terminal ? forecast::Format::text : forecast::Format::literal);
    if (!line.error.empty()) {
        const std::string help = line.hint.empty() ? std::string(kUsageLine) : line.hint + "\n" + std::string(kUsageLine);
        return finish({ExitStatus::arguments, errorrecord(line.error), {}, {}}, {{}, {}, {}, help});
    }
    const auto& args = line.arguments;
    if (args.size() < 2) return finish({ExitStatus::arguments, errorrecord("Invalid number of arguments."), {}, {}}, {{}, {}, {}, kUsageLine});
    const forecast::Asked asked{args[0], args[1]};
    const forecast::State* state = forecast::findstate(args[0]);
    if (state == nullptr) {
        forecast::Asked help = asked;
        help.help = "The state is NSW, VIC, QLD, SA, WA, TAS or NT, in capitals. Canberra is in the NSW forecast.";
        return finish({ExitStatus::state, errorrecord("Invalid State."), {}, {}}, help);
    }
    const auto settings = forecast::readsettings(sources, terminal);
    if (const auto* invalid = std::get_if<forecast::SettingError>(&settings)) {
        forecast::Asked help = asked;
        help.help = invalid->help;
        return finish({ExitStatus::setting, errorrecord(invalid->message), {}, {}}, help);
    }
    forecast::Settings s = std::get<forecast::Settings>(settings);
    s.offline = line.offline;
    if (args[1] == "STATIONS") return stations(*state, s);
    if (args[1] == forecast::kWarningsArgument) {
        forecast::Warnings list;
        const Answer a = forecast::warningsanswer(*state, s, deadline, list);
        forecast::Asked shown = asked;
        if (a.reply && std::holds_alternative<forecast::WarningsReply>(*a.reply)) shown.warnings = &list;
        // The state's warnings in the state's own zone, as a town's in its.
        const std::optional<forecast::Zone> zone = forecast::townzone(forecast::townzone(state->code, {}), {}, forecast::kNoOffset);
        shown.zone = zone ? &*zone : nullptr;
        return finish(a, shown);
    }
    // The reading now, for a town, and the warnings, when the reply shows
    // them, come in the forecast's run, after it.
    std::optional<forecast::ObservationsFeed> observations;
    forecast::WarningsAsked warnings(*state, s, args[1]);
    std::vector<forecast::Feed*> feeds;
    if (forecast::nowasked(s) && args[1] != "LISTALL") feeds.push_back(&observations.emplace(*state));
    const std::vector<forecast::Feed*> warningfeeds = warnings.feeds();
    feeds.insert(feeds.end(), warningfeeds.begin(), warningfeeds.end());
    // The town's place, for the station nearest to it, is in the Bureau's
    // location table: the warnings' feed of it, else one of its own (the
    // text product's towns have no code to find it by).
    std::optional<forecast::LocationsFeed> ownlocations;
    const forecast::LocationsFeed* locations = warnings.locations();
    if (observations && locations == nullptr && s.product != forecast::Product::text) {
        feeds.push_back(&ownlocations.emplace());
        locations = &*ownlocations;
    }
    // The reading now and the town's zone of a forecast's answer, as the
    // format shows them: the zone is its station's, when the reading is
    // shown, else its product's.
    struct Shown {
        std::optional<forecast::Now> now;
        std::optional<forecast::Zone> zone;
        std::string nowjson, nowline;
    };
    const auto reading = [&](const Answer& answer, Shown& out) {
        const auto* forecastreply = answer.reply ? std::get_if<forecast::ForecastReply>(&*answer.reply) : nullptr;
        if (forecastreply == nullptr) return false;
        if (observations) {
            std::optional<forecast::Place> place;
            const forecast::Location* town =
                locations != nullptr && locations->from != forecast::Feed::From::nothing && !forecastreply->aac.empty()
                    ? locations->places.find(forecastreply->aac)
                    : nullptr;
            if (town != nullptr && town->lat && town->lon) place = forecast::Place{*town->lat, *town->lon, town->pw};
            out.now = forecast::readingnow(*observations, state->code, s.station, args[1], forecastreply->district, place,
                                           std::time(nullptr));
        }
        // The town's zone: its station's, when the reading is shown, else the
        // one its state keeps, or the other state's that it keeps (Broken
        // Hill), then its product's.
        const std::string_view station = out.now && out.now->chosen ? std::string_view(out.now->chosen->reading.station.tz) : std::string_view();
        out.zone = forecast::townzone(station.empty() ? forecast::townzone(state->code, args[1]) : station, forecastreply->zone,
                                      forecastreply->offset);
        if (out.now) {
            if (format == forecast::Format::json) out.nowjson = forecast::nowjson(*out.now);
            if (format == forecast::Format::text) out.nowline = forecast::nowline(*out.now, out.zone ? &*out.zone : nullptr);
        }
        return true;
    };
    const auto withreading = [](forecast::Asked shown, const Shown& r) {
        shown.nowjson = r.nowjson;
        shown.nowline = r.nowline;
        shown.zone = r.zone ? &*r.zone : nullptr;
        return shown;
    };
    // At a terminal, the forecast is written as soon as it is known, with
    // the reading now, while the warnings' files still come; they follow
    // it, as the call ends. JSON and the literal are written once, whole.
    Shown first;
    std::optional<int> firststatus;
    forecast::Early early;
    if (format == forecast::Format::text && terminal && !warningfeeds.empty()) {
        if (observations) early.with = {&*observations};
        if (observations && locations != nullptr) early.with.push_back(const_cast<forecast::LocationsFeed*>(locations));
        early.show = [&](const Answer& answer) {
            if (!reading(answer, first)) return;
            firststatus = finish(answer, withreading(asked, first));
        };
    }
    const Answer a = forecast::query(*state, s, args[1], deadline, feeds, &early);
    if (firststatus) {
        const forecast::Warnings* shownwarnings = warnings.shown(a, std::time(nullptr));
        if (*firststatus == static_cast<int>(ExitStatus::output) || shownwarnings == nullptr) return *firststatus;
        std::string out;
        bool written = true;
        const auto flush = [&] {
            if (written && !out.empty()) written = emit(out);
            out.clear();
        };
        const forecast::WriteTimer timer(deadline);
        forecast::writewarnings(out, *shownwarnings, forecast::Format::text, flush,
                                forecast::linewidth(STDOUT_FILENO, std::getenv("COLUMNS")), first.zone ? &*first.zone : nullptr);
        flush();
        return written ? *firststatus : static_cast<int>(ExitStatus::output);
    }
    forecast::Asked shown = asked;
    shown.warnings = warnings.shown(a, std::time(nullptr));
    // A town that neither the product holds nor any like it: the text
    // format looks for it in the other states' forecasts, downloaded only
    // for a person at a terminal.
    std::optional<forecast::Elsewhere> other;
    if (format == forecast::Format::text && a.status == ExitStatus::ok && !a.reply && a.suggestions.empty()) {
        forecast::CurlRunner curl(s);
        other = forecast::elsewhere(*state, s, args[1], deadline, curl, terminal && !s.offline);
    }
    if (other) {
        shown.otherstate = other->state;
        shown.othertown = other->town;
    }
    // Arguments after the town are not read; at a terminal, a town that is
    // not there shows how the name with blanks that they may be is given.
    std::string unquoted;
    if (format == forecast::Format::text && args.size() > 2) {
        // Appended, not " " + std::string(...): g++ 12 at -O3 (the release
        // build) warns falsely of that (-Wrestrict, inside char_traits).
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (i > 1) unquoted += ' ';
            unquoted += args[i];
        }
        shown.unquoted = unquoted;
    }
    Shown r;
    if (reading(a, r)) shown = withreading(shown, r);
    return finish(a, shown);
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
