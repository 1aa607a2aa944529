#include "forecast/warnings/writer.hpp"

#include <ctime>

#include "calendar/calendar.hpp"
#include "forecast/text/characters.hpp"
#include "forecast/text/escaping.hpp"
#include "forecast/out/replies.hpp"
#include "forecast/warnings/feeds.hpp"
#include "forecast/out/writers.hpp"

namespace forecast {
namespace {

// The literal's and JSON's layout.
class Record {
public:
    Record(std::string& out, Format format, const std::function<void()>& flush) : out_(out), format_(format), flush_(flush) {}

    void write(const Warnings& w) {
        if (!w.error) {
            key("warnings");
            out_ += "[ ";
            bool first = true;
            for (const Warning& warning : w.list) {
                if (!first) out_ += ", ";
                first = false;
                item(warning);
                if (out_.size() >= kPiece) flush_();
            }
            out_ += w.list.empty() ? "]" : " ]";
        }
        if (w.error || !w.skipped.empty()) {
            std::string error;
            if (w.error) {
                error = *w.error;
            } else {
                error = "Cannot read ";
                for (std::size_t i = 0; i < w.skipped.size(); ++i) error += (i == 0 ? "" : ", ") + w.skipped[i];
                error += '.';
            }
            key("warningsError");
            string(error);
        }
        if (w.cut) {
            key("warningsCut");
            out_ += "true";
        }
        if (w.locationserror) {
            key("locationsError");
            string(*w.locationserror);
        }
    }

private:
    void key(std::string_view name, bool first = false) {
        if (!first) out_ += ", ";
        if (format_ == Format::json) out_ += '"';
        out_ += name;
        out_ += format_ == Format::json ? "\": " : ": ";
    }

    void string(std::string_view value) {
        out_ += '"';
        appendescaped(out_, value, format_);
        out_ += '"';
    }

    void item(const Warning& w) {
        out_ += "{ ";
        key("product", true);
        string(w.product);
        key("event");
        string(w.event);
        key("headline");
        string(w.headline);
        key("severity");
        string(w.severity);
        key("expires");
        string(w.expires);
        key("areas");
        out_ += "[ ";
        for (std::size_t i = 0; i < w.areas.size(); ++i) {
            if (i > 0) out_ += ", ";
            string(w.areas[i]);
        }
        out_ += w.areas.empty() ? "]" : " ]";
        key("areaDesc");
        string(w.areadesc);
        key("here");
        out_ += w.here ? "true" : "false";
        out_ += " }";
    }

    std::string& out_;
    Format format_;
    const std::function<void()>& flush_;
};

// The text format's lines.
class Lines {
public:
    Lines(std::string& out, const std::function<void()>& flush) : out_(out), flush_(flush) {}

    void write(const Warnings& w) {
        if (w.error) {
            out_ += "No warnings shown: the list of warnings could not be read (";
            appendsafe(out_, *w.error);
            out_ += ").\n";
            return;
        }
        if (w.all) {
            for (const Warning& warning : w.list) {
                line("Warning", warning, false);
                if (!warning.areadesc.empty()) {
                    out_ += "  ";
                    appendsafe(out_, warning.areadesc);
                    out_ += '\n';
                }
                if (out_.size() >= kPiece) flush_();
            }
            if (w.list.empty()) {
                out_ += "No warnings in ";
                appendsafe(out_, w.state);
                out_ += ".\n";
            }
        } else {
            std::size_t here = 0, apart = 0;
            for (const Warning& warning : w.list) {
                if (!warning.here) continue;
                line("Warning", warning, false);
                ++here;
            }
            if (here == 0 && w.district) out_ += "No warnings for this district.\n";
            if (here == 0 && !w.district && w.list.empty()) out_ += "No warnings for this district.\n";
            for (const Warning& warning : w.list) {
                if (warning.here || !warning.metropolitan) continue;
                line("Metropolitan warning", warning, true);
                ++apart;
                if (out_.size() >= kPiece) flush_();
            }
            const std::size_t more = w.list.size() - here - apart;
            if (more > 0) {
                out_ += std::to_string(more);
                out_ += here + apart > 0 ? " more elsewhere in " : " elsewhere in ";
                appendsafe(out_, w.state);
                out_ += ": stratolume ";
                appendsafe(out_, w.state);
                out_ += " WARNINGS\n";
            }
            if (!w.district && !w.list.empty()) {
                out_ += "This town's forecast gives no district (the text product has none): no warning is joined to it.\n";
            }
            if (w.locationserror) {
                out_ += "Joined by the town's district alone: the Bureau's location table could not be read (";
                appendsafe(out_, *w.locationserror);
                out_ += ").\n";
            }
        }
        if (w.cut) {
            out_ += "Not all of ";
            appendsafe(out_, w.state);
            out_ += "'s warnings are shown: the server's list was cut at " + std::to_string(kStateWarnings) +
                    " warnings or 4 MB.\n";
        }
        if (!w.skipped.empty()) {
            out_ += "Skipped, as they could not be read: ";
            for (std::size_t i = 0; i < w.skipped.size(); ++i) {
                if (i > 0) out_ += ", ";
                appendsafe(out_, w.skipped[i]);
            }
            out_ += ".\n";
        }
    }

private:
    void line(std::string_view label, const Warning& w, bool areas) {
        out_ += label;
        out_ += " (";
        appendsafe(out_, w.severity.empty() ? std::string_view("Unknown") : std::string_view(w.severity));
        out_ += "): ";
        appendsafe(out_, w.headline.empty() ? w.event : w.headline);
        const std::string until = expiryinwords(w.until);
        if (!until.empty()) out_ += " until " + until;
        if (areas && !w.areadesc.empty()) {
            out_ += ". Areas: ";
            appendsafe(out_, w.areadesc);
        }
        out_ += '\n';
    }

    std::string& out_;
    const std::function<void()>& flush_;
};

}  // namespace

std::string expiryinwords(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr || local.tm_year > INT32_MAX - 1900) return {};
    const std::int32_t year = local.tm_year + 1900, month = local.tm_mon + 1, day = local.tm_mday;
    std::string words = dayinwords(year, month, day);
    if (words.empty()) return {};
    words += ' ';
    words += issuetime(local.tm_hour, local.tm_min);
    return words;
}

void writewarnings(std::string& out, const Warnings& warnings, Format format, const std::function<void()>& flush) {
    if (format == Format::text) {
        Lines(out, flush).write(warnings);
    } else {
        Record(out, format, flush).write(warnings);
    }
}

}  // namespace forecast
