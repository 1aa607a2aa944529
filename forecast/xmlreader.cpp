#include "forecast/xmlreader.hpp"

#include <expat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "forecast/replies.hpp"

namespace forecast {
namespace {

constexpr std::size_t kDays = 5;
constexpr int kChunk = 65536;

// The most that expat may hold at once. A product of 800 towns (3 MB) needs
// 0.2 MB, as do ones of any size, since expat is fed 64 kB at a time; a
// document that needs 40 times more, with its long tokens (above about
// 1.5 MB) or its many distinct names, is refused. 16 MB would let the tool
// and curl together pass 32 MB (docs/performance.md).
constexpr std::size_t kBudget = 8u << 20;
// The deepest nesting that is read; the products are about 7 deep.
constexpr std::size_t kDepth = 256;
// How much of a value that the reply does not show is kept: enough for the
// issue time that is read from it ("dddd-dd-ddTdd:dd") and any icon code.
constexpr std::size_t kShortValue = 64;

// expat's allocations, counted against a budget. expat's allocator takes no
// context, so each block begins with a header that names its size and its
// budget; a new block is charged to the budget of the reader that is alive
// on this thread.
struct Budget {
    std::size_t left = kBudget;
};

struct alignas(std::max_align_t) Block {
    std::size_t size;
    Budget* budget;
};

thread_local Budget* current = nullptr;

void* charge(Budget* budget, Block* block, std::size_t size) {
    const std::size_t old = block != nullptr ? block->size : 0;
    if (budget == nullptr || (size > old && size - old > budget->left)) return nullptr;
    auto* moved = static_cast<Block*>(std::realloc(block, sizeof(Block) + size));
    if (moved == nullptr) return nullptr;
    budget->left = budget->left + old - size;
    moved->size = size;
    moved->budget = budget;
    return moved + 1;
}

void* expatmalloc(std::size_t size) { return charge(current, nullptr, size); }

void* expatrealloc(void* p, std::size_t size) {
    if (p == nullptr) return expatmalloc(size);
    Block* block = static_cast<Block*>(p) - 1;
    return charge(block->budget, block, size);
}

void expatfree(void* p) {
    if (p == nullptr) return;
    Block* block = static_cast<Block*>(p) - 1;
    block->budget->left += block->size;
    std::free(block);
}

constexpr XML_Memory_Handling_Suite kSuite = {expatmalloc, expatrealloc, expatfree};

// Makes a budget the current one while it lives.
class Charged {
public:
    explicit Charged(Budget& budget) : previous_(current) { current = &budget; }
    Charged(const Charged&) = delete;
    Charged& operator=(const Charged&) = delete;
    ~Charged() { current = previous_; }

private:
    Budget* previous_;
};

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

constexpr std::size_t kWhole = std::string::npos;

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
    explicit XmlReader(Keeper& keeper)
        : keeper_(keeper), charged_(budget_), parser_(XML_ParserCreate_MM(nullptr, &kSuite, nullptr), XML_ParserFree) {}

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
            const XML_Status status = XML_ParseBuffer(p, static_cast<int>(in.gcount()), last ? XML_TRUE : XML_FALSE);
            if (failure_) std::rethrow_exception(failure_);
            if (status != XML_STATUS_OK) return false;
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

    // An exception (out of memory) must not pass through expat: the parse is
    // stopped, and the exception is thrown again once expat has returned.
    template <class Handler>
    void guarded(Handler handler) {
        try {
            handler();
        } catch (...) {
            failure_ = std::current_exception();
            XML_StopParser(parser_.get(), XML_FALSE);
        }
    }

    static void XMLCALL start(void* self, const XML_Char* name, const XML_Char** attributes) {
        auto* reader = static_cast<XmlReader*>(self);
        reader->guarded([&] { reader->open(name, attributes); });
    }

    static void XMLCALL end(void* self, const XML_Char*) {
        auto* reader = static_cast<XmlReader*>(self);
        reader->guarded([&] { reader->close(); });
    }

    static void XMLCALL characters(void* self, const XML_Char* s, int length) {
        auto* reader = static_cast<XmlReader*>(self);
        reader->guarded([&] { reader->keep({s, static_cast<std::size_t>(length)}); });
    }

    void open(std::string_view name, const XML_Char** attributes) {
        if (depth_ == kDepth) {
            XML_StopParser(parser_.get(), XML_FALSE);
            ++depth_;  // expat still ends an empty element
            return;
        }
        if (depth_ == 0) {
            if (name != "product") XML_StopParser(parser_.get(), XML_FALSE);
            open_[depth_++] = Node::product;
            return;
        }
        Node node = Node::other;
        switch (open_[depth_ - 1]) {
            case Node::product:
                if (name == "amoc") node = Node::amoc;
                else if (name == "forecast") node = Node::forecast;
                break;
            case Node::amoc:
                if (name == "issue-time-local" && !issueseen_) {
                    issueseen_ = true;
                    begincapture(issue_, kShortValue);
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
        open_[depth_++] = node;
    }

    void close() {
        if (depth_ <= kDepth && open_[depth_ - 1] == Node::town) keeper_.record(record());
        --depth_;
        if (capture_ != nullptr && depth_ == capturedepth_) {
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
                begincapture(values_[day_][kind.value], kind.value == iconcode ? kShortValue : kWhole);
            }
            return;
        }
    }

    // Collects the character data up to the end of the element being opened,
    // from its first byte that is not white space, up to `limit` bytes.
    void begincapture(std::string& into, std::size_t limit) {
        capture_ = &into;
        capturelimit_ = limit;
        capturedepth_ = depth_;
        XML_SetCharacterDataHandler(parser_.get(), &XmlReader::characters);
    }

    void keep(std::string_view s) {
        if (capture_ != &issue_ && !keeper_.wanted()) return;  // past the cache's limit: another town's, not kept
        if (capture_->empty()) {
            while (!s.empty() && xmlspace(s.front())) s.remove_prefix(1);
        }
        capture_->append(s.substr(0, capturelimit_ - capture_->size()));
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
    Budget budget_;
    Charged charged_;  // before the parser, which is made and freed under the budget
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser_;
    std::exception_ptr failure_;        // what a handler threw
    std::array<Node, kDepth> open_{};  // the open elements, the root first
    std::size_t depth_ = 0;             // how many are open

    std::string* capture_ = nullptr;  // where character data goes, while a value is open
    std::size_t capturelimit_ = 0;    // how much of it is kept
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
