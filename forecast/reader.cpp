#include "forecast/reader.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "forecast/replies.hpp"

namespace forecast {
namespace {

constexpr std::size_t kFields = 30;
using Fields = std::array<std::string_view, kFields>;

// The second '#'-separated field, the town; nothing when the line has no
// '#' and so no town field.
std::optional<std::string_view> townfield(std::string_view line) {
    const std::size_t start = line.find('#');
    if (start == std::string_view::npos) return std::nullopt;
    line.remove_prefix(start + 1);
    return line.substr(0, line.find('#'));
}

// Splits off the first 30 '#'-separated fields; missing ones stay empty.
Fields splitfields(std::string_view line) {
    Fields fields{};
    for (std::size_t i = 0; i < kFields; ++i) {
        const std::size_t end = line.find('#');
        fields[i] = line.substr(0, end);
        if (end == std::string_view::npos) break;
        line.remove_prefix(end + 1);
    }
    return fields;
}

// Dates and times are read through a fixed template: the field's leading
// characters overwrite the template's digit places ("yyyy mm dd", "hh mm"),
// its separating blanks remain, and whitespace-separated decimal numbers are
// read back. Reading stops at the first group that holds no number; the
// numbers after it keep the values they had. A field shorter than the
// template overwrites only the places it reaches.
class Template {
public:
    explicit Template(std::string_view pattern) : pattern_(pattern), text_(pattern) {}

    void overwrite(std::string_view field) {
        std::size_t place = 0;
        for (const char c : field) {
            while (place < pattern_.size() && pattern_[place] == ' ') ++place;
            if (place == pattern_.size()) break;
            text_[place++] = c;
        }
    }

    // Reads up to `count` numbers into `numbers` as sscanf's "%d" would.
    void read(int* numbers, std::size_t count) const {
        std::size_t at = 0;
        for (std::size_t n = 0; n < count; ++n) {
            while (at < text_.size() && isspace(text_[at])) ++at;
            const bool negative = at < text_.size() && text_[at] == '-';
            if (at < text_.size() && (text_[at] == '-' || text_[at] == '+')) ++at;
            const std::size_t digits = at;
            int value = 0;  // at most four digits stand between the template's blanks
            for (; at < text_.size() && isdigit(text_[at]); ++at) value = value * 10 + (text_[at] - '0');
            if (at == digits) return;
            numbers[n] = negative ? -value : value;
        }
    }

private:
    static bool isspace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    static bool isdigit(char c) { return c >= '0' && c <= '9'; }
    std::string_view pattern_;
    std::string text_;
};

ForecastRecord linerecord(const Fields& f) {
    ForecastRecord record;
    Template date("yyyy mm dd");
    Template time("hh mm");
    int ymd[3] = {0, 0, 0};
    int hm[2] = {0, 0};

    date.overwrite(f[4]);
    date.read(ymd, 3);
    record.year = ymd[0];
    record.month = ymd[1];
    record.day = ymd[2];
    time.overwrite(f[5]);
    time.read(hm, 2);
    record.hour = hm[0];
    record.minute = hm[1];

    date.overwrite(f[3]);  // through the same template, over the issue date's numbers
    date.read(ymd, 3);
    record.firstyear = ymd[0];
    record.firstmonth = ymd[1];
    record.firstday = ymd[2];

    for (std::size_t d = 0; d < record.days.size(); ++d) {
        record.days[d] = {std::string(f[6 + 2 * d]), std::string(f[7 + 2 * d]), std::string(f[22 + d]), {}};
    }
    return record;
}

}  // namespace

bool readtext(std::istream& in, Keeper& keeper) {
    std::string line;
    std::getline(in, line);  // the header
    std::size_t consumed = line.size() + 1;
    while (!keeper.found() && std::getline(in, line)) {
        consumed += line.size() + 1;
        keeper.consumed(consumed);
        std::string_view text = line;
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        const auto town = townfield(text);
        if (town && keeper.town(*town)) keeper.record(linerecord(splitfields(text)));
    }
    if (in.bad()) return false;
    keeper.finish();
    return true;
}

ReadResult getfile(std::istream& in, std::string_view argument, std::ostream& out) {
    Contents contents;
    Keeper keeper(argument, false, contents);
    const bool readable = readtext(in, keeper);
    return writeliteral(readable, std::move(contents), argument, out);
}

}  // namespace forecast
