/*
 * Writes a set of warnings after a forecast, or as a state's whole list, in one of two layouts.
 * writewarnings picks the writer: Record appends keys and values for the literal and JSON, and
 * Lines appends wrapped sentences for the text format. Both append to the caller's string and call
 * flush between warnings once it holds a full piece. Lines goes over the list several times,
 * because the town's warnings, those set apart and the counts of the rest come in that order.
 * expiryinwords supplies the times for the text lines.
 */
#include "forecast/warnings/writer.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

#include "forecast/text/characters.hpp"
#include "forecast/text/escaping.hpp"
#include "forecast/out/replies.hpp"
#include "forecast/warnings/feeds.hpp"
#include "forecast/out/wrap.hpp"
#include "forecast/warnings/kinds.hpp"
#include "forecast/warnings/severity.hpp"
#include "forecast/out/writers.hpp"
#include "forecast/out/zone.hpp"

namespace forecast {
namespace {

// A time as CAP writes it, in UTC: "2026-11-10T23:28:42+00:00".
std::string isoutc(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    // Fails for a time whose year does not fit the tm's int; the result is then empty.
    if (gmtime_r(&t, &utc) == nullptr) return {};
    // Six ints of at most 11 characters, five separators and the offset's six make 77, so even an
    // odd date fits with its closing null.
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
    // The string and the function are held by reference, so both must outlive the Record.
    Record(std::string& out, Format format, const std::function<void()>& flush) : out_(out), format_(format), flush_(flush) {}

    void write(const Warnings& w) {
        // With an error there is no "warnings" key at all, which tells a reader "not known" from
        // the empty array of "none".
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
            // The opening already ends in a blank, so an empty list comes out as "[ ]".
            out_ += w.list.empty() ? "]" : " ]";
        }
        if (w.error || w.stale || !w.skipped.empty()) {
            key("warningsError");
            // An error stands alone: the skipped files and the stale list are named only when
            // there is none.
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
        // A key brings its own comma before it, since it usually follows another field, even the
        // forecast record's last one. Only the first key inside an object goes without.
        if (!first) out_ += ", ";
        if (format_ == Format::json) out_ += '"';
        out_ += name;
        // For "event" this gives "event": in JSON, with the name in quotes, and a bare event: in
        // the literal.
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
        // The expires field above keeps the text as it was given; this one adds the time the
        // program goes by instead.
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
    Lines(std::string& out, const std::function<void()>& flush, std::size_t columns, const Zone* zone)
        : out_(out), flush_(flush), wrap_(out, columns), zone_(zone) {}

    void write(const Warnings& w) {
        if (w.error) {
            text("The warnings could not be read (", *w.error, ").");
            return;
        }
        if (w.all) {
            // The land warnings, then the floods, then the marine ones, each in order.
            for (const WarningKind kind : {WarningKind::land, WarningKind::flood, WarningKind::marine}) {
                for (const Warning& warning : w.list) {
                    if (warning.kind != kind) continue;
                    line(label(warning), warning);
                    if (!warning.areadesc.empty()) text("  ", warning.areadesc);
                    if (out_.size() >= kPiece) flush_();
                }
            }
            // An empty list proves nothing when some warnings could not be read, so the line is
            // then left out.
            if (w.list.empty() && !w.incomplete()) text("No warnings in ", w.state, ".");
        } else {
            // here counts the joined warnings of any kind, apart the land warnings printed in the
            // second pass, and land and marine the totals of their kinds. The count of the rest is
            // worked out from these.
            std::size_t here = 0, apart = 0, marine = 0, land = 0;
            for (const Warning& warning : w.list) {
                if (warning.kind == WarningKind::marine) ++marine;
                if (warning.kind == WarningKind::land) ++land;
                if (!warning.here) continue;
                line(label(warning), warning);
                ++here;
            }
            // None is said only when every warning could be read.
            if (here == 0 && w.district && !w.incomplete()) text("No warnings for this district.");
            // A town without a district may still be told this when the state has no warnings at
            // all. When it has some, the note further down explains why none is joined.
            if (here == 0 && !w.district && w.list.empty() && !w.incomplete()) text("No warnings for this district.");
            // Apart: the metropolitan ones with their areas, the floods with their rivers.
            for (const Warning& warning : w.list) {
                // Warnings that are here were printed by the pass above, so they are passed over
                // to avoid showing them twice.
                if (warning.here || (!warning.metropolitan && warning.kind != WarningKind::flood)) continue;
                const bool flood = warning.kind == WarningKind::flood;
                line(flood ? label(warning) : "Metropolitan warning", warning, flood ? ". Rivers: " : ". Areas: ");
                // Floods are printed in this pass but not counted, because apart is later taken
                // from the land total.
                if (warning.kind == WarningKind::land) ++apart;
                if (out_.size() >= kPiece) flush_();
            }
            // Elsewhere: the land warnings alone, named by the worst of them
            // (severity.hpp: severityrank); the marine ones have a line of their own.
            const Warning* worst = nullptr;
            for (const Warning& warning : w.list) {
                if (warning.here || warning.metropolitan || warning.kind != WarningKind::land) continue;
                // The strict comparison keeps the earlier of two equal ranks, so the list's order
                // settles a tie.
                if (worst == nullptr || severityrank(warning) < severityrank(*worst)) worst = &warning;
            }
            // here may include warnings that are not land, so here + apart can exceed land; the
            // min keeps the unsigned subtraction from wrapping round. Land 5, here 1 and apart 2
            // leave 2; land 1 and here 2 leave 0.
            const std::size_t more = land - std::min(land, here + apart);
            if (more > 0) {
                wrap_.hang(kHang);
                wrap_.add(std::to_string(more));
                wrap_.add(here + apart > 0 ? " more elsewhere in " : " elsewhere in ");
                wrap_.addsafe(w.state);
                const std::string_view rank = worst != nullptr ? severitylabel(*worst) : std::string_view();
                // The label is empty for a warning ranked by its headline's words, unless it is
                // easing, and the brackets are then left out.
                if (!rank.empty()) {
                    // With a single warning left there is nothing to compare it with, so "worst"
                    // is dropped.
                    wrap_.add(more == 1 ? " (" : " (worst: ");
                    wrap_.add(rank);
                    wrap_.add(")");
                }
                wrap_.add(": stratolume ");
                wrap_.addsafe(w.state);
                wrap_.add(" WARNINGS");
                wrap_.end();
            }
            if (marine > 0) {
                text(std::to_string(marine) + (marine == 1 ? " marine warning" : " marine warnings") + " for coastal waters: stratolume ",
                     w.state, " WARNINGS");
            }
            if (!w.district && !w.list.empty()) {
                text("This town's forecast gives no district (the text product has none): no warning is joined to it.");
            }
            if (w.locationserror) {
                text("Joined by the town's district alone: the Bureau's location table could not be read (", *w.locationserror, ").");
            }
        }
        if (w.cut) {
            text("Not all of ", w.state,
                 "'s warnings are shown: the server's list was cut at " + std::to_string(kStateWarnings) + " warnings or 4 MB.");
        }
        if (w.stale && !w.all) {
            // The state's list answers 97 with the reply's own note.
            std::string note = stalenote(w.confirmed, *w.stale);
            // The note is joined to the middle of a sentence, so its first letter is made small.
            // This needs a note that is not empty.
            note[0] = 'n';
            text("The list of warnings is ", note);
        }
        if (!w.skipped.empty()) {
            // Built piece by piece rather than with text(), so that each file name goes through
            // addsafe while the commas between them stay the tool's own words.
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

    static std::string_view label(const Warning& w) {
        if (w.kind == WarningKind::marine) return "Marine warning";
        if (w.kind == WarningKind::flood) return "Flood warning";
        return "Warning";
    }

    // One line at the hanging indent: the tool's words, a value of the
    // network's made safe, and the tool's words after it.
    void text(std::string_view words, std::string_view value = {}, std::string_view after = {}) {
        // Each line is framed by hang and end, with the pieces added between them; a new kind of
        // line must keep that order.
        wrap_.hang(kHang);
        wrap_.add(words);
        wrap_.addsafe(value);
        wrap_.add(after);
        wrap_.end();
    }

    // The warning's line: its rank where the Bureau gives one, its headline,
    // its expiry in the town's zone, and after `places` its areas (a flood's:
    // its rivers, without the state's name).
    void line(std::string_view label, const Warning& w, std::string_view places = {}) {
        wrap_.hang(kHang);
        wrap_.add(label);
        const std::string_view rank = severitylabel(w);
        if (!rank.empty()) {
            wrap_.add(" (");
            wrap_.add(rank);
            wrap_.add(")");
        }
        wrap_.add(": ");
        // The event stands in for a missing headline, so the line still says what the warning is
        // about.
        wrap_.addsafe(w.headline.empty() ? w.event : w.headline);
        const std::string until = expiryinwords(w.until, zone_);
        // A time that cannot be put into words gives an empty string, and the line then has no
        // "until".
        if (!until.empty()) wrap_.add(" until " + until);
        if (w.doubted) wrap_.add(" (its expiry, more than 7 days after it was sent, is not believed)");
        const std::string_view areas = w.kind == WarningKind::flood ? placesof(w.areadesc) : std::string_view(w.areadesc);
        // Areas are shown only to callers that pass words to lead into them; the first pass and
        // the state's list pass none, and the latter puts the areas on a line of their own.
        if (!places.empty() && !areas.empty()) {
            wrap_.add(places);
            wrap_.addsafe(areas);
        }
        wrap_.end();
    }

    std::string& out_;
    const std::function<void()>& flush_;
    Wrap wrap_;
    // May be null; the expiry is then given in the machine's local time.
    const Zone* zone_;
};

}  // namespace

std::string expiryinwords(std::int64_t seconds, const Zone* zone) {
    if (zone != nullptr) {
        const std::optional<ZoneTime> t = zonetime(*zone, seconds);
        // A zone was asked for, so a failure gives no words rather than falling back on local
        // time, which could name another hour without saying so.
        if (!t) return {};
        std::string words = dayinwords(t->year, t->month, t->day);
        if (words.empty()) return {};
        return words + " " + issuetime(t->hour, t->minute) + " " + t->name;
    }
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // tm_year counts from 1900, so the bound is checked before 1900 is added, or the sum could
    // overflow.
    if (localtime_r(&t, &local) == nullptr || local.tm_year > INT32_MAX - 1900) return {};
    // tm_mon runs from 0, so November is 10 there and becomes 11.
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
        // The writer lives for this one call, so the references it holds to out and flush stay
        // valid throughout.
        Lines(out, flush, columns, zone).write(warnings);
    } else {
        Record(out, format, flush).write(warnings);
    }
}

}  // namespace forecast
