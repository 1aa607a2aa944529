#include "forecast/warnings/writer.hpp"

#include <cstdio>
#include <ctime>
#include <optional>

#include "calendar/calendar.hpp"
#include "forecast/text/characters.hpp"
#include "forecast/text/escaping.hpp"
#include "forecast/out/replies.hpp"
#include "forecast/warnings/feeds.hpp"
#include "forecast/out/wrap.hpp"
#include "forecast/out/writers.hpp"
#include "forecast/out/zone.hpp"

namespace forecast {
namespace {

// A time as CAP writes it, in UTC: "2026-11-10T23:28:42+00:00".
std::string isoutc(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (gmtime_r(&t, &utc) == nullptr) return {};
    char text[96];
    (void)std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d+00:00", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                        utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

// What could not be read of a list that was had: the CAP files skipped,
// "Cannot read IDN29004.cap.xml, IDN29005.cap.xml (Curl error, status = 78).",
// then a list that is not current, "The list of warnings is not current
// (Curl error, status = 7)."
std::string notread(const Warnings& w) {
    std::string text;
    if (!w.skipped.empty()) {
        text = "Cannot read ";
        for (std::size_t i = 0; i < w.skipped.size(); ++i) text += (i == 0 ? "" : ", ") + w.skipped[i];
        text += '.';
    }
    if (w.stale) {
        if (!text.empty()) text += ' ';
        text += "The list of warnings is not current";
        if (!w.stale->empty()) text += " (" + *w.stale + ")";
        text += '.';
    }
    return text;
}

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
        if (w.error || w.stale || !w.skipped.empty()) {
            key("warningsError");
            string(w.error ? *w.error : notread(w));
        }
        if (w.cut) {
            key("warningsCut");
            out_ += "true";
        }
        if (w.incomplete()) {
            key("warningsIncomplete");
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
        if (w.doubted) {
            key("expiresBelieved");
            string(isoutc(w.until));
        }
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
    Lines(std::string& out, const std::function<void()>& flush, std::size_t columns, const Zone* zone)
        : out_(out), flush_(flush), wrap_(out, columns), zone_(zone) {}

    void write(const Warnings& w) {
        if (w.error) {
            wrap_.hang(kHang);
            wrap_.add("The warnings could not be read (");
            wrap_.addsafe(*w.error);
            wrap_.add(").");
            wrap_.end();
            return;
        }
        if (w.all) {
            for (const Warning& warning : w.list) {
                line("Warning", warning, false);
                if (!warning.areadesc.empty()) {
                    wrap_.hang(kHang);
                    wrap_.add("  ");
                    wrap_.addsafe(warning.areadesc);
                    wrap_.end();
                }
                if (out_.size() >= kPiece) flush_();
            }
            if (w.list.empty() && !w.incomplete()) {
                wrap_.add("No warnings in ");
                wrap_.addsafe(w.state);
                wrap_.add(".");
                wrap_.end();
            }
        } else {
            std::size_t here = 0, apart = 0;
            for (const Warning& warning : w.list) {
                if (!warning.here) continue;
                line("Warning", warning, false);
                ++here;
            }
            // None is said only when every warning could be read.
            if (here == 0 && w.district && !w.incomplete()) text("No warnings for this district.");
            if (here == 0 && !w.district && w.list.empty() && !w.incomplete()) text("No warnings for this district.");
            for (const Warning& warning : w.list) {
                if (warning.here || !warning.metropolitan) continue;
                line("Metropolitan warning", warning, true);
                ++apart;
                if (out_.size() >= kPiece) flush_();
            }
            // The others, and the worst of them by the one rank of severity.
            const Warning* worst = nullptr;
            for (const Warning& warning : w.list) {
                if (warning.here || warning.metropolitan) continue;
                if (worst == nullptr || severityrank(warning.severity) < severityrank(worst->severity)) worst = &warning;
            }
            const std::size_t more = w.list.size() - here - apart;
            if (more > 0) {
                wrap_.hang(kHang);
                wrap_.add(std::to_string(more));
                wrap_.add(here + apart > 0 ? " more elsewhere in " : " elsewhere in ");
                wrap_.addsafe(w.state);
                if (worst != nullptr) {
                    wrap_.add(more == 1 ? " (" : " (worst: ");
                    wrap_.addsafe(severity(*worst));
                    wrap_.add(")");
                }
                wrap_.add(": stratolume ");
                wrap_.addsafe(w.state);
                wrap_.add(" WARNINGS");
                wrap_.end();
            }
            if (!w.district && !w.list.empty()) {
                text("This town's forecast gives no district (the text product has none): no warning is joined to it.");
            }
            if (w.locationserror) {
                out_ += "Joined by the town's district alone: the Bureau's location table could not be read (";
                appendsafe(out_, *w.locationserror);
                out_ += ").\n";
            }
        }
        if (w.cut) {
            wrap_.hang(kHang);
            wrap_.add("Not all of ");
            wrap_.addsafe(w.state);
            wrap_.add("'s warnings are shown: the server's list was cut at " + std::to_string(kStateWarnings) + " warnings or 4 MB.");
            wrap_.end();
        }
        if (w.stale && !w.all) {
            // The state's list answers 97 with the reply's own note.
            std::string note = stalenote(w.confirmed, *w.stale);
            note[0] = 'n';
            wrap_.hang(kHang);
            wrap_.add("The list of warnings is ");
            wrap_.addsafe(note);
            wrap_.end();
        }
        if (!w.skipped.empty()) {
            wrap_.hang(kHang);
            wrap_.add("Warnings could not all be read: Cannot read ");
            for (std::size_t i = 0; i < w.skipped.size(); ++i) {
                if (i > 0) wrap_.add(", ");
                wrap_.addsafe(w.skipped[i]);
            }
            wrap_.add(".");
            wrap_.end();
        }
    }

private:
    static constexpr std::size_t kHang = 4;  // the indent of a long line's next lines

    static std::string_view severity(const Warning& w) {
        return w.severity.empty() ? std::string_view("Unknown") : std::string_view(w.severity);
    }

    void text(std::string_view words) {
        wrap_.hang(kHang);
        wrap_.add(words);
        wrap_.end();
    }

    void line(std::string_view label, const Warning& w, bool areas) {
        wrap_.hang(kHang);
        wrap_.add(label);
        wrap_.add(" (");
        wrap_.addsafe(severity(w));
        wrap_.add("): ");
        wrap_.addsafe(w.headline.empty() ? w.event : w.headline);
        const std::string until = expiryinwords(w.until, zone_);
        if (!until.empty()) wrap_.add(" until " + until);
        if (w.doubted) wrap_.add(" (its expiry, more than 7 days after it was sent, is not believed)");
        if (areas && !w.areadesc.empty()) {
            wrap_.add(". Areas: ");
            wrap_.addsafe(w.areadesc);
        }
        wrap_.end();
    }

    std::string& out_;
    const std::function<void()>& flush_;
    Wrap wrap_;
    const Zone* zone_;
};

}  // namespace

std::string expiryinwords(std::int64_t seconds, const Zone* zone) {
    if (zone != nullptr) {
        const std::optional<ZoneTime> t = zonetime(*zone, seconds);
        if (!t) return {};
        std::string words = dayinwords(t->year, t->month, t->day);
        if (words.empty()) return {};
        return words + " " + issuetime(t->hour, t->minute) + " " + t->name;
    }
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

void writewarnings(std::string& out, const Warnings& warnings, Format format, const std::function<void()>& flush,
                   std::size_t columns, const Zone* zone) {
    if (format == Format::text) {
        Lines(out, flush, columns, zone).write(warnings);
    } else {
        Record(out, format, flush).write(warnings);
    }
}

}  // namespace forecast
