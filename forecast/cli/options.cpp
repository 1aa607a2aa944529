/*
 * Turns the words of argv into a CommandLine in one left-to-right pass, and builds the usage text.
 * A word that matches the table becomes a setting's override, the offline flag or a request for
 * help or the version; a bad one goes through refuse or refusevalue, which record an error and,
 * where there is one, a hint. Reading goes on after an error, so a --help later on the line is
 * still seen, and main answers it ahead of the error. Nothing is written here: the caller acts on
 * the result, whose arguments are views into argv, so argv has to outlive it.
 */
#include "forecast/cli/options.hpp"

#include <algorithm>

#include "forecast/product/suggestions.hpp"

namespace forecast {
namespace {

// The usage's second column, where the defaults and the options' lines begin.
constexpr std::size_t kColumn = 23;

// `name` and `text` as a line of the usage: `text` at kColumn, or after two
// blanks when `name` is wider; a line end in `text` goes on at kColumn.
void appendrow(std::string& out, std::string_view name, std::string_view text) {
    out += "  ";
    out += name;
    // With the two leading blanks, "--format=FORMAT" (15 characters) gets 6 blanks and its text
    // begins at 23. From 19 characters on the gap stays at 2, which also keeps the unsigned
    // subtraction from wrapping round for a long name.
    out.append(name.size() + 2 < kColumn - 2 ? kColumn - 2 - name.size() : 2, ' ');
    for (const char c : text) {
        out += c;
        if (c == '\n') out.append(kColumn, ' ');
    }
    out += '\n';
}

// The form an option is written in: "--format=FORMAT", "-h, --help".
std::string spelling(const Option& o) {
    std::string s;
    if (o.letter != 0) {
        s += '-';
        s += o.letter;
        s += ", ";
    }
    s += "--";
    s += o.name;
    if (o.takesvalue) {
        s += '=';
        s += o.argument;
    }
    return s;
}

// Matches the whole name only: "--form" is unknown here, and nearestoption then suggests
// "--format". The pointer stays valid, since the table is static and never changes.
const Option* named(std::string_view name) {
    const auto& table = options();
    const auto found = std::find_if(table.begin(), table.end(), [&](const Option& o) { return o.name == name; });
    return found == table.end() ? nullptr : &*found;
}

// Letter case counts: 'V' is found and 'v' is not. An option without a short form holds 0, which
// the first test keeps from ever matching.
const Option* lettered(char letter) {
    const auto& table = options();
    const auto found = std::find_if(table.begin(), table.end(), [&](const Option& o) { return o.letter != 0 && o.letter == letter; });
    return found == table.end() ? nullptr : &*found;
}

// The first bad option of the command line is the one reported.
void refuse(CommandLine& line, std::string message, std::string_view word) {
    // An empty `word` gives no hint; callers pass one when the option is known but misused, where
    // a suggestion would only name it again.
    if (!line.error.empty()) return;
    line.error = std::move(message);
    const std::string meant = nearestoption(word);
    if (!meant.empty()) line.hint = "Did you mean " + meant + "?";
}

// A value that the option does not take: the message names the option, and
// the help its values.
void refusevalue(CommandLine& line, const Option& option, std::string_view shown, std::string_view value) {
    // A missing value and an empty one ("--format=") get the same message. For "--format=xml" the
    // error is "Invalid value for option --format." and the hint "--format is literal, json or
    // text."
    if (!line.error.empty()) return;
    line.error = value.empty() ? "Option " + std::string(shown) + " needs a value." : "Invalid value for option " + std::string(shown) + ".";
    line.hint = std::string(shown) + " is " + std::string(option.values) + ".";
}

// Exact and in lower case: "JSON" is refused, and so is an empty value.
bool formatvalue(std::string_view value) { return value == "literal" || value == "json" || value == "text"; }

}  // namespace

const std::vector<Option>& options() {
    // The fields are given by position, in the order Option declares them, and those left out keep
    // its defaults. A setting's row without a value of its own must give the fixed one, because
    // the parser passes it on as it stands. The order matters to nearestoption too, where the
    // earlier row wins a tie.
    static const std::vector<Option> table = {
        {"format", 0, true, Action::setting, "STRATOLUME_FORMAT", nullptr, "FORMAT",
         "literal, json or text, over STRATOLUME_FORMAT", "literal, json or text", formatvalue},
        {"json", 0, false, Action::setting, "STRATOLUME_FORMAT", "json", {}, "--format=json"},
        {"text", 0, false, Action::setting, "STRATOLUME_FORMAT", "text", {}, "--format=text"},
        {"now", 0, false, Action::setting, "STRATOLUME_NOW", "1", {},
         "the reading now of a station near the town, in JSON as\nin text (STRATOLUME_NOW=1)"},
        {"warnings", 0, false, Action::setting, "STRATOLUME_WARNINGS", "1", {},
         "STRATOLUME_WARNINGS=1: the warnings in JSON too"},
        {"offline", 0, false, Action::offline, nullptr, nullptr, {},
         "answer from the cache alone, whatever the entry's age,\nnever connecting; none: 93, \"Not in the cache.\""},
        {"help", 'h', false, Action::help, nullptr, nullptr, {}, "this usage"},
        {"version", 'V', false, Action::version, nullptr, nullptr, {}, "the version and the licence"},
    };
    return table;
}

CommandLine readcommandline(int argc, const char* const* argv) {
    CommandLine line;
    bool ended = false;  // after "--": arguments only
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        // The size test makes an empty word and a lone "-" arguments, and guards word[1] below.
        if (ended || word.size() < 2 || word.front() != '-') {
            line.arguments.push_back(word);
            continue;
        }
        if (word == "--") {
            ended = true;
            continue;
        }
        const Option* option = nullptr;
        const char* value = nullptr;  // given in the same word, after '='
        std::string_view shown = word;  // the option as the messages name it
        if (word[1] == '-') {
            const std::size_t equals = word.find('=');
            shown = word.substr(0, equals);
            option = named(shown.substr(2));
            // "--format=" gives a pointer to an empty string, not null, so the next word is not
            // taken as its value. Only the first '=' divides: "--format=a=b" has the value "a=b".
            if (equals != std::string_view::npos) value = argv[i] + equals + 1;
        } else if (word.size() == 2) {
            // Letters cannot be joined: "-hV" has three characters, leaves `option` null and is
            // reported as unknown.
            option = lettered(word[1]);
        }
        if (option == nullptr) {
            refuse(line, "Unknown option " + std::string(shown) + ".", shown);
            continue;
        }
        if (option->takesvalue && value == nullptr) {
            if (i + 1 == argc) {
                if (option->valid != nullptr) refusevalue(line, *option, shown, {});
                else refuse(line, "Option " + std::string(shown) + " needs a value.", {});
                continue;
            }
            // So "--format --json" is refused for the value "--json", which is then not read as an
            // option itself.
            value = argv[++i];  // the next word, whatever it begins with, as getopt_long takes it
        } else if (!option->takesvalue && value != nullptr) {
            refuse(line, "Option " + std::string(shown) + " takes no value.", {});
            continue;
        }
        // `valid` needs a non-null value. That holds because only an option that takes a value has
        // a test, and such an option has its value by this point.
        if (option->valid != nullptr && !option->valid(value)) {
            refusevalue(line, *option, shown, value);
            continue;
        }
        switch (option->action) {
            case Action::setting: line.overrides.emplace_back(option->setting, option->takesvalue ? value : option->value); break;
            case Action::offline: line.offline = true; break;
            case Action::help:
            case Action::version:
                // Action::setting stands for "neither yet", so "--version --help" answers with the
                // version.
                if (line.says == Action::setting) line.says = option->action;
                break;
        }
    }
    return line;
}

std::string nearestoption(std::string_view word) {
    if (word.empty()) return {};
    // A short word allows one edit and a longer one two, since two edits in "--x" would leave
    // little of what was typed. Starting `least` one above the limit shuts out anything farther.
    const std::size_t limit = word.size() <= 4 ? 1 : 2;
    std::string best;
    std::size_t least = limit + 1;
    for (const Option& o : options()) {
        const std::string spelt = "--" + std::string(o.name);
        // What is typed of a long name is taken as near as it gets.
        const bool begun = word.size() > 2 && spelt.compare(0, word.size(), word) == 0;
        // "--ver" begins "--version" and counts as distance 0. The size test above keeps a bare
        // "--", which is what "--=x" leaves, from being the beginning of every option.
        std::size_t d = begun ? 0 : editdistance(word, spelt, limit);
        // A short option is near only in the other letter case: every
        // other letter is one edit from each.
        if (o.letter != 0 && word.size() == 2 && word[0] == '-' && (word[1] | 0x20) == (o.letter | 0x20)) d = 0;
        // Strictly less, so among equally near options the first in the table is kept.
        if (d < least) {
            least = d;
            best = spelt;
        }
    }
    return best;
}

std::string usage() {
    std::string out =
        "Usage: stratolume [OPTION]... STATE TOWN|LISTALL|STATIONS|WARNINGS\n"
        "       stratolume --help | --version\n"
        "\n"
        "Writes the four-day forecast of TOWN, or with LISTALL the towns of the\n"
        "state's forecast, from the Bureau of Meteorology's FTP service. With\n"
        "WARNINGS, the state's current warnings; text shows a town's with its\n"
        "forecast, the warnings whose area codes hold the town's district.\n"
        "\n"
        "STATE  NSW, VIC, QLD, SA, WA, TAS or NT, in capitals (Canberra is in NSW)\n"
        "TOWN   as the forecast spells it; quote a name with blanks: \"Wagga Wagga\"\n"
        "\n"
        "Beside a town's forecast, text shows the reading now of a station near it\n"
        "(JSON with --now): when set, the station that STRATOLUME_STATION names\n"
        "(a wmo-id, bom-id or description; none if it names none); unset, one named\n"
        "as the town in its district, else one so named anywhere in the state, else\n"
        "the district's first with a reading under 90 minutes old. STATIONS lists\n"
        "the state's stations.\n"
        "\n"
        "Options, anywhere on the command line (-- ends them):\n";
    // The option and setting rows come from their tables, so a new row shows up without a change
    // here. The text around them is written by hand: a new format or exit status has to be added
    // to it as well.
    for (const Option& o : options()) appendrow(out, spelling(o), o.help);
    out += "\nSettings, environment variables, with their defaults:\n";
    for (const SettingRow& s : settingrows()) appendrow(out, s.name, s.shown);
    out +=
        "\n"
        "Formats:\n"
        "  text     lines for a person\n"
        "  literal  the widget's record, with no line end\n"
        "  json     the same record as JSON, and a line end\n"
        "\n"
        "Exit status:\n"
        "  0   a forecast, the towns, or a town that the forecast does not hold\n"
        "  91  fewer than two arguments, or a bad option\n"
        "  92  no such state\n"
        "  93  the download failed (curl's exit code in the message), or --offline\n"
        "      and the cache has no entry\n"
        "  94  the forecast could not be read\n"
        "  95  a setting is invalid\n"
        "  96  the reply could not be written\n"
        "  97  answered from the cache, not current: the server could not be read\n"
        "\n"
        "man stratolume tells more.\n";
    return out;
}

}  // namespace forecast
