/*
 * Picks the writer for a format, and builds JSON's answer for a missing town itself. Output goes
 * through the caller's `emit`, whose failure comes back as false.
 */
#include "forecast/out/writers.hpp"

#include "forecast/out/recordwriter.hpp"
#include "forecast/out/textwriter.hpp"

namespace forecast {

bool writereply(const Reply& reply, Format format, const Emit& emit, const Asked& asked) {
    if (format == Format::text) return writetext(reply, emit, asked);
    return writerecord(reply, format, emit, asked.nowjson, asked.warnings);
}

bool writemissing(const std::vector<std::string>& suggestions, Format format, const Emit& emit, const Asked& asked) {
    if (format == Format::literal) return true;  // the widget's silence
    if (format == Format::text) return writetextmissing(suggestions, emit, asked);
    std::string out = "{ \"errMess\": \"";
    // Appended unescaped: the constant holds no character that JSON escapes.
    out += kNoForecast;
    out += "\", \"suggestions\": [";
    bool first = true;
    for (const std::string& town : suggestions) {
        out += first ? " \"" : ", \"";
        first = false;
        appendescaped(out, town, Format::json);
        out += '"';
    }
    // `first` still true means no suggestion was written, so the array closes as "[] }", without
    // the inner blank.
    out += first ? "] }\n" : " ] }\n";
    return emit(out);
}

std::string replytext(const Reply& reply, Format format, const Asked& asked) {
    std::string text;
    (void)writereply(
        reply, format,
        [&](std::string_view piece) {
            // Appending reports success each time, so the result of writereply is dropped above.
            text += piece;
            return true;
        },
        asked);
    return text;
}

}  // namespace forecast
