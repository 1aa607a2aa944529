"""The tool as a person meets it at a terminal: the text format, the default
when standard output is a terminal (checked under a real pseudo-terminal,
Python's pty, beside a pipe, which must give the widget's literal bytes),
a town that is not there, --help and --version, and the version in its
four places.

README.md marks the examples that a person sees at a terminal with

    <!-- readme-test: at a terminal: stratolume ARG... [(status N)] -->

and the block is the whole output of that call, made here under a
pseudo-terminal against the sample products.
"""
import json
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import HERE, SAMPLES, TOOL, Server, ToolTest, at_terminal, serve_samples
from test_hostile import HEADER
from test_readme import examples

ROOT = HERE.parents[1]

SYDNEY_XML = (
    b'{ errMess: "OK", issueDay: "22/12/26", issueTime: "5:30am", '
    b'icon0: "sunny.png", day0: "TUE", temp0: "30", forecast0: "Mostly sunny.", '
    b'icon1: "suncloudrain.png", day1: "WED", temp1: "20-24", forecast1: "Fine, showers developing.", '
    b'icon2: "sunny.png", day2: "THU", temp2: "15-32", forecast2: "Mostly sunny.", '
    b'icon3: "suncloudrain.png", day3: "FRI", temp3: "15-29", forecast3: "Chance of a shower, mostly dry." }')

# The day's word is the Bureau's, from its icon code: day 3's "light shower"
# (17), where the keyword rules give showers. The XML product's issue names
# its zone (tz="EDT").
SYDNEY_TEXT = ("Sydney, NSW: issued Tuesday 22 December 2026 at 5:30am EDT\n"
               "  Tuesday            max 30 \u00b0C  partly cloudy  60% chance, 0 to 2 mm  Mostly sunny.\n"
               "  Wednesday  min 20  max 24 \u00b0C  shower         10% chance             Fine, showers developing.\n"
               "  Thursday   min 15  max 32 \u00b0C  partly cloudy  0% chance              Mostly sunny.\n"
               "  Friday     min 15  max 29 \u00b0C  light shower   0% chance              Chance of a shower, mostly dry.\n"
               "No warnings for this district.\n").encode()

# At 72 columns: a day's text under its own column, where that leaves it 30
# columns, else 4 columns in; at 80, on a pipe, the same.
SYDNEY_AT_72 = ("Sydney, NSW: issued Tuesday 22 December 2026 at 5:30am EDT\n"
                "  Tuesday            max 30 \u00b0C  partly cloudy  60% chance, 0 to 2 mm\n"
                "    Mostly sunny.\n"
                "  Wednesday  min 20  max 24 \u00b0C  shower         10% chance\n"
                "    Fine, showers developing.\n"
                "  Thursday   min 15  max 32 \u00b0C  partly cloudy  0% chance\n"
                "    Mostly sunny.\n"
                "  Friday     min 15  max 29 \u00b0C  light shower   0% chance\n"
                "    Chance of a shower, mostly dry.\n"
                "No warnings for this district.\n").encode()
SYDNEY_AT_80 = ("Sydney, NSW: issued Tuesday 22 December 2026 at 5:30am EDT\n"
                "  Tuesday            max 30 \u00b0C  partly cloudy  60% chance, 0 to 2 mm  Mostly\n"
                "    sunny.\n"
                "  Wednesday  min 20  max 24 \u00b0C  shower         10% chance             Fine,\n"
                "    showers developing.\n"
                "  Thursday   min 15  max 32 \u00b0C  partly cloudy  0% chance              Mostly\n"
                "    sunny.\n"
                "  Friday     min 15  max 29 \u00b0C  light shower   0% chance              Chance of\n"
                "    a shower, mostly dry.\n"
                "No warnings for this district.\n").encode()

# The text file has the first day's minimum too, no rain and no icon code:
# the words are the keyword rules' own; its issue names no zone.
SYDNEY_TEXT_PRODUCT = ("Sydney, NSW: issued Tuesday 22 December 2026 at 5:30am\n"
                       "  Tuesday    min 16  max 30 \u00b0C  sunny    Mostly sunny.\n"
                       "  Wednesday  min 20  max 24 \u00b0C  showers  Fine, showers developing.\n"
                       "  Thursday   min 15  max 32 \u00b0C  sunny    Mostly sunny.\n"
                       "  Friday     min 15  max 29 \u00b0C  showers  Chance of a shower, mostly dry.\n"
                       "No warnings for this district.\n").encode()

CANBERRA_TEXT = ("Canberra, NSW: issued Tuesday 22 December 2026 at 5:30am EDT\n"
                 "  Tuesday            max 27 \u00b0C  partly cloudy  20% chance  Partly cloudy.\n"
                 "  Wednesday  min 13  max 29 \u00b0C  sunny          0% chance   Sunny.\n"
                 "  Thursday   min 14  max 25 \u00b0C  shower         40% chance  Possible shower.\n"
                 "  Friday     min 12  max 22 \u00b0C  cloudy         10% chance  Cloudy.\n"
                 "No warnings for this district.\n").encode()

# A day whose text holds "late" (in "isolated"), which the keyword rules make
# partly cloudy, and whose icon code is 16, storm; a day with a minimum alone
# and an icon code that is no number, so no word at all ("frost" is no keyword).
STORM_PERIOD = ('<forecast-period index="%d" start-time-local="2026-12-2%dT00:00:00+10:30">'
                '<element type="forecast_icon_code">%s</element>%s<text type="precis">%s</text>%s</forecast-period>')
STORM_XML = ('<?xml version="1.0" encoding="UTF-8"?>\n<product><amoc><issue-time-local>2026-12-22T04:15:00+10:30'
             '</issue-time-local></amoc><forecast><area type="location" description="Renmark">'
             + STORM_PERIOD % (0, 2, "16", '<element type="air_temperature_maximum">31</element>',
                               "Cool change, isolated storms.", '<text type="probability_of_precipitation">40%</text>')
             + STORM_PERIOD % (1, 3, "x", '<element type="air_temperature_minimum">-3</element>', "Frost.",
                               '<element type="precipitation_range">0 mm</element>')
             + "</area></forecast></product>\n")

TAS_TOWNS = b"Hobart\nBurnie\nDevonport\nLaunceston\nQueenstown\nSt Helens\n"


def missing(asked, state, *named):
    line = b'No town "%s" in the %s forecast.' % (asked, state)
    if named:
        quoted = [b'"' + n + b'"' for n in named]
        line += b" Did you mean " + (b", ".join(quoted[:-1]) + b" or " if len(quoted) > 1 else b"") + quoted[-1] + b"?"
    return line + b" stratolume %s LISTALL lists the towns.\n" % state


class TerminalTest(ToolTest):
    def at_terminal(self, args, columns=None, **settings):
        """The call with standard output on a pseudo-terminal (raw, so its
        bytes arrive as written) of COLUMNS columns (None: of no size),
        standard input on /dev/null."""
        env = self.environment(**settings)
        status, out, err = at_terminal([TOOL, *args], env, stderr_on_terminal=False, columns=columns)
        self.assertEqual(err, b"", "nothing on standard error")
        return status, out


class AtATerminal(TerminalTest):
    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-terminal-"))
        serve_samples(cls.root / "text", text=True)
        serve_samples(cls.root / "xml", text=False, xml=True)
        storm = cls.root / "storm" / "anon" / "gen" / "fwo"
        storm.mkdir(parents=True)
        (storm / "IDS10044.xml").write_text(STORM_XML, encoding="utf-8")
        cls.server = Server(mode="ftp", root=str(cls.root)).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.root, True)

    def url(self, product):
        return "%s/%s" % (self.server.url, product)

    def test_the_terminal_gets_text_and_a_pipe_the_literal(self):
        # Each kind of reply, from the XML server as the Bureau's is today.
        cases = [
            (["NSW", "Sydney"], 0, SYDNEY_XML, SYDNEY_TEXT),
            (["NSW", "Canberra"], 0, None, CANBERRA_TEXT),
            (["TAS", "LISTALL"], 0, None, TAS_TOWNS),
            (["NSW", "sydney"], 0, b"", missing(b"sydney", b"NSW", b"Sydney")),
            (["nsw", "Sydney"], 92, b'{ errMess: "Invalid State." }',
             b"Invalid State.\nThe state is NSW, VIC, QLD, SA, WA, TAS or NT, in capitals. "
             b"Canberra is in the NSW forecast.\n"),
            (["NSW"], 91, b'{ errMess: "Invalid number of arguments." }',
             b"Invalid number of arguments.\nUsage: stratolume STATE TOWN|LISTALL|STATIONS|WARNINGS (stratolume --help tells more)\n"),
        ]
        server = self.url("xml")
        for args, status, literal, text in cases:
            with self.subTest(args=args):
                piped = self.run_tool(*args, STRATOLUME_SERVER=server)
                self.assertEqual(piped[0], status)
                if literal is not None:
                    self.assertEqual(piped[1], literal)
                # The widget's bytes on a pipe, unset or empty, are the literal's.
                self.assertEqual(self.run_tool(*args, STRATOLUME_SERVER=server, STRATOLUME_FORMAT=""), piped)
                self.assertEqual(self.run_tool(*args, STRATOLUME_SERVER=server, STRATOLUME_FORMAT="literal"), piped)
                self.assertEqual(self.at_terminal(args, STRATOLUME_SERVER=server), (status, text))
                self.assertEqual(self.at_terminal(args, STRATOLUME_SERVER=server, STRATOLUME_FORMAT=""), (status, text))
                # An explicit setting wins, wherever the output goes.
                self.assertEqual(self.run_tool(*args, STRATOLUME_SERVER=server, STRATOLUME_FORMAT="text"), (status, text))
                self.assertEqual(self.at_terminal(args, STRATOLUME_SERVER=server, STRATOLUME_FORMAT="literal"), piped)
                self.assertEqual(self.at_terminal(args, STRATOLUME_SERVER=server, STRATOLUME_FORMAT="json"),
                                 self.run_tool(*args, STRATOLUME_SERVER=server, STRATOLUME_FORMAT="json"))

    def test_an_invalid_format_is_reported_in_text_at_a_terminal(self):
        # For a person, with the formats there are; the widget's pipe keeps its literal.
        self.assertEqual(self.at_terminal(["NSW", "Sydney"], STRATOLUME_FORMAT="TEXT"),
                         (95, b"Invalid format setting.\nThe format is literal, json or text (--format, STRATOLUME_FORMAT).\n"))
        self.assertEqual(self.run_tool("NSW", "Sydney", STRATOLUME_FORMAT="TEXT"),
                         (95, b'{ errMess: "Invalid format setting." }'))

    def test_a_town_that_is_not_there(self):
        cases = [
            (["NSW", "sydney"], missing(b"sydney", b"NSW", b"Sydney")),
            # The name unquoted: how it is given, quoted for a shell.
            (["NSW", "Wagga", "Wagga"], missing(b"Wagga", b"NSW", b"Wagga Wagga")
             + b'A name with blanks is quoted: stratolume NSW "Wagga Wagga"\n'),
            (["TAS", "Mary's", "$HOME"], missing(b"Mary's", b"TAS")
             + b"A name with blanks is quoted: stratolume TAS 'Mary'\\''s $HOME'\n"),
            (["TAS", "St. Helens"], missing(b"St. Helens", b"TAS", b"St Helens")),
            (["NSW", "listall"], missing(b"listall", b"NSW") + b"LISTALL is written in capitals.\n"),
            (["NSW", "Sidney"], missing(b"Sidney", b"NSW", b"Sydney")),
            (["NSW", "Coffs Habour"], missing(b"Coffs Habour", b"NSW", b"Coffs Harbour")),
            (["VIC", "Melborne"], missing(b"Melborne", b"VIC", b"Melbourne")),
            (["NSW", "port"], missing(b"port", b"NSW", b"Port Macquarie")),
            (["TAS", "Atlantis"], missing(b"Atlantis", b"TAS")),
            (["NT", ""], missing(b"", b"NT")),
        ]
        for product in ("text", "xml"):
            for args, text in cases:
                with self.subTest(product=product, args=args):
                    server = self.url(product)
                    self.assertEqual(self.run_tool(*args, STRATOLUME_SERVER=server, STRATOLUME_FORMAT="text"), (0, text))
                    # The widget's silence; JSON's record names the same towns as the line.
                    self.assertEqual(self.run_tool(*args, STRATOLUME_SERVER=server), (0, b""))
                    status, out = self.run_tool(*args, STRATOLUME_SERVER=server, STRATOLUME_FORMAT="json")
                    named = re.findall(rb'"([^"]*)"', text.split(b"?")[0].split(b"Did you mean")[1]) if b"Did you mean" in text else []
                    self.assertEqual((status, json.loads(out)), (0, {"errMess": "No forecast for this town.",
                                                                     "suggestions": [n.decode() for n in named]}))

    def test_a_town_in_another_state(self):
        # Nothing like it in the asked state's forecast: at a terminal the other states' products are read, in one
        # login; on a pipe only their cache entries are; the literal stays silent, and JSON names no other state.
        there = b'Alice Springs is in the NT forecast: stratolume NT "Alice Springs"\n'
        for product in ("text", "xml"):
            with self.subTest(product=product):
                server = self.url(product)
                settings = dict(STRATOLUME_SERVER=server, STRATOLUME_PRODUCT=product)
                self.assertEqual(self.at_terminal(["SA", "Alice Springs"], **settings),
                                 (0, missing(b"Alice Springs", b"SA") + there))
                # Like a town there, in another letter case: its name there.
                self.assertEqual(self.at_terminal(["WA", "alice springs"], **settings),
                                 (0, missing(b"alice springs", b"WA") + there))
                self.assertEqual(self.at_terminal(["TAS", "Atlantis"], **settings), (0, missing(b"Atlantis", b"TAS")))
                self.assertEqual(self.run_tool("SA", "Alice Springs", STRATOLUME_FORMAT="text", **settings),
                                 (0, missing(b"Alice Springs", b"SA")))
                self.assertEqual(self.run_tool("SA", "Alice Springs", STRATOLUME_FORMAT="json", **settings),
                                 (0, b'{ "errMess": "No forecast for this town.", "suggestions": [] }\n'))
                # NT's entry in the cache: found on a pipe too, and with --offline.
                cached = dict(settings, STRATOLUME_CACHE=str(self.scratch / ("cache-" + product)), STRATOLUME_MAX_AGE="600")
                self.assertEqual(self.run_tool("NT", "LISTALL", **cached)[0], 0)
                self.assertEqual(self.run_tool("SA", "Alice Springs", STRATOLUME_FORMAT="text", **cached),
                                 (0, missing(b"Alice Springs", b"SA") + there))
                self.assertEqual(self.run_tool("--offline", "SA", "Alice Springs", STRATOLUME_FORMAT="text", **cached),
                                 (0, missing(b"Alice Springs", b"SA") + there))

    def test_the_lines_fit_the_width(self):
        # The terminal's size, else COLUMNS, else 80 columns (a pipe, a
        # terminal of no size); the widget's literal never changes.
        xml = self.url("xml")
        at72 = self.at_terminal(["NSW", "Sydney"], columns=72, COLUMNS="200", STRATOLUME_SERVER=xml)
        self.assertEqual(at72, (0, SYDNEY_AT_72))
        self.assertEqual(self.at_terminal(["NSW", "Sydney"], COLUMNS="72", STRATOLUME_SERVER=xml), at72)
        self.assertEqual(self.run_tool("--text", "NSW", "Sydney", COLUMNS="72", STRATOLUME_SERVER=xml), at72)
        for columns in (None, "", "0", "wide", "72x"):
            with self.subTest(COLUMNS=columns):
                on_a_pipe = self.run_tool("--text", "NSW", "Sydney", COLUMNS=columns, STRATOLUME_SERVER=xml)
                self.assertEqual(on_a_pipe, (0, SYDNEY_AT_80))
                self.assertEqual(self.at_terminal(["NSW", "Sydney"], COLUMNS=columns, STRATOLUME_SERVER=xml), on_a_pipe)
        wide = self.run_tool("--text", "NSW", "Sydney", COLUMNS="200", STRATOLUME_SERVER=xml)
        self.assertEqual(wide, (0, SYDNEY_TEXT))
        for columns in ("20", "200"):
            self.assertEqual(self.run_tool("NSW", "Sydney", COLUMNS=columns, STRATOLUME_SERVER=xml)[1], SYDNEY_XML)

    def test_the_bureaus_word_where_the_keyword_rules_mislead(self):
        server = self.url("storm")
        self.assertEqual(self.at_terminal(["SA", "Renmark"], STRATOLUME_SERVER=server), (0, (
            "Renmark, SA: issued Tuesday 22 December 2026 at 4:15am CDT\n"
            "  Tuesday            max 31 \u00b0C  storm  40% chance  Cool change, isolated storms.\n"
            "  Wednesday  min -3         \u00b0C         0 mm        Frost.\n"
            "  Thursday\n"
            "  Friday\n"
            "No warnings for this district.\n").encode()))
        # The literal keeps the keyword rules' icon; JSON has the code, where it is a number, and the rain.
        status, literal = self.run_tool("SA", "Renmark", STRATOLUME_SERVER=server)
        self.assertEqual(status, 0)
        self.assertIn(b'icon0: "suncloud.png", day0: "TUE", temp0: "31", forecast0: "Cool change, isolated storms."', literal)
        self.assertNotIn(b"rain", literal.lower())
        status, out = self.run_tool("SA", "Renmark", STRATOLUME_SERVER=server, STRATOLUME_FORMAT="json")
        self.assertIn(b'"forecast3": "", "rainChance0": "40%", "iconCode0": 16, "rainRange1": "0 mm", ', out)
        # The frost day's "-3-" as numbers for a program: a minimum of -3, no maximum, 0 mm of rain.
        self.assertEqual(json.loads(out)["days"][1], {"date": "2026-12-23", "day": "WED", "minimum": -3, "rainMinMm": 0,
                                                     "rainMaxMm": 0, "icon": "", "text": "Frost."})

    def test_both_products_in_text(self):
        self.assertEqual(self.run_tool("NSW", "Sydney", STRATOLUME_SERVER=self.url("text"), STRATOLUME_FORMAT="text"),
                         (0, SYDNEY_TEXT_PRODUCT))
        self.assertEqual(self.run_tool("TAS", "LISTALL", STRATOLUME_SERVER=self.url("text"), STRATOLUME_FORMAT="text"),
                         (0, TAS_TOWNS))

    def test_a_download_error_in_text(self):
        # Nothing listens on port 1; the server has no folder "none". (A name
        # that cannot be resolved, curl's 6, would need a resolver that answers.)
        cases = [("ftp://127.0.0.1:1", b"Curl error, status = 7\nThe server cannot be reached.\n"),
                 (self.url("none"), b"Curl error, status = 9\nThe server has no forecast folder.\n")]
        for server, text in cases:
            with self.subTest(server=server):
                self.assertEqual(self.at_terminal(["NSW", "Sydney"], STRATOLUME_SERVER=server), (93, text))
                self.assertEqual(self.run_tool("NSW", "Sydney", STRATOLUME_SERVER=server)[1],
                                 text.split(b"\n")[0].join([b'{ errMess: "', b'" }']))

    def test_the_readme_at_a_terminal(self):
        marked = examples("at a terminal")
        self.assertTrue(marked)
        for marker, block in marked:
            with self.subTest(marker):
                status = 0
                m = re.fullmatch(r"(.*) \(status (\d+)\)", marker)
                if m:
                    marker, status = m.group(1), int(m.group(2))
                words = shlex.split(marker)
                self.assertEqual(words[0], "stratolume")
                self.assertEqual(self.at_terminal(words[1:], STRATOLUME_SERVER=self.url("xml")), (status, block.encode()))


class Hostile(TerminalTest):
    """Bytes from a hostile product reach the terminal safely, and a product
    of many towns that are like the one asked for, or one with a town name
    of 100 MB, costs the suggestions no memory."""

    CAP = 128 << 20

    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-terminal-hostile-"))
        fwo = cls.root / "bytes" / "anon" / "gen" / "fwo"
        fwo.mkdir(parents=True)
        fields = [b"x", b"Evil\x1b]0;owned\x07\x9b", b"x", b"20030307", b"20030307", b"0930", b"\x1b[31m1", b"2\xc2\x9b"]
        fields += [b"3", b"4", b"5", b"6", b"7", b"8", b"9", b"10"] + [b""] * 6
        fields += [b"\x1b[2J\x1b[HFine\rRain\x08\x08\x08\x08\xff\xc0\xaf.", b"\x1bP+q\x1b\\", b"Rain.", b"Snow.", b""]
        (fwo / "IDA00006.dat").write_bytes(HEADER + b"#".join(fields) + b"\n" + b"x#\x1b[5mBlink\xc2\x85#x\n")
        many = cls.root / "many" / "anon" / "gen" / "fwo"
        many.mkdir(parents=True)
        with open(many / "IDA00006.dat", "wb") as out:
            out.write(HEADER)
            out.write(b"x#Perth" + b"h" * (100 << 20) + b"#x\n")  # begins like the town asked for, 100 MB
            for block in range(100):
                out.write(b"".join(b"x#Perth %d#x\n" % (block * 10000 + i) for i in range(10000)))
            out.write(b"x#PERTH!#x#x#20030307#0930\n")  # the one dated line
        cls.server = Server(mode="ftp", root=str(cls.root)).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.root, True)

    def assertSafe(self, out):
        text = out.decode("utf-8")  # strict: valid UTF-8
        self.assertEqual([c for c in text if c != "\n" and (ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0)], [])

    def test_control_bytes_and_escape_sequences(self):
        server = "%s/bytes" % self.server.url
        status, out = self.at_terminal(["WA", "LISTALL"], STRATOLUME_SERVER=server)
        self.assertEqual((status, out), (0, "Evil\ufffd]0;owned\ufffd\ufffd\n\ufffd[5mBlink\ufffd\n".encode()))
        status, out = self.at_terminal(["WA", b"Evil\x1b]0;owned\x07\x9b"], STRATOLUME_SERVER=server)
        self.assertEqual(status, 0)
        self.assertSafe(out)
        lines = out.decode().split("\n")
        self.assertEqual(len(lines), 7, out)  # the forecast's, the warnings' and the last line end
        # The columns line up by characters: the minimum "\ufffd[31m1" is 6 wide, the maximum "2\ufffd" 2.
        self.assertEqual(lines[1], "  Friday    min \ufffd[31m1  max 2\ufffd \u00b0C  sunny  \ufffd[2J\ufffd[HFine Rain"
                         + "\ufffd" * 7 + ".")
        self.assertEqual(lines[2], "  Saturday  min " + " " * 5 + "3  max  4 \u00b0C  " + " " * 5 + "  \ufffdP+q\ufffd\\")
        status, out = self.at_terminal(["WA", b"\x1b[1mx\x9b"], STRATOLUME_SERVER=server)
        self.assertEqual((status, out), (0, missing("\ufffd[1mx\ufffd".encode(), b"WA")))
        # A right-to-left override never draws "Syd", "yen" as "Sydney"; tags and a run of marks.
        status, out = self.at_terminal(["WA", "Syd\u202eyen\u202c\U000E0041e\u0301\u0301\u0301\u0301\u0301"],
                                       STRATOLUME_SERVER=server)
        self.assertEqual((status, out), (0, missing("Syd\ufffdyen\ufffd\ufffde\u0301\u0301\u0301".encode(), b"WA")))

    def test_a_million_towns_like_the_one_asked_for(self):
        server = "%s/many" % self.server.url
        expected = (0, missing(b"perth", b"WA", b"PERTH!", b"Perth 0", b"Perth 1"))
        command = ["prlimit", "--as=%d" % self.CAP, "--", TOOL, "WA", "perth"]
        if os.environ.get("STRATOLUME_SANITIZED") == "1":
            command = command[3:]  # AddressSanitizer reserves more address space than the cap allows
        done = subprocess.run(command, env=self.environment(STRATOLUME_SERVER=server, STRATOLUME_FORMAT="text"),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        self.assertEqual((done.returncode, done.stdout, done.stderr), expected + (b"",))


class HelpAndVersion(TerminalTest):
    def version(self):
        text = (ROOT / "CMakeLists.txt").read_text()
        return re.search(r"^project\(stratolume VERSION (\d+\.\d+\.\d+) ", text, re.M).group(1)

    def test_help(self):
        for args in (["--help"], ["-h"], ["-h", "x"], ["--help", "NSW", "Sydney"], ["NSW", "Sydney", "--help"],
                     ["--jsn", "-h"], ["-h", "--version"]):
            with self.subTest(args=args):
                # Always text, whatever the format setting, and the same on a pipe.
                status, out = self.run_tool(*args, STRATOLUME_FORMAT="bogus")
                self.assertEqual(status, 0)
                self.assertEqual(self.at_terminal(args), (0, out))
                self.assertTrue(out.startswith(b"Usage: stratolume [OPTION]... STATE TOWN|LISTALL|STATIONS|WARNINGS\n"), out)
                for word in [b"NSW", b"VIC", b"QLD", b"SA", b"WA", b"TAS", b"NT", b"Canberra", b"man stratolume",
                             b"text", b"literal", b"json", b"STRATOLUME_FORMAT", b"STRATOLUME_SERVER    ftp://ftp.bom.gov.au",
                             b"STRATOLUME_USER      anonymous", b"STRATOLUME_PASSWORD", b"STRATOLUME_PRODUCT   auto",
                             b"STRATOLUME_MAX_AGE   0", b"STRATOLUME_STALE_IF_ERROR  0", b"STRATOLUME_CACHE",
                             b"  --format=FORMAT   ", b"  --json   ", b"  --text   ", b"  --offline   ",
                             b"  -h, --help   ", b"  -V, --version   "]:
                    self.assertIn(word, out)
                statuses = re.findall(rb"^  (\d+) ", out, re.M)
                self.assertEqual(statuses, [b"0", b"91", b"92", b"93", b"94", b"95", b"96", b"97"])
                self.assertTrue(all(len(line) <= 80 for line in out.split(b"\n")))

    def version_text(self):
        return (b"stratolume %s\n" % self.version().encode() +
                b"Copyright (C) 2026 Stratolume maintainers.\n"
                b"License: MIT (Expat) <https://opensource.org/license/mit>.\n"
                b"This is free software: you are free to change and redistribute it.\n"
                b"There is NO WARRANTY, to the extent permitted by law.\n")

    def test_version(self):
        # As GNU asks: the version, then the copyright, the licence and the warranty.
        for args in (["--version"], ["-V"], ["-V", "NSW", "Sydney"], ["NSW", "--version"], ["--version", "--help"]):
            with self.subTest(args=args):
                self.assertEqual(self.run_tool(*args, STRATOLUME_SERVER="bogus"), (0, self.version_text()))

    def test_options_anywhere(self):
        # Options are read wherever they stand; nothing here reaches a server.
        usage = b"Usage: stratolume STATE TOWN|LISTALL|STATIONS|WARNINGS (stratolume --help tells more)\n"
        formats = b"--format is literal, json or text.\n"
        cases = [
            (["--HELP", "x"], {}, (91, b'{ errMess: "Unknown option --HELP." }')),
            (["-v"], {}, (91, b'{ errMess: "Unknown option -v." }')),
            (["--jsn", "NSW", "Sydney"], {}, (91, b'{ errMess: "Unknown option --jsn." }')),
            (["--jsn", "NSW", "Sydney"], {"STRATOLUME_FORMAT": "text"},
             (91, b"Unknown option --jsn.\nDid you mean --json?\n" + usage)),
            (["NSW", "Sydney", "--josn"], {"STRATOLUME_FORMAT": "json"}, (91, b'{ "errMess": "Unknown option --josn." }\n')),
            (["--text", "-x", "NSW", "Sydney"], {}, (91, b"Unknown option -x.\n" + usage)),
            (["--text", "NSW", "--format"], {}, (91, b"Option --format needs a value.\n" + formats + usage)),
            # A bad value is the option's mistake, named, with its values; never the arguments'.
            (["--text", "--format=", "NSW", "Sydney"], {}, (91, b"Option --format needs a value.\n" + formats + usage)),
            (["--text", "--format", "yaml", "NSW", "Sydney"], {},
             (91, b"Invalid value for option --format.\n" + formats + usage)),
            (["--text", "--format", "NSW", "Sydney"], {}, (91, b"Invalid value for option --format.\n" + formats + usage)),
            (["--format", "NSW", "Sydney"], {}, (91, b'{ errMess: "Invalid value for option --format." }')),
            (["--text", "NSW", "Sydney", "--json=1"], {}, (91, b"Option --json takes no value.\n" + usage)),
            # An option beats its setting, the last one given wins, and "--" ends them.
            (["--json"], {"STRATOLUME_FORMAT": "text"}, (91, b'{ "errMess": "Invalid number of arguments." }\n')),
            (["x", "--format", "text", "y"], {"STRATOLUME_FORMAT": "json"},
             (92, b"Invalid State.\nThe state is NSW, VIC, QLD, SA, WA, TAS or NT, in capitals. "
                  b"Canberra is in the NSW forecast.\n")),
            (["--json", "--text", "x", "y"], {}, (92, b"Invalid State.\nThe state is NSW, VIC, QLD, SA, WA, TAS or NT, "
                                                      b"in capitals. Canberra is in the NSW forecast.\n")),
            (["--json", "--", "--help", "x"], {}, (92, b'{ "errMess": "Invalid State." }\n')),
            (["--format=yaml", "NSW", "Sydney"], {"STRATOLUME_FORMAT": "json"},
             (91, b'{ "errMess": "Invalid value for option --format." }\n')),
            (["--json", "NSW", "Sydney"], {"STRATOLUME_SERVER": "bogus"}, (95, b'{ "errMess": "Invalid server setting." }\n')),
        ]
        for args, settings, expected in cases:
            with self.subTest(args=args, settings=settings):
                self.assertEqual(self.run_tool(*args, **settings), expected)
    def test_help_with_standard_output_closed(self):
        done = subprocess.run([TOOL, "--help"], stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              preexec_fn=lambda: os.close(1), timeout=60)
        self.assertEqual((done.returncode, done.stderr), (96, b""))

    def test_the_version_agrees_everywhere(self):
        version = self.version()
        page = (ROOT / "docs" / "stratolume.1").read_text()
        self.assertEqual(re.search(r'^\.TH STRATOLUME 1 \S+ "stratolume ([^"]+)"', page, re.M).group(1), version)
        changelog = (ROOT / "debian" / "changelog").read_text().split("\n")[0]
        self.assertEqual(re.match(r"stratolume \(([^)-]+)-\d+\) ", changelog).group(1), version)
        self.assertEqual(self.run_tool("--version"), (0, self.version_text()))


if __name__ == "__main__":
    unittest.main()
