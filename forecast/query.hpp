// One call of the tool after its arguments are checked: which of the state's
// products to download, the downloads, and the reader that answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "forecast/download.hpp"
#include "forecast/replies.hpp"

namespace forecast {

// Which of a state's products is downloaded.
enum class Product {
    automatic,  // the text file; only when the server has no such file (curl's 78), the XML document
    text,       // the text file only
    xml,        // the XML document only
};

// The product named by `value`: "auto" or the empty text, "text" or "xml";
// nothing for any other value.
std::optional<Product> productnamed(std::string_view value);

// STRATOLUME_PRODUCT, or the built-in default when it is unset; nothing for
// a value that names no product.
std::optional<Product> productsetting();

// What the call writes on standard output, and its exit status. An empty
// reply is no reply at all.
struct Answer {
    ExitStatus status;
    std::string reply;
};

// Downloads the product of `state` and answers `argument` (a town, or
// "LISTALL") from it. The whole call, a second download included, is given
// up after 20 seconds.
Answer query(const State& state, Product product, const Settings& settings, std::string_view argument);

}  // namespace forecast
