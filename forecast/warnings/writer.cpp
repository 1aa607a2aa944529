#include "forecast/warnings/writer.hpp"

#include <algorithm>

#include "forecast/text/characters.hpp"
#include "forecast/text/escaping.hpp"
#include "forecast/out/replies.hpp"
#include "forecast/warnings/feeds.hpp"
#include "forecast/warnings/severity.hpp"
#include "forecast/warnings/zone.hpp"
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
        key("kind");
        string(kindname(w.kind));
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
            // The land warnings, then the floods, then the marine ones, each in order.
            for (const WarningKind kind : {WarningKind::land, WarningKind::flood, WarningKind::marine}) {
                for (const Warning& warning : w.list) {
                    if (warning.kind != kind) continue;
                    line(label(warning), warning, w.zone);
                    if (!warning.areadesc.empty()) {
                        out_ += "  ";
                        appendsafe(out_, warning.areadesc);
                        out_ += '\n';
                    }
                    if (out_.size() >= kPiece) flush_();
                }
            }
            if (w.list.empty()) {
                out_ += "No warnings in ";
                appendsafe(out_, w.state);
                out_ += ".\n";
            }
        } else {
            std::size_t here = 0, apart = 0, marine = 0, land = 0;
            for (const Warning& warning : w.list) {
                if (warning.kind == WarningKind::marine) ++marine;
                if (warning.kind == WarningKind::land) ++land;
                if (!warning.here) continue;
                line("Warning", warning, w.zone);
                ++here;
            }
            if (here == 0 && w.district) out_ += "No warnings for this district.\n";
            if (here == 0 && !w.district && w.list.empty()) out_ += "No warnings for this district.\n";
            // Apart: the metropolitan ones with their areas, the floods with their rivers.
            for (const Warning& warning : w.list) {
                if (warning.here || (!warning.metropolitan && warning.kind != WarningKind::flood)) continue;
                const bool flood = warning.kind == WarningKind::flood;
                line(flood ? label(warning) : "Metropolitan warning", warning, w.zone, flood ? ". Rivers: " : ". Areas: ");
                if (warning.kind == WarningKind::land) ++apart;
                if (out_.size() >= kPiece) flush_();
            }
            // Elsewhere: the land warnings alone; the marine ones have a line of their own.
            const std::size_t more = land - std::min(land, here + apart);
            if (more > 0) {
                out_ += std::to_string(more);
                out_ += here + apart > 0 ? " more elsewhere in " : " elsewhere in ";
                appendsafe(out_, w.state);
                out_ += ": stratolume ";
                appendsafe(out_, w.state);
                out_ += " WARNINGS\n";
            }
            if (marine > 0) {
                out_ += std::to_string(marine);
                out_ += marine == 1 ? " marine warning" : " marine warnings";
                out_ += " for coastal waters: stratolume ";
                appendsafe(out_, w.state);
                out_ += " WARNINGS\n";
            }
            if (!w.district && !w.list.empty()) {
                out_ += "This town's forecast gives no district (the text product has none): no warning is joined to it.\n";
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
    static std::string_view label(const Warning& w) {
        if (w.kind == WarningKind::marine) return "Marine warning";
        if (w.kind == WarningKind::flood) return "Flood warning";
        return "Warning";
    }

    // The warning's line: its rank where the Bureau gives one, its headline,
    // its expiry in the town's zone, and after `places` its areas (a flood's:
    // its rivers, without the state's name).
    void line(std::string_view label, const Warning& w, std::string_view zone, std::string_view places = {}) {
        out_ += label;
        const std::string_view rank = severitylabel(w);
        if (!rank.empty()) {
            out_ += " (";
            out_ += rank;
            out_ += ')';
        }
        out_ += ": ";
        appendsafe(out_, w.headline.empty() ? w.event : w.headline);
        const std::string until = timeinzone(w.until, zone);
        if (!until.empty()) {
            out_ += " until ";
            appendsafe(out_, until);
        }
        const std::string_view areas = w.kind == WarningKind::flood ? placesof(w.areadesc) : std::string_view(w.areadesc);
        if (!places.empty() && !areas.empty()) {
            out_ += places;
            appendsafe(out_, areas);
        }
        out_ += '\n';
    }

    std::string& out_;
    const std::function<void()>& flush_;
};

}  // namespace

void writewarnings(std::string& out, const Warnings& warnings, Format format, const std::function<void()>& flush) {
    if (format == Format::text) {
        Lines(out, flush).write(warnings);
    } else {
        Record(out, format, flush).write(warnings);
    }
}

}  // namespace forecast
