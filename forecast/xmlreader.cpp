#include "forecast/xmlreader.hpp"

#include <expat.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "forecast/replies.hpp"

namespace forecast {
namespace {

constexpr std::size_t kDays = 5;
constexpr int kChunk = 65536;

// What an open element is to the reader. Elements inside a value, and every
// element the reader has no use for, are `other`; so is everything below them.
enum class Node : std::uint8_t { other, product, amoc, forecast, town, period };

// The kinds of value a forecast period gives.
enum Value : std::uint8_t { minimum, maximum, text, iconcode, kValues };

struct ValueKind {
    std::string_view element, type;
    Value value;
};

constexpr ValueKind kValueKinds[] = {
    {"element", "air_temperature_minimum", minimum},
    {"element", "air_temperature_maximum", maximum},
    {"text", "precis", text},
    {"element", "forecast_icon_code", iconcode},
};

const char* attribute(const XML_Char** attributes, std::string_view name) {
    for (; *attributes != nullptr; attributes += 2) {
        if (name == attributes[0]) return attributes[1];
    }
    return nullptr;
}

// The day number k of an index attribute: a decimal number below kDays.
std::optional<std::size_t> dayindex(const char* index) {
    if (index == nullptr || *index == '\0') return std::nullopt;
    std::size_t k = 0;
    for (; *index != '\0'; ++index) {
        if (*index < '0' || *index > '9') return std::nullopt;
        k = k * 10 + static_cast<std::size_t>(*index - '0');
        if (k >= kDays) return std::nullopt;  // also keeps the number from overflowing
    }
    return k;
}

bool xmlspace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string stripped(const std::string& value) {
    std::size_t begin = 0, end = value.size();
    while (begin < end && xmlspace(value[begin])) ++begin;
    while (end > begin && xmlspace(value[end - 1])) --end;
    return value.substr(begin, end - begin);
}

// Reads the digits of `pattern`'s 'd' places from the start of `text`, whose
// other characters must equal the pattern's; nothing when they do not.
// "dddd-dd-dd" reads a date; each number is one run of d's.
template <std::size_t N>
std::optional<std::array<int, N>> readnumbers(std::string_view text, std::string_view pattern) {
    if (text.size() < pattern.size()) return std::nullopt;
    std::array<int, N> numbers{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = text[i];
        if (pattern[i] != 'd') {
            if (c != pattern[i]) return std::nullopt;
            if (i > 0 && pattern[i - 1] == 'd') ++n;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        numbers[n] = numbers[n] * 10 + (c - '0');
    }
    return numbers;
}

class XmlReader {
public:
    explicit XmlReader(Keeper& keeper) : keeper_(keeper), parser_(XML_ParserCreate(nullptr), XML_ParserFree) {}

    bool read(std::istream& in) {
        XML_Parser p = parser_.get();
        if (p == nullptr) return false;
        XML_SetUserData(p, this);
        XML_SetElementHandler(p, &XmlReader::start, &XmlReader::end);
        XML_SetStartDoctypeDeclHandler(p, &XmlReader::doctype);
        std::size_t consumed = 0;
        for (bool last = false; !last;) {
            void* buffer = XML_GetBuffer(p, kChunk);
            if (buffer == nullptr) return false;
            in.read(static_cast<char*>(buffer), kChunk);
            if (in.bad()) return false;
            last = in.eof();
            consumed += static_cast<std::size_t>(in.gcount());
            keeper_.consumed(consumed);
            if (XML_ParseBuffer(p, static_cast<int>(in.gcount()), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
                return false;
            }
        }
        // The issue stands in the header; stamped on the records at the end,
        // it is the same wherever in the document it stood.
        const auto issue = readnumbers<5>(stripped(issue_), "dddd-dd-ddTdd:dd").value_or(std::array<int, 5>{});
        keeper_.stamp([&](ForecastRecord& r) {
            r.year = issue[0], r.month = issue[1], r.day = issue[2], r.hour = issue[3], r.minute = issue[4];
        });
        keeper_.finish();
        return true;
    }

private:
    // A DOCTYPE is refused before its first declaration is read.
    static void XMLCALL doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        XML_StopParser(static_cast<XmlReader*>(self)->parser_.get(), XML_FALSE);
    }

    static void XMLCALL start(void* self, const XML_Char* name, const XML_Char** attributes) {
        static_cast<XmlReader*>(self)->open(name, attributes);
    }

    static void XMLCALL end(void* self, const XML_Char*) { static_cast<XmlReader*>(self)->close(); }

    static void XMLCALL characters(void* self, const XML_Char* s, int length) {
        auto* reader = static_cast<XmlReader*>(self);
        if (reader->capture_ != &reader->issue_ && !reader->keeper_.wanted()) return;  // past the limit: not kept
        reader->capture_->append(s, static_cast<std::size_t>(length));
    }

    void open(std::string_view name, const XML_Char** attributes) {
        if (open_.empty()) {
            if (name != "product") XML_StopParser(parser_.get(), XML_FALSE);
            open_.push_back(Node::product);
            return;
        }
        Node node = Node::other;
        switch (open_.back()) {
            case Node::product:
                if (name == "amoc") node = Node::amoc;
                else if (name == "forecast") node = Node::forecast;
                break;
            case Node::amoc:
                if (name == "issue-time-local" && !issueseen_) {
                    issueseen_ = true;
                    begincapture(issue_);
                }
                break;
            case Node::forecast:
                if (name == "area") node = area(attributes);
                break;
            case Node::town:
                if (name == "forecast-period") node = period(attributes);
                break;
            case Node::period:
                value(name, attributes);
                break;
            case Node::other:
                break;
        }
        open_.push_back(node);
    }

    void close() {
        if (open_.back() == Node::town) keeper_.record(record());
        open_.pop_back();
        if (capture_ != nullptr && open_.size() == capturedepth_) {
            capture_ = nullptr;
            XML_SetCharacterDataHandler(parser_.get(), nullptr);
        }
    }

    // A town is listed, or, if it is the one asked for, read.
    Node area(const XML_Char** attributes) {
        const char* type = attribute(attributes, "type");
        const char* description = attribute(attributes, "description");
        if (type == nullptr || std::strcmp(type, "location") != 0 || description == nullptr) return Node::other;
        if (!keeper_.town(description)) return Node::other;
        firstdate_.reset();
        periodseen_ = {};
        valueseen_ = {};
        values_ = {};
        return Node::town;
    }

    Node period(const XML_Char** attributes) {
        const auto k = dayindex(attribute(attributes, "index"));
        if (!k || periodseen_[*k]) return Node::other;
        periodseen_[*k] = true;
        day_ = *k;
        if (*k == 0) {
            const char* begins = attribute(attributes, "start-time-local");
            if (begins != nullptr) firstdate_ = readnumbers<3>(begins, "dddd-dd-dd");
        }
        return Node::period;
    }

    void value(std::string_view name, const XML_Char** attributes) {
        const char* type = attribute(attributes, "type");
        if (type == nullptr) return;
        for (const ValueKind& kind : kValueKinds) {
            if (name != kind.element || kind.type != type) continue;
            if (!valueseen_[day_][kind.value]) {
                valueseen_[day_][kind.value] = true;
                begincapture(values_[day_][kind.value]);
            }
            return;
        }
    }

    // Collects all character data up to the end of the element being opened.
    void begincapture(std::string& into) {
        capture_ = &into;
        capturedepth_ = open_.size();
        XML_SetCharacterDataHandler(parser_.get(), &XmlReader::characters);
    }

    // The town's record, but for the issue (see read()).
    [[nodiscard]] ForecastRecord record() const {
        ForecastRecord r;
        if (firstdate_) {
            r.firstyear = (*firstdate_)[0];
            r.firstmonth = (*firstdate_)[1];
            r.firstday = (*firstdate_)[2];
        }
        for (std::size_t k = 0; k < kDays; ++k) {
            const auto& v = values_[k];
            r.days[k] = {stripped(v[minimum]), stripped(v[maximum]), stripped(v[text]), stripped(v[iconcode])};
        }
        return r;
    }

    Keeper& keeper_;
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser_;
    std::vector<Node> open_;  // the open elements, the root first

    std::string* capture_ = nullptr;  // where character data goes, while a value is open
    std::size_t capturedepth_ = 0;    // the number of elements open outside it

    bool issueseen_ = false;
    std::string issue_;
    std::optional<std::array<int, 3>> firstdate_;
    std::array<bool, kDays> periodseen_{};
    std::size_t day_ = 0;  // the period being read
    std::array<std::array<bool, kValues>, kDays> valueseen_{};
    std::array<std::array<std::string, kValues>, kDays> values_;
};

}  // namespace

bool readxml(std::istream& in, Keeper& keeper) { return XmlReader(keeper).read(in); }

ReadResult getxmlfile(std::istream& in, std::string_view argument, std::ostream& out) {
    Contents contents;
    Keeper keeper(argument, false, contents);
    const bool readable = readxml(in, keeper);
    return writeliteral(readable, std::move(contents), argument, out);
}

}  // namespace forecast
