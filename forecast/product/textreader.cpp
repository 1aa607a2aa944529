#include "forecast/product/textreader.hpp"
#include "forecast/text/ascii.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "forecast/out/replies.hpp"

namespace forecast {
namespace {

// The fields of a data line that a forecast reply is built from: 1 the town,
// 3 to 5 the dates and the time, 6 to 15 the temperatures, 22 to 26 the texts.
constexpr std::size_t kFields = 27;
using Fields = std::array<std::string, kFields>;

constexpr std::string_view kDatePattern = "yyyy mm dd";
constexpr std::string_view kTimePattern = "hh mm";

// The number of characters of a field that a template reads: one for each
// place that is not a blank.
constexpr std::size_t places(std::string_view pattern) {
    return pattern.size() - static_cast<std::size_t>(std::count(pattern.begin(), pattern.end(), ' '));
}

// How much of each field the forecast reply needs: nothing, the characters
// that the date and time templates read, or all of it.
constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();
using Kept = std::array<std::size_t, kFields>;
constexpr Kept kKept = [] {
    Kept kept{};
    kept[3] = kept[4] = places(kDatePattern);
    kept[5] = places(kTimePattern);
    for (std::size_t i = 6; i <= 15; ++i) kept[i] = kWhole;
    for (std::size_t i = 22; i <= 26; ++i) kept[i] = kWhole;
    return kept;
}();

// The fields of a data line: the header names 30, and the Bureau's lines
// end with a '#' after them. A last line with no line end and fewer fields
// was plainly cut in transfer.
constexpr std::size_t kRowHashes = 29;  // the '#'s between 30 fields

// Nothing is kept of a day that the reply does not show: its temperatures
// and its text.
void unshown(Kept& kept, std::size_t day) { kept[6 + 2 * day] = kept[7 + 2 * day] = kept[22 + day] = 0; }

// How a field ended.
enum class End { hash, line, dropped };  // at a '#', at the line's end (or the input's), or when its sink let go

// The file as it streams in, 64 kB at a time, looked at where it lies: a line
// is never copied whole, only the parts of it that a sink keeps.
class Lines {
public:
    explicit Lines(std::istream& in) : in_(in), block_(std::make_unique<char[]>(kBlock)) {}

    [[nodiscard]] bool atend() { return rest().empty(); }
    // The bytes of the file read so far.
    [[nodiscard]] std::size_t consumed() const { return taken_; }
    // At the end of the input: the last line has no line end and fewer
    // fields than a data line. A '\r' at the very end ends a line, as it
    // does for field().
    [[nodiscard]] bool cut() const { return open_ && !carriage_ && hashes_ < kRowHashes; }

    // Skips to the start of the next line.
    void skipline() {
        for (std::string_view r = rest(); !r.empty(); r = rest()) {
            const void* newline = std::memchr(r.data(), '\n', r.size());
            if (newline != nullptr) {
                take(static_cast<std::size_t>(static_cast<const char*>(newline) - r.data()) + 1);
                endline();
                return;
            }
            count(r);
            take(r.size());
        }
    }

    // Skips the rest of the input, a block at a time, looking only at what
    // follows its last line end.
    void skiprest() {
        for (std::string_view r = rest(); !r.empty(); r = rest()) {
            const void* newline = memrchr(r.data(), '\n', r.size());
            if (newline != nullptr) {
                endline();
                r.remove_prefix(static_cast<std::size_t>(static_cast<const char*>(newline) - r.data()) + 1);
            }
            count(r);
            take(rest().size());
        }
    }

    // Hands the bytes of the next field to `sink` piece by piece, up to the
    // '#' that ends it or the end of its line; either is taken, and so is
    // the "\n" or "\r\n" that ends a line ('\r' alone is a byte of the field,
    // and so is one before the end of the input, which ends a line too).
    // Stops early, where it is, when `sink` returns false.
    template <class Sink>
    End field(Sink&& sink) {
        for (std::string_view r = rest(); !r.empty(); r = rest()) {
            std::size_t i = 0;
            while (i < r.size() && r[i] != '#' && r[i] != '\n' && r[i] != '\r') ++i;
            if (!sink(r.substr(0, i))) return End::dropped;
            open_ = open_ || i > 0;
            if (i == r.size()) {
                take(i);
                continue;
            }
            const char delimiter = r[i];
            take(i + 1);  // r may not be looked at after rest() reads on
            if (delimiter == '#') {
                open_ = true;
                if (hashes_ < kRowHashes) ++hashes_;
                return End::hash;
            }
            if (delimiter == '\r') {
                const std::string_view next = rest();
                if (!next.empty() && next[0] != '\n') {  // a '\r' of the field
                    open_ = true;
                    if (!sink(std::string_view("\r"))) return End::dropped;
                    continue;
                }
                if (!next.empty()) take(1);
            }
            endline();
            return End::line;
        }
        return End::line;
    }

private:
    static constexpr std::size_t kBlock = 65536;

    // The unread bytes of the block, read on when it is used up; empty at the
    // end of the input, or when reading it failed (the stream tells which).
    std::string_view rest() {
        if (at_ == size_ && in_) {
            in_.read(block_.get(), kBlock);
            size_ = static_cast<std::size_t>(in_.gcount());
            at_ = 0;
        }
        return {block_.get() + at_, size_ - at_};
    }

    void take(std::size_t n) {
        at_ += n;
        taken_ += n;
    }

    void endline() {
        open_ = carriage_ = false;
        hashes_ = 0;
    }

    // Counts the '#'s of a piece of the line being read, up to kRowHashes.
    void count(std::string_view piece) {
        open_ = open_ || !piece.empty();
        if (!piece.empty()) carriage_ = piece.back() == '\r';
        for (const void* hash = nullptr; hashes_ < kRowHashes && !piece.empty(); ++hashes_) {
            hash = std::memchr(piece.data(), '#', piece.size());
            if (hash == nullptr) return;
            piece.remove_prefix(static_cast<std::size_t>(static_cast<const char*>(hash) - piece.data()) + 1);
        }
    }

    std::istream& in_;
    std::unique_ptr<char[]> block_;
    std::size_t at_ = 0, size_ = 0, taken_ = 0;
    bool open_ = false;       // bytes of a line were taken after the last line end
    bool carriage_ = false;   // the last of them, skipped, was a '\r'
    std::size_t hashes_ = 0;  // the '#'s of that line so far, up to kRowHashes
};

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

    // Reads up to `count` numbers into `numbers` as sscanf's "%d" would;
    // gives how many were read.
    std::size_t read(int* numbers, std::size_t count) const {
        std::size_t at = 0;
        for (std::size_t n = 0; n < count; ++n) {
            while (at < text_.size() && isspace(text_[at])) ++at;
            const bool negative = at < text_.size() && text_[at] == '-';
            if (at < text_.size() && (text_[at] == '-' || text_[at] == '+')) ++at;
            const std::size_t digits = at;
            int value = 0;  // at most four digits stand between the template's blanks
            for (; at < text_.size() && asciidigit(text_[at]); ++at) value = value * 10 + (text_[at] - '0');
            if (at == digits) return n;
            numbers[n] = negative ? -value : value;
        }
        return count;
    }

private:
    static bool isspace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    std::string_view pattern_;
    std::string text_;
};

// Whether a line's issue date and time give the reader their first
// numbers, the year and the hour: what makes a file a forecast product, and
// no other text (an error page, a banner) that happens to hold a '#'.
bool dated(std::string_view issued, std::string_view time) {
    Template date(kDatePattern);
    Template clock(kTimePattern);
    int number = 0;
    date.overwrite(issued);
    clock.overwrite(time);
    return date.read(&number, 1) == 1 && clock.read(&number, 1) == 1;
}

// Reads fields 2 to 5 of a line whose town has been read, after the '#'
// that ends it, and tells whether the line is dated; `end` is how the last
// field read ended.
bool datedline(Lines& lines, End& end) {
    std::string issued, time;
    for (std::size_t i = 2; i <= 5 && end == End::hash; ++i) {
        std::string* kept = i == 4 ? &issued : i == 5 ? &time : nullptr;
        end = lines.field([&](std::string_view piece) {
            if (kept != nullptr) *kept += piece.substr(0, kKept[i] - kept->size());
            return true;
        });
    }
    return dated(issued, time);
}

// The record of a matched line; the fields that hold texts and temperatures are
// moved into it.
ForecastRecord linerecord(Fields& f) {
    ForecastRecord record;
    Template date(kDatePattern);
    Template time(kTimePattern);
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
        record.days[d] = {std::move(f[6 + 2 * d]), std::move(f[7 + 2 * d]), std::move(f[22 + d]), {}};
    }
    return record;
}

}  // namespace

bool readtext(std::istream& in, Keeper& keeper) {
    const auto nothing = [](std::string_view) { return true; };
    std::string town;
    Lines lines(in);
    bool issued = false;  // a data line is dated: the file is a product
    lines.skipline();     // the header
    while (!lines.atend()) {
        if (keeper.found()) {
            // Nothing more is kept: the rest is only looked at for the
            // product's form, a dated line if none came yet, and its end.
            if (issued) {
                lines.skiprest();
                break;
            }
            End end = lines.field(nothing);
            if (end == End::hash) end = lines.field(nothing);
            issued = end == End::hash && datedline(lines, end);
            if (end != End::line) lines.skipline();
            continue;
        }
        keeper.consumed(lines.consumed());
        if (lines.field(nothing) != End::hash) continue;  // no '#': no town
        End end = End::line;
        bool wanted = false;
        if (keeper.wantsnames()) {
            town.clear();
            end = lines.field([&](std::string_view piece) {
                town += piece;
                keeper.consumed(lines.consumed());
                // Past the cache's limit only the argument matters: a town
                // that cannot be it is let go, unless it is short enough to
                // be suggested.
                return keeper.wantsnames() || keeper.argument().substr(0, town.size()) == town ||
                       (keeper.suggesting() && town.size() <= Suggestions::kLongest);
            });
            wanted = end != End::dropped && keeper.town(town);
        } else {
            // The town field is compared as it comes; a line that cannot match
            // is let go. For the suggestions, a short name is held to be
            // compared whole; a longer one is never suggested.
            const std::string_view argument = keeper.argument();
            const bool suggesting = keeper.suggesting();
            std::size_t matched = 0;
            bool matching = true;
            town.clear();
            end = lines.field([&](std::string_view piece) {
                matching = matching && argument.substr(matched, piece.size()) == piece;
                if (matching) matched += piece.size();
                if (suggesting && town.size() <= Suggestions::kLongest) {
                    town += piece.substr(0, Suggestions::kLongest + 1 - town.size());
                }
                return matching || (suggesting && town.size() <= Suggestions::kLongest);
            });
            if (end != End::dropped && matching && matched == argument.size()) {
                wanted = keeper.town(argument);
            } else if (end != End::dropped && suggesting) {
                (void)keeper.town(town);  // not the argument: only compared for the suggestions
            }
        }
        if (wanted) {
            Fields fields;
            Kept limits = kKept;
            for (std::size_t i = 2; i < kFields && end == End::hash; ++i) {
                // Day 0's temperatures, fields 6 and 7, tell which four days are
                // shown before any other day's values arrive.
                if (i == 8) unshown(limits, firstshown(fields[6], fields[7]) == 0 ? 4 : 0);
                std::string& kept = fields[i];
                end = lines.field([&](std::string_view piece) {
                    // Past the cache's limit, another town's line is no longer
                    // kept, but for the few bytes of its dates.
                    keeper.consumed(lines.consumed());
                    if (!keeper.wanted() && i > 5) return false;
                    kept += piece.substr(0, limits[i] - kept.size());
                    return true;
                });
            }
            if (in.bad()) return false;
            issued = issued || dated(fields[4], fields[5]);
            keeper.record(linerecord(fields));
        } else if (!issued) {
            if (end == End::dropped) end = lines.field(nothing);  // the rest of a town let go
            issued = end == End::hash && datedline(lines, end);
        }
        if (end != End::line) lines.skipline();
    }
    // Not a product: no dated line (an empty file, an error page), a last
    // line cut short, or a towns reply past its bounds.
    if (in.bad() || !issued || lines.cut() || keeper.lost()) return false;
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
