#include "forecast/out/recordwriter.hpp"

#include <variant>

#include "forecast/text/escaping.hpp"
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
        if (format_ == Format::json && !more.empty() && std::holds_alternative<ForecastReply>(reply)) {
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
