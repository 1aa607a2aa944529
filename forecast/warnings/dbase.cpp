/*
 * Turns the table's descriptors into a field layout, then runs one buffer over the records and
 * lends each to the callback. A DbaseRecord owns neither: it refers to the layout and the buffer,
 * so a value it returns must be copied to outlive the callback. Field names are put in capitals
 * while the layout is built and compared exactly on lookup, so a name asked for in small letters
 * finds nothing.
 */
#include "forecast/warnings/dbase.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace forecast {
namespace {

constexpr std::size_t kHeader = 32;
constexpr std::size_t kDescriptor = 32;
constexpr std::size_t kName = 11;
constexpr char kFieldsEnd = 0x0D;

// Starts from the highest byte, so the bytes 2C 01 give 1 * 256 + 44 = 300 on a host of either
// byte order.
std::uint32_t little(const unsigned char* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool readall(std::istream& in, char* into, std::size_t size) {
    (void)in.read(into, static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(in.gcount()) == size;
}

}  // namespace

const DbaseField* DbaseRecord::field(std::string_view name) const {
    // The first field of the name stands.
    const auto f = std::find_if(fields_.begin(), fields_.end(), [&](const DbaseField& d) { return d.name == name; });
    return f == fields_.end() ? nullptr : &*f;
}

std::optional<std::string_view> DbaseRecord::value(std::string_view name) const {
    const DbaseField* f = field(name);
    if (f == nullptr) return std::nullopt;
    // A field of blanks alone ends as an empty view, not nullopt, which is kept for a name the
    // table lacks.
    std::string_view v = bytes_.substr(f->offset, f->length);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\0')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.remove_suffix(1);
    return v;
}

char DbaseRecord::type(std::string_view name) const {
    const DbaseField* f = field(name);
    return f == nullptr ? '\0' : f->type;
}

bool readdbase(std::istream& in, std::size_t maxrecords, std::size_t maxbytes, const std::function<void(const DbaseRecord&)>& each) {
    std::array<unsigned char, kHeader> header{};
    if (!readall(in, reinterpret_cast<char*>(header.data()), header.size())) return false;
    const std::size_t records = little(&header[4], 4);
    const std::size_t headerlength = little(&header[8], 2);
    const std::size_t recordlength = little(&header[10], 2);
    if (records > maxrecords || headerlength < kHeader + 1 || recordlength < 1) return false;
    // Both lengths are at most 65535 and the count at most maxrecords: the
    // product cannot overflow.
    if (headerlength + records * recordlength > maxbytes) return false;

    // The descriptors, up to their end mark, all within the header's length.
    std::vector<DbaseField> fields;
    std::size_t at = kHeader, widths = 0;
    for (;;) {
        char mark = 0;
        // With a header length of 65, one descriptor takes bytes 32 to 63 and the end mark is byte
        // 64; another value there is refused below, as 31 more bytes would pass the header.
        if (at + 1 > headerlength || !readall(in, &mark, 1)) return false;
        ++at;
        if (mark == kFieldsEnd) break;
        std::array<unsigned char, kDescriptor> d{};
        d[0] = static_cast<unsigned char>(mark);
        if (at + kDescriptor - 1 > headerlength || !readall(in, reinterpret_cast<char*>(d.data() + 1), kDescriptor - 1)) return false;
        at += kDescriptor - 1;
        DbaseField f;
        for (std::size_t i = 0; i < kName && d[i] != 0; ++i) f.name += upper(static_cast<char>(d[i]));
        while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();  // some writers pad with blanks
        f.type = upper(static_cast<char>(d[11]));
        f.offset = widths;
        f.length = d[16];
        widths += f.length;
        fields.push_back(std::move(f));
    }
    // Widths of 8 and 5 give offsets 0 and 8 and need a record length of 14. This equality keeps
    // the substr in value() within the record.
    if (1 + widths != recordlength) return false;
    // What is left of the header (some writers keep more after the mark).
    for (; at < headerlength; ++at) {
        if (in.get() == std::char_traits<char>::eof()) return false;
    }

    std::string record(recordlength, '\0');
    for (std::size_t n = 0; n < records; ++n) {
        // A failure here may follow records already handed to the callback, so the caller must be
        // ready to discard them.
        if (!readall(in, record.data(), record.size())) return false;
        if (record[0] == '*') continue;  // deleted
        each(DbaseRecord(fields, std::string_view(record).substr(1)));
    }
    return true;
}

}  // namespace forecast
