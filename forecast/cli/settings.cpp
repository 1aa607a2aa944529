/*
 * Reads each setting as text through a Sources and turns it into a checked Settings, or into the
 * SettingError of the first one that fails. readsettings() drives this: it fetches a value by its
 * row's name, hands it to that setting's check, and returns at once when the check gives nothing.
 * The checks hold no state and read no environment themselves, so each can be called alone with a
 * value and a default. Row, settingrows() and the order of the steps in readsettings() belong
 * together: the rows supply both the names looked up and the error texts.
 */
#include "forecast/cli/settings.hpp"
#include "forecast/text/ascii.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <string>

namespace forecast {
namespace {

// The sizes are compared first because this form of std::equal reads as many characters of b as a
// has, and would run past a shorter b.
bool asciiequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciilower(x) == asciilower(y);
           });
}

bool hexdigit(char c) { return asciidigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A host name or an IPv4 address, or an IPv6 address in brackets: what
// the brackets hold must read as one ("[1.2]" is none), as curl would
// otherwise take it for something else.
bool validhost(std::string_view host) {
    // "[]" is too short for this branch and falls to the check below, which refuses the bracket.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        // inet_pton reads up to a terminating NUL, which a view into the middle of the URL does
        // not have; hence the copy.
        const std::string address(host.substr(1, host.size() - 2));
        in6_addr parsed{};
        return inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
    }
    // all_of is true for no characters, so the empty host needs its own test. A colon is not
    // accepted here, so an IPv6 address without brackets fails.
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) { return asciialnum(c) || c == '-' || c == '.' || c == '_'; });
}

bool validport(std::string_view port) {
    // At most five digits reach stoi, so it can neither throw nor overflow: the largest is 99999,
    // which the range below refuses.
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), asciidigit)) return false;
    const int n = std::stoi(std::string(port));
    return n >= 1 && n <= 65535;
}

// Only for a character that hexdigit() accepts. Setting bit 0x20 folds upper case into lower: 'F'
// (0x46) becomes 'f' (0x66), and 'f' - 'a' + 10 is 15.
int hexvalue(char c) { return asciidigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// A path prefix: segments of URL path characters, %XX escapes included; no
// '@' (curl could read what stands before it as a login), no '?' or '#', no
// ';' (curl reads ";type=a" or ";type=d" anywhere in the path as the
// transfer's type, and would list the folder or convert line ends instead
// of sending the file; an escaped one, %3b, is part of a folder's name), and
// no escape of a control byte or DEL, which curl would send to the server
// inside an FTP command (%0d%0a would end it and start another).
bool validpath(std::string_view path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '%') {
            // Both digits must lie inside the path: in "/%4" the escape starts at 1, and 1 + 2
            // reaches the size, 3, so it is refused before path[i + 2] is read.
            if (i + 2 >= path.size() || !hexdigit(path[i + 1]) || !hexdigit(path[i + 2])) return false;
            // "%0d" gives 0 * 16 + 13 = 13 and "%7F" gives 7 * 16 + 15 = 127; both are refused.
            const int byte = hexvalue(path[i + 1]) * 16 + hexvalue(path[i + 2]);
            if (byte < 0x20 || byte == 0x7F) return false;
            // With the loop's own step this passes the whole escape. It is decoded once only:
            // "%250d" is an escaped '%' followed by a plain "0d".
            i += 2;
        } else if (!asciialnum(c) && std::string_view("/-._~!$&'()*+,=:").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// Makes unset and empty the same, for the settings where both mean the default. The server, user
// and password call the lookup directly, as an empty one of those must stay apart from an unset
// one.
std::string_view value(const Sources& lookup, const char* name) {
    const char* v = lookup(name);
    return v != nullptr ? std::string_view(v) : std::string_view();
}

// The rows of settingrows(), by name.
enum Row : std::size_t { kFormat, kServer, kUser, kPassword, kProduct, kMaxAge, kStaleIfError, kCache, kNow, kStation, kWarnings };

// A Row is an index into settingrows(), so a row added or moved there needs the same change in the
// enum; otherwise names and messages go to the wrong setting.
const char* nameof(Row row) { return settingrows()[row].name; }

SettingError invalid(Row row) {
    const SettingRow& r = settingrows()[row];
    return {r.message, r.help};
}

}  // namespace

const char* Sources::operator()(const char* name) const {
    // Searched from the back, so that the last option given for a name wins. An option with an
    // empty value still ends the search and hides the environment's value.
    for (auto given = options.rbegin(); given != options.rend(); ++given) {
        if (std::string_view(given->first) == name) return given->second;
    }
    return environment(name);
}

const std::vector<SettingRow>& settingrows() {
    // Built on the first call and kept until the program ends, so references to the rows stay
    // good. The STRATOLUME_DEFAULT_ macros must be string literals, as they are joined to the
    // literals beside them.
    static const std::vector<SettingRow> rows = {
        {"STRATOLUME_FORMAT", "text at a terminal, else " STRATOLUME_DEFAULT_FORMAT, "Invalid format setting.",
         "The format is literal, json or text (--format, STRATOLUME_FORMAT)."},
        {"STRATOLUME_SERVER", STRATOLUME_DEFAULT_SERVER, "Invalid server setting.",
         "The server is ftp:// or ftps://, a host, an optional :PORT and path: ftp://ftp.bom.gov.au"},
        {"STRATOLUME_USER", "anonymous", "Invalid user setting.",
         "STRATOLUME_USER has no control byte and no colon."},
        {"STRATOLUME_PASSWORD", "plume", "Invalid password setting.", "STRATOLUME_PASSWORD has no control byte."},
        {"STRATOLUME_PRODUCT", STRATOLUME_DEFAULT_PRODUCT " (auto, text or xml)", "Invalid product setting.",
         "The product is auto, text or xml (STRATOLUME_PRODUCT)."},
        {"STRATOLUME_MAX_AGE", STRATOLUME_DEFAULT_MAX_AGE " (seconds a cached answer is used; 0: no cache;\n"
                                    "auto: until each file's next issue)",
         "Invalid max-age setting.", "STRATOLUME_MAX_AGE is whole seconds from 0 to 86400, in digits, or auto."},
        {"STRATOLUME_STALE_IF_ERROR",
         STRATOLUME_DEFAULT_STALE_IF_ERROR " (seconds past max-age in which the cache\n"
                                           "answers when the server cannot be read: 97; 0: never)",
         "Invalid stale-if-error setting.", "STRATOLUME_STALE_IF_ERROR is whole seconds from 0 to 604800, in digits."},
        {"STRATOLUME_CACHE", "$XDG_CACHE_HOME/stratolume, else ~/.cache/stratolume", "Invalid cache setting.",
         "STRATOLUME_CACHE is an absolute path."},
        {"STRATOLUME_NOW", "1 in text, 0 in json (the reading now; 1: shown, 0: not)", "Invalid now setting.",
         "STRATOLUME_NOW is 1 (the reading now, in JSON and text) or 0 (in neither)."},
        {"STRATOLUME_STATION", "none (a station's wmo-id, bom-id or description, for\n"
                               "the reading now; none: the one near the town)",
         "", ""},
        {"STRATOLUME_WARNINGS", "unset: the warnings in text alone; 1: in JSON too;\n0: in neither",
         "Invalid warnings setting.", "STRATOLUME_WARNINGS is 1 or 0 (--warnings is 1)."},
    };
    return rows;
}

std::optional<Format> formatnamed(std::string_view value, std::string_view builtin, bool terminal) {
    // Unset, the format follows the output: a person at a terminal reads
    // text, and the widget, which reads a pipe, the built-in default.
    if (value.empty() && terminal) return Format::text;
    // The default passes through the same comparisons as a given value, so a misspelt one gives
    // nothing too. Case counts: "JSON" is no format.
    if (value.empty()) value = builtin;
    if (value == "literal") return Format::literal;
    if (value == "json") return Format::json;
    if (value == "text") return Format::text;
    return std::nullopt;
}

std::optional<Product> productnamed(std::string_view value, std::string_view builtin) {
    if (value.empty()) value = builtin;
    if (value == "auto") return Product::automatic;
    if (value == "text") return Product::text;
    if (value == "xml") return Product::xml;
    return std::nullopt;
}

namespace {

// Whole seconds from 0 to `most` (at most six digits), in decimal digits,
// leading zeros allowed.
std::optional<int> secondsnamed(std::string_view value, std::string_view builtin, int most) {
    if (value.empty()) value = builtin;
    // Tested again because the default may be empty as well, and stoi throws on an empty string.
    // Signs, blanks and fractions fail the digit test.
    if (value.empty() || !std::all_of(value.begin(), value.end(), asciidigit)) return std::nullopt;
    while (value.size() > 1 && value.front() == '0') value.remove_prefix(1);
    // Counted after the leading zeros are gone: "0000086400" is 86400, and "000" is 0, as the last
    // digit stays. Six digits fit an int, so stoi cannot throw.
    if (value.size() > 6) return std::nullopt;
    const int seconds = std::stoi(std::string(value));
    if (seconds > most) return std::nullopt;
    return seconds;
}

}  // namespace

// "auto" is not digits and gives nothing here, so a caller asks maxageauto() first.
std::optional<int> maxagenamed(std::string_view value, std::string_view builtin) {
    return secondsnamed(value, builtin, 86400);
}

bool maxageauto(std::string_view value, std::string_view builtin) { return (value.empty() ? builtin : value) == "auto"; }

std::optional<int> staleiferrornamed(std::string_view value, std::string_view builtin) {
    return secondsnamed(value, builtin, 604800);
}

std::optional<Switch> switchnamed(std::string_view value) {
    // Empty is a valid answer, Switch::unset, and not the empty optional, which means a wrong
    // value.
    if (value.empty()) return Switch::unset;
    if (value == "1") return Switch::on;
    if (value == "0") return Switch::off;
    return std::nullopt;
}

std::optional<std::string> servernamed(std::string_view value) {
    std::size_t scheme = 0;
    if (value.size() >= 6 && asciiequal(value.substr(0, 6), "ftp://")) scheme = 6;
    else if (value.size() >= 7 && asciiequal(value.substr(0, 7), "ftps://")) scheme = 7;
    else return std::nullopt;
    while (value.size() > scheme && value.back() == '/') value.remove_suffix(1);

    std::string_view rest = value.substr(scheme);
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    // Without a slash the path is empty; substr(npos) would throw.
    const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    std::string_view host = authority;
    const std::size_t colon = authority.rfind(':');
    // The last colon starts a port only when no ']' follows it: "[::1]" has no port, "[::1]:21"
    // has port 21. A colon with nothing after it is refused, as validport() takes no empty port.
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        if (!validport(authority.substr(colon + 1))) return std::nullopt;
        host = authority.substr(0, colon);
    }
    // A login in the URL fails here, as a host has no '@'.
    if (!validhost(host) || !validpath(path)) return std::nullopt;

    std::string server(value);
    // Only the scheme changes; the case of the path can matter to the server.
    std::transform(server.begin(), server.begin() + static_cast<std::ptrdiff_t>(scheme), server.begin(),
                   asciilower);
    return server;
}

bool loginvalid(std::string_view value) {
    // Where char is signed, bytes from 0x80 up are negative and would count as control bytes
    // without the cast; with it, UTF-8 text passes.
    return std::none_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Two results differ: nothing is an invalid setting, while an empty string is a valid answer, no
// cache.
std::optional<std::string> cachefolder(std::string_view setting, const char* xdgcachehome, const char* home) {
    if (!setting.empty()) {
        if (setting.front() != '/') return std::nullopt;
        return std::string(setting);
    }
    // A relative XDG_CACHE_HOME is passed over and HOME tried next; only the tool's own setting
    // can be invalid.
    if (xdgcachehome != nullptr && xdgcachehome[0] == '/') return std::string(xdgcachehome) + "/stratolume";
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/stratolume";
    return std::string();  // nowhere to keep a cache: the call answers without one
}

std::optional<Format> formatsetting(const Sources& lookup, bool terminal) {
    return formatnamed(value(lookup, nameof(kFormat)), STRATOLUME_DEFAULT_FORMAT, terminal);
}

std::variant<Settings, SettingError> readsettings(const Sources& lookup, bool terminal) {
    Settings s;
    const auto format = formatsetting(lookup, terminal);
    if (!format) return invalid(kFormat);
    s.format = *format;

    // Not through value(): a server set to nothing reaches servernamed() as it is and is refused,
    // instead of becoming the default.
    const char* server = lookup(nameof(kServer));
    const auto normalised = servernamed(server != nullptr ? server : STRATOLUME_DEFAULT_SERVER);
    if (!normalised) return invalid(kServer);
    s.server = *normalised;

    const char* user = lookup(nameof(kUser));
    s.user = user != nullptr ? user : "anonymous";
    // curl's login is "user:password": a colon would move the rest of the
    // user into the password.
    if (!loginvalid(s.user) || s.user.find(':') != std::string::npos) return invalid(kUser);
    const char* password = lookup(nameof(kPassword));
    s.password = password != nullptr ? password : "plume";
    if (!loginvalid(s.password)) return invalid(kPassword);

    const auto product = productnamed(value(lookup, nameof(kProduct)), STRATOLUME_DEFAULT_PRODUCT);
    if (!product) return invalid(kProduct);
    s.product = *product;

    s.paced = maxageauto(value(lookup, nameof(kMaxAge)), STRATOLUME_DEFAULT_MAX_AGE);
    // For auto the number is fixed and maxagenamed() is not called, as it would refuse the word.
    const auto maxage = s.paced ? kPacedMaxAge : maxagenamed(value(lookup, nameof(kMaxAge)), STRATOLUME_DEFAULT_MAX_AGE);
    if (!maxage) return invalid(kMaxAge);
    s.maxage = *maxage;

    const auto staleiferror = staleiferrornamed(value(lookup, nameof(kStaleIfError)), STRATOLUME_DEFAULT_STALE_IF_ERROR);
    if (!staleiferror) return invalid(kStaleIfError);
    s.staleiferror = *staleiferror;

    const auto cache = cachefolder(value(lookup, nameof(kCache)), lookup("XDG_CACHE_HOME"), lookup("HOME"));
    // True only for a relative setting. An empty folder passes, and Settings::caching() is then
    // false whatever the ages are.
    if (!cache) return invalid(kCache);
    s.cache = *cache;

    const auto now = switchnamed(value(lookup, nameof(kNow)));
    if (!now) return invalid(kNow);
    s.now = *now;
    // Taken unchecked, so its row has no message and invalid() is not called for it.
    s.station = value(lookup, nameof(kStation));
    const auto warnings = switchnamed(value(lookup, nameof(kWarnings)));
    if (!warnings) return invalid(kWarnings);
    s.warnings = *warnings;
    return s;
}

}  // namespace forecast
