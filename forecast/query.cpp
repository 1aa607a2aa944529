#include "forecast/query.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "forecast/reader.hpp"
#include "forecast/xmlreader.hpp"

namespace forecast {
namespace {

using Clock = std::chrono::steady_clock;

// The bound on the whole call, in seconds, as curl's --max-time gets it.
constexpr int kSeconds = 20;

// curl's exit codes that the call acts on.
constexpr int kFileMissing = 78;  // the server has no such file
constexpr int kTimedOut = 28;

using Reader = ReadResult (*)(std::istream&, std::string_view, std::ostream&);

Answer curlfailure(int error) {
    std::string message = "Curl error, status = ";
    message += std::to_string(error);
    return {ExitStatus::download, errorreply(message)};
}

struct Attempt {
    Answer answer;
    std::optional<int> curlerror;
};

// One download of `file`, read by `reader`, with `maxtime` for curl.
Attempt attempt(const Settings& settings, std::string_view file, Reader reader, std::string_view argument,
                std::string_view maxtime) {
    ReadResult result = ReadResult::nomatch;
    std::ostringstream reply;
    std::string url = settings.server;
    url += kFolder;
    url += file;
    const Transfer transfer = download(settings, url, maxtime, [&](std::istream& in) { result = reader(in, argument, reply); });
    if (!transfer.piped) return {{ExitStatus::file, errorreply("Cannot create download pipe.")}, transfer.error};
    if (transfer.readfailed) return {{ExitStatus::file, errorreply("Cannot read forecast file.")}, transfer.error};
    if (transfer.error) return {curlfailure(*transfer.error), transfer.error};
    if (result == ReadResult::unreadable) return {{ExitStatus::file, errorreply("Cannot read forecast file.")}, {}};
    return {{ExitStatus::ok, reply.str()}, {}};
}

}  // namespace

std::optional<Product> productnamed(std::string_view value) {
    if (value.empty() || value == "auto") return Product::automatic;
    if (value == "text") return Product::text;
    if (value == "xml") return Product::xml;
    return std::nullopt;
}

std::optional<Product> productsetting() {
    const char* value = std::getenv("STRATOLUME_PRODUCT");
    return productnamed(value != nullptr ? value : STRATOLUME_DEFAULT_PRODUCT);
}

Answer query(const State& state, Product product, const Settings& settings, std::string_view argument) {
    const std::string bound = std::to_string(kSeconds);
    if (product == Product::xml) return attempt(settings, state.xml, getxmlfile, argument, bound).answer;

    const Clock::time_point began = Clock::now();
    Attempt text = attempt(settings, state.text, getfile, argument, bound);
    if (product == Product::text || text.curlerror != kFileMissing) return std::move(text.answer);

    // No text file on the server: the XML document, in what is left of the 20 seconds.
    const double left = kSeconds - std::chrono::duration<double>(Clock::now() - began).count();
    if (left < 0.001) return curlfailure(kTimedOut);  // curl would read a --max-time of 0 as no limit
    char maxtime[32];
    (void)std::snprintf(maxtime, sizeof maxtime, "%.3f", left);  // below 20: it fits
    return attempt(settings, state.xml, getxmlfile, argument, maxtime).answer;
}

}  // namespace forecast
