// A strict reader of reply records, for the fuzz targets: it accepts only
// what the widget may rely on and gives back the decoded values.
#pragma once

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzzcheck {

// Walks the text once with a cursor, at_, that only moves forward, and returns copies of the
// decoded values, so a Record outlives the text. record() calls string() for values and list() for
// the towns; a mismatch in either makes the whole result empty. string() also works on its own,
// and then does not check that the text ends after the literal.
struct Record {
    std::vector<std::pair<std::string, std::string>> values;  // key, decoded value, in order
    std::optional<std::vector<std::string>> towns;            // the towns list, when there is one
};

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<Record> record() {
        Record r;
        if (!take("{ ")) return std::nullopt;
        for (bool first = true;; first = false) {
            if (!first && !take(", ")) break;
            std::string key;
            while (at_ < text_.size() && std::isalnum(static_cast<unsigned char>(text_[at_])) != 0) key += text_[at_++];
            if (key.empty() || !take(": ")) return std::nullopt;
            if (key == "towns") {
                r.towns = list();
                if (!r.towns) return std::nullopt;
                // The list must come last: only the closing brace may follow it.
                break;
            }
            auto value = string();
            if (!value) return std::nullopt;
            r.values.emplace_back(key, *value);
        }
        if (!take(" }") || at_ != text_.size()) return std::nullopt;
        return r;
    }

    // Undoes the escaping of one string literal.
    std::optional<std::string> string() {
        if (!take("\"")) return std::nullopt;
        std::string out;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return out;
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;  // raw control bytes are never written
            if (c != '\\') { out += c; continue; }
            if (at_ == text_.size()) return std::nullopt;
            switch (text_[at_++]) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    if (!take("00") || at_ + 2 > text_.size()) return std::nullopt;
                    const int v = hex(text_[at_]) * 16 + hex(text_[at_ + 1]);
                    at_ += 2;
                    if (v < 0 || v >= 0x20 || v == '\n' || v == '\r' || v == '\t') return std::nullopt;
                    out += static_cast<char>(v);
                    break;
                }
                default: return std::nullopt;
            }
        }
        return std::nullopt;
    }

private:
    std::optional<std::vector<std::string>> list() {
        std::vector<std::string> towns;
        if (!take("[ ")) return std::nullopt;
        // The opening has already taken one space, so an empty list needs two: "[  ]".
        if (take(" ]")) return towns;
        for (;;) {
            auto town = string();
            if (!town) return std::nullopt;
            towns.push_back(*town);
            if (take(" ]")) return towns;
            if (!take(", ")) return std::nullopt;
        }
    }

    bool take(std::string_view s) {
        // Near the end substr gives a shorter piece, which cannot match. A failed match leaves at_
        // alone, so the caller can try another token.
        if (text_.substr(at_, s.size()) != s) return false;
        at_ += s.size();
        return true;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        // Low enough that a single bad digit keeps the sum negative: 15 * 16 - 1000 = -760.
        return -1000;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace fuzzcheck
