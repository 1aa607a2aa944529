"""Huge and hostile forecast files, served by a real FTP server: each case
checks the exact reply."""
import concurrent.futures
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

from harness import CACHED, TOOL, Server, ToolTest

HEADER = b"loc_id#location#state#forecast_date#issue_date#issue_time#min_0#max_0\n"
TEXTS = [b"Fine.", b"Rain.", b"Showers.", b"Windy.", b"Snow."]


def line(town, text0=b"Fine.", end=b"\n"):
    """A data line issued Friday 7 March 2003, 09:30; day 1 says `text0`."""
    fields = [b""] * 30
    fields[1], fields[3], fields[4], fields[5] = town, b"20030307", b"20030307", b"0930"
    for i, t in enumerate([b"12", b"25", b"13", b"26", b"14", b"27", b"15", b"28", b"16", b"29"]):
        fields[6 + i] = t
    fields[22:27] = [text0] + TEXTS[1:]
    return b"#".join(fields) + end


def dayline(town, day, text, evening=False):
    """The parts of line(town) with day `day`'s text (0 to 4) the parts `text`;
    in an evening issue, day 1 has no temperatures."""
    fields = line(town).rstrip(b"\n").split(b"#")
    if evening:
        fields[6] = fields[7] = b""
    return [b"#".join(fields[:22 + day] + [b""]), text, b"#".join([b""] + fields[23 + day:]) + b"\n"]


def reply(text0=b"Fine.", icon0=b"sunny.png"):
    return (b'{ errMess: "OK", issueDay: "7/3/03", issueTime: "9:30am", '
            b'icon0: "' + icon0 + b'", day0: "FRI", temp0: "12-25", forecast0: "' + text0 + b'", '
            b'icon1: "cloudrain.png", day1: "SAT", temp1: "13-26", forecast1: "Rain.", '
            b'icon2: "suncloudrain.png", day2: "SUN", temp2: "14-27", forecast2: "Showers.", '
            b'icon3: "sunny.png", day3: "MON", temp3: "15-28", forecast3: "Windy." }')


# The reply of line() and xmltown() in an evening issue: day 1 has no
# temperatures, so days 2 to 5 are shown.
EVENING = (b'{ errMess: "OK", issueDay: "7/3/03", issueTime: "9:30am", '
           b'icon0: "cloudrain.png", day0: "SAT", temp0: "13-26", forecast0: "Rain.", '
           b'icon1: "suncloudrain.png", day1: "SUN", temp1: "14-27", forecast1: "Showers.", '
           b'icon2: "sunny.png", day2: "MON", temp2: "15-28", forecast2: "Windy.", '
           b'icon3: "snow.png", day3: "TUE", temp3: "16-29", forecast3: "Snow." }')


def towns(*names):
    return b'{ errMess: "OK", towns: [ ' + b", ".join(b'"' + n + b'"' for n in names) + b" ] }"


MEGABYTE = 1 << 20
CASES = {
    "nul": HEADER + line(b"Alice\0Springs") + line(b"Darwin", b"Fi\0ne, hot"),
    "high": HEADER + line(bytes(range(0x80, 0x100))) + line(b"Ba\xe9n", bytes(range(0x80, 0x100)) + b" fine"),
    "crlf": HEADER.replace(b"\n", b"\r\n") + line(b"Hobart", end=b"\r\n") + line(b"Burnie", end=b""),
    "longline": HEADER + line(b"Broome", b"windy " * (MEGABYTE // 6)),
    "longheader": b"#header" * (MEGABYTE // 7) + b"\n" + line(b"Karratha"),
    "manytowns": HEADER + b"".join(b"x#Town %d#x#x#20030307#0930\n" % i for i in range(300000)),
    "escapes": HEADER + line(b"Quo\"te\\", b"Say \"fine\"\\ \x01\x1f\x7f\ttab\rcr"),
    "manylines": HEADER + b"".join(b"x#Town %d#x\n" % i for i in range(499999)) + line(b"Last Town"),
    # Its last line is the text that begins curl's account of the transfer, which comes after it.
    "mark": HEADER + line(b"Broome") + b"stratolume-transfer 1\n",
}


class Hostile(ToolTest):
    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-hostile-"))
        for name, content in CASES.items():
            fwo = cls.root / name / "anon" / "gen" / "fwo"
            fwo.mkdir(parents=True)
            (fwo / "IDA00006.dat").write_bytes(content)
        cls.server = Server(mode="ftp", root=str(cls.root)).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.root, True)

    def ask(self, case, town):
        return self.run_tool("WA", town, STRATOLUME_SERVER="%s/%s" % (self.server.url, case))

    def test_nul_bytes_inside_lines(self):
        self.assertEqual(self.ask("nul", "LISTALL"), (0, towns(b"Alice\\u0000Springs", b"Darwin")))
        self.assertEqual(self.ask("nul", "Darwin"), (0, reply(b"Fi\\u0000ne, hot", b"sunhaze.png")))
        self.assertEqual(self.ask("nul", "Alice"), (0, b""))

    def test_bytes_0x80_to_0xff_pass_unchanged(self):
        high = bytes(range(0x80, 0x100))
        self.assertEqual(self.ask("high", "LISTALL"), (0, towns(high, b"Ba\xe9n")))
        self.assertEqual(self.ask("high", "Ba\udce9n"), (0, reply(high + b" fine")))

    def test_crlf_and_a_last_line_without_a_newline(self):
        self.assertEqual(self.ask("crlf", "LISTALL"), (0, towns(b"Hobart", b"Burnie")))
        self.assertEqual(self.ask("crlf", "Hobart"), (0, reply()))
        self.assertEqual(self.ask("crlf", "Burnie"), (0, reply()))

    def test_a_one_megabyte_line(self):
        text = b"windy " * (MEGABYTE // 6)
        self.assertEqual(self.ask("longline", "Broome"), (0, reply(text, b"sunny.png")))
        self.assertEqual(self.ask("longline", "LISTALL"), (0, towns(b"Broome")))

    def test_a_one_megabyte_header(self):
        self.assertEqual(self.ask("longheader", "LISTALL"), (0, towns(b"Karratha")))
        self.assertEqual(self.ask("longheader", "Karratha"), (0, reply()))

    def test_300000_towns(self):
        self.assertEqual(self.ask("manytowns", "LISTALL"), (0, towns(*(b"Town %d" % i for i in range(300000)))))

    def test_quotes_backslashes_and_control_bytes_are_escaped(self):
        self.assertEqual(self.ask("escapes", "LISTALL"), (0, towns(b'Quo\\"te\\\\')))
        self.assertEqual(self.ask("escapes", 'Quo"te\\'),
                         (0, reply(b'Say \\"fine\\"\\\\ \\u0001\\u001f\x7f\\ttab\\rcr', b"sunny.png")))

    def test_a_last_line_like_curls_account_is_data(self):
        self.assertEqual(self.ask("mark", "LISTALL"), (0, towns(b"Broome")))
        self.assertEqual(self.ask("mark", "Broome"), (0, reply()))

    def test_500000_lines_with_the_town_last(self):
        self.assertEqual(self.ask("manylines", "Last Town"), (0, reply()))
        self.assertEqual(self.ask("manylines", "Town 499999"), (0, b""))


# Products that try to make the tool's memory or time grow with the input,
# the rows of issue 18 among them. Each is a list of parts: bytes, or
# iterables of bytes that are written to disk a megabyte at a time, so
# that no product is ever held whole.
UNREADABLE = (94, b'{ errMess: "Cannot read forecast file." }')
# An address-space cap well below what the readers needed when they held
# whole lines, whole values and every element (130 to 660 MB); curl runs in 24 MB.
CAP = 128 << 20
ISSUED = b'<amoc><issue-time-local tz="EDT">2003-03-07T09:30:00+11:00</issue-time-local></amoc>'


def repeat(piece, count):
    """`piece` `count` times over, in blocks of about a megabyte."""
    per = max(1, MEGABYTE // len(piece))
    for _ in range(count // per):
        yield piece * per
    yield piece * (count % per)


def xmlperiod(k, text, evening=False):
    """The parts of day k of line() as a forecast period, its precis the parts
    `text`; in an evening issue, period 0 has no temperatures."""
    temperatures = b"" if evening and k == 0 else (b'<element type="air_temperature_minimum">%d</element>'
                                                   b'<element type="air_temperature_maximum">%d</element>' % (12 + k, 25 + k))
    return [b'<forecast-period index="%d" start-time-local="2003-03-%02dT00:00:00+11:00">%s<text type="precis">'
            % (k, 7 + k, temperatures), text, b"</text></forecast-period>"]


def xmltown(description, text0=b"Fine."):
    """A location with the days of line(): the same reply."""
    periods = b"".join(b"".join(xmlperiod(k, text)) for k, text in enumerate([text0] + TEXTS[1:]))
    return b'<area type="location" description="%s">%s</area>' % (description, periods)


def xmlday(description, day, text, evening=False, order=range(5)):
    """The parts of xmltown(description) with day `day`'s precis the parts
    `text`, the periods in `order`; in an evening issue, period 0 has no
    temperatures."""
    periods = [xmlperiod(k, text if k == day else TEXTS[k], evening) for k in order]
    return [b'<area type="location" description="%s">' % description, periods, b"</area>"]


def xml(*parts, amoc=ISSUED):
    return [b'<?xml version="1.0"?>\n<product>', amoc, b"<forecast>", *parts, b"</forecast></product>\n"]


def write(out, parts):
    for part in parts:
        if isinstance(part, bytes):
            out.write(part)
        else:
            write(out, part)


def distinct_elements(count):
    for start in range(0, count, 50000):
        yield b"".join(b"<e%d/>" % i for i in range(start, min(count, start + 50000)))


def distinct_attributes(count):
    for start in range(0, count, 1000):
        yield b"<e" + b"".join(b' a%d=""' % i for i in range(start, start + 1000)) + b"/>"


LONG_TEXT = (b"Windy. " * (3 * MEGABYTE))[:-1]  # 21 MB, whole in the reply
LONG_NAMES = [b"%02d" % i + b"n" * MEGABYTE for i in range(20)]  # 20 MB in all: past the towns reply's 8 MB
FEWER_NAMES = LONG_NAMES[:7]  # 7 MB: within it
CONTROL_LINE = b"x#" + b"\0" * 7 + b"\n"  # 10 bytes for 46 in the town list
CONTROL_TOWN = b"\\u0000" * 7
LAUGHS = b"".join(b'<!ENTITY lol%d "%s">' % (i, b"&lol%d;" % (i - 1) * 10) for i in range(1, 10))


def windy(size):
    """A forecast text of about `size` bytes, in megabyte blocks."""
    return repeat(b"Windy. ", size // 7)


def huge_attribute(size):
    return xml(b'<area type="location" description="', repeat(b"x", size), b'"/>')


def long_field(size):
    return [HEADER, b"x#Perth#", repeat(b"y", size), b"\n", line(b"Broome")]


# name: (product, a function that gives its parts, argument, the answer or a
# function that gives it, whether the reply is large)
BOUNDED = {
    "nested": ("xml", lambda: xml(repeat(b"<e>", 3_000_000), repeat(b"</e>", 3_000_000)), "Perth", UNREADABLE, False),
    # product, forecast, area, forecast-period, text, and 251 more: 256 levels.
    "deepest": ("xml", lambda: xml(xmltown(b"Perth", b"<b>" * 251 + b"Fine." + b"</b>" * 251)), "Perth", (0, reply()), False),
    "distinct-elements": ("xml", lambda: xml(distinct_elements(2_000_000), xmltown(b"Perth")), "Perth", UNREADABLE, False),
    "huge-attribute": ("xml", lambda: huge_attribute(50 * MEGABYTE), "Perth", UNREADABLE, False),
    "huge-attribute-listall": ("xml", lambda: huge_attribute(50 * MEGABYTE), "LISTALL", UNREADABLE, False),
    "distinct-attributes": ("xml", lambda: xml(distinct_attributes(4_000_000), xmltown(b"Perth")), "Perth", UNREADABLE, False),
    "blank-issue-time": ("xml", lambda: xml(xmltown(b"Perth"), amoc=[b"<amoc><issue-time-local>", repeat(b" ", 100 * MEGABYTE),
                                                                     b"2003-03-07T09:30</issue-time-local></amoc>"]),
                         "LISTALL", (0, towns(b"Perth")), False),
    "entity-amplification": ("xml", lambda: [b'<!DOCTYPE product [<!ENTITY lol0 "lol">' + LAUGHS + b"]>",
                                             *xml(xmltown(b"&lol9;"))], "LISTALL", UNREADABLE, False),
    "long-text-xml": ("xml", lambda: xml(xmltown(b"Perth", LONG_TEXT)), "Perth", lambda: (0, reply(LONG_TEXT, b"sunny.png")), True),
    "long-names-xml": ("xml", lambda: xml(*(b'<area type="location" description="%s"/>' % n for n in LONG_NAMES)),
                       "LISTALL", UNREADABLE, False),
    "fewer-names-xml": ("xml", lambda: xml(*(b'<area type="location" description="%s"/>' % n for n in FEWER_NAMES)),
                        "LISTALL", lambda: (0, towns(*FEWER_NAMES)), True),
    "long-field": ("text", lambda: long_field(100 * MEGABYTE), "Broome", (0, reply()), False),
    "long-field-listall": ("text", lambda: long_field(100 * MEGABYTE), "LISTALL", (0, towns(b"Perth", b"Broome")), False),
    "hashes": ("text", lambda: [HEADER, repeat(b"#", 50_000_000), b"\n", line(b"Broome")], "Broome", (0, reply()), False),
    # 4 million towns, past the towns reply's million: answered 94 in little memory.
    "short-lines": ("text", lambda: [HEADER, line(b"Broome"), repeat(CONTROL_LINE, 4 * MEGABYTE)], "LISTALL", UNREADABLE, False),
    # The most towns a towns reply holds.
    "most-towns": ("text", lambda: [HEADER, line(b"Broome"), repeat(CONTROL_LINE, MEGABYTE - 1)], "LISTALL",
                   lambda: (0, towns(b"Broome", *[CONTROL_TOWN] * (MEGABYTE - 1))), True),
    "long-text": ("text", lambda: [HEADER, line(b"Broome", LONG_TEXT)], "Broome", lambda: (0, reply(LONG_TEXT, b"sunny.png")), True),
    "long-names": ("text", lambda: [HEADER, *(line(n) for n in LONG_NAMES)], "LISTALL", UNREADABLE, False),
    "fewer-names": ("text", lambda: [HEADER, *(line(n) for n in FEWER_NAMES)], "LISTALL", lambda: (0, towns(*FEWER_NAMES)), True),
    # A day that the reply does not show: the fifth of a morning issue, the first of an evening one.
    "unshown-text": ("text", lambda: [HEADER, dayline(b"Broome", 4, windy(100 * MEGABYTE))], "Broome", (0, reply()), False),
    "unshown-text-evening": ("text", lambda: [HEADER, dayline(b"Broome", 0, windy(100 * MEGABYTE), evening=True)], "Broome",
                             (0, EVENING), False),
    "unshown-xml": ("xml", lambda: xml(xmlday(b"Perth", 4, windy(100 * MEGABYTE))), "Perth", (0, reply()), False),
    "unshown-xml-evening": ("xml", lambda: xml(xmlday(b"Perth", 0, windy(100 * MEGABYTE), evening=True)), "Perth",
                            (0, EVENING), False),
    # Period 4 before period 0: undecided until period 0 tells, so let go; lost when it is shown.
    "undecided-xml": ("xml", lambda: xml(xmlday(b"Perth", 4, windy(40 * MEGABYTE), order=(4, 0, 1, 2, 3))), "Perth",
                      (0, reply()), False),
    "undecided-xml-shown": ("xml", lambda: xml(xmlday(b"Perth", 4, windy(40 * MEGABYTE), evening=True, order=(4, 0, 1, 2, 3))),
                            "Perth", UNREADABLE, False),
    "blanks-after-xml": ("xml", lambda: xml(xmlday(b"Perth", 1, [b"Rain.", repeat(b" ", 40 * MEGABYTE)])), "Perth",
                         (0, reply()), False),
}
# The same short lines at 160 MB, a 740 MB town list before the towns reply was bounded: under the cap.
CAPPED_ONLY = {"huge-list": ("text", lambda: [HEADER, line(b"Broome"), repeat(CONTROL_LINE, 16 * MEGABYTE)], "LISTALL",
                             UNREADABLE, False)}


class Bounded(ToolTest):
    """Each case answers exactly, and the tool's peak memory (the larger of it
    and curl) is at most 32 MB, or 32 MB and three times the reply when the
    reply is 1 MB or more; under the cap, only a large reply may run out of
    memory instead, and then it answers 94. With the cache on (the module's
    cached run), the readers keep every town, as they do for an entry."""

    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-bounded-"))
        for name, (product, parts, _, _, _) in {**BOUNDED, **CAPPED_ONLY}.items():
            fwo = cls.root / name / "anon" / "gen" / "fwo"
            fwo.mkdir(parents=True)
            with open(fwo / ("IDW14199.xml" if product == "xml" else "IDA00006.dat"), "wb") as out:
                write(out, parts())
        cls.server = Server(mode="ftp", root=str(cls.root)).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.root, True)

    def call(self, name, argument, cap):
        """The status, reply, standard error and peak resident size in kB
        (none under the cap) of one call."""
        command = [TOOL, "WA", argument]
        if cap:
            command = ["prlimit", "--as=%d" % cap, "--", *command]
        else:
            # /usr/bin/time reports the tool's peak with its waited-for curl's;
            # this process's own wait4 would report its size, which a child
            # keeps through exec.
            peaklog = self.scratch / ("peak-" + name)
            command = ["/usr/bin/time", "-f", "%M", "-o", peaklog, *command]
        settings = {"STRATOLUME_SERVER": "%s/%s" % (self.server.url, name)}
        if CACHED:
            settings.update(STRATOLUME_MAX_AGE="86400", STRATOLUME_CACHE=tempfile.mkdtemp(dir=self.scratch, prefix="cache-"))
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=self.environment(**settings))
        out, err = process.communicate(timeout=120)
        peak = None if cap else int(peaklog.read_text().split()[-1])
        return process.returncode, out, err, peak

    def check(self, cases, cap):
        with concurrent.futures.ThreadPoolExecutor(min(6, os.cpu_count() or 2)) as pool:
            answers = {name: pool.submit(self.call, name, case[2], cap) for name, case in cases.items()}
            for name, (_, _, _, expected, large) in cases.items():
                with self.subTest(name):
                    status, out, err, peak = answers[name].result()
                    expected = expected() if callable(expected) else expected
                    self.assertEqual(err, b"")
                    allowed = [expected, UNREADABLE] if cap and large else [expected]
                    self.assertIn((status, len(out)), [(s, len(r)) for s, r in allowed], out[:200])
                    self.assertIn((status, out), allowed)
                    # AddressSanitizer's shadow memory and quarantine are no measure of the tool's.
                    if peak is not None and os.environ.get("STRATOLUME_SANITIZED") != "1":
                        goal = 32 * 1024 + (3 * len(out) // 1024 if len(out) >= MEGABYTE else 0)
                        self.assertLessEqual(peak, goal, "peak resident size in kB")

    def test_each_product_gives_its_exact_answer(self):
        self.check(BOUNDED, None)

    @unittest.skipIf(os.environ.get("STRATOLUME_SANITIZED") == "1",
                     "AddressSanitizer reserves more address space than the cap allows")
    def test_under_a_memory_cap_the_exact_answer_or_94(self):
        self.check({**BOUNDED, **CAPPED_ONLY}, CAP)


if __name__ == "__main__":
    unittest.main()
