// The icon classifier and the value escaping on any text: the icon, by
// keywords or by icon code, is always one of the ten results, and the escaped
// text parses back to the exact bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "forecast/product/icons.hpp"
#include "forecast/out/replies.hpp"
#include "forecast/out/writers.hpp"
#include "fuzz/replyparser.hpp"

#define CHECK(c) ((c) ? (void)0 : std::abort())

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    static constexpr std::string_view kIcons[] = {"",          "sunny.png",        "sunhaze.png",
                                                  "suncloud.png", "suncloudrain.png", "suncloudstorm.png",
                                                  "cloudy.png", "cloudrain.png",    "cloudstorm.png", "snow.png"};
    const auto known = [](std::string_view icon) {
        return std::find(std::begin(kIcons), std::end(kIcons), icon) != std::end(kIcons);
    };
    CHECK(known(forecast::geticon(text)));
    CHECK(known(forecast::iconforcode(text)));

    std::string literal = "\"";
    forecast::appendescaped(literal, text);
    literal += '"';
    fuzzcheck::Parser parser(literal);
    CHECK(parser.string() == text);
    CHECK(forecast::errorreply(text) == "{ errMess: " + literal + " }");
    return 0;
}
