// The tool's settings: environment variables, each with a built-in default.
//
// They are checked in this order, after the arguments (91, 92), and the first
// invalid one ends the call with status 95 and a message that names it:
//   STRATOLUME_FORMAT    "Invalid format setting."    literal | json | text
//   STRATOLUME_SERVER    "Invalid server setting."    ftp:// or ftps://, host, [:port], [/path]
//   STRATOLUME_USER      "Invalid user setting."      no byte below 0x20, nor 0x7F
//   STRATOLUME_PASSWORD  "Invalid password setting."  the same
//   STRATOLUME_PRODUCT   "Invalid product setting."   auto | text | xml
//   STRATOLUME_MAX_AGE   "Invalid max-age setting."   0 to 86400, decimal digits
//   STRATOLUME_STALE_IF_ERROR "Invalid stale-if-error setting." 0 to 604800, decimal digits
//   STRATOLUME_CACHE     "Invalid cache setting."     an absolute path
// An empty value is the same as an unset one (the built-in default), except
// for the server, user and password, which are used as they are. An unset
// format is text when standard output is a terminal, else the built-in
// default (the widget's literal).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace forecast {

// Which of a state's products is downloaded.
enum class Product {
    automatic,  // the XML document; only when the server has no such file (curl's 78), the text file
    text,       // the text file only
    xml,        // the XML document only
};

// How a reply is written: the widget's object literal, JSON and a line end,
// or lines of text for a person (forecast/writers.hpp).
enum class Format { literal, json, text };

struct Settings {
    Format format = Format::literal;
    std::string server;  // scheme in lower case, host, optional port and path, no trailing slash
    std::string user, password;
    Product product = Product::automatic;
    int maxage = 0;        // seconds an answer may be taken from the cache unasked
    int staleiferror = 0;  // seconds after those in which a call whose download fails answers from the entry
    std::string cache;     // the cache folder; empty when there is none (no HOME)

    // Whether entries are read and stored: max-age or stale-if-error is above 0.
    [[nodiscard]] bool caching() const { return (maxage > 0 || staleiferror > 0) && !cache.empty(); }
};

// A value looked up by name, as getenv does: nullptr when unset.
using Lookup = const char* (*)(const char*);

// The settings, or the message of the first invalid one. `terminal`: standard
// output is a terminal, where an unset format is text.
std::variant<Settings, std::string_view> readsettings(Lookup lookup, bool terminal = false);

// STRATOLUME_FORMAT alone, for the replies written before the other settings
// are read; nothing when it is invalid.
std::optional<Format> formatsetting(Lookup lookup, bool terminal);

// The checks of single values; an empty value is `builtin`, the default
// the program was built with; but an empty format is text when `terminal`.
std::optional<Format> formatnamed(std::string_view value, std::string_view builtin, bool terminal);
std::optional<Product> productnamed(std::string_view value, std::string_view builtin);
std::optional<int> maxagenamed(std::string_view value, std::string_view builtin);
std::optional<int> staleiferrornamed(std::string_view value, std::string_view builtin);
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
