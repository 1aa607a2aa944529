// The one XML parser of every feed: expat, made safe for documents from the
// network, behind a small handler interface. A feed's reader is a handler
// that is told, in document order, that an element opens (its name and
// attributes; it answers whether it wants the element's text), the text it
// asked for, and that the element closes.
//
// What every document gets, whatever its handler:
//   - it must be well-formed to its end; any encoding that expat knows is
//     read (UTF-8, UTF-16, ISO-8859-1, US-ASCII), and names, attributes and
//     text come out in UTF-8;
//   - a DOCTYPE is refused before its first declaration is read, so no
//     entity is ever declared, expanded or loaded;
//   - expat may hold at most kExpatBudget bytes at once (long tokens, huge
//     attributes, many distinct names), and elements may be nested at most
//     kDepth deep; a document that needs more is refused;
//   - it is fed to expat 64 kB at a time, so memory does not grow with the
//     document;
//   - an exception that a handler throws (out of memory) never passes
//     through expat: the parse stops, and the exception is thrown again from
//     parsexml once expat has returned.
//
// With namespaces on, a name that is in a namespace comes as that
// namespace's URI and its local name (`<alert xmlns="urn:x">` is
// {"urn:x", "alert"}), and a document whose prefixes are not declared is
// refused; the xmlns attributes themselves are not passed on. With them off,
// a name comes whole, prefix and colon included, with an empty namespace,
// as XML 1.0 without namespaces reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace forecast {

// The most that expat may hold at once. A product of 800 towns (3 MB) needs
// 0.2 MB, as do ones of any size, since expat is fed 64 kB at a time; a
// document that needs 40 times more, with its long tokens (above about
// 1.5 MB) or its many distinct names, is refused. 16 MB would let the tool
// and curl together pass 32 MB (docs/performance.md).
inline constexpr std::size_t kExpatBudget = 8u << 20;
// The deepest nesting that is read; the Bureau's documents are about 7 deep.
inline constexpr std::size_t kDepth = 256;

// An element's or an attribute's name.
struct XmlName {
    std::string_view space;  // the namespace's URI; empty when it has none
    std::string_view local;
};

// An element's attributes, as expat gives them: name, value, name, value,
// ..., then a null. Valid only during the call that passes them.
class XmlAttributes {
public:
    explicit XmlAttributes(const char* const* list) : list_(list) {}
    // The value of the attribute named `name` (the whole name with
    // namespaces off; the local name of an attribute without a prefix with
    // them on), or null when it has none.
    [[nodiscard]] const char* find(std::string_view name) const;

private:
    const char* const* list_;
};

class XmlHandler {
public:
    XmlHandler() = default;
    XmlHandler(const XmlHandler&) = delete;
    XmlHandler& operator=(const XmlHandler&) = delete;
    virtual ~XmlHandler() = default;

    // An element opens. True when its text is wanted: all the character data
    // inside it, its child elements' included, in pieces of any size, until
    // it closes. While one element's text is wanted, what the elements inside
    // it answer changes nothing.
    virtual bool open(XmlName name, XmlAttributes attributes) = 0;
    // A piece of the text asked for.
    virtual void text(std::string_view /*piece*/) {}
    // The element opened last of those still open closes.
    virtual void close() = 0;
    // The bytes of the document read so far, before each chunk is parsed.
    virtual void fed(std::size_t /*bytes*/) {}

protected:
    // Stops the parse as unreadable, once the call that says it returns;
    // the handler is told nothing more.
    void unreadable() { unreadable_ = true; }

private:
    friend class XmlParse;
    bool unreadable_ = false;
};

enum class Namespaces : std::uint8_t { off, on };

// Seconds since 1970 of an ISO 8601 time with its offset, as the feeds
// write them ("2020-07-29T01:50:00+00:00", "...+10:00", "...Z"); nothing
// when it is not one.
std::optional<std::int64_t> isotime(std::string_view text);

// The longest start of `text` of at most `bound` bytes that does not end
// inside a UTF-8 sequence.
std::string_view utf8prefix(std::string_view text, std::size_t bound);

// A value's text as a handler collects it from the pieces it is given:
// stripped of XML white space at both ends, and held up to `bound` bytes
// whatever the document holds. A longer value is cut: its first bytes are
// kept, up to the last whole UTF-8 sequence within the bound, and cut() says
// so; white space at its end, however long, is not held and cuts nothing.
class XmlText {
public:
    explicit XmlText(std::size_t bound) : bound_(bound) {}
    void add(std::string_view piece);
    void clear();
    [[nodiscard]] const std::string& value() const { return held_; }
    [[nodiscard]] bool cut() const { return cut_; }

private:
    std::size_t bound_;
    std::string held_;
    std::string blanks_;  // white space after the value so far, up to the bound
    bool blankscut_ = false;
    bool cut_ = false;
};

// Parses the document in `in` to its end, telling `handler`. False when it
// is not well-formed, has a DOCTYPE, needs more memory or nesting than the
// bounds above, cannot be read to its end, or the handler found it
// unreadable; the handler may have been told part of it. Throws what a
// handler threw.
bool parsexml(std::istream& in, XmlHandler& handler, Namespaces namespaces);

}  // namespace forecast
