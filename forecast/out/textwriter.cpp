#include "forecast/out/textwriter.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <variant>

#include "calendar/calendar.hpp"
#include "forecast/text/characters.hpp"
#include "forecast/text/escaping.hpp"
#include "forecast/product/icons.hpp"
#include "forecast/warnings/writer.hpp"

namespace forecast {
std::string dayinwords(std::int32_t year, std::int32_t month, std::int32_t day) {
    if (calendar::vdate(year, month, day) == 0) return {};
    char weekday[15], monthname[15];
    calendar::wdname(1, calendar::dntowd(calendar::datetodn(year, month, day)), weekday);
    calendar::mname(1, month, monthname);
    std::string words = weekday;
    words += ' ';
    words += std::to_string(day);
    words += ' ';
    words += monthname;
    return words;
}

namespace {

// A name as one word of a POSIX shell: in double quotes, or in single
// quotes when it holds a byte that a shell reads in double quotes.
std::string shellquoted(std::string_view name) {
    // Appended, not "\"" + std::string(name) + "\"": g++ 12 at -O3 (the release build)
    // warns falsely of that (-Wrestrict, inside char_traits).
    if (name.find_first_of("\"$`\\!") == std::string_view::npos) {
        std::string quoted = "\"";
        quoted += name;
        quoted += '"';
        return quoted;
    }
    std::string quoted = "'";
    for (const char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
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
    return town.size() == kKeyword.size() && containsnocase(town, kKeyword);
}

// A date in words from the calendar's names ("Tuesday 22 December 2026");
// empty when it is no date of the calendar.
std::string dateinwords(std::int32_t year, std::int32_t month, std::int32_t day) {
    std::string words = dayinwords(year, month, day);
    if (!words.empty()) words += ' ' + std::to_string(year);
    return words;
}

// An issue in words, or, where its day is no date of the calendar, as the
// record gives it: "Tuesday 22 December 2026 at 5:30am".
std::string issueinwords(const Issue& issue) {
    std::string words = dateinwords(issue.year, issue.month, issue.day);
    if (words.empty()) words = issueday(issue.year, issue.month, issue.day);
    return words + " at " + issuetime(issue.hour, issue.minute);
}

// Builds the text in pieces and hands each full piece to `emit`.
class TextWriter {
public:
    TextWriter(const Emit& emit, const Asked& asked) : emit_(emit), asked_(asked) {}

    bool write(const Reply& reply) {
        std::visit([&](const auto& kind) { writekind(kind); }, reply);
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
        if (!asked_.otherstate.empty()) {
            appendsafe(out_, asked_.othertown);
            out_ += " is in the ";
            appendsafe(out_, asked_.otherstate);
            out_ += " forecast: stratolume ";
            appendsafe(out_, asked_.otherstate);
            out_ += ' ';
            appendsafe(out_, shellquoted(asked_.othertown));
            out_ += '\n';
        }
        if (!asked_.unquoted.empty()) {
            out_ += "A name with blanks is quoted: stratolume ";
            appendsafe(out_, asked_.state);
            out_ += ' ';
            appendsafe(out_, shellquoted(asked_.unquoted));
            out_ += '\n';
        }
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

    // Each kind of reply in its own layout.
    void writekind(const TownsReply& reply) {
        writenote();
        reply.towns.each([&](std::string_view town) {
            appendsafe(out_, town);
            out_ += '\n';
            if (out_.size() >= kPiece) flush();
        });
    }

    void writekind(const WarningsReply& /*reply*/) {
        writenote();
        writewarnings();
    }

    void writewarnings() {
        if (asked_.warnings != nullptr) forecast::writewarnings(out_, *asked_.warnings, Format::text, [this] { flush(); });
    }

    void writekind(const ErrorReply& reply) {
        appendsafe(out_, reply.message);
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

    // The cells of a day: the weekday, the temperatures with their labels and
    // unit ("min 20", "max 24 °C"), the forecast service's word for the day
    // (from its icon code, else the icon's word), and the rain ("30% chance,
    // 0 to 1 mm"). `numbers` are the widths of the temperatures that line up.
    static std::array<Cell, kColumns> daycells(const ShownDay& day, const std::array<std::size_t, 2>& numbers) {
        std::array<Cell, kColumns> cells;
        char name[15];
        cells[weekday].text = calendar::wdname(1, calendar::dntowd(day.daynumber), name);
        for (std::size_t t = 0; t < 2; ++t) {
            const std::string_view number = t == 0 ? day.minimum : day.maximum;
            Cell& cell = cells[minimum + t];
            const std::string_view unit = t == 1 ? " \u00B0C" : "";
            if (number.empty()) {
                // The unit stands where the others' do, after a minimum alone.
                if (t == 1 && !day.minimum.empty()) cell = {"\u00B0C", {}, {}, true};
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
        const std::string_view code = codeword(codenumber(day.iconcode));
        cells[word].text = code.empty() ? iconword(day.icon) : code;
        const std::string_view chance = day.rainchance, range = day.rainrange;
        if (!chance.empty()) cells[rain].text = safe(chance) + " chance";
        if (!chance.empty() && !range.empty()) cells[rain].text += ", ";
        cells[rain].text += safe(range);
        return cells;
    }

    void writekind(const ForecastReply& reply) {
        if (asked_.state.empty()) {
            out_ += "Issued ";
        } else {
            appendsafe(out_, asked_.town);
            out_ += ", ";
            appendsafe(out_, asked_.state);
            out_ += ": issued ";
        }
        appendsafe(out_, issueinwords(reply.issue));
        out_ += '\n';
        writenote();
        if (!asked_.nowline.empty()) {
            out_ += asked_.nowline;  // made safe where it was made
            out_ += '\n';
        }

        // The cells in columns, the text after them. A cell wider than its
        // column's limit is not lined up; a temperature too long for it, like
        // the text, is written a piece at a time, never copied.
        std::array<std::size_t, 2> numbers{};
        for (const ShownDay& day : reply.days) {
            const std::string_view temperatures[2] = {day.minimum, day.maximum};
            for (std::size_t t = 0; t < 2; ++t) {
                if (linesup(temperatures[t], kWidest)) numbers[t] = std::max(numbers[t], width(safe(temperatures[t])));
            }
        }
        std::array<std::array<Cell, kColumns>, 4> cells;
        std::array<std::size_t, kColumns> widths{};
        for (std::size_t k = 0; k < 4; ++k) {
            cells[k] = daycells(reply.days[k], numbers);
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
            appendlong(reply.days[k].text);
            // No blanks at the end of a line, where the last columns are empty.
            while (out_.size() > line_ && out_.back() == ' ') out_.pop_back();
            out_ += '\n';
        }
        writewarnings();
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

std::string stalenote(std::int64_t confirmed, std::string_view reason) {
    const auto seconds = static_cast<std::time_t>(confirmed);
    std::tm local{};
    std::string when;
    // The calendar's words for the local date; a year beyond its 32 bits is a time unknown.
    if (localtime_r(&seconds, &local) != nullptr && local.tm_year <= INT32_MAX - 1900) {
        when = dateinwords(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    }
    when = when.empty() ? "at an unknown time" : when + " at " + issuetime(local.tm_hour, local.tm_min);
    std::string note = "Not current: last confirmed ";
    note += when;
    note += "; the server could not be read (";
    note += reason;
    note += ").";
    return note;
}

std::string keptnote(const Issue& kept, const Issue& served) {
    return "Kept from the cache: issued " + issueinwords(kept) + "; the server's file is an older issue (" +
           issueinwords(served) + ").";
}

bool writetext(const Reply& reply, const Emit& emit, const Asked& asked) { return TextWriter(emit, asked).write(reply); }

bool writetextmissing(const std::vector<std::string>& suggestions, const Emit& emit, const Asked& asked) {
    return TextWriter(emit, asked).writemissing(suggestions);
}

}  // namespace forecast
