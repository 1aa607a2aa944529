#include "forecast/text/escaping.hpp"

#include "forecast/text/characters.hpp"
#include "forecast/out/writers.hpp"

namespace forecast {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendcontrol(std::string& out, unsigned char c) {
    switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
    }
}

// The code point of a well-formed UTF-8 sequence of `n` bytes.
char32_t codepoint(std::string_view sequence, int n) {
    const auto byte = [&](int i) { return static_cast<char32_t>(static_cast<unsigned char>(sequence[static_cast<std::size_t>(i)])); };
    if (n == 1) return byte(0);
    char32_t c = byte(0) & (0x7Fu >> n);
    for (int i = 1; i < n; ++i) c = (c << 6) | (byte(i) & 0x3Fu);
    return c;
}

void appendunit(std::string& out, char32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// A code point that is harmless to a JSON parser but not to a person who
// reads the JSON at a terminal: the C1 controls (U+009B starts a terminal's
// command) and the format characters (bidi overrides, zero-width
// characters, U+2028 and U+2029). JSON writes them as \u escapes, above
// U+FFFF as a surrogate pair.
bool escapedinjson(char32_t c) { return (c >= 0x80 && c <= 0x9F) || characterkind(c) == CharacterKind::format; }

void appendescapedpoint(std::string& out, char32_t c) {
    if (c < 0x10000) {
        appendunit(out, c);
        return;
    }
    c -= 0x10000;
    appendunit(out, 0xD800 + (c >> 10));
    appendunit(out, 0xDC00 + (c & 0x3FF));
}

// The length of the run at the start of `value` that a format writes as it
// stands: printable ASCII but '"' and '\\', and for the literal any byte from
// 0x80 up and 0x7F too.
std::size_t plainrun(std::string_view value, Format format) {
    std::size_t n = 0;
    for (; n < value.size(); ++n) {
        const auto c = static_cast<unsigned char>(value[n]);
        if (c < 0x20 || c == '"' || c == '\\' || (format == Format::json && c >= 0x7F)) break;
    }
    return n;
}

// A value as the literal or JSON writes it. The literal stops its plain
// runs only at '"', '\\' and the C0 controls; JSON at 0x7F and every byte
// above, where it reads UTF-8.
void appendrecord(std::string& out, std::string_view value, Format format) {
    while (!value.empty()) {
        const std::size_t plain = plainrun(value, format);
        out.append(value.substr(0, plain));
        value.remove_prefix(plain);
        if (value.empty()) return;
        const auto c = static_cast<unsigned char>(value.front());
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            appendcontrol(out, c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            const int n = utf8sequence(value);
            if (n > 0 && format == Format::json && escapedinjson(codepoint(value, n))) appendescapedpoint(out, codepoint(value, n));
            else if (n > 0) out.append(value.substr(0, static_cast<std::size_t>(n)));
            else out += "\xEF\xBF\xBD";  // U+FFFD
            value.remove_prefix(static_cast<std::size_t>(n > 0 ? n : -n));
            continue;
        }
        value.remove_prefix(1);
    }
}

}  // namespace

std::size_t piececut(std::string_view value) {
    std::size_t cut = kPiece;
    while (cut > kPiece - 4 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

void appendescaped(std::string& out, std::string_view value, Format format) {
    if (format == Format::text) appendsafe(out, value);
    else appendrecord(out, value, format);
}

}  // namespace forecast
