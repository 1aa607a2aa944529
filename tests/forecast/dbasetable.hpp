// A dBase III table built in memory, in the shape of the Bureau's location
// table, for the tests of its reader and of the calls that fetch it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace stratolume_test {

struct Field {
    std::string name;
    char type;
    int length;
};

inline void little(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A dBase III table of `fields` and `records` (each record's flag, then its
// values in the fields' order, padded to their widths).
inline std::string table(const std::vector<Field>& fields, const std::vector<std::pair<char, std::vector<std::string>>>& records) {
    std::uint32_t recordlength = 1;
    for (const Field& f : fields) recordlength += static_cast<std::uint32_t>(f.length);
    std::string out;
    out += '\x03';
    out += "\x7e\x0b\x05";
    little(out, static_cast<std::uint32_t>(records.size()), 4);
    little(out, static_cast<std::uint32_t>(32 + 32 * fields.size() + 1), 2);
    little(out, recordlength, 2);
    out.append(20, '\0');
    for (const Field& f : fields) {
        std::string name = f.name;
        name.resize(11, '\0');
        out += name;
        out += f.type;
        out.append(4, '\0');
        out += static_cast<char>(f.length);
        out += '\0';
        out.append(14, '\0');
    }
    out += '\x0D';
    for (const auto& [flag, values] : records) {
        out += flag;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            std::string v = i < values.size() ? values[i] : "";
            v.resize(static_cast<std::size_t>(fields[i].length), ' ');
            out += v;
        }
    }
    out += '\x1A';
    return out;
}

}  // namespace stratolume_test
