// The icon classifier and the value escaping on any text: the icon is always
// one of the ten results, and the escaped text parses back to the exact bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "forecast/icons.hpp"
#include "forecast/replies.hpp"
#include "fuzz/replyparser.hpp"

#define CHECK(c) ((c) ? (void)0 : std::abort())

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    static constexpr std::string_view kIcons[] = {"",          "sunny.png",        "sunhaze.png",
                                                  "suncloud.png", "suncloudrain.png", "suncloudstorm.png",
                                                  "cloudy.png", "cloudrain.png",    "cloudstorm.png", "snow.png"};
    const std::string_view icon = forecast::geticon(text);
    bool known = false;
    for (const std::string_view k : kIcons) known = known || k == icon;
    CHECK(known);

    std::string literal = "\"";
    forecast::appendescaped(literal, text);
    literal += '"';
    fuzzcheck::Parser parser(literal);
    CHECK(parser.string() == text);
    CHECK(forecast::errorreply(text) == "{ errMess: " + literal + " }");
    return 0;
}
