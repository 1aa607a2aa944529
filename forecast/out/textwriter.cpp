#include "forecast/out/textwriter.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "calendar/calendar.hpp"
#include "forecast/text/characters.hpp"
#include "forecast/text/escaping.hpp"
#include "forecast/product/icons.hpp"
#include "forecast/warnings/writer.hpp"
#include "forecast/out/wrap.hpp"
#include "forecast/out/zone.hpp"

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

// The columns of safe text at a terminal.
std::size_t width(std::string_view text) { return columns(text); }

// The hanging indent of a long line; a day's text hangs under its own
// column when that leaves it kTextRoom columns.
constexpr std::size_t kHang = 4;
constexpr std::size_t kTextRoom = 30;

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

// A forecast's issue in the town's zone, with the zone's name: "Tuesday 22
// December 2026 at 5:30am EDT". An issue that names no zone (the text
// product's), or whose day is no date, is shown as the record gives it.
std::string issueinwords(const ForecastReply& reply, const std::optional<Zone>& zone) {
    const Issue& issue = reply.issue;
    if (reply.zone.empty() || !zone || calendar::vdate(issue.year, issue.month, issue.day) == 0) {
        return reply.zone.empty() ? issueinwords(issue) : issueinwords(issue) + " " + reply.zone;
    }
    const std::int64_t seconds = zoneseconds(issue.year, issue.month, issue.day, issue.hour, issue.minute, reply.offset);
    const std::optional<ZoneTime> t = zonetime(*zone, seconds);
    if (!t) return issueinwords(issue) + " " + reply.zone;
    return issueinwords({t->year, t->month, t->day, t->hour, t->minute}) + " " + t->name;
}

// Builds the text in pieces and hands each full piece to `emit`; its
// lines fit the width asked for (forecast/out/wrap.hpp), but a town list's.
class TextWriter {
public:
    TextWriter(const Emit& emit, const Asked& asked) : emit_(emit), asked_(asked), wrap_(out_, asked.columns) {}

    bool write(const Reply& reply) {
        std::visit([&](const auto& kind) { writekind(kind); }, reply);
        flush();
        return ok_;
    }

    bool writemissing(const std::vector<std::string>& suggestions) {
        wrap_.hang(kHang);
        wrap_.add("No town \"");
        wrap_.addsafe(asked_.town);
        wrap_.add("\" in the ");
        wrap_.addsafe(asked_.state);
        wrap_.add(" forecast.");
        for (std::size_t i = 0; i < suggestions.size(); ++i) {
            wrap_.add(i == 0 ? " Did you mean \"" : i + 1 == suggestions.size() ? "\" or \"" : "\", \"");
            wrap_.addsafe(suggestions[i]);
            if (i + 1 == suggestions.size()) wrap_.add("\"?");
        }
        wrap_.add(" stratolume ");
        wrap_.addsafe(asked_.state);
        wrap_.add(" LISTALL lists the towns.");
        wrap_.end();
        if (listall(asked_.town)) line("LISTALL is written in capitals.");
        if (!asked_.otherstate.empty()) {
            wrap_.hang(kHang);
            wrap_.addsafe(asked_.othertown);
            wrap_.add(" is in the ");
            wrap_.addsafe(asked_.otherstate);
            wrap_.add(" forecast: stratolume ");
            wrap_.addsafe(asked_.otherstate);
            wrap_.add(" ");
            wrap_.addsafe(shellquoted(asked_.othertown));
            wrap_.end();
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
        // The state's list in the state's own zone, when the call gives one.
        writewarnings(asked_.zone != nullptr ? std::optional<Zone>(*asked_.zone) : std::nullopt);
    }

    void writewarnings(const std::optional<Zone>& zone) {
        if (asked_.warnings == nullptr) return;
        forecast::writewarnings(out_, *asked_.warnings, Format::text, [this] { flush(); }, asked_.columns, zone ? &*zone : nullptr);
    }

    void writekind(const ErrorReply& reply) {
        wrap_.hang(kHang);
        wrap_.addsafe(reply.message);
        wrap_.end();
        // The error's own help, lines of it.
        std::string_view help = asked_.help;
        while (!help.empty()) {
            const std::size_t end = help.find('\n');
            line(help.substr(0, end));
            help.remove_prefix(end == std::string_view::npos ? help.size() : end + 1);
        }
    }

    // A line of the tool's own text, fitted to the width.
    void line(std::string_view text) {
        wrap_.hang(kHang);
        wrap_.add(text);
        wrap_.end();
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
        // The town's zone: the one asked for, else the product's.
        std::optional<Zone> zone;
        if (asked_.zone != nullptr) zone = *asked_.zone;
        else if (!reply.zone.empty()) zone = Zone{reply.zone, reply.offset};
        wrap_.hang(kHang);
        if (asked_.state.empty()) {
            wrap_.add("Issued ");
        } else {
            wrap_.addsafe(asked_.town);
            wrap_.add(", ");
            wrap_.addsafe(asked_.state);
            wrap_.add(": issued ");
        }
        wrap_.addsafe(issueinwords(reply, zone));
        wrap_.end();
        writenote();
        if (!asked_.nowline.empty()) line(asked_.nowline);  // made safe where it was made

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
            wrap_.hang(kHang);
            wrap_.add("  ");
            for (std::size_t c = 0; c < kColumns; ++c) {
                const Cell& cell = cells[k][c];
                const bool wide = !cell.wide.empty();
                if (widths[c] == 0 && cell.text.empty() && !wide) continue;  // a column that no day fills
                const std::size_t pad = wide ? 0 : widths[c] - std::min(widths[c], width(cell.text));
                if (cell.right) wrap_.add(std::string(pad, ' '));
                wrap_.add(cell.text);
                if (wide) {
                    appendlong(cell.wide);
                    wrap_.add(cell.unit);
                }
                if (!cell.right) wrap_.add(std::string(pad, ' '));
                wrap_.add("  ");
            }
            // The text goes on under its own column where that leaves it
            // room, and the cells took one line.
            const std::size_t at = wrap_.column();
            if (!wrap_.broken() && asked_.columns >= at + kTextRoom) wrap_.hang(at);
            appendlong(reply.days[k].text);
            wrap_.end();  // no blanks at the end of a line, where the last columns are empty
        }
        writewarnings(zone);
    }

    // Adds a value made safe, handing on full pieces as they come.
    void appendlong(std::string_view value) {
        int marks = 0;
        while (value.size() > kPiece) {
            const std::size_t cut = piececut(value);
            wrap_.addsafe(value.substr(0, cut), marks);
            value.remove_prefix(cut);
            flush();
        }
        wrap_.addsafe(value, marks);
    }

    void writenote() {
        if (asked_.note.empty()) return;
        wrap_.hang(kHang);
        wrap_.addsafe(asked_.note);
        wrap_.end();
    }

    void flush() {
        if (ok_ && !out_.empty()) ok_ = emit_(out_);
        out_.clear();
    }

    const Emit& emit_;
    const Asked& asked_;
    std::string out_;
    Wrap wrap_;  // the lines of out_ fitted to the width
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
