/*
 * Runs tables of command lines through the reader and compares the results. The words of each row
 * go through read(), which puts a program name before them, calls readcommandline and gathers the
 * result into a Read of plain, comparable values. One table holds lines that must read without an
 * error, the other lines that must give an error and, for some, a hint. The last test reads no
 * command line: it walks options() and settingrows() and looks for their names in the text of
 * usage(). The tests share only constants, so their order does not matter.
 */
#include "forecast/cli/options.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using forecast::Action;

struct Read {
    // Views, not copies: the characters must outlive the Read. The rows pass string literals,
    // which last as long as the program.
    std::vector<std::string_view> arguments;
    std::vector<std::pair<std::string, std::string>> overrides;
    Action says = Action::setting;
    bool offline = false;
    std::string error, hint;
};

// The words are taken by value because the program name is inserted before them; a row's own
// vector stays as written.
Read read(std::vector<const char*> words) {
    words.insert(words.begin(), "stratolume");
    // The count tells where the words end: unlike the argv of main, this array has no null pointer
    // after the last word.
    const forecast::CommandLine line = forecast::readcommandline(static_cast<int>(words.size()), words.data());
    // The values are given in the order in which Read declares its fields, so a field moved there
    // must move here too. The overrides start empty and are copied pair by pair below, as strings
    // that EXPECT_EQ can compare with a row's.
    Read r{line.arguments, {}, line.says, line.offline, line.error, line.hint};
    for (const auto& [name, value] : line.overrides) r.overrides.emplace_back(name, value);
    return r;
}

using Overrides = std::vector<std::pair<std::string, std::string>>;
// The one override that --json, --format=json and "--format json" must all give, so the rows for
// the three spellings share it.
const Overrides kJson = {{"STRATOLUME_FORMAT", "json"}};

TEST(Options, TheCommandLineRead) {
    struct Case {
        std::vector<const char*> words;
        std::vector<std::string_view> arguments;
        Overrides overrides;
        // The defaults here and below let a row stop after its overrides when it expects no
        // special action and no --offline.
        Action says = Action::setting;
        bool offline = false;
    };
    const Case cases[] = {
        // The widget's call, and further arguments kept in order.
        {{"NSW", "Sydney"}, {"NSW", "Sydney"}, {}},
        {{"NSW", "Sydney", "extra"}, {"NSW", "Sydney", "extra"}, {}},
        // Options anywhere, as getopt_long permutes them.
        {{"--json", "NSW", "Sydney"}, {"NSW", "Sydney"}, kJson},
        {{"NSW", "--json", "Sydney"}, {"NSW", "Sydney"}, kJson},
        {{"NSW", "Sydney", "--json"}, {"NSW", "Sydney"}, kJson},
        {{"--format=json", "NSW", "Sydney"}, {"NSW", "Sydney"}, kJson},
        {{"--format", "json", "NSW", "Sydney"}, {"NSW", "Sydney"}, kJson},
        {{"--format", "text", "--format=literal"}, {}, {{"STRATOLUME_FORMAT", "text"}, {"STRATOLUME_FORMAT", "literal"}}},
        {{"--text", "--json"}, {}, {{"STRATOLUME_FORMAT", "text"}, {"STRATOLUME_FORMAT", "json"}}},
        {{"--offline", "NSW", "LISTALL"}, {"NSW", "LISTALL"}, {}, Action::setting, true},
        {{"--now", "NSW", "Sydney"}, {"NSW", "Sydney"}, {{"STRATOLUME_NOW", "1"}}},
        {{"NSW", "Sydney", "--now", "--json"}, {"NSW", "Sydney"}, {{"STRATOLUME_NOW", "1"}, {"STRATOLUME_FORMAT", "json"}}},
        // "--" ends them; a lone "-" is an argument.
        {{"--", "--json", "-h"}, {"--json", "-h"}, {}},
        {{"--json", "--", "NSW", "--"}, {"NSW", "--"}, kJson},
        {{"-", "x"}, {"-", "x"}, {}},
        // --help and --version anywhere; the first of them wins.
        {{"NSW", "--help"}, {"NSW"}, {}, Action::help},
        {{"-h", "x"}, {"x"}, {}, Action::help},
        {{"x", "-V"}, {"x"}, {}, Action::version},
        {{"--version", "--help"}, {}, {}, Action::version},
        {{"-h", "--version"}, {}, {}, Action::help},
    };
    for (const Case& c : cases) {
        // The whole line is joined for the trace, since many rows begin with the same word.
        std::string trace;
        for (const char* w : c.words) trace += std::string(w) + " ";
        SCOPED_TRACE(trace);
        const Read r = read(c.words);
        EXPECT_EQ(r.arguments, c.arguments);
        // Compared as a list, so order and repeats count: "--text --json" must give text and then
        // json, not the last one alone.
        EXPECT_EQ(r.overrides, c.overrides);
        EXPECT_EQ(r.says, c.says);
        EXPECT_EQ(r.offline, c.offline);
        // A good line leaves the error empty, even where it holds --help or --version.
        EXPECT_EQ(r.error, "");
    }
}

TEST(Options, BadOptionsAndTheirHints) {
    // An empty hint is an expectation too: --bogus must be refused with no suggestion, not with a
    // far-fetched one.
    struct Case { std::vector<const char*> words; std::string error, hint; };
    const Case cases[] = {
        {{"--jsn", "NSW", "Sydney"}, "Unknown option --jsn.", "Did you mean --json?"},
        {{"NSW", "Sydney", "--txet"}, "Unknown option --txet.", "Did you mean --text?"},
        {{"--fromat=json"}, "Unknown option --fromat.", "Did you mean --format?"},
        {{"--ver"}, "Unknown option --ver.", "Did you mean --version?"},   // the beginning of a name
        {{"--HELP"}, "Unknown option --HELP.", ""},                     // names are in lower case; four edits
        {{"-v"}, "Unknown option -v.", "Did you mean --version?"},
        {{"-x"}, "Unknown option -x.", ""},
        {{"-hV"}, "Unknown option -hV.", ""},                           // short options stand alone
        {{"--bogus"}, "Unknown option --bogus.", ""},
        {{"--offlne"}, "Unknown option --offlne.", "Did you mean --offline?"},
        // A value that the option does not take, empty included: the option
        // named, and the help names its values. The next word is its value,
        // whatever it is, so "--format NSW Sydney" is the option's mistake,
        // never the arguments'.
        {{"NSW", "--format"}, "Option --format needs a value.", "--format is literal, json or text."},
        {{"--format=", "NSW", "Sydney"}, "Option --format needs a value.", "--format is literal, json or text."},
        {{"--format", "", "NSW", "Sydney"}, "Option --format needs a value.", "--format is literal, json or text."},
        {{"--format", "yaml", "NSW", "Sydney"}, "Invalid value for option --format.", "--format is literal, json or text."},
        {{"--format=JSON", "NSW", "Sydney"}, "Invalid value for option --format.", "--format is literal, json or text."},
        {{"--format", "NSW", "Sydney"}, "Invalid value for option --format.", "--format is literal, json or text."},
        {{"--format", "--text", "NSW"}, "Invalid value for option --format.", "--format is literal, json or text."},
        {{"--json=yes"}, "Option --json takes no value.", ""},
        {{"-h=x"}, "Unknown option -h=x.", ""},
        // The first bad one is reported.
        {{"--jsn", "--bogus"}, "Unknown option --jsn.", "Did you mean --json?"},
    };
    for (const Case& c : cases) {
        // Only the first word names the row in a failure, so rows that begin alike, as those with
        // --format do, are told apart by the values printed. A row needs at least one word, as
        // front() of an empty vector is undefined.
        SCOPED_TRACE(c.words.front());
        const Read r = read(c.words);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.hint, c.hint);
    }
}

// The usage lists every option of the table and every setting, in order,
// each on a line of its own within 80 columns.
TEST(Options, TheUsageListsTheTable) {
    const std::string usage = forecast::usage();
    // Where the last name was found. Each search starts from there, so a name listed before its
    // forerunner in the table is missed and the order is checked along with the presence.
    std::size_t at = 0;
    for (const forecast::Option& o : forecast::options()) {
        const std::string spelt = "--" + std::string(o.name);
        const std::size_t found = usage.find(spelt, at);
        // Ends the test at once: after a miss, found is npos, and searches from there would fail
        // for every later name as well.
        ASSERT_NE(found, std::string::npos) << spelt;
        at = found;
    }
    for (const forecast::SettingRow& s : forecast::settingrows()) {
        // The line break and two spaces before the name, and the two after it, match a setting
        // only at the start of its own line. A mention in running text, or a longer name that
        // begins with this one, does not count. The search goes on from the last option, so the
        // settings must follow the options.
        const std::size_t found = usage.find("\n  " + std::string(s.name) + "  ", at);
        ASSERT_NE(found, std::string::npos) << s.name;
        at = found;
    }
    std::size_t begin = 0;
    while (begin < usage.size()) {
        const std::size_t end = usage.find('\n', begin);
        // The newline is not part of the length, so a line of exactly 80 passes. The count is in
        // bytes.
        EXPECT_LE(end - begin, 80U) << usage.substr(begin, end - begin);
        begin = end + 1;
    }
}

}  // namespace
