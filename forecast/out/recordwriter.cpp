#include "forecast/out/recordwriter.hpp"

#include <variant>

#include "calendar/calendar.hpp"
#include "forecast/text/escaping.hpp"
#include "forecast/out/jsonvalues.hpp"
#include "forecast/warnings/writer.hpp"

namespace forecast {
namespace {

// Builds the reply in pieces and hands each full piece to `emit`.
class Writer {
public:
    Writer(Format format, const Emit& emit) : format_(format), emit_(emit) {}

    bool write(const Reply& reply, std::string_view more, const Warnings* warnings) {
        out_ = "{ ";
        bool first = true;
        eachfield(reply, [&](const Field& field) {
            // The fields that JSON alone has; the literal never has them.
            if (field.shown != Field::Shown::both && format_ != Format::json) return;
            if (!first) out_ += ", ";
            first = false;
            appendkey(field.key);
            if (field.towns != nullptr) appendtowns(*field.towns);
            else if (field.shown == Field::Shown::number) out_ += field.value;  // digits alone (codenumber)
            else appendstring(field.value);
        });
        const auto* forecast = std::get_if<ForecastReply>(&reply);
        if (format_ == Format::json && forecast != nullptr) appendtyped(*forecast);
        if (format_ == Format::json && !more.empty() && forecast != nullptr) {
            out_ += ", ";
            out_ += more;
        }
        // The warnings: in JSON, and in the literal only as the state's list.
        if (warnings != nullptr && (format_ == Format::json || std::holds_alternative<WarningsReply>(reply))) {
            writewarnings(out_, *warnings, format_, [this] { flush(); });
        }
        out_ += format_ == Format::json ? " }\n" : " }";
        flush();
        return ok_;
    }

private:
    // JSON's typed values of a forecast, for programs (forecast/out/jsonvalues.hpp):
    //   "issued": "2026-12-22T16:15:00+11:00",
    //   "days": [ { "date": "2026-12-22", "day": "TUE", "minimum": 16, "maximum": 30,
    //               "rainChance": 60, "rainMinMm": 0, "rainMaxMm": 2, "iconCode": 3,
    //               "icon": "cloudrain.png", "text": "Showers." }, ... ]
    // A number that the product does not give is left out.
    void appendtyped(const ForecastReply& reply) {
        out_ += ", ";
        appendkey("issued");
        appendstring(isoissue(reply.issue, reply.offset));
        out_ += ", ";
        appendkey("days");
        out_ += "[ ";
        for (std::size_t k = 0; k < reply.days.size(); ++k) {
            const ShownDay& day = reply.days[k];
            out_ += k == 0 ? "{ " : ", { ";
            appendkey("date");
            appendstring(isodate(day.daynumber));
            out_ += ", ";
            appendkey("day");
            appendstring(daylits[static_cast<std::size_t>(calendar::dntowd(day.daynumber))]);
            const RainMm rain = rainmm(day.rainrange);
            appendnumber("minimum", wholedegrees(day.minimum));
            appendnumber("maximum", wholedegrees(day.maximum));
            appendnumber("rainChance", percent(day.rainchance));
            appendnumber("rainMinMm", rain.least);
            appendnumber("rainMaxMm", rain.most);
            appendnumber("iconCode", codenumber(day.iconcode));
            out_ += ", ";
            appendkey("icon");
            appendstring(day.icon);
            out_ += ", ";
            appendkey("text");
            appendstring(day.text);
            out_ += " }";
        }
        out_ += " ]";
    }

    // A member whose value is a number as JSON writes it; none when empty.
    void appendnumber(std::string_view key, std::string_view number) {
        if (number.empty()) return;
        out_ += ", ";
        appendkey(key);
        out_ += number;
    }

    void appendkey(std::string_view key) {
        if (format_ == Format::json) out_ += '"';
        out_ += key;
        out_ += format_ == Format::json ? "\": " : ": ";
    }

    void appendtowns(const TownList& towns) {
        out_ += "[ ";
        bool first = true;
        towns.each([&](std::string_view town) {
            if (!first) out_ += ", ";
            first = false;
            appendstring(town);
            if (out_.size() >= kPiece) flush();
        });
        out_ += " ]";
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

}  // namespace

bool writerecord(const Reply& reply, Format format, const Emit& emit, std::string_view more, const Warnings* warnings) {
    return Writer(format, emit).write(reply, more, warnings);
}

}  // namespace forecast
