"""JSON replies end to end: every reply is asked for in both formats, and the
JSON one, read strictly by Python and by jq, gives the literal's record, each
value decoded as Python's errors="replace" does (one U+FFFD for each maximal
ill-formed subpart of the bytes)."""
import json
import pathlib
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

from harness import SAMPLES, XML, Server, ToolTest, closed_port, serve_samples
from test_hostile import HEADER, line

# Values that the text product carries as they are: any byte but '#' and the line end.
VALUES = {
    "quotes": b'say "fine" \'ok\'',
    "backslashes": b"a\\b\\\\c\\",
    "controls": bytes(b for b in range(0x20) if b != 0x0A) + b"\x7f",
    "nul": b"a\0b\0",
    "overlong": b"\xc0\xaf \xc1\xbf \xe0\x80\xaf \xe0\x9f\xbf \xf0\x80\x80\xaf \xf0\x8f\xbf\xbf",
    "surrogates": b"\xed\xa0\x80 \xed\xbf\xbf \xed\xa0\xbd\xed\xb8\x80",
    "beyond-10ffff": b"\xf4\x90\x80\x80 \xf7\xbf\xbf\xbf",
    "truncated": b"\xe2\x82 \xf0\x9f\x98 \xf0\x9f \xe2\x82\xe2\x82\xac \xc3",
    "continuation": b"\x80 \xbf\x80\xbf",
    "f5-ff": bytes(range(0xF5, 0x100)),
    "mixed": b"a\xf1\x80\x80\xe1\x80\xc2b\x80c\x80\xbfd",
    "multibyte": "Baén 5€ 𝄞 日本 \u007f\u0080\u07ff\u0800\ud7ff\ue000\uffff\U00010000\U0010ffff".encode(),
    "script": b"</script><script>alert(1)</script>",
    "separators": "line\u2028para\u2029".encode(),
}


def refuse(constant):
    raise ValueError("not JSON: %s" % constant)


class LiteralReader:
    """Reads the widget's object literal into [(key, value)], each value bytes
    or, for the towns, a list of bytes."""

    ESCAPES = {b'"': b'"', b"\\": b"\\", b"n": b"\n", b"r": b"\r", b"t": b"\t"}

    def __init__(self, text):
        self.text, self.at = text, 0

    def expect(self, token):
        if not self.text.startswith(token, self.at):
            raise ValueError("%r expected at %d of %r" % (token, self.at, self.text[:200]))
        self.at += len(token)

    def string(self):
        self.expect(b'"')
        out = bytearray()
        while self.text[self.at:self.at + 1] != b'"':
            c = self.text[self.at:self.at + 1]
            if c == b"":
                raise ValueError("unterminated string")
            if c == b"\\":
                e = self.text[self.at + 1:self.at + 2]
                if e == b"u":
                    hexdigits = self.text[self.at + 2:self.at + 6]
                    if not hexdigits.startswith(b"00"):
                        raise ValueError("\\u beyond a byte: %r" % hexdigits)
                    out.append(int(hexdigits, 16))
                    self.at += 6
                    continue
                out += self.ESCAPES[e]
                self.at += 2
                continue
            if c[0] < 0x20:
                raise ValueError("a raw control byte in the literal")
            out += c
            self.at += 1
        self.at += 1
        return bytes(out)

    def record(self):
        self.expect(b"{ ")
        pairs = []
        while True:
            end = self.text.index(b": ", self.at)
            key = self.text[self.at:end].decode("ascii")
            self.at = end + 2
            if self.text.startswith(b"[ ", self.at):
                self.at += 2
                towns = []
                while not self.text.startswith(b" ]", self.at):
                    if towns:
                        self.expect(b", ")
                    towns.append(self.string())
                self.at += 2
                pairs.append((key, towns))
            else:
                pairs.append((key, self.string()))
            if self.text.startswith(b" }", self.at):
                self.at += 2
                break
            self.expect(b", ")
        if self.at != len(self.text):
            raise ValueError("bytes after the record")
        return pairs


def decoded(pairs):
    """The record as JSON must give it: each value's bytes as Python's replace decoder reads them."""
    def text(value):
        return value.decode("utf-8", errors="replace")
    return [(key, [text(t) for t in value] if isinstance(value, list) else text(value)) for key, value in pairs]


def sweep():
    """Short byte sequences: every pair of bytes, and three and four bytes from
    every lead that begins a longer sequence, followed by bytes at the edges of
    the ranges that UTF-8 allows."""
    edges = [0x00, 0x22, 0x41, 0x5C, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xED, 0xF0,
             0xF4, 0xF5, 0xFF]
    usable = [b for b in range(256) if b not in (0x0A, 0x23)]  # no line end, no field separator
    edges = [b for b in edges if b in usable]
    seqs = [bytes([a, b]) for a in usable for b in usable]
    seqs += [bytes([a, b, c]) for a in range(0xE0, 0xF5) for b in edges for c in edges]
    seqs += [bytes([a, b, c, d]) for a in range(0xF0, 0xF5) for b in edges for c in edges for d in edges]
    return seqs


def value_line(name, value):
    """A town of the text product, `value` in its first day's text and maximum."""
    fields = line(b"V " + name.encode(), value).rstrip(b"\n").split(b"#")
    fields[7] = value
    return b"#".join(fields) + b"\n"


class JsonReplies(ToolTest):
    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-json-"))
        serve_samples(cls.root / "text", text=True)
        serve_samples(cls.root / "xml", text=False, xml=True)
        (cls.root / "neither" / "anon" / "gen" / "fwo").mkdir(parents=True)
        bad = cls.root / "bad" / "anon" / "gen" / "fwo"
        bad.mkdir(parents=True)
        (bad / "IDN11060.xml").write_bytes(b"<html><body>Service unavailable</body></html>")
        values = cls.root / "values" / "anon" / "gen" / "fwo"
        values.mkdir(parents=True)
        (values / "IDA00006.dat").write_bytes(HEADER + b"".join(value_line(n, v) for n, v in VALUES.items())
                                              + b"".join(b"x#" + v + b"#\n" for v in VALUES.values()))
        cls.sweep = sweep()
        swept = cls.root / "sweep" / "anon" / "gen" / "fwo"
        swept.mkdir(parents=True)
        (swept / "IDA00006.dat").write_bytes(HEADER + b"".join(b"x#" + s + b"#x#x#20030307#0930\n" for s in cls.sweep))
        cls.server = Server(mode="ftp", root=str(cls.root)).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.root, True)

    def on(self, files):
        return "%s/%s" % (self.server.url, files)

    def strict(self, reply):
        """The JSON reply's record, read by Python and by jq, which must agree."""
        self.assertTrue(reply.endswith(b"\n"), "a line end")
        self.assertEqual(reply.count(b"\n"), 1, "one line")
        text = reply.decode("utf-8")  # strict: no overlong form, no surrogate, nothing truncated
        pairs = json.loads(text, object_pairs_hook=list, parse_constant=refuse)
        self.assertEqual(len({key for key, _ in pairs}), len(pairs), "no key twice")
        jq = subprocess.run(["jq", "-c", "-s", "."], input=reply, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual((jq.returncode, jq.stderr), (0, b""))
        self.assertEqual(json.loads(jq.stdout, object_pairs_hook=list), [pairs], "jq reads the same one record")
        return pairs

    def both(self, *args, **settings):
        """The reply in each format: the status, the literal's record (None when
        there is no reply), and the JSON record, checked to be the same record."""
        literal = self.run_tool(*args, STRATOLUME_FORMAT="literal", **settings)
        unset = self.run_tool(*args, **settings)
        self.assertEqual(unset, literal, "literal is the built-in format")
        status, out = self.run_tool(*args, STRATOLUME_FORMAT="json", **settings)
        self.assertEqual(status, literal[0], "the same status in both formats")
        if literal[1] == b"":
            # A town that the product lacks: the literal's silence, and
            # JSON's record of it, with the towns like it.
            self.missing = self.strict(out)
            self.assertEqual([key for key, _ in self.missing], ["errMess", "suggestions"])
            self.assertEqual(self.missing[0], ("errMess", "No forecast for this town."))
            return status, None
        record = LiteralReader(literal[1]).record()
        pairs = self.strict(out)
        self.assertEqual(pairs[:len(record)], decoded(record))
        # After the literal's record JSON has only its extras, kept for the
        # caller, then a forecast's typed values (test_schema holds them).
        rest = pairs[len(record):]
        typed = [key for key, _ in rest if key in ("issued", "days")]
        self.assertEqual(typed, ["issued", "days"] if "issueDay" in dict(record) else [])
        self.extras = [(key, value) for key, value in rest if key not in typed]
        for key, _ in self.extras:
            self.assertRegex(key, r"\A(rainChance|rainRange|iconCode)[0-3]\Z")
        return status, record

    def test_forecasts_evening_issues_and_town_lists(self):
        cases = [  # files, arguments, the status, and a key and value of the record
            ("text", ("NSW", "Sydney"), 0, ("temp0", b"16-30")),
            ("xml", ("NSW", "Sydney"), 0, ("temp0", b"30")),
            ("text", ("VIC", "Melbourne"), 0, ("day0", b"WED")),
            ("xml", ("VIC", "Melbourne"), 0, ("issueTime", b"4:15pm")),
            ("text", ("VIC", "LISTALL"), 0, ("errMess", b"OK")),
            ("xml", ("QLD", "LISTALL"), 0, ("errMess", b"OK")),
        ]
        for files, args, status, (key, value) in cases:
            with self.subTest(files=files, args=args):
                answer, record = self.both(*args, STRATOLUME_SERVER=self.on(files))
                self.assertEqual(answer, status)
                self.assertIn((key, value), record)
                if args[1] == "LISTALL":
                    self.assertEqual([k for k, _ in record], ["errMess", "towns"])
                    self.assertGreater(len(record[1][1]), 5)
                else:
                    self.assertEqual(len(record), 19)
                if files == "text" or args[1] == "LISTALL":
                    self.assertEqual(self.extras, [], "no rain and no icon code in the text product")

    def test_the_rain_and_the_icon_codes_of_every_sample_town(self):
        """JSON's extras for each town of each XML sample: what its shown days
        hold of the chance and the amount of rain, as written, and of the icon
        code, as a number, in day order."""
        for state, name in XML.items():
            forecast = ET.parse(SAMPLES / (name + ".xml")).getroot().find("forecast")
            seen = set()
            for area in forecast.findall("area"):
                town = area.get("description")
                if area.get("type") != "location" or town is None or town in seen:
                    continue
                seen.add(town)
                periods = {}
                for period in area.findall("forecast-period"):
                    periods.setdefault(period.get("index"), period)

                def first(k, tag, kind):
                    found = [e for e in periods[str(k)].findall(tag) if e.get("type") == kind] if str(k) in periods else []
                    return "".join(found[0].itertext()).strip(" \t\r\n") if found else ""

                evening = not first(0, "element", "air_temperature_minimum") and \
                    not first(0, "element", "air_temperature_maximum")
                expected = []
                for k in range(4):
                    day = k + 1 if evening else k
                    for key, value in (("rainChance", first(day, "text", "probability_of_precipitation")),
                                       ("rainRange", first(day, "element", "precipitation_range"))):
                        if value:
                            expected.append(("%s%d" % (key, k), value))
                    code = first(day, "element", "forecast_icon_code")
                    if code.isdigit() and code.isascii() and int(code) < 1000:
                        expected.append(("iconCode%d" % k, int(code)))
                with self.subTest(state=state, town=town):
                    self.assertEqual(self.both(state, town, STRATOLUME_SERVER=self.on("xml"))[0], 0)
                    self.assertEqual(self.extras, expected)
                    if town == "Sydney":  # the sample's one amount of rain
                        self.assertEqual(self.extras[:3], [("rainChance0", "60%"), ("rainRange0", "0 to 2 mm"),
                                                           ("iconCode0", 3)])

    def test_a_town_the_product_lacks(self):
        # No reply in the literal; in JSON the towns that the text format's
        # "Did you mean" names, whatever else is asked, and never another
        # state's (which the text format looks for).
        cases = [
            (("TAS", "Atlantis"), {}, []),
            (("TAS", "St. Helens"), {}, ["St Helens"]),
            (("NSW", "sydney"), {"STRATOLUME_NOW": "1", "STRATOLUME_WARNINGS": "1"}, ["Sydney"]),
            (("SA", "Alice Springs"), {}, []),
        ]
        for files in ("text", "xml"):
            for args, settings, suggestions in cases:
                with self.subTest(files=files, args=args):
                    self.assertEqual(self.both(*args, STRATOLUME_SERVER=self.on(files), **settings), (0, None))
                    self.assertEqual(self.missing[1], ("suggestions", suggestions))

    def test_every_error_reply(self):
        down = "ftp://127.0.0.1:%d" % closed_port()
        later = {"STRATOLUME_SERVER": "http://example", "STRATOLUME_USER": "a\nb", "STRATOLUME_PASSWORD": "a\x7fb",
                 "STRATOLUME_PRODUCT": "both", "STRATOLUME_MAX_AGE": "86401", "STRATOLUME_CACHE": "relative"}
        order = list(later)
        cases = [  # arguments, settings, status, message
            (("NSW",), {}, 91, b"Invalid number of arguments."),
            ((), {}, 91, b"Invalid number of arguments."),
            (("nsw", "Sydney"), {}, 92, b"Invalid State."),
            (("NSW", "Sydney"), {"STRATOLUME_SERVER": self.on("neither")}, 93, b"Curl error, status = 78"),
            (("NSW", "Sydney"), {"STRATOLUME_SERVER": down}, 93, b"Curl error, status = 7"),
            (("NSW", "Sydney"), {"STRATOLUME_SERVER": self.on("bad"), "STRATOLUME_PRODUCT": "xml"}, 94,
             b"Cannot read forecast file."),
        ]
        # Each invalid setting, with every setting checked after it invalid too: the first one is named.
        for i, name in enumerate(order):
            message = b"Invalid %s setting." % name[len("STRATOLUME_"):].lower().replace("_", "-").encode()
            cases.append((("NSW", "Sydney"), {n: later[n] for n in order[i:]}, 95, message))
        for args, settings, status, message in cases:
            with self.subTest(args=args, settings=settings):
                self.assertEqual(self.both(*args, **settings), (status, [("errMess", message)]))

    def test_an_invalid_format_setting_is_refused_as_a_literal(self):
        down = "ftp://127.0.0.1:%d" % closed_port()
        for value in ("JSON", "xml", " json", "json\n"):
            with self.subTest(value=value):
                self.assertEqual(self.run_tool("NSW", "Sydney", STRATOLUME_FORMAT=value, STRATOLUME_SERVER=down,
                                               STRATOLUME_PRODUCT="bogus"),
                                 (95, b'{ errMess: "Invalid format setting." }'))
        # Checked after the arguments, whose replies are then literals.
        self.assertEqual(self.run_tool("NSW", STRATOLUME_FORMAT="bogus"),
                         (91, b'{ errMess: "Invalid number of arguments." }'))
        self.assertEqual(self.run_tool("nsw", "Sydney", STRATOLUME_FORMAT="bogus"),
                         (92, b'{ errMess: "Invalid State." }'))
        # A valid format applies to them, before any other setting is read.
        self.assertEqual(self.run_tool("nsw", "Sydney", STRATOLUME_FORMAT="json", STRATOLUME_SERVER="bogus"),
                         (92, b'{ "errMess": "Invalid State." }\n'))

    def test_hostile_values(self):
        server = self.on("values")
        for name, value in VALUES.items():
            with self.subTest(name):
                _, record = self.both("WA", "V " + name, STRATOLUME_SERVER=server)
                self.assertIn(("forecast0", value), record, "the bytes reach the writer unchanged")
                self.assertIn(("temp0", b"12-" + value), record)
        _, record = self.both("WA", "LISTALL", STRATOLUME_SERVER=server)
        self.assertEqual(record[1][1][len(VALUES):], list(VALUES.values()))

    def test_written_as_the_unicode_standard_recommends(self):
        # A few exact replacements, then every short sequence against Python's decoder.
        _, out = self.run_tool("WA", "V mixed", STRATOLUME_FORMAT="json", STRATOLUME_SERVER=self.on("values"))
        self.assertIn('"forecast0": "a\ufffd\ufffd\ufffdb\ufffdc\ufffd\ufffdd"'.encode(), out)
        _, out = self.run_tool("WA", "V controls", STRATOLUME_FORMAT="json", STRATOLUME_SERVER=self.on("values"))
        self.assertIn(b'"forecast0": "\\u0000\\u0001', out)
        self.assertIn(b"\\u001f\\u007f\"", out)
        _, out = self.run_tool("WA", "V script", STRATOLUME_FORMAT="json", STRATOLUME_SERVER=self.on("values"))
        self.assertIn(b'"</script><script>alert(1)</script>"', out)

        status, record = self.both("WA", "LISTALL", STRATOLUME_SERVER=self.on("sweep"))
        self.assertEqual(status, 0)
        self.assertEqual(record[1][1], self.sweep)


if __name__ == "__main__":
    unittest.main()
