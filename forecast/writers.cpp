#include "forecast/writers.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <ctime>

#include "calendar/calendar.hpp"
#include "forecast/characters.hpp"
#include "forecast/icons.hpp"

namespace forecast {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::size_t kPiece = 65536;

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

void appendjson(std::string& out, std::string_view value) {
    while (!value.empty()) {
        const std::size_t plain = plainrun(value, Format::json);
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

// Where a piece of a long value ends: at most kPiece bytes, before a byte
// that begins a UTF-8 sequence, so that each sequence is read whole.
std::size_t piececut(std::string_view value) {
    std::size_t cut = kPiece;
    while (cut > kPiece - 4 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

// Builds the reply in pieces and hands each full piece to `emit`.
class Writer {
public:
    Writer(Format format, const Emit& emit) : format_(format), emit_(emit) {}

    bool write(const Reply& reply) {
        out_ = "{ ";
        bool first = true;
        for (const auto& [key, value] : reply.pairs) {
            if (!first) out_ += ", ";
            first = false;
            appendkey(key);
            appendstring(value);
        }
        // The extras are JSON's and the text format's; the literal never has them.
        for (const Extra& extra : reply.extras) {
            if (format_ != Format::json || extra.shown == Extra::Shown::text) continue;
            out_ += ", ";
            appendkey(extra.key);
            if (extra.shown == Extra::Shown::number) out_ += extra.value;  // digits alone (forecastrecord)
            else appendstring(extra.value);
        }
        if (reply.towns) {
            out_ += ", ";
            appendkey("towns");
            out_ += "[ ";
            bool firsttown = true;
            reply.towns->each([&](std::string_view town) {
                if (!firsttown) out_ += ", ";
                firsttown = false;
                appendstring(town);
                if (out_.size() >= kPiece) flush();
            });
            out_ += " ]";
        }
        out_ += format_ == Format::json ? " }\n" : " }";
        flush();
        return ok_;
    }

private:
    void appendkey(std::string_view key) {
        if (format_ == Format::json) out_ += '"';
        out_ += key;
        out_ += format_ == Format::json ? "\": " : ": ";
    }

    // A long value is escaped and handed on a piece at a time, so that it is
    // never held twice. A piece ends before a byte that begins a UTF-8
    // sequence, so that JSON reads each sequence whole.
    void appendstring(std::string_view value) {
        out_ += '"';
        while (value.size() > kPiece) {
            const std::size_t cut = piececut(value);
            appendescaped(out_, value.substr(0, cut), format_);
            value.remove_prefix(cut);
            flush();
        }
        appendescaped(out_, value, format_);
        out_ += '"';
    }

    void flush() {
        if (ok_ && !out_.empty()) ok_ = emit_(out_);
        out_.clear();
    }

    Format format_;
    const Emit& emit_;
    std::string out_;
    bool ok_ = true;
};

std::string safe(std::string_view value) {
    std::string out;
    appendsafe(out, value);
    return out;
}

// The characters of safe text, which is valid UTF-8: its bytes but the continuation bytes.
std::size_t width(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The widget's pictures as a person reads them.
constexpr std::pair<std::string_view, std::string_view> kIconWords[] = {
    {"sunny.png", "sunny"},   {"sunhaze.png", "hazy"},         {"suncloud.png", "partly cloudy"},
    {"suncloudrain.png", "showers"}, {"suncloudstorm.png", "thunderstorms"}, {"cloudy.png", "cloudy"},
    {"cloudrain.png", "rain"}, {"cloudstorm.png", "storms"},   {"snow.png", "snow"},
};

std::string_view iconword(std::string_view icon) {
    for (const auto& [file, word] : kIconWords) {
        if (file == icon) return word;
    }
    return {};  // no picture; never a file name
}

// LISTALL in another letter case: a town asked for that is the keyword misspelt.
bool listall(std::string_view town) {
    constexpr std::string_view kKeyword = "listall";
    return town.size() == kKeyword.size() && std::equal(town.begin(), town.end(), kKeyword.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

std::string_view valueof(const Reply& reply, std::string_view key) {
    for (const auto& [k, v] : reply.pairs) {
        if (k == key) return v;
    }
    const auto extra = std::find_if(reply.extras.begin(), reply.extras.end(), [&](const Extra& e) { return e.key == key; });
    return extra != reply.extras.end() ? std::string_view(extra->value) : std::string_view();
}

// The issue day in words ("Tuesday 22 December 2026") from the record's
// day/month/yy, yy the year less 2000 (forecast/replies.hpp); empty when it
// is no date of the calendar.
std::string dayinwords(std::string_view issueday) {
    int numbers[3] = {0, 0, 0};
    const char* at = issueday.data();
    const char* end = at + issueday.size();
    for (std::size_t i = 0; i < 3; ++i) {
        const auto [next, error] = std::from_chars(at, end, numbers[i]);
        const bool last = i == 2;
        if (error != std::errc() || (last ? next != end : next == end || *next != '/')) return {};
        at = last ? next : next + 1;
    }
    const std::int64_t year = std::int64_t{numbers[2]} + 2000;
    const int month = numbers[1], day = numbers[0];
    if (year > INT32_MAX || calendar::vdate(static_cast<std::int32_t>(year), month, day) == 0) return {};
    char weekday[15], monthname[15];
    calendar::wdname(1, calendar::dntowd(calendar::datetodn(static_cast<std::int32_t>(year), month, day)), weekday);
    calendar::mname(1, month, monthname);
    std::string words = weekday;
    words += ' ';
    words += std::to_string(day);
    words += ' ';
    words += monthname;
    words += ' ';
    words += std::to_string(year);
    return words;
}

// The weekday's name for the record's label ("TUE": "Tuesday").
std::string dayname(std::string_view label) {
    const auto* found = std::find(daylits.begin(), daylits.end(), label);
    if (found == daylits.end()) return safe(label);
    char name[15];
    return calendar::wdname(1, static_cast<std::int32_t>(found - daylits.begin()), name);
}

// Builds the text in pieces and hands each full piece to `emit`.
class TextWriter {
public:
    TextWriter(const Emit& emit, const Asked& asked) : emit_(emit), asked_(asked) {}

    bool write(const Reply& reply) {
        if (reply.towns) {
            writenote();
            reply.towns->each([&](std::string_view town) {
                appendsafe(out_, town);
                out_ += '\n';
                if (out_.size() >= kPiece) flush();
            });
        } else if (const std::string_view message = valueof(reply, "errMess"); message != "OK") {
            writeerror(message);
        } else {
            writeforecast(reply);
        }
        flush();
        return ok_;
    }

    bool writemissing(const std::vector<std::string>& suggestions) {
        out_ += "No town \"";
        appendsafe(out_, asked_.town);
        out_ += "\" in the ";
        appendsafe(out_, asked_.state);
        out_ += " forecast.";
        for (std::size_t i = 0; i < suggestions.size(); ++i) {
            out_ += i == 0 ? " Did you mean \"" : i + 1 == suggestions.size() ? "\" or \"" : "\", \"";
            appendsafe(out_, suggestions[i]);
            if (i + 1 == suggestions.size()) out_ += "\"?";
        }
        out_ += " stratolume ";
        appendsafe(out_, asked_.state);
        out_ += " LISTALL lists the towns.\n";
        if (listall(asked_.town)) out_ += "LISTALL is written in capitals.\n";
        writenote();
        flush();
        return ok_;
    }

private:
    // The columns of a day's line, before its text.
    enum Column : std::uint8_t { weekday, minimum, maximum, word, rain, kColumns };

    // A cell wider than its column's limit is not lined up with the others:
    // one long value does not push every line across the screen. A
    // temperature lines up when its number is at most kWidest wide; its label
    // and unit ("max ", " °C") come on top.
    static constexpr std::size_t kWidest = 16;
    static constexpr std::array<std::size_t, kColumns> kLimits = {kWidest, kWidest + 7, kWidest + 7, kWidest, 2 * kWidest + 8};

    // One cell of a day's line: its text, made safe; or, for a temperature
    // too long to line up, its label, then the number as it is (never
    // copied), then the unit.
    struct Cell {
        std::string text;
        std::string_view wide, unit;
        bool right = false;  // stands to the right of its column
    };

    void writeerror(std::string_view message) {
        appendsafe(out_, message);
        out_ += '\n';
        if (!asked_.help.empty()) {
            out_ += asked_.help;  // the error's own, lines of it
            out_ += '\n';
        }
    }

    // Whether a value lines up in a column whose limit is `limit`; at most 4
    // bytes a character, so a longer one is not even made safe.
    static bool linesup(std::string_view value, std::size_t limit) {
        return value.size() <= 4 * limit && width(safe(value)) <= limit;
    }

    // The cells of day k: the weekday, the temperatures with their labels and
    // unit ("min 20", "max 24 °C"), the forecast service's word for the day
    // (from its icon code, else the icon's word), and the rain ("30% chance,
    // 0 to 1 mm"). `numbers` are the widths of the temperatures that line up.
    static std::array<Cell, kColumns> daycells(const Reply& reply, std::size_t k, const std::array<std::size_t, 2>& numbers) {
        static constexpr std::string_view kKeys[4][7] = {
            {"day0", "min0", "max0", "icon0", "iconCode0", "rainChance0", "rainRange0"},
            {"day1", "min1", "max1", "icon1", "iconCode1", "rainChance1", "rainRange1"},
            {"day2", "min2", "max2", "icon2", "iconCode2", "rainChance2", "rainRange2"},
            {"day3", "min3", "max3", "icon3", "iconCode3", "rainChance3", "rainRange3"}};
        const auto value = [&](std::size_t key) { return valueof(reply, kKeys[k][key]); };
        std::array<Cell, kColumns> cells;
        cells[weekday].text = dayname(value(0));
        for (std::size_t t = 0; t < 2; ++t) {
            const std::string_view number = value(1 + t);
            Cell& cell = cells[minimum + t];
            const std::string_view unit = t == 1 ? " \u00B0C" : "";
            if (number.empty()) {
                // The unit stands where the others' do, after a minimum alone.
                if (t == 1 && !value(1).empty()) cell = {"\u00B0C", {}, {}, true};
                continue;
            }
            cell.text = t == 0 ? "min " : "max ";
            if (!linesup(number, kWidest)) {
                cell.wide = number;
                cell.unit = unit;
                continue;
            }
            const std::string shown = safe(number);
            cell.text.append(numbers[t] - std::min(numbers[t], width(shown)), ' ');  // the numbers to the right
            cell.text += shown;
            cell.text += unit;
        }
        const std::string_view code = codeword(value(4));
        cells[word].text = code.empty() ? iconword(value(3)) : code;
        const std::string_view chance = value(5), range = value(6);
        if (!chance.empty()) cells[rain].text = safe(chance) + " chance";
        if (!chance.empty() && !range.empty()) cells[rain].text += ", ";
        cells[rain].text += safe(range);
        return cells;
    }

    void writeforecast(const Reply& reply) {
        if (asked_.state.empty()) {
            out_ += "Issued ";
        } else {
            appendsafe(out_, asked_.town);
            out_ += ", ";
            appendsafe(out_, asked_.state);
            out_ += ": issued ";
        }
        const std::string day = dayinwords(valueof(reply, "issueDay"));
        appendsafe(out_, day.empty() ? valueof(reply, "issueDay") : day);
        out_ += " at ";
        appendsafe(out_, valueof(reply, "issueTime"));
        out_ += '\n';
        writenote();

        // The cells in columns, the text after them. A cell wider than its
        // column's limit is not lined up; a temperature too long for it, like
        // the text, is written a piece at a time, never copied.
        static constexpr std::string_view kTemperatures[4][2] = {{"min0", "max0"}, {"min1", "max1"}, {"min2", "max2"}, {"min3", "max3"}};
        static constexpr std::string_view kTexts[4] = {"forecast0", "forecast1", "forecast2", "forecast3"};
        std::array<std::size_t, 2> numbers{};
        for (std::size_t k = 0; k < 4; ++k) {
            for (std::size_t t = 0; t < 2; ++t) {
                const std::string_view number = valueof(reply, kTemperatures[k][t]);
                if (linesup(number, kWidest)) numbers[t] = std::max(numbers[t], width(safe(number)));
            }
        }
        std::array<std::array<Cell, kColumns>, 4> cells;
        std::array<std::size_t, kColumns> widths{};
        for (std::size_t k = 0; k < 4; ++k) {
            cells[k] = daycells(reply, k, numbers);
            for (std::size_t c = 0; c < kColumns; ++c) {
                const std::size_t w = width(cells[k][c].text);
                if (cells[k][c].wide.empty() && w <= kLimits[c]) widths[c] = std::max(widths[c], w);
            }
        }
        for (std::size_t k = 0; k < 4; ++k) {
            line_ = out_.size();
            out_ += "  ";
            for (std::size_t c = 0; c < kColumns; ++c) {
                const Cell& cell = cells[k][c];
                const bool wide = !cell.wide.empty();
                if (widths[c] == 0 && cell.text.empty() && !wide) continue;  // a column that no day fills
                const std::size_t pad = wide ? 0 : widths[c] - std::min(widths[c], width(cell.text));
                if (cell.right) out_.append(pad, ' ');
                out_ += cell.text;
                if (wide) {
                    appendlong(cell.wide);
                    out_ += cell.unit;
                }
                if (!cell.right) out_.append(pad, ' ');
                out_ += "  ";
            }
            appendlong(valueof(reply, kTexts[k]));
            // No blanks at the end of a line, where the last columns are empty.
            while (out_.size() > line_ && out_.back() == ' ') out_.pop_back();
            out_ += '\n';
        }
    }

    // Appends a value made safe, handing on full pieces as they come.
    void appendlong(std::string_view value) {
        int marks = 0;
        while (value.size() > kPiece) {
            const std::size_t cut = piececut(value);
            appendsafe(out_, value.substr(0, cut), marks);
            value.remove_prefix(cut);
            flush();
            line_ = 0;
        }
        appendsafe(out_, value, marks);
    }

    void writenote() {
        if (asked_.note.empty()) return;
        appendsafe(out_, asked_.note);
        out_ += '\n';
    }

    void flush() {
        if (ok_ && !out_.empty()) ok_ = emit_(out_);
        out_.clear();
    }

    const Emit& emit_;
    const Asked& asked_;
    std::string out_;
    std::size_t line_ = 0;  // where the line being written begins in out_
    bool ok_ = true;
};

}  // namespace

void appendescaped(std::string& out, std::string_view value, Format format) {
    if (format == Format::json) {
        appendjson(out, value);
        return;
    }
    if (format == Format::text) {
        appendsafe(out, value);
        return;
    }
    while (!value.empty()) {
        const std::size_t plain = plainrun(value, Format::literal);
        out.append(value.substr(0, plain));
        value.remove_prefix(plain);
        if (value.empty()) return;
        const char c = value.front();
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else {
            appendcontrol(out, static_cast<unsigned char>(c));
        }
        value.remove_prefix(1);
    }
}

std::string stalenote(std::int64_t confirmed, std::string_view reason) {
    const auto seconds = static_cast<std::time_t>(confirmed);
    std::tm local{};
    std::string when = "at an unknown time";
    if (localtime_r(&seconds, &local) != nullptr) {
        char weekday[15], month[15];
        calendar::wdname(1, (local.tm_wday + 6) % 7, weekday);  // tm's week begins on Sunday
        calendar::mname(1, local.tm_mon + 1, month);
        when = std::string(weekday) + " " + std::to_string(local.tm_mday) + " " + month + " " +
               std::to_string(local.tm_year + 1900LL) + " at " + issuetime(local.tm_hour, local.tm_min);
    }
    std::string note = "Not current: last confirmed ";
    note += when;
    note += "; the server could not be read (";
    note += reason;
    note += ").";
    return note;
}

std::string keptnote(const Issue& kept, const Issue& served) {
    const auto words = [](const Issue& i) {
        const std::string day = issueday(i.year, i.month, i.day);
        const std::string inwords = dayinwords(day);
        return (inwords.empty() ? day : inwords) + " at " + issuetime(i.hour, i.minute);
    };
    return "Kept from the cache: issued " + words(kept) + "; the server's file is an older issue (" + words(served) + ").";
}

bool writereply(const Reply& reply, Format format, const Emit& emit, const Asked& asked) {
    if (format == Format::text) return TextWriter(emit, asked).write(reply);
    return Writer(format, emit).write(reply);
}

bool writemissing(const std::vector<std::string>& suggestions, Format format, const Emit& emit, const Asked& asked) {
    if (format != Format::text) return true;  // the widget's silence
    return TextWriter(emit, asked).writemissing(suggestions);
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
