// The reply formats. The literal and JSON write the same record, the key
// table of forecast/out/replies.hpp (eachfield; forecast/out/recordwriter.cpp); the
// text format lays out each kind of reply from its typed values
// (forecast/out/textwriter.cpp).
//
// literal: the widget's object literal, keys unquoted, no line end:
//   { errMess: "OK", towns: [ "Sydney", "Newcastle" ] }
//   `"`, `\` and bytes below 0x20 are escaped (\", \\, \n, \r, \t, \u00xx);
//   every other byte stands as it is, a C1 control's or a bidi override's
//   too: the widget takes the bytes of the product as they are.
// json: one JSON object (RFC 8259) in the same layout, keys quoted, and a
//   line end. Values are always valid UTF-8: well-formed sequences pass
//   through, and each maximal ill-formed subpart becomes U+FFFD, as the
//   Unicode Standard recommends; `"`, `\`, U+0000 to U+001F and U+007F are
//   escaped, and so, as \u escapes, are the C1 controls U+0080 to U+009F and
//   the format characters of the text format below (bidi overrides,
//   zero-width characters, U+2028, U+2029; above U+FFFF a surrogate pair),
//   so that JSON shown at a terminal neither runs its commands nor draws
//   text reordered: "\u009b", "\u202e".
// text: lines for a person at a terminal, each with its line end.
//   A forecast: a heading with the town and state as asked and the issue in
//   words, then one line per day in aligned columns: the weekday, the
//   temperature range, the icon as a word (never its file name) and the text:
//     Sydney, NSW: issued Tuesday 22 December 2026 at 5:30am EDT
//       Tuesday       30  partly cloudy  Mostly sunny.
//   The issue, the reading's time and the warnings' expiry are shown in the
//   town's zone, with its name (forecast/out/zone.hpp); the text product's issue
//   names no zone, and is shown as it is.
//   The lines fit Asked::columns (forecast/out/wrap.hpp): a long one goes on at
//   a hanging indent of 4 columns, a day's text under the text's column
//   where that leaves it 30 columns or more. A town list's lines are never
//   broken.
//   The towns: one a line, in the product's order. An error: its message,
//   and for some a line of help (Asked::help; the literal and JSON keep the
//   bare message). A town that the product does not hold: see writemissing().
//   Every value, the town and state as asked included, is made safe for a
//   terminal, byte by byte:
//     tab, line feed, vertical tab, form feed, carriage return: a blank;
//     any other byte below 0x20, and 0x7F: U+FFFD;
//     the C1 controls U+0080 to U+009F (some terminals obey them, U+009B
//       as CSI): U+FFFD;
//     the format characters, Unicode's categories Cf, Zl and Zp (bidi
//       overrides, embeddings and isolates, RLM and ALM, zero-width
//       characters, the soft hyphen, tags U+E0000 to U+E007F, U+2028 and
//       U+2029; forecast/text/characters.hpp): U+FFFD, so that no text is drawn
//       reordered or hidden ("Syd" U+202E "yen" U+202C shows as
//       "Syd<U+FFFD>yen<U+FFFD>", never as "Sydney");
//     combining marks (Mn, Me): the first three after a character as they
//       are, the others of the run dropped, so that no stack of marks
//       draws over the lines around it;
//     each maximal ill-formed subpart of UTF-8: U+FFFD, as in JSON;
//     everything else, well-formed UTF-8: as it is.
//   So no control character and no escape sequence reaches the terminal
//   (an ESC becomes U+FFFD, and what followed it is plain text), and the
//   text is valid UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "forecast/out/replies.hpp"
#include "forecast/cli/settings.hpp"

namespace forecast {

struct Warnings;
struct Zone;

// What the text format shows besides the record: the state code and the
// town as they were asked for (empty for a bad command line), and a note to
// add, one line, for an answer that is not current (see stalenote).
struct Asked {
    std::string_view state, town;
    std::string_view note = {};
    // The line of help after an error, for a person: the one that the error
    // carries (a bad command line, a setting, errors.hpp); empty: none.
    std::string_view help = {};
    // For a town that the product does not hold, nor any like it: another
    // state whose forecast has it, and its name there (forecast/call/elsewhere.hpp).
    std::string_view otherstate = {}, othertown = {};
    // The reading now of a forecast (forecast/now/reading.hpp): JSON's members
    // ("now" or "nowError"), written after the record's, and the text
    // format's line, already made safe, after the heading; empty: none.
    std::string_view nowjson = {}, nowline = {};
    // The warnings to show after a forecast, or of the state's list
    // (forecast/warnings/writer.hpp); nothing: none. JSON shows them too.
    const Warnings* warnings = nullptr;
    // The words after the state joined by blanks, when there were more than
    // the town: the name with blanks, unquoted, that the text format's
    // reply to a town not there shows quoted.
    std::string_view unquoted = {};
    // The width that the text format fits its lines to (forecast/out/wrap.hpp:
    // linewidth); 0: lines as long as they come.
    std::size_t columns = 0;
    // The town's zone (forecast/out/zone.hpp: townzone), in which its times are
    // shown; nothing: the product's own, if it names one.
    const Zone* zone = nullptr;
};

// A day in words, from the calendar's English names, without its year:
// "Thursday 5 November"; empty when it is no date of the calendar. The one
// place where the text format's dates get their words.
std::string dayinwords(std::int32_t year, std::int32_t month, std::int32_t day);

// The note of an answer from a stale cache entry, for the text format: when
// the entry was last confirmed (seconds since 1970, shown in local time),
// and the error that the server's answer was:
//   Not current: last confirmed Tuesday 22 December 2026 at 6:05pm; the server could not be read (Curl error, status = 6).
// The text format writes it after a forecast's heading, and before a town
// list or the line of a town that is not there.
std::string stalenote(std::int64_t confirmed, std::string_view reason);

// The note of an answer from an entry that the server's older file did not
// replace, for the text format: the entry's issue, and the file's:
//   Kept from the cache: issued Tuesday 22 December 2026 at 5:30am; the server's file is an older issue (Monday 22 December 2025 at 5:30am).
// Written where the stale note is.
std::string keptnote(const Issue& kept, const Issue& served);

using Emit = std::function<bool(std::string_view)>;

// Writes `reply` in `format` through `emit`, a piece of at most about 64 kB
// at a time, so that a long town list is never held twice; false as soon as
// `emit` fails. Only the text format uses `asked`, but for its warnings.
bool writereply(const Reply& reply, Format format, const Emit& emit, const Asked& asked = {});

// JSON's message for a town that the product does not hold.
inline constexpr std::string_view kNoForecast = "No forecast for this town.";

// The reply to a town that the product does not hold. The literal writes
// nothing at all, which the widget relies on. JSON writes the message and
// the `suggestions` (forecast/product/suggestions.hpp), an empty array for none:
//   { "errMess": "No forecast for this town.", "suggestions": [ "Sydney" ] }
// The text format writes one line that says so, names the suggestions and
// points to LISTALL:
//   No town "sydney" in the NSW forecast. Did you mean "Sydney"? stratolume NSW LISTALL lists the towns.
// and, when the town asked for is LISTALL in another letter case, a second:
//   LISTALL is written in capitals.
// or, when another state's forecast has it (Asked::otherstate), a second:
//   Alice Springs is in the NT forecast: stratolume NT "Alice Springs"
// and, after more arguments than STATE TOWN (Asked::unquoted), one more:
//   A name with blanks is quoted: stratolume NSW "Wagga Wagga"
// with the name quoted for a POSIX shell: in double quotes, or in single
// quotes when it holds a byte that a shell reads in double quotes (" $ ` \ !).
bool writemissing(const std::vector<std::string>& suggestions, Format format, const Emit& emit, const Asked& asked);

// The whole reply as one text.
std::string replytext(const Reply& reply, Format format, const Asked& asked = {});

// Appends `value` to `out` escaped as the format writes a value.
void appendescaped(std::string& out, std::string_view value, Format format = Format::literal);

}  // namespace forecast
