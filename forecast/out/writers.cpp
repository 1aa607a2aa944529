#include "forecast/out/writers.hpp"

#include "forecast/out/recordwriter.hpp"
#include "forecast/out/textwriter.hpp"

namespace forecast {

bool writereply(const Reply& reply, Format format, const Emit& emit, const Asked& asked) {
    if (format == Format::text) return writetext(reply, emit, asked);
    return writerecord(reply, format, emit, asked.nowjson, asked.warnings);
}

bool writemissing(const std::vector<std::string>& suggestions, Format format, const Emit& emit, const Asked& asked) {
    if (format != Format::text) return true;  // the widget's silence
    return writetextmissing(suggestions, emit, asked);
}

std::string replytext(const Reply& reply, Format format, const Asked& asked) {
    std::string text;
    (void)writereply(
        reply, format,
        [&](std::string_view piece) {
            text += piece;
            return true;
        },
        asked);
    return text;
}

}  // namespace forecast
