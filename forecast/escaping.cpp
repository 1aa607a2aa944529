#include "forecast/escaping.hpp"

#include "forecast/writers.hpp"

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

// The length of the well-formed UTF-8 sequence at the start of `s`, or, as a
// negative number, the length of its maximal ill-formed subpart (at least 1).
int utf8sequence(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    else return -1;
    for (int i = 1; i < length; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (at >= s.size() || byte(at) < low || byte(at) > high) return -i;
        low = 0x80, high = 0xBF;
    }
    return length;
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
            if (n > 0) out.append(value.substr(0, static_cast<std::size_t>(n)));
            else out += "\xEF\xBF\xBD";  // U+FFFD
            value.remove_prefix(static_cast<std::size_t>(n > 0 ? n : -n));
            continue;
        }
        value.remove_prefix(1);
    }
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::size_t piececut(std::string_view value) {
    std::size_t cut = kPiece;
    while (cut > kPiece - 4 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

void appendsafe(std::string& out, std::string_view value) {
    while (!value.empty()) {
        std::size_t plain = 0;
        while (plain < value.size() && value[plain] >= 0x20 && value[plain] < 0x7F) ++plain;
        out.append(value.substr(0, plain));
        value.remove_prefix(plain);
        if (value.empty()) return;
        const auto c = static_cast<unsigned char>(value.front());
        if (c < 0x80) {
            out += (c >= '\t' && c <= '\r') ? std::string_view(" ") : kReplacement;
            value.remove_prefix(1);
            continue;
        }
        const int n = utf8sequence(value);
        const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(value[1]) < 0xA0;
        if (n > 0 && !c1) out.append(value.substr(0, static_cast<std::size_t>(n)));
        else out += kReplacement;
        value.remove_prefix(static_cast<std::size_t>(n > 0 ? n : -n));
    }
}

void appendescaped(std::string& out, std::string_view value, Format format) {
    if (format == Format::text) appendsafe(out, value);
    else appendrecord(out, value, format);
}

}  // namespace forecast
