// The forecast file reader on any file and argument. The input's first line
// is the argument ("LISTALL" or a town), the rest is the file. Every reply
// must parse back, and its values must be the bytes of the fields they came
// from, as a plain split of the file finds them. A file is a product when a
// data line's issue date and time give sscanf a first number through the
// templates, and its last line is not cut (a line end, or 30 fields);
// anything else is unreadable.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "forecast/product/icons.hpp"
#include "forecast/product/textreader.hpp"
#include "forecast/out/replies.hpp"
#include "fuzz/replyparser.hpp"

namespace {

// Runs forecast::getfile on the input and checks its reply against a second, simpler route:
// datalines splits the file into fields, fuzzcheck::Parser decodes the reply, and the two are
// compared value by value. The argument leads to one of three paths: the list of towns, no match
// with nothing written, or the forecast of the first matching line. A failed CHECK aborts the
// process, which the fuzzer reports as a crash.
#define CHECK(c) ((c) ? (void)0 : std::abort())

using Line = std::vector<std::string>;

// The data lines of a file, each as its first 30 fields (missing ones empty).
std::vector<Line> datalines(const std::string& file) {
    std::vector<Line> lines;
    // The search starts at the first newline, so the first line is never data. The piece after a
    // final newline is empty and falls out for want of a '#'.
    std::size_t start = file.find('\n');
    while (start != std::string::npos) {
        const std::size_t end = file.find('\n', start + 1);
        std::string line = file.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        start = end;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find('#') == std::string::npos) continue;
        Line fields(30);
        std::size_t from = 0;
        for (std::size_t i = 0; i < 30; ++i) {
            const std::size_t hash = line.find('#', from);
            fields[i] = line.substr(from, hash == std::string::npos ? std::string::npos : hash - from);
            // Without a further '#' the field just taken ran to the end of the line: "a#b" gives
            // "a", "b" and 28 empty fields.
            if (hash == std::string::npos) break;
            from = hash + 1;
        }
        lines.push_back(fields);
    }
    return lines;
}

// The field's first characters over the template's digit places, then
// sscanf's "%d".
bool readsnumber(std::string pattern, const std::string& field) {
    std::size_t place = 0;
    for (const char c : field) {
        while (place < pattern.size() && pattern[place] == ' ') ++place;
        if (place == pattern.size()) break;
        pattern[place++] = c;
    }
    int number = 0;
    return std::sscanf(pattern.c_str(), "%d", &number) == 1;
}

bool isproduct(const std::string& file, const std::vector<Line>& lines) {
    const bool dated = std::any_of(lines.begin(), lines.end(), [](const Line& line) {
        return readsnumber("yyyy mm dd", line[4]) && readsnumber("hh mm", line[5]);
    });
    const std::size_t lastend = file.rfind('\n');
    const std::string last = lastend == std::string::npos ? file : file.substr(lastend + 1);
    const bool cut = !last.empty() && last.back() != '\r' && std::count(last.begin(), last.end(), '#') < 29;
    return dated && !cut;
}

bool clocktext(const std::string& s) {
    if (s.size() < 5 || (s.substr(s.size() - 2) != "am" && s.substr(s.size() - 2) != "pm")) return false;
    // The first byte outside digits, '-' and ':' must be where the suffix starts: in "4:40am" that
    // is index 4, and 6 - 2 = 4.
    return s.find_first_not_of("-0123456789:") == s.size() - 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string argument = input.substr(0, newline);
    const std::string file = newline == std::string::npos ? "" : input.substr(newline + 1);

    std::istringstream in(file);
    std::ostringstream out;
    const forecast::ReadResult result = forecast::getfile(in, argument, out);
    const std::vector<Line> lines = datalines(file);

    if (!isproduct(file, lines)) {
        CHECK(result == forecast::ReadResult::unreadable && out.str().empty());
        return 0;
    }
    if (argument == "LISTALL") {
        CHECK(result == forecast::ReadResult::towns);
        const auto record = fuzzcheck::Parser(out.str()).record();
        CHECK(record && record->towns && record->values.size() == 1 && record->values[0].second == "OK");
        CHECK(record->towns->size() == lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) CHECK((*record->towns)[i] == lines[i][1]);
        return 0;
    }

    const auto found = std::find_if(lines.begin(), lines.end(), [&](const Line& line) { return line[1] == argument; });
    if (found == lines.end()) {
        CHECK(result == forecast::ReadResult::nomatch && out.str().empty());
        return 0;
    }
    CHECK(result == forecast::ReadResult::forecast);
    const auto record = fuzzcheck::Parser(out.str()).record();
    CHECK(record && !record->towns && record->values.size() == 19);
    const auto& v = record->values;
    const Line& f = *found;
    CHECK(v[0].first == "errMess" && v[0].second == "OK");
    CHECK(v[1].first == "issueDay" && std::count(v[1].second.begin(), v[1].second.end(), '/') == 2);
    CHECK(v[2].first == "issueTime" && clocktext(v[2].second));
    const std::size_t skip = f[6].empty() && f[7].empty() ? 1 : 0;
    std::size_t label = 7;
    for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t d = k + skip;
        const std::string n = std::to_string(k);
        const auto& [iconkey, icon] = v[3 + 4 * k];
        const auto& [daykey, day] = v[4 + 4 * k];
        const auto& [tempkey, temp] = v[5 + 4 * k];
        const auto& [textkey, text] = v[6 + 4 * k];
        CHECK(iconkey == "icon" + n && daykey == "day" + n && tempkey == "temp" + n && textkey == "forecast" + n);
        CHECK(text == f[22 + d]);
        CHECK(icon == forecast::geticon(f[22 + d]));
        const std::string& lower = f[6 + 2 * d];
        CHECK(temp == (lower.empty() ? f[7 + 2 * d] : lower + "-" + f[7 + 2 * d]));
        std::size_t at = 0;
        while (at < 7 && forecast::daylits[at] != day) ++at;
        CHECK(at < 7 && (label == 7 || at == (label + 1) % 7));
        label = at;
    }
    return 0;
}
