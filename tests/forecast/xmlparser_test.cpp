/*
 * Runs XML strings through a handler that writes its events into one log line, so a whole parse is
 * compared as a single string. parse() joins stream, handler and parser and returns the flag with
 * the log, and the table tests check both. A refused document is judged by its log too, since
 * events told before the failure stay in it. Other tests cover the depth and memory bounds, the
 * reported sizes, an exception leaving a handler, and the time and text helpers used alone.
 */
#include <cstddef>
#include <cstdint>
#include <optional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forecast/xml/parser.hpp"

namespace {

using forecast::Namespaces;
using forecast::XmlAttributes;
using forecast::XmlName;

// Writes what it is told as one line: "(space|local id=..." for an element
// that opens, its text in brackets, ")" when it closes. It wants the text of
// the elements named "t", stops at one named "stop" and throws at "throw".
class Recorder final : public forecast::XmlHandler {
public:
    std::string log;
    // Running totals of bytes read, not the size of each chunk.
    std::vector<std::size_t> fedsizes;

    // The returned flag asks for the element's text. Text gathered so far is flushed first, so
    // that it lands ahead of the child's bracket: <t>x<u> gives "(|t[x](|u".
    bool open(XmlName name, XmlAttributes attributes) override {
        flush();
        log += "(" + std::string(name.space) + "|" + std::string(name.local);
        if (const char* id = attributes.find("id")) log += " id=" + std::string(id);
        if (attributes.find("xmlns") != nullptr) log += " xmlns";
        // The name is logged before stopping or throwing, so such an element shows as opened and
        // not closed.
        if (name.local == "stop") unreadable();
        if (name.local == "throw") throw std::bad_alloc();
        return name.local == "t";
    }
    // Pieces are joined and not logged one by one, because expat may split character data, for
    // instance at a reference like &lt;.
    void text(std::string_view piece) override { pending_ += piece; }
    void close() override {
        flush();
        log += ")";
    }
    void fed(std::size_t bytes) override { fedsizes.push_back(bytes); }

private:
    void flush() {
        if (!pending_.empty()) log += "[" + pending_ + "]";
        pending_.clear();
    }
    std::string pending_;
};

struct Parsed {
    bool read;
    std::string log;
};

// The log comes back even when the parse fails, so a case can tell how far it got.
Parsed parse(const std::string& xml, Namespaces namespaces) {
    std::istringstream in(xml);
    Recorder recorder;
    const bool read = forecast::parsexml(in, recorder, namespaces);
    return {read, recorder.log};
}

std::string nested(std::size_t depth) {
    std::string xml;
    for (std::size_t i = 0; i < depth; ++i) xml += "<e>";
    for (std::size_t i = 0; i < depth; ++i) xml += "</e>";
    return xml;
}

TEST(XmlParser, Events) {
    struct Case {
        std::string xml;
        Namespaces namespaces;
        bool read;
        std::string log;
    };
    const Case cases[] = {
        // Text only where it is wanted, its children's included; a child that
        // also wants it changes nothing.
        {"<r> a <t id=\"1\">x<u>y</u>z</t> b <t><t>in</t>out</t></r>", Namespaces::off, true,
         "(|r(|t id=1[x](|u[y])[z])(|t(|t[in])[out]))"},
        {"<r xmlns=\"urn:x\" id=\"2\"><t>v</t></r>", Namespaces::on, true, "(urn:x|r id=2(urn:x|t[v]))"},
        {"<r xmlns=\"urn:x\" id=\"2\"><t>v</t></r>", Namespaces::off, true, "(|r id=2 xmlns(|t[v]))"},
        {"<p:r xmlns:p=\"urn:y\"><q/></p:r>", Namespaces::on, true, "(urn:y|r(|q))"},
        {"<p:r xmlns:p=\"urn:y\"><q/></p:r>", Namespaces::off, true, "(|p:r(|q))"},
        {"<p:r/>", Namespaces::off, true, "(|p:r)"},
        {"<p:r/>", Namespaces::on, false, ""},  // a prefix never declared
        {"<r><t>&lt;&#233;&amp;</t></r>", Namespaces::on, true, "(|r(|t[<\xc3\xa9&]))"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t>\xe9</t>", Namespaces::off, true, "(|t[\xc3\xa9])"},
        // The handler stops it; nothing more is told.
        {"<r><stop/><t>x</t></r>", Namespaces::off, false, "(|r(|stop"},
        {"<r><a/></r><r/>", Namespaces::on, false, "(|r(|a))"},
        {"<r><a></r>", Namespaces::on, false, "(|r(|a"},
        {"<r><a>", Namespaces::off, false, "(|r(|a"},
        {"", Namespaces::off, false, ""},
        {"<!DOCTYPE r><r/>", Namespaces::on, false, ""},
        {"<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", Namespaces::off, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        const Parsed p = parse(c.xml, c.namespaces);
        EXPECT_EQ(p.read, c.read);
        EXPECT_EQ(p.log, c.log);
    }
}

TEST(XmlParser, DepthBound) {
    for (const Namespaces namespaces : {Namespaces::off, Namespaces::on}) {
        EXPECT_TRUE(parse(nested(forecast::kDepth), namespaces).read);
        const Parsed deeper = parse(nested(forecast::kDepth + 1), namespaces);
        EXPECT_FALSE(deeper.read);
        // The element one past the bound is not told either: it would add three more characters.
        EXPECT_EQ(deeper.log.size(), 3 * forecast::kDepth);  // "(|e" up to the bound, none closed
    }
}

TEST(XmlParser, MemoryBound) {
    // An attribute held whole by expat: within the budget it is read, past it refused.
    for (const std::size_t size : {std::size_t{256} << 10, forecast::kExpatBudget}) {
        SCOPED_TRACE(size);
        // The first size is 262144 bytes and has to lie below the budget. The second equals the
        // budget, so the attribute value alone uses it up.
        const std::string xml = "<r id=\"" + std::string(size, 'a') + "\"/>";
        EXPECT_EQ(parse(xml, Namespaces::on).read, size < forecast::kExpatBudget);
    }
}

TEST(XmlParser, ChunksAndText) {
    const std::string value(300000, 'v');
    const std::string xml = "<r><t>" + value + "</t></r>";
    std::istringstream in(xml);
    Recorder recorder;
    ASSERT_TRUE(forecast::parsexml(in, recorder, Namespaces::off));
    EXPECT_EQ(recorder.log, "(|r(|t[" + value + "]))");
    // The document has 300014 bytes: four chunks of 65536 bring the total to 262144, and the last
    // adds 37870.
    EXPECT_EQ(recorder.fedsizes, (std::vector<std::size_t>{65536, 131072, 196608, 262144, xml.size()}));
}

TEST(XmlParser, HandlerExceptionPassesAfterExpat) {
    std::istringstream in("<r><throw/><t>x</t></r>");
    Recorder recorder;
    // The exception must reach the caller with its own type, and no event may follow it, not even
    // the closing of the element that threw.
    EXPECT_THROW(forecast::parsexml(in, recorder, Namespaces::on), std::bad_alloc);
    EXPECT_EQ(recorder.log, "(|r(|throw");
}

TEST(XmlParser, IsoTimes) {
    constexpr std::int64_t kNow = 1595988000;  // 2020-07-29T02:00:00Z
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> seconds;
    };
    // The offset is taken off the written time: 12:30 at +10:30 is 02:00 UTC, and 20:00 at -06:00
    // is 02:00 on the next day. A time without an offset gives nothing and is not taken as UTC.
    const Case cases[] = {
        {"2020-07-29T02:00:00+00:00", kNow},
        {"2020-07-29T12:00:00+10:00", kNow},
        {"2020-07-29T12:30:00+10:30", kNow},
        {"2020-07-28T20:00:00-06:00", kNow},
        {"2020-07-29T02:00:00Z", kNow},
        {"1970-01-01T00:00:00Z", 0},
        {"2020-07-29T02:00:00", std::nullopt},
        {"2020-07-29 02:00:00+00:00", std::nullopt},
        {"2020-13-29T02:00:00+00:00", std::nullopt},
        {"2020-07-29T24:00:00+00:00", std::nullopt},
        {"2020-07-29T02:00:00+00:00x", std::nullopt},
        {"2020-07-29T02:00:00Z0:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(forecast::isotime(c.text), c.seconds);
    }
}

TEST(XmlParser, TextStrippedAndBounded) {
    struct Case {
        std::vector<std::string> pieces;
        std::string value;
        bool cut;
    };
    // The limit is 8 bytes, counted from the first that is not white space. Inner blanks are kept
    // once something follows and they fit: four after "1234" stay, a run of 100 is dropped. Blanks
    // at the end do not count as a cut. A character is kept whole or not at all: "1234567" and a
    // two-byte character make 9 bytes, so the character goes.
    const Case cases[] = {
        {{" \t\n", " 17.", "2 ", "\r\n"}, "17.2", false},
        {{"a ", " ", "b"}, "a  b", false},
        {{"12345678"}, "12345678", false},
        {{"123456789"}, "12345678", true},
        {{"1234", "    ", "5"}, "1234    ", true},
        {{"1234", std::string(100, ' ')}, "1234", false},
        {{"1234", std::string(100, ' '), "5"}, "1234", true},
        {{"123456\xc3\xa9"}, "123456\xc3\xa9", false},
        {{"1234567\xc3\xa9"}, "1234567", true},
        {{"12345\xe2\x82\xac", "x"}, "12345\xe2\x82\xac", true},
        {{"123456\xe2\x82\xac"}, "123456", true},
        {{"1234\xe2\x82\xac", "x"}, "1234\xe2\x82\xacx", false},
    };
    for (const Case& c : cases) {
        forecast::XmlText text(8);
        std::string trace;
        for (const std::string& piece : c.pieces) {
            trace += "[" + piece.substr(0, 12) + "]";
            text.add(piece);
        }
        SCOPED_TRACE(trace);
        EXPECT_EQ(text.value(), c.value);
        EXPECT_EQ(text.cut(), c.cut);
        // After clear() the object must be as good as new: a cut flag or blanks left from the last
        // value would show in the next.
        text.clear();
        text.add(" x ");
        EXPECT_EQ(text.value(), "x");
        EXPECT_FALSE(text.cut());
    }
}

}  // namespace
