/*
 * Checks how settings are read from the environment, first one value at a time through the small
 * parsing functions, then together through readsettings. That function takes a lookup callback,
 * and the one here answers from the shared map environment, so the process's real environment
 * plays no part. Each test that calls readsettings must first give the map its whole content, or
 * entries from an earlier test would leak in. The result holds either Settings or a SettingError
 * with the message for the first invalid value.
 */
#include "forecast/cli/settings.hpp"

#include <map>
#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

namespace {

using forecast::Format;
using forecast::Product;

TEST(Settings, NamedValuesAndTheBuiltInDefault) {
    // The first argument is the setting, the second the built-in default, which is used only when
    // the setting is empty.
    EXPECT_EQ(forecast::productnamed("", "auto"), Product::automatic);
    EXPECT_EQ(forecast::productnamed("", "xml"), Product::xml);  // a packager's default survives an empty setting
    EXPECT_EQ(forecast::productnamed("auto", "xml"), Product::automatic);
    EXPECT_EQ(forecast::productnamed("text", "auto"), Product::text);
    EXPECT_EQ(forecast::productnamed("xml", "auto"), Product::xml);
    // Names must match exactly: case counts and spaces are not trimmed. A bad name gives an empty
    // result and does not fall back to the default.
    for (const char* bad : {"XML", "Auto", " xml", "xml ", "dat", "none"}) EXPECT_FALSE(forecast::productnamed(bad, "auto")) << bad;

    // Unset, the format is text at a terminal and the built-in default on a
    // pipe; a value is used wherever the output goes.
    EXPECT_EQ(forecast::formatnamed("", "literal", false), Format::literal);
    EXPECT_EQ(forecast::formatnamed("", "json", false), Format::json);
    EXPECT_EQ(forecast::formatnamed("", "literal", true), Format::text);
    EXPECT_EQ(forecast::formatnamed("", "json", true), Format::text);
    // A named format, good or bad, gives the same result at a terminal and on a pipe; only an
    // empty one depends on it.
    for (const bool terminal : {false, true}) {
        EXPECT_EQ(forecast::formatnamed("json", "literal", terminal), Format::json);
        EXPECT_EQ(forecast::formatnamed("literal", "json", terminal), Format::literal);
        EXPECT_EQ(forecast::formatnamed("text", "literal", terminal), Format::text);
        for (const char* bad : {"JSON", "js", "json ", "object", "Text", "auto", "txt"}) {
            EXPECT_FALSE(forecast::formatnamed(bad, "literal", terminal)) << bad;
        }
    }

    EXPECT_EQ(forecast::maxagenamed("", "0"), 0);
    EXPECT_EQ(forecast::maxagenamed("", "300"), 300);
    EXPECT_EQ(forecast::maxagenamed("86400", "0"), 86400);
    // Leading zeros do not count towards the limit of 86400: twelve digits pass when their value
    // is in range, while "0086401" is refused for its value. Signs, spaces, exponents and units
    // are refused too.
    EXPECT_EQ(forecast::maxagenamed("00060", "0"), 60);
    EXPECT_EQ(forecast::maxagenamed("000000086400", "0"), 86400);
    for (const char* bad : {"86401", "-1", "+5", " 5", "5 ", "1e3", "0x10", "999999", "60s", "0086401", "99999999999"}) {
        EXPECT_FALSE(forecast::maxagenamed(bad, "0")) << bad;
    }

    // The same rules as for max-age, with the higher limit of 604800.
    EXPECT_EQ(forecast::staleiferrornamed("", "0"), 0);
    EXPECT_EQ(forecast::staleiferrornamed("604800", "0"), 604800);
    EXPECT_EQ(forecast::staleiferrornamed("0003600", "0"), 3600);
    for (const char* bad : {"604801", "-1", "+5", " 5", "1e3", "999999", "1w", "99999999999"}) {
        EXPECT_FALSE(forecast::staleiferrornamed(bad, "0")) << bad;
    }

    // Empty is a valid answer of its own, unset, and differs from the empty result that a bad
    // value gives. Unlike the numbers above, a switch takes no leading zero.
    EXPECT_EQ(forecast::switchnamed(""), forecast::Switch::unset);
    EXPECT_EQ(forecast::switchnamed("1"), forecast::Switch::on);
    EXPECT_EQ(forecast::switchnamed("0"), forecast::Switch::off);
    for (const char* bad : {"yes", "true", "01", "00", " 1", "1 ", "2", "-1", "on"}) EXPECT_FALSE(forecast::switchnamed(bad)) << bad;
}

TEST(Settings, Servers) {
    // No server means that the value is refused.
    struct Case { const char* value; std::optional<std::string> server; };
    const Case cases[] = {
        {"ftp://ftp.bom.gov.au", "ftp://ftp.bom.gov.au"},
        {"ftp://ftp-mirror.example", "ftp://ftp-mirror.example"},
        {"FTP://ftp.bom.gov.au", "ftp://ftp.bom.gov.au"},
        {"Ftps://host.example:990", "ftps://host.example:990"},
        {"ftp://127.0.0.1:2121/", "ftp://127.0.0.1:2121"},
        {"ftp://[::1]:2121", "ftp://[::1]:2121"},
        {"ftp://[2001:db8::7]", "ftp://[2001:db8::7]"},
        {"ftp://127.0.0.1:2121/today//", "ftp://127.0.0.1:2121/today"},
        {"ftp://host/a/b%20c/d", "ftp://host/a/b%20c/d"},
        {"127.0.0.1:21", std::nullopt},
        {"ftp.bom.gov.au", std::nullopt},
        {"http://host", std::nullopt},
        {"https://host", std::nullopt},
        {"file:///etc", std::nullopt},
        {"gopher://host", std::nullopt},
        {"ftp://", std::nullopt},
        {"ftp:///path", std::nullopt},
        {"ftp://user@host", std::nullopt},
        {"ftp://user:pw@host", std::nullopt},
        {"ftp://host/a@b", std::nullopt},
        {"ftp://ho st", std::nullopt},
        {"ftp://host/a b", std::nullopt},
        {"ftp://host\r\n", std::nullopt},
        {"ftp://host/\x01", std::nullopt},
        {"ftp://host:0", std::nullopt},
        {"ftp://host:65536", std::nullopt},
        {"ftp://host:", std::nullopt},
        {"ftp://host:21x", std::nullopt},
        {"ftp://host:99999999999", std::nullopt},
        {"ftp://host/?x", std::nullopt},
        {"ftp://host/#x", std::nullopt},
        {"ftp://host/%zz", std::nullopt},
        // Escapes of control bytes and DEL, which curl would send inside an FTP command.
        {"ftp://host/a%0d%0aDELE%20x", std::nullopt},
        {"ftp://host/a%00", std::nullopt},
        {"ftp://host/a%0A", std::nullopt},
        {"ftp://host/a%1b", std::nullopt},
        {"ftp://host/a%1F", std::nullopt},
        {"ftp://host/a%7f", std::nullopt},
        {"ftp://host/a%20%21%7e%80%FF", "ftp://host/a%20%21%7e%80%FF"},
        // curl reads ";type=" in the path as the transfer's type (a listing, or text mode); escaped, a name's own.
        {"ftp://host/x;type=d", std::nullopt},
        {"ftp://host/x;type=a/y", std::nullopt},
        {"ftp://host/a;b", std::nullopt},
        {"ftp://host;type=i", std::nullopt},
        {"ftp://host/x%3btype=d", "ftp://host/x%3btype=d"},
        {"ftp://[::1", std::nullopt},
        {"ftp://[]", std::nullopt},
        {"ftp://[::1@host]", std::nullopt},
        {"ftp://[::1 ]", std::nullopt},
        // Brackets hold an IPv6 address, nothing else.
        {"ftp://[1.2]:2121", std::nullopt},
        {"ftp://[::ffff:1.2.3.4]", "ftp://[::ffff:1.2.3.4]"},
        {"ftp://[1:2:3:4:5:6:7:8:9]", std::nullopt},
        {"ftp://[:::]", std::nullopt},
        {"-oftp://host", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(forecast::servernamed(c.value), c.server) << c.value;
}

TEST(Settings, Logins) {
    // Quotes, backslashes, spaces and bytes from 0x80 up are allowed, and so is an empty login.
    for (const char* good : {"anonymous", "", "pa ss\"wo\\rd", "caf\xc3\xa9", "\x80\xff"}) EXPECT_TRUE(forecast::loginvalid(good)) << good;
    // FTP commands end at a line break, so a login that held one could start a second command, as
    // the MKD here would.
    for (const char* bad : {"x\r", "x\nMKD /injected", "a\tb", "a\x7f", "\x1f"}) EXPECT_FALSE(forecast::loginvalid(bad)) << bad;
    // The loop starts at 0: the string is built with a length, so the NUL sits in the middle and
    // the check has to look at what a C string would hide.
    for (int c = 0; c < 0x20; ++c) EXPECT_FALSE(forecast::loginvalid("pa" + std::string(1, static_cast<char>(c)) + "ss")) << c;
}

TEST(Settings, CacheFolder) {
    // The setting itself is used as it stands, with no folder added. Next comes the second
    // argument, with the program's own folder below it, and last .cache in the home folder.
    EXPECT_EQ(forecast::cachefolder("/var/cache/me", "/x", "/home/me"), "/var/cache/me");
    EXPECT_EQ(forecast::cachefolder("", "/home/me/.xdg", "/home/me"), "/home/me/.xdg/stratolume");
    // A relative second argument is passed over, as if it were not set.
    EXPECT_EQ(forecast::cachefolder("", "relative", "/home/me"), "/home/me/.cache/stratolume");
    EXPECT_EQ(forecast::cachefolder("", nullptr, "/home/me"), "/home/me/.cache/stratolume");
    EXPECT_EQ(forecast::cachefolder("", nullptr, nullptr), "");      // no cache
    EXPECT_EQ(forecast::cachefolder("", "", "relative"), "");
    // A relative path in the setting itself is an error, unlike an empty result, which is valid
    // and means no cache.
    EXPECT_EQ(forecast::cachefolder("relative", nullptr, "/home/me"), std::nullopt);
}

// The environment of one readsettings call.
std::map<std::string, std::string> environment;
const char* lookup(const char* name) {
    // A find, not the map's [], which would add the missing name as an empty value.
    const auto found = environment.find(name);
    // An unset name gives null and an empty one "", a difference that the user and password
    // settings rely on. The pointer belongs to the map and holds only until that entry is changed
    // or erased.
    return found == environment.end() ? nullptr : found->second.c_str();
}

TEST(Settings, CheckedInOrderTheFirstInvalidNamed) {
    struct Invalid { const char* name; const char* value; const char* message; };
    // The rows stand in the order in which readsettings checks them; a new setting has to go in at
    // its own place or the loop below fails.
    const Invalid order[] = {
        {"STRATOLUME_FORMAT", "xml", "Invalid format setting."},
        {"STRATOLUME_SERVER", "http://x", "Invalid server setting."},
        {"STRATOLUME_USER", "a:b", "Invalid user setting."},
        {"STRATOLUME_PASSWORD", "a\rb", "Invalid password setting."},
        {"STRATOLUME_PRODUCT", "dat", "Invalid product setting."},
        {"STRATOLUME_MAX_AGE", "-1", "Invalid max-age setting."},
        {"STRATOLUME_STALE_IF_ERROR", "604801", "Invalid stale-if-error setting."},
        {"STRATOLUME_CACHE", "relative", "Invalid cache setting."},
        {"STRATOLUME_NOW", "yes", "Invalid now setting."},
        {"STRATOLUME_WARNINGS", "yes", "Invalid warnings setting."},
    };
    // All invalid, then each one put right in turn: the next one in the order is reported.
    environment.clear();
    for (const Invalid& i : order) environment[i.name] = i.value;
    for (const Invalid& i : order) {
        const auto settings = forecast::readsettings(lookup);
        // An ASSERT, because the std::get below would throw if it held Settings instead.
        ASSERT_TRUE(std::holds_alternative<forecast::SettingError>(settings)) << i.name;
        EXPECT_EQ(std::get<forecast::SettingError>(settings).message, i.message);
        // Put right here means unset, which is valid for each of these. With the format gone, for
        // example, the next pass must report the server.
        environment.erase(i.name);
    }
    // Nothing set: the defaults.
    environment = {{"HOME", "/home/me"}};
    // If readsettings reported an error, std::get would throw and fail the test.
    const auto defaults = std::get<forecast::Settings>(forecast::readsettings(lookup));
    EXPECT_EQ(defaults.format, Format::literal);
    EXPECT_EQ(defaults.server, "ftp://ftp.bom.gov.au");
    EXPECT_EQ(defaults.user, "anonymous");
    EXPECT_EQ(defaults.password, "plume");
    EXPECT_EQ(defaults.product, Product::automatic);
    EXPECT_EQ(defaults.maxage, 0);
    EXPECT_EQ(defaults.staleiferror, 0);
    // Caching needs both a folder and a max-age: the folder is known here, but the age is 0.
    EXPECT_FALSE(defaults.caching());
    EXPECT_EQ(defaults.cache, "/home/me/.cache/stratolume");
    EXPECT_EQ(defaults.warnings, forecast::Switch::unset);
    // Empty is the default for the newer settings; an empty user or password is used as it is.
    environment = {{"STRATOLUME_FORMAT", ""}, {"STRATOLUME_PRODUCT", ""}, {"STRATOLUME_MAX_AGE", ""},
                   {"STRATOLUME_CACHE", ""}, {"STRATOLUME_USER", ""}, {"STRATOLUME_PASSWORD", ""}};
    const auto empty = std::get<forecast::Settings>(forecast::readsettings(lookup));
    EXPECT_EQ(empty.product, Product::automatic);
    EXPECT_EQ(empty.maxage, 0);
    // With HOME not set either, an empty cache setting leaves no folder to fall back on.
    EXPECT_EQ(empty.cache, "");
    // Left unset, the user would be "anonymous"; set but empty, it stays empty.
    EXPECT_EQ(empty.user, "");
    EXPECT_EQ(empty.password, "");
}

// The now setting: 1, 0, or empty or unset for each format's default; the station, any text.
TEST(Settings, NowAndStation) {
    // The outer optional tells an unset variable from an empty one; both end as Switch::unset.
    struct Case {
        std::optional<std::string> value;
        std::optional<forecast::Switch> now;  // nothing: invalid
    };
    const Case cases[] = {
        {std::nullopt, forecast::Switch::unset}, {"", forecast::Switch::unset}, {"1", forecast::Switch::on},
        {"0", forecast::Switch::off},           {"yes", std::nullopt},          {"01", std::nullopt},
        {" 1", std::nullopt},                   {"true", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        environment = {{"HOME", "/home/me"}, {"STRATOLUME_STATION", "Sydney - Observatory Hill"}};
        // An unset case leaves the name out of the map, so that lookup returns null for it.
        if (c.value) environment["STRATOLUME_NOW"] = *c.value;
        const auto settings = forecast::readsettings(lookup);
        // This has to stop the test on a mismatch, as the code below picks the alternative to read
        // from c.now alone.
        ASSERT_EQ(std::holds_alternative<forecast::Settings>(settings), c.now.has_value());
        if (!c.now) {
            EXPECT_EQ(std::get<forecast::SettingError>(settings).message, "Invalid now setting.");
            continue;
        }
        EXPECT_EQ(std::get<forecast::Settings>(settings).now, *c.now);
        EXPECT_EQ(std::get<forecast::Settings>(settings).station, "Sydney - Observatory Hill");
    }
}

}  // namespace

// Max-age auto: each file's own pace, and a max-age for a file that does
// not say; with no cache folder, no cache at all, as with 0.
TEST(Settings, MaxAgeAuto) {
    // For a row that is not valid, only the refusal is checked; its other columns are not used.
    struct Case { std::map<std::string, std::string> env; bool valid, paced, caching; int maxage; };
    const Case cases[] = {
        {{{"STRATOLUME_MAX_AGE", "auto"}, {"HOME", "/home/me"}}, true, true, true, forecast::kPacedMaxAge},
        {{{"STRATOLUME_MAX_AGE", "auto"}}, true, true, false, forecast::kPacedMaxAge},  // no HOME: no folder
        {{{"STRATOLUME_MAX_AGE", "600"}, {"HOME", "/home/me"}}, true, false, true, 600},
        {{{"STRATOLUME_MAX_AGE", "AUTO"}}, false, false, false, 0},
        {{{"STRATOLUME_MAX_AGE", "auto "}}, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.at("STRATOLUME_MAX_AGE"));
        // The whole map is replaced, so the HOME of one row cannot give the next one a cache
        // folder.
        environment = c.env;
        const auto settings = forecast::readsettings(lookup);
        ASSERT_EQ(std::holds_alternative<forecast::Settings>(settings), c.valid);
        if (!c.valid) continue;
        const auto& s = std::get<forecast::Settings>(settings);
        // The paced flag is what tells auto from a number, since maxage holds a value in both
        // cases.
        EXPECT_EQ(s.paced, c.paced);
        EXPECT_EQ(s.caching(), c.caching);
        EXPECT_EQ(s.maxage, c.maxage);
    }
    // An empty setting takes the default, auto included, while a number in the setting overrides
    // it.
    EXPECT_TRUE(forecast::maxageauto("", "auto"));  // a build whose default is auto
    EXPECT_FALSE(forecast::maxageauto("60", "auto"));
}
