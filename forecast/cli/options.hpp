// The command line's options, from one table that drives the parser, the
// usage (--help) and the overlay of settings: an option that stands for a
// setting is read before the environment, so that it beats it.
//
//   --format=FORMAT, --format FORMAT   STRATOLUME_FORMAT=FORMAT
//   --json, --text                     STRATOLUME_FORMAT=json, =text
//   --now                              STRATOLUME_NOW=1
//   --warnings                         STRATOLUME_WARNINGS=1
//   --offline                          the cache alone (Settings::offline)
//   -h, --help / -V, --version         the usage, the version
//
// Options may stand anywhere on the command line, before, between or after
// the arguments, as getopt_long permutes them; "--" ends them, and what
// follows it is arguments, a leading '-' included. A lone "-" is an
// argument. Every other word that begins with '-' is an option, and one
// that the table does not hold, a value given to an option that takes none,
// or a missing, empty or invalid value is a bad command line (91) whose
// message names the option; the text format's help after it names the
// valid values. The arguments keep their order, so the widget's
// two-argument call reads as it always has.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "forecast/cli/settings.hpp"

namespace forecast {

// What an option does.
enum class Action {
    setting,  // gives a setting a value, the option's own or the one that follows it
    help,     // writes the usage
    version,  // writes the version
    offline,  // answers from the cache alone
};

struct Option {
    std::string_view name;     // the long name, without "--"
    char letter = 0;           // the short form's letter, or none
    bool takesvalue = false;   // --name=VALUE or --name VALUE
    Action action = Action::setting;
    const char* setting = nullptr;  // the setting it overrides (Action::setting)
    const char* value = nullptr;    // the value it gives that setting when it takes none
    std::string_view argument = {}; // the value's name in the usage
    std::string_view help = {};     // its line in the usage
    // For an option that takes a value: the values it takes, as the help
    // after a bad one names them ("literal, json or text"), and the test of
    // a value; an empty value is never one.
    std::string_view values = {};
    bool (*valid)(std::string_view) = nullptr;
};

// The options, in the order the usage lists them.
const std::vector<Option>& options();

// A command line read against the table.
struct CommandLine {
    std::vector<std::string_view> arguments;  // the words that are no options, in order
    Overrides overrides;                      // the settings that options gave, in order
    Action says = Action::setting;            // help or version, the first given; setting: neither
    bool offline = false;
    // The first bad option, and its message (status 91); empty when none.
    std::string error;
    // For the text format: the option meant, "Did you mean --json?", or the
    // values that a bad value's option takes.
    std::string hint;
};

// Reads argv[1] to argv[argc - 1].
CommandLine readcommandline(int argc, const char* const* argv);

// The option most like `word`, a word that is not one, as "--json" or "-V";
// empty when none is near (forecast/product/suggestions.hpp's distance).
std::string nearestoption(std::string_view word);

// The usage that --help writes, with the defaults this program was built with.
std::string usage();

}  // namespace forecast
