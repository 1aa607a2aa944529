#include "forecast/xml/parser.hpp"

#include <expat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <numeric>

#include "calendar/calendar.hpp"

namespace forecast {
namespace {

constexpr int kChunk = 65536;
// Between a namespace's URI and the local name in the names expat gives. No
// XML 1.0 document can hold this character, and expat refuses a URI with
// the separator in it anyway.
constexpr XML_Char kSeparator = '\x01';

// expat's allocations, counted against a budget. expat's allocator takes no
// context, so each block begins with a header that names its size and its
// budget; a new block is charged to the budget of the parse that is alive
// on this thread.
struct Budget {
    std::size_t left = kExpatBudget;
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

XmlName split(const XML_Char* name) {
    const std::string_view whole(name);
    const std::size_t at = whole.find(kSeparator);
    if (at == std::string_view::npos) return {{}, whole};
    return {whole.substr(0, at), whole.substr(at + 1)};
}

}  // namespace

const char* XmlAttributes::find(std::string_view name) const {
    for (const char* const* a = list_; *a != nullptr; a += 2) {
        if (name == a[0]) return a[1];
    }
    return nullptr;
}

namespace {

// The number of a run of digits, known to be short.
int number(std::string_view text) {
    return std::accumulate(text.begin(), text.end(), 0, [](int n, char c) { return n * 10 + (c - '0'); });
}

bool xmlspace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string_view utf8prefix(std::string_view text, std::size_t bound) {
    if (text.size() <= bound) return text;
    text = text.substr(0, bound);
    // Back over the continuation bytes to the sequence's first byte; the
    // sequence goes if it is not whole.
    std::size_t end = text.size();
    while (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80) --end;
    if (end > 0) {
        const auto lead = static_cast<unsigned char>(text[end - 1]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (text.size() - (end - 1) < length) text = text.substr(0, end - 1);
    }
    return text;
}

void XmlText::add(std::string_view piece) {
    if (cut_) return;
    if (held_.empty()) {
        while (!piece.empty() && xmlspace(piece.front())) piece.remove_prefix(1);
    }
    std::size_t upto = piece.size();  // up to the last byte that is not white space
    while (upto > 0 && xmlspace(piece[upto - 1])) --upto;
    if (upto > 0) {
        if (blankscut_ || held_.size() + blanks_.size() + upto > bound_) {
            cut_ = true;
            if (!blankscut_) {  // else what is held is all that the bound keeps
                held_ += blanks_;
                // A few bytes past the bound tell whether it cuts a sequence.
                held_.append(piece.substr(0, bound_ + 4 - std::min(bound_ + 4, held_.size())));
            }
            held_.resize(utf8prefix(held_, bound_).size());
            std::string().swap(blanks_);
            return;
        }
        held_ += blanks_;
        held_.append(piece.substr(0, upto));
        blanks_.clear();
        piece.remove_prefix(upto);
    }
    if (held_.empty() || blankscut_) return;
    if (blanks_.size() + piece.size() > bound_) {
        blankscut_ = true;
        std::string().swap(blanks_);
        return;
    }
    blanks_ += piece;
}

void XmlText::clear() {
    held_.clear();
    blanks_.clear();
    blankscut_ = false;
    cut_ = false;
}

std::optional<std::int64_t> isotime(std::string_view text) {
    // dddd-dd-ddTdd:dd:dd, then Z or an offset +dd:dd or -dd:dd
    if (text.size() != 20 && text.size() != 25) return std::nullopt;
    constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddsdd:dd";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char want = kShape[i];
        if (want == 'd' ? (c < '0' || c > '9') : want == 's' ? (c != '+' && c != '-' && !(c == 'Z' && text.size() == 20)) : c != want) {
            return std::nullopt;
        }
    }
    if (text.size() == 20 && text[19] != 'Z') return std::nullopt;
    const int year = number(text.substr(0, 4));
    const int month = number(text.substr(5, 2));
    const int day = number(text.substr(8, 2));
    const int hour = number(text.substr(11, 2));
    const int minute = number(text.substr(14, 2));
    const int second = number(text.substr(17, 2));
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    std::int64_t offset = 0;
    if (text.size() == 25) {
        offset = (std::int64_t{number(text.substr(20, 2))} * 60 + number(text.substr(23, 2))) * 60;
        if (text[19] == '-') offset = -offset;
    }
    const std::int64_t days = std::int64_t{calendar::datetodn(year, month, day)} - calendar::datetodn(1970, 1, 1);
    return days * 86400 + static_cast<std::int64_t>(hour) * 3600 + static_cast<std::int64_t>(minute) * 60 + second - offset;
}

// One parse of one document.
class XmlParse {
public:
    XmlParse(XmlHandler& handler, Namespaces namespaces)
        : handler_(handler),
          charged_(budget_),
          parser_(XML_ParserCreate_MM(nullptr, &kSuite, namespaces == Namespaces::on ? &kSeparator : nullptr), XML_ParserFree),
          namespaces_(namespaces == Namespaces::on) {}

    bool read(std::istream& in) {
        XML_Parser p = parser_.get();
        if (p == nullptr) return false;
        XML_SetUserData(p, this);
        XML_SetElementHandler(p, &XmlParse::start, &XmlParse::end);
        XML_SetStartDoctypeDeclHandler(p, &XmlParse::doctype);
        std::size_t consumed = 0;
        for (bool last = false; !last;) {
            void* buffer = XML_GetBuffer(p, kChunk);
            if (buffer == nullptr) return false;
            in.read(static_cast<char*>(buffer), kChunk);
            if (in.bad()) return false;
            last = in.eof();
            consumed += static_cast<std::size_t>(in.gcount());
            guarded([&] { handler_.fed(consumed); });
            if (failure_) std::rethrow_exception(failure_);
            if (stopped_) return false;
            const XML_Status status = XML_ParseBuffer(p, static_cast<int>(in.gcount()), last ? XML_TRUE : XML_FALSE);
            if (failure_) std::rethrow_exception(failure_);
            if (status != XML_STATUS_OK) return false;
        }
        return true;
    }

private:
    // A DOCTYPE is refused before its first declaration is read.
    static void XMLCALL doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        static_cast<XmlParse*>(self)->stop();
    }

    void stop() {
        stopped_ = true;
        XML_StopParser(parser_.get(), XML_FALSE);
    }

    // An exception (out of memory) must not pass through expat: the parse is
    // stopped, and the exception is thrown again once expat has returned. So
    // is a handler that finds the document unreadable.
    template <class Call>
    void guarded(Call call) {
        try {
            call();
        } catch (...) {
            failure_ = std::current_exception();
            stop();
            return;
        }
        if (handler_.unreadable_) stop();
    }

    // expat may still end an empty element, or pass text, after the parse
    // was stopped; the handler is told nothing more then.
    static void XMLCALL start(void* self, const XML_Char* name, const XML_Char** attributes) {
        auto* parse = static_cast<XmlParse*>(self);
        if (parse->stopped_) return;
        parse->open(name, attributes);
    }

    static void XMLCALL end(void* self, const XML_Char*) {
        auto* parse = static_cast<XmlParse*>(self);
        if (parse->stopped_) return;
        parse->close();
    }

    static void XMLCALL characters(void* self, const XML_Char* s, int length) {
        auto* parse = static_cast<XmlParse*>(self);
        if (parse->stopped_) return;
        parse->guarded([&] { parse->handler_.text({s, static_cast<std::size_t>(length)}); });
    }

    void open(const XML_Char* name, const XML_Char** attributes) {
        if (depth_ == kDepth) {
            stop();
            return;
        }
        bool wanted = false;
        const XmlName named = namespaces_ ? split(name) : XmlName{{}, name};
        guarded([&] { wanted = handler_.open(named, XmlAttributes(attributes)); });
        if (wanted && !texting_) {
            texting_ = true;
            textdepth_ = depth_;
            XML_SetCharacterDataHandler(parser_.get(), &XmlParse::characters);
        }
        ++depth_;
    }

    void close() {
        guarded([&] { handler_.close(); });
        --depth_;
        if (texting_ && depth_ == textdepth_) {
            texting_ = false;
            XML_SetCharacterDataHandler(parser_.get(), nullptr);
        }
    }

    XmlHandler& handler_;
    Budget budget_;
    Charged charged_;  // before the parser, which is made and freed under the budget
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser_;
    bool namespaces_;
    std::exception_ptr failure_;  // what a handler threw
    bool stopped_ = false;
    std::size_t depth_ = 0;      // how many elements are open
    bool texting_ = false;       // an open element's text is wanted
    std::size_t textdepth_ = 0;  // the number of elements open outside it
};

bool parsexml(std::istream& in, XmlHandler& handler, Namespaces namespaces) { return XmlParse(handler, namespaces).read(in); }

}  // namespace forecast
