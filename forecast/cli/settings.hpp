// The tool's settings: environment variables, each with a built-in default,
// and the options that stand for some of them (forecast/cli/options.hpp), which
// are read first.
//
// They are checked in the order of settingrows(), after the arguments (91,
// 92), and the first invalid one ends the call with status 95 and a message
// that names it; the text format adds a line of help, the valid values:
//   STRATOLUME_FORMAT    "Invalid format setting."    literal | json | text
//   STRATOLUME_SERVER    "Invalid server setting."    ftp:// or ftps://, host, [:port], [/path]
//   STRATOLUME_USER      "Invalid user setting."      no byte below 0x20, nor 0x7F, nor ':'
//   STRATOLUME_PASSWORD  "Invalid password setting."  no byte below 0x20, nor 0x7F
//   STRATOLUME_PRODUCT   "Invalid product setting."   auto | text | xml
//   STRATOLUME_MAX_AGE   "Invalid max-age setting."   0 to 86400, decimal digits, or auto
//   STRATOLUME_STALE_IF_ERROR "Invalid stale-if-error setting." 0 to 604800, decimal digits
//   STRATOLUME_CACHE     "Invalid cache setting."     an absolute path
//   STRATOLUME_NOW       "Invalid now setting."       0 | 1
//   STRATOLUME_STATION   (never invalid)              a station's wmo-id, bom-id or description
//   STRATOLUME_WARNINGS  "Invalid warnings setting."  0 | 1
// An empty value is the same as an unset one (the built-in default), except
// for the server, user and password, which are used as they are. An unset
// format is text when standard output is a terminal, else the built-in
// default (the widget's literal).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace forecast {

// Which of a state's products is downloaded.
enum class Product {
    automatic,  // the XML document; only when the server has no such file (curl's 78), the text file
    text,       // the text file only
    xml,        // the XML document only
};

// How a reply is written: the widget's object literal, JSON and a line end,
// or lines of text for a person (forecast/out/writers.hpp).
enum class Format { literal, json, text };

// A setting that is on, off, or unset: each format's own default.
enum class Switch : std::uint8_t { unset, on, off };

struct Settings {
    Format format = Format::literal;
    std::string server;  // scheme in lower case, host, optional port and path, no trailing slash
    std::string user, password;
    Product product = Product::automatic;
    int maxage = 0;        // seconds an answer may be taken from the cache unasked
    // Max-age auto: each source's entry answers until its file is next
    // expected to change (Feed::freshuntil); maxage is then kPacedMaxAge,
    // for a file that does not say.
    bool paced = false;
    int staleiferror = 0;  // seconds after those in which a call whose download fails answers from the entry
    std::string cache;     // the cache folder; empty when there is none (no HOME)
    bool offline = false;  // answer from the cache alone, never connecting (--offline)
    Switch now = Switch::unset;  // the reading now (forecast/now/reading.hpp)
    std::string station;      // the station of the reading now; empty: the station rule chooses
    // Whether a forecast's reply shows the warnings: 1 in JSON and text, 0 in
    // neither; unset or empty, the format's default (forecast/warnings/call.hpp).
    Switch warnings = Switch::unset;

    // Whether entries are read and stored: max-age or stale-if-error is above 0.
    [[nodiscard]] bool caching() const { return (maxage > 0 || staleiferror > 0) && !cache.empty(); }
};

// A value looked up by name, as getenv does: nullptr when unset.
using Lookup = const char* (*)(const char*);

// Settings given on the command line: a setting's name and its value, in
// the order given.
using Overrides = std::vector<std::pair<const char*, const char*>>;

// Where the settings are read: the options first (the last one given for a
// setting wins), then the environment.
struct Sources {
    // An environment alone is a source: a Lookup converts.
    // cppcheck-suppress noExplicitConstructor
    Sources(Lookup lookup, Overrides given = {})  // NOLINT(google-explicit-constructor)
        : environment(lookup), options(std::move(given)) {}
    Lookup environment;
    Overrides options;
    // The value of `name`, as getenv gives it: nullptr when unset.
    const char* operator()(const char* name) const;
};

// One setting as the usage, the docs and the errors show it.
struct SettingRow {
    const char* name;          // the environment variable
    std::string_view shown;    // its default and meaning, in the usage
    std::string_view message;  // the reply's message when it is invalid (95)
    std::string_view help;     // the text format's line of help after that message
};

// The settings, in the order they are checked.
const std::vector<SettingRow>& settingrows();

// An invalid setting: the message, and a line of help for a person.
struct SettingError {
    std::string_view message;
    std::string_view help;
};

// The settings, or the first invalid one. `terminal`: standard output is a
// terminal, where an unset format is text.
std::variant<Settings, SettingError> readsettings(const Sources& lookup, bool terminal = false);

// STRATOLUME_FORMAT alone, for the replies written before the other settings
// are read; nothing when it is invalid.
std::optional<Format> formatsetting(const Sources& lookup, bool terminal);

// The checks of single values; an empty value is `builtin`, the default
// the program was built with; but an empty format is text when `terminal`.
std::optional<Format> formatnamed(std::string_view value, std::string_view builtin, bool terminal);
std::optional<Product> productnamed(std::string_view value, std::string_view builtin);
std::optional<int> maxagenamed(std::string_view value, std::string_view builtin);
// Whether the max-age setting (empty: `builtin`) is "auto".
bool maxageauto(std::string_view value, std::string_view builtin);
// With max-age auto, the max-age of a file that says nothing of its next
// issue (the text product).
inline constexpr int kPacedMaxAge = 600;
std::optional<int> staleiferrornamed(std::string_view value, std::string_view builtin);
// The now and warnings settings: empty is unset, 1 on, 0 off; nothing for any other value.
std::optional<Switch> switchnamed(std::string_view value);
// The server setting as curl gets it: the scheme in lower case, no trailing
// slash; nothing for a value that is not an FTP server.
std::optional<std::string> servernamed(std::string_view value);
// A user or password: no byte below 0x20, nor 0x7F, which would end the
// line of an FTP command.
bool loginvalid(std::string_view value);
// The cache folder of the setting (empty: the default), XDG_CACHE_HOME and
// HOME (nullptr when unset); nothing for a relative setting.
std::optional<std::string> cachefolder(std::string_view setting, const char* xdgcachehome, const char* home);

}  // namespace forecast
