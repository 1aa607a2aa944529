"""The status-bar recipes of docs/status-bars.md, run as the bars run them.

Each recipe is a block of the document and a file of docs/examples/, which
the Debian package installs under /usr/share/doc/stratolume/examples/ with
the document beside them; with STRATOLUME_EXAMPLES set to such a folder, the
recipes are read from there (the package test does so). The blocks must be
the files, byte for byte, and each recipe runs from both, in a scratch home
folder, against a local FTP server: each bar's command must give what its
bar reads, for a forecast, a stale answer (97), the errors, a missing town,
a failure with no reply, and a file whose text carries markup and tags.

Where polybar, Xvfb and xdotool are installed, the recipes run in polybar
under Xvfb too; where waybar and sway are, in waybar under a headless sway,
as user 65534 since sway refuses to run as root. The bars' own logs must
show no dropped character and no markup error, and a click on polybar's
text must run nothing.
"""
import configparser
import json
import os
import pathlib
import re
import select
import shutil
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

from harness import HERE, SAMPLES, TOOL, Server, ToolTest, free_port, serve_samples
from test_now import NOW, OBSERVATIONS, STATIONS, document, local, station

INSTALLED = os.environ.get("STRATOLUME_EXAMPLES")
EXAMPLES = pathlib.Path(INSTALLED or HERE.parents[1] / "docs" / "examples")
DOC = EXAMPLES / "status-bars.md" if INSTALLED else HERE.parents[1] / "docs" / "status-bars.md"
# <!-- recipe: BAR config EXAMPLE --> or <!-- recipe: BAR file EXAMPLE ~/PATH -->, then the block.
RECIPE = re.compile(r"^<!-- recipe: (\w+) (config|file) (\S+)(?: (\S+))? -->\n```\w*\n(.*?)^```$", re.M | re.S)
BARS = ("waybar", "polybar", "i3blocks")
# Sydney's first day, with broken markup in its maximum (waybar's text) and
# markup, polybar tags and control bytes in its forecast text.
HOSTILE_MAX = b"<i>30 &"
HOSTILE_TEXT = b"Fine & <b>hot</b> %{A1:touch pwned:}click%{A} 100% \x01\x1b[31m\r"
HOSTILE_RANGE = "16-<i>30 &°"
HOSTILE_SHOWN = "Fine & <b>hot</b> %{A1:touch pwned:}click%{A} 100%   [31m "
# Sydney's first day with Unicode format characters (a bidi override and its
# end, a line and a paragraph separator, a zero width space, a tag
# character), a C1 control and six combining marks on one letter: each
# character is a blank, and the marks are cut to three.
UNICODE_TEXT = "Sunny. Syd\u202eyen\u202c a\u2028b\u2029c\u200bd\U000E0041e\u0085f e" + "\u0301" * 6 + "."
UNICODE_SHOWN = "Sunny. Syd yen  a b c d e f e" + "\u0301" * 3 + "."
# A forecast text of several kilobytes, in characters of two bytes too.
LONG_TEXT = "Mostly sunny, 30 °C at noon. " * 150
LONG_MAX = "3" * 60

# The calls, each with the files served, the settings and the stratolume on
# PATH: the built one (None), none at all (ABSENT), or a stand-in script.
ABSENT = "absent"
# A forecast from the cache that is not current: the real reply, status 97.
STALE = '"$STRATOLUME_REAL" "$@" || exit; exit 97'
CASES = {
    "xml": ("both", {}, None),  # the XML document, as the Bureau's server has it today
    "text": ("text", {}, None),  # the text file: a range for the first day
    "stale": ("both", {}, STALE),
    "curl": ("missing", {}, None),  # 93: no such file on the server
    "setting": ("both", {"STRATOLUME_PRODUCT": "bogus"}, None),  # 95
    "no town": ("nosydney", {}, None),  # 0 and JSON's record of a town that is not there
    "no tool": ("both", {}, ABSENT),  # 127 from the shell
    "not written": ("both", {}, "exit 96"),  # 96 and no reply
    "hostile": ("hostile", {}, None),
    "unicode": ("unicode", {}, None),
    "long": ("long", {}, None),
    "warning": ("warned", {}, None),  # a current warning for Sydney's district, and one elsewhere
    "stale warning": ("warned", {}, STALE),  # both marks
    # A warning's file that cannot be read: the list is incomplete, with
    # none for Sydney that could be read, and beside one for Sydney.
    "incomplete": ("unreadable", {}, None),
    "incomplete warning": ("warnedunreadable", {}, None),
    "stale incomplete": ("unreadable", {}, STALE),
    "stale long": ("long", {}, STALE),  # the mark of not current after a text that must be cut
    "stale long maximum": ("longmax", {}, STALE),  # and after a broken file's temperature of 60 digits
    "now": ("now", {}, None),  # the observations too: a reading of ten minutes ago
    "now long": ("nowlong", {}, None),  # the reading now, and a forecast text of several kilobytes
    "unreachable": ("both", {"STRATOLUME_SERVER": "ftp://127.0.0.1:%d" % free_port()}, None),  # curl's 7
}
# The reading now of the "now" cases, as the recipes show its time.
NOW_TIME = local(NOW - STATIONS[0][7], STATIONS[0][6])[11:16]
XML_DAYS = ["TUE 30°  Mostly sunny.", "WED 20-24°  Fine, showers developing.", "THU 15-32°  Mostly sunny.",
            "FRI 15-29°  Chance of a shower, mostly dry."]
TEXT_DAYS = ["TUE 16-30°  Mostly sunny."] + XML_DAYS[1:]
# The warning's headline, with markup in it; Sydney's district in the XML product is NSW_PW005.
WARNING = "Severe Thunderstorm Warning for Sydney & <b>Penrith</b>"
# A warning's file on the list whose text is no CAP.
UNREADABLE = "IDN21037.cap.xml"


def cap(code, headline, event, severity="Severe"):
    return ('<alert xmlns="urn:oasis:names:tc:emergency:cap:1.2"><status>Actual</status><msgType>Alert</msgType>'
            "<info><event>%s</event><severity>%s</severity><expires>2099-01-01T00:00:00+00:00</expires>"
            "<headline>%s</headline><area><areaDesc>Somewhere</areaDesc><geocode><valueName>AMOC-AreaCode</valueName>"
            "<value>%s</value></geocode></area></info></alert>" % (event, severity, headline.replace("&", "&amp;").replace("<", "&lt;"),
                                                                    code)).encode()


def recipes(doc=DOC):
    """{bar: {"config": (example, text), "files": [(example, home path, text)]}} from the document."""
    found = {}
    for bar, kind, example, path, text in RECIPE.findall(doc.read_text(encoding="utf-8")):
        entry = found.setdefault(bar, {"config": None, "files": []})
        if kind == "config":
            entry["config"] = (example, text)
        else:
            entry["files"].append((example, path, text))
    return found


def command(bar, config):
    """The command that the bar runs, read from the recipe's configuration."""
    if bar == "waybar":
        module = json.loads("{" + config + "}")["custom/weather"]
        assert module["return-type"] == "json"
        return module["exec"]
    parser = configparser.ConfigParser(interpolation=None, delimiters=("=",))
    parser.read_string(config)
    section = parser[parser.sections()[0]]
    if bar == "polybar":
        assert section["type"] == "custom/script"
        return section["exec"]
    return section["command"]


def shown(markup):
    """What Pango shows of waybar's text: it must be text alone, no element."""
    root = ElementTree.fromstring("<markup>" + markup + "</markup>")
    assert len(root) == 0, "markup elements in %r" % markup
    return root.text or ""


class Recipes(ToolTest):
    """The files that each case serves, and a home folder per run."""

    @classmethod
    def setUpClass(cls):
        cls.recipes = recipes()
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-bars-"))
        serve_samples(cls.root / "both", text=True, xml=True)
        serve_samples(cls.root / "text")
        (cls.root / "missing" / "anon" / "gen" / "fwo").mkdir(parents=True)
        nosydney = serve_samples(cls.root / "nosydney", text=True, xml=True)
        text = (SAMPLES / "IDA00002.dat").read_bytes().split(b"\n")
        (nosydney / "IDA00002.dat").write_bytes(b"\n".join(l for l in text if b"#Sydney#" not in l))
        xml = (SAMPLES / "IDN11060.xml").read_text(encoding="utf-8")
        (nosydney / "IDN11060.xml").write_text(xml.replace('description="Sydney"', 'description="Sidney"'),
                                               encoding="utf-8")
        hostile = serve_samples(cls.root / "hostile")
        (hostile / "IDA00002.dat").write_bytes(b"\n".join(
            l.replace(b"#0530#16#30#", b"#0530#16#" + HOSTILE_MAX + b"#")
             .replace(b"#Mostly sunny.#Fine,", b"#" + HOSTILE_TEXT + b"#Fine,") if l.startswith(b"NSW_PT001#") else l
            for l in text))
        (serve_samples(cls.root / "longmax") / "IDA00002.dat").write_bytes(b"\n".join(
            l.replace(b"#0530#16#30#", b"#0530#16#" + LONG_MAX.encode() + b"#") if l.startswith(b"NSW_PT001#") else l
            for l in text))
        for name, day0 in (("unicode", UNICODE_TEXT), ("long", LONG_TEXT)):
            (serve_samples(cls.root / name) / "IDA00002.dat").write_bytes(b"\n".join(
                l.replace(b"#Mostly sunny.#Fine,", b"#" + day0.encode() + b"#Fine,") if l.startswith(b"NSW_PT001#")
                else l for l in text))
        (serve_samples(cls.root / "now", text=True, xml=True) / OBSERVATIONS).write_text(document([station(*STATIONS[0])]))
        nowlong = serve_samples(cls.root / "nowlong")
        (nowlong / OBSERVATIONS).write_text(document([station(*STATIONS[0])]))
        (nowlong / "IDA00002.dat").write_bytes((cls.root / "long" / "anon" / "gen" / "fwo" / "IDA00002.dat").read_bytes())
        warned = serve_samples(cls.root / "warned", text=True, xml=True)
        (warned / "IDN21033.cap.xml").write_bytes(cap("NSW_PW005", WARNING, "Thunderstorm"))
        (warned / "IDN29000.cap.xml").write_bytes(cap("NSW_PW008", "Frost Warning for Central Tablelands", "Frost", "Extreme"))
        for name, warnings in (("unreadable", ["IDN29000.cap.xml"]), ("warnedunreadable", ["IDN21033.cap.xml", "IDN29000.cap.xml"])):
            folder = serve_samples(cls.root / name, text=True, xml=True)
            for warning in warnings:
                shutil.copy(warned / warning, folder)
            (folder / UNREADABLE).write_bytes(b"<html>not CAP</html>")
        cls.server = Server(mode="ftp", root=str(cls.root)).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.root, True)

    def install(self, bar, case, source, parent, tool=TOOL, server=None):
        """A home folder with the bar's recipe in it, taken from the document
        (source "doc", made executable as it says) or from the files
        (source "files", with their own modes), and a bin folder with the
        case's stratolume; returns the home, the bar's configuration and
        the environment that the bar gives its command."""
        files, settings, standin = CASES[case]
        recipe = self.recipes[bar]
        home = pathlib.Path(tempfile.mkdtemp(dir=parent, prefix="home-"))
        for example, path, text in recipe["files"]:
            target = home / path.removeprefix("~/")
            target.parent.mkdir(parents=True, exist_ok=True)
            if source == "doc":
                target.write_text(text, encoding="utf-8")
                if text.startswith("#!"):
                    target.chmod(0o755)
            else:
                shutil.copy(EXAMPLES / example, target)
        example, config = recipe["config"]
        if source == "files":
            config = (EXAMPLES / example).read_text(encoding="utf-8")
        bindir = home / "bin"
        bindir.mkdir()
        path = "%s:/usr/bin:/bin" % bindir
        if standin is ABSENT:  # the commands that the recipes use, and no stratolume
            for name in ("jq", "tr"):
                (bindir / name).symlink_to(shutil.which(name))
            path = str(bindir)
        elif standin is None:
            (bindir / "stratolume").symlink_to(tool)
        else:
            (bindir / "stratolume").write_text("#!/bin/sh\n" + standin + "\n")
            (bindir / "stratolume").chmod(0o755)
        env = {"HOME": str(home), "PATH": path, "LANG": "C.UTF-8", "STRATOLUME_REAL": str(tool),
               "STRATOLUME_SERVER": "%s/%s" % ((server or self.server).url, files), **settings}
        return home, config, env

    def run_recipe(self, bar, case, source, installed=None):
        """The bar's command, run as the bar runs it (sh -c), in a new home
        or in the one that install() gave."""
        home, config, env = installed or self.install(bar, case, source, self.scratch)
        result = subprocess.run(["/bin/sh", "-c", command(bar, config)], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        if CASES[case][2] is ABSENT:  # the shell's own message
            self.assertRegex(result.stderr, rb"^[^\n]*stratolume: not found\n$")
        else:
            self.assertEqual(result.stderr, b"")
        return result.returncode, result.stdout.decode("utf-8")

    def each(self, expected):
        """(case, what is expected, source) for each case, from the document and from the files."""
        self.assertEqual(sorted(expected), sorted(CASES))
        return [(case, expected[case], source) for case in CASES for source in ("doc", "files")]


class StatusBars(Recipes):
    def test_the_document_shows_the_files(self):
        named = set()
        for bar in BARS:
            with self.subTest(bar):
                self.assertIn(bar, self.recipes)
                config, files = self.recipes[bar]["config"], self.recipes[bar]["files"]
                self.assertTrue(config and files)
                for example, text in [config] + [(example, text) for example, _, text in files]:
                    self.assertEqual((EXAMPLES / example).read_text(encoding="utf-8"), text, example)
                    named.add(example)
        # Every file shipped is a recipe of the document.
        shipped = {str(p.relative_to(EXAMPLES)) for p in EXAMPLES.rglob("*") if p.is_file()} - {"status-bars.md"}
        self.assertEqual(shipped, named)
        self.assertTrue(os.access(EXAMPLES / "i3blocks" / "stratolume", os.X_OK), "the blocklet is executable")
        # polybar refuses a setting whose value holds a backslash.
        self.assertNotIn("\\", command("polybar", self.recipes["polybar"]["config"][1]))
        # A long text cannot push the other modules off polybar's or waybar's bar.
        parser = configparser.ConfigParser(interpolation=None, delimiters=("=",))
        parser.read_string(self.recipes["polybar"]["config"][1])
        self.assertLessEqual(int(parser["module/weather"]["label-maxlen"]), 80)
        waybar = json.loads("{" + self.recipes["waybar"]["config"][1] + "}")["custom/weather"]
        self.assertLessEqual(waybar["max-length"], 60)

    def test_not_current_from_the_cache(self):
        # Each recipe's command turns on stale-if-error: with the server gone,
        # the forecast of the call before stays up, marked as not current;
        # and the warnings, whose list cannot be had, as incomplete.
        expected = {
            "waybar": lambda out: (json.loads(out)["class"], shown(json.loads(out)["tooltip"]).split("\n")[0]),
            "polybar": lambda out: out,
            "i3blocks": lambda out: out.split("\n")[::2],
        }
        # The forecast's entry is past its product's next issue, so it is
        # asked for by its time and stale when the server is gone; the
        # warnings' list, fresh for under a minute, answers from its entry
        # whole, so the warnings are complete.
        shown_then = {
            "waybar": (["stale"], "Not current: the server could not be read."),
            "polybar": "TUE 30° Mostly sunny. (not current)\n",
            "i3blocks": ["☀️ 30° Mostly sunny. (not current)", "#999999"],
        }
        for bar in BARS:
            for source in ("doc", "files"):
                with self.subTest(bar=bar, source=source):
                    with Server(mode="ftp", root=str(self.root)) as server:
                        installed = self.install(bar, "xml", source, self.scratch, server=server)
                        self.assertEqual(self.run_recipe(bar, "xml", source, installed)[0], 0)
                    status, out = self.run_recipe(bar, "xml", source, installed)
                    self.assertEqual((status, expected[bar](out)), (0, shown_then[bar]))

    def test_waybar(self):
        def error(words):
            return ["error"], "✕ " + words, ["weather: " + words]
        now = "Now 17.2°: Sydney - Observatory Hill at " + NOW_TIME
        stale = "Not current: the server could not be read."
        incomplete = "Warnings incomplete: Cannot read %s." % UNREADABLE
        expected = {  # case: classes, text, tooltip lines, as Pango shows them
            "xml": (["ok"], "☀️ 30°", XML_DAYS),
            "text": (["ok"], "☀️ 16-30°", TEXT_DAYS),
            "stale": (["stale"], "☀️ 30° (not current)", [stale] + XML_DAYS),
            "curl": error("forecast file missing"),  # words, never curl's number
            "setting": error("Invalid product setting."),
            # No failure: it looks another way, with the town like it.
            "no town": (["missing"], "no town", ["No forecast for this town. Did you mean “Sidney”?"]),
            "no tool": error("stratolume failed (status 127)"),
            "not written": error("stratolume failed (status 96)"),
            "hostile": (["ok"], "☀️ " + HOSTILE_RANGE,
                        ["TUE %s  %s" % (HOSTILE_RANGE, HOSTILE_SHOWN)] + TEXT_DAYS[1:]),
            "unicode": (["ok"], "☀️ 16-30°", ["TUE 16-30°  " + UNICODE_SHOWN] + TEXT_DAYS[1:]),
            "long": (["ok"], "☀️ 16-30°", [("TUE 16-30°  " + LONG_TEXT)[:500]] + TEXT_DAYS[1:]),
            # A warning's mark on the bar, and a stale answer's beside it.
            "warning": (["warning"], "⚠ ☀️ 30°", ["⚠ " + WARNING] + XML_DAYS),
            "stale warning": (["warning", "stale"], "⚠ ☀️ 30° (not current)", ["⚠ " + WARNING, stale] + XML_DAYS),
            # Warnings that could not all be read: a mark and a class of their own, and the words.
            "incomplete": (["incomplete"], "☀️ 30° (warnings?)", [incomplete] + XML_DAYS),
            "incomplete warning": (["warning", "incomplete"], "⚠ ☀️ 30° (warnings?)",
                                   ["⚠ " + WARNING, incomplete] + XML_DAYS),
            "stale incomplete": (["incomplete", "stale"], "☀️ 30° (warnings?) (not current)",
                                 [stale, incomplete] + XML_DAYS),
            "stale long": (["stale"], "☀️ 16-30° (not current)", [stale, ("TUE 16-30°  " + LONG_TEXT)[:500]] + TEXT_DAYS[1:]),
            # The temperature is cut, so that max-length never reaches the mark.
            "stale long maximum": (["stale"], ("☀️ 16-" + LONG_MAX)[:19] + "… (not current)",
                                   [stale, "TUE 16-%s°  Mostly sunny." % LONG_MAX] + TEXT_DAYS[1:]),
            "now": (["ok"], "☀️ 17.2° now", [now] + XML_DAYS),
            "now long": (["ok"], "☀️ 17.2° now", [now, ("TUE 16-30°  " + LONG_TEXT)[:500]] + TEXT_DAYS[1:]),
            "unreachable": error("server unreachable"),
        }
        config = json.loads("{" + self.recipes["waybar"]["config"][1] + "}")["custom/weather"]
        for case, (klass, text, tooltip), source in self.each(expected):
            with self.subTest(case=case, source=source):
                status, out = self.run_recipe("waybar", case, source)
                self.assertEqual(status, 0)
                self.assertTrue(out.endswith("\n") and out.count("\n") == 1, out)
                module = json.loads(out)
                self.assertEqual(sorted(module), ["class", "text", "tooltip"])
                self.assertEqual((module["class"], shown(module["text"]), shown(module["tooltip"]).split("\n")),
                                 (klass, text, tooltip))
                # max-length never has to cut the text, and so never a mark.
                self.assertLessEqual(len(shown(module["text"])), config["max-length"])

    def test_polybar(self):
        parser = configparser.ConfigParser(interpolation=None, delimiters=("=",))
        parser.read_string(self.recipes["polybar"]["config"][1])
        width = int(parser["module/weather"]["label-maxlen"])

        def fit(before, text, after=""):
            """The line as the filter fits it: the forecast text cut, with an ellipsis."""
            room = width - len(before) - len(after)
            return before + (text if len(text) <= room else text[:room - 1] + "…") + after
        expected = {  # case: the line
            "xml": "TUE 30° Mostly sunny.",
            "text": "TUE 16-30° Mostly sunny.",
            "stale": "TUE 30° Mostly sunny. (not current)",
            "curl": "weather: forecast file missing",
            "setting": "weather: Invalid product setting.",
            "no town": "weather: no forecast for this town (did you mean Sidney?)",
            "no tool": "weather: stratolume failed (status 127)",
            "not written": "weather: stratolume failed (status 96)",
            # No tag can start: "%{" is shown as "% {", and a lone "%" as it is.
            "hostile": fit("TUE %s " % HOSTILE_RANGE, HOSTILE_SHOWN.replace("%{", "% {")),
            "unicode": "TUE 16-30° " + UNICODE_SHOWN,
            "long": fit("TUE 16-30° ", LONG_TEXT),
            "warning": "⚠ Thunderstorm: TUE 30° Mostly sunny.",
            "stale warning": "⚠ Thunderstorm: TUE 30° Mostly sunny. (not current)",
            "stale long": fit("TUE 16-30° ", LONG_TEXT, " (not current)"),  # the text is cut, never the mark
            "incomplete": "TUE 30° Mostly sunny. (warnings?)",
            "incomplete warning": "⚠ Thunderstorm: TUE 30° Mostly sunny. (warnings?)",
            "stale incomplete": "TUE 30° Mostly sunny. (warnings?) (not current)",
            "stale long maximum": ("TUE 16-" + LONG_MAX)[:15] + "… Mostly sunny. (not current)",
            "now": "17.2° now · TUE 30° Mostly sunny.",
            "now long": fit("17.2° now · TUE 16-30° ", LONG_TEXT),
            "unreachable": "weather: server unreachable",
        }
        for case, line, source in self.each(expected):
            with self.subTest(case=case, source=source):
                self.assertEqual(self.run_recipe("polybar", case, source), (0, line + "\n"))
                self.assertLessEqual(len(line), width, "label-maxlen never cuts the line")

    def test_i3blocks(self):
        orange, grey, blue, yellow = "#ff8000", "#999999", "#66aaff", "#ddaa00"
        now = "☀️ 17.2° now Sydney - Observatory Hill %s, " % NOW_TIME
        expected = {  # case: the blocklet's exit status (33 urgent) and lines
            "xml": (0, ["☀️ 30° Mostly sunny.", "☀️ 30°"]),
            "text": (0, ["☀️ 16-30° Mostly sunny.", "☀️ 16-30°"]),
            "stale": (0, ["☀️ 30° Mostly sunny. (not current)", "☀️ 30°", grey]),
            "curl": (0, ["weather: forecast file missing", "weather ✕", orange]),
            "setting": (0, ["weather: Invalid product setting.", "weather ✕", orange]),
            # A typo: never urgent, in a colour of its own.
            "no town": (0, ["weather: no forecast for Sydney (did you mean Sidney?)", "weather ?", blue]),
            "no tool": (0, ["weather: stratolume failed (status 127)", "weather ✕", orange]),
            "not written": (0, ["weather: stratolume failed (status 96)", "weather ✕", orange]),
            "hostile": (0, ["☀️ %s %s" % (HOSTILE_RANGE, HOSTILE_SHOWN), "☀️ " + HOSTILE_RANGE]),
            "unicode": (0, ["☀️ 16-30° " + UNICODE_SHOWN, "☀️ 16-30°"]),
            # Cut with an ellipsis, well below i3blocks' 1,023 bytes a line.
            "long": (0, [("☀️ 16-30° " + LONG_TEXT)[:119] + "…", "☀️ 16-30°"]),
            # What concerns the town is urgent; the mark of not current is never cut.
            "warning": (33, ["⚠ Thunderstorm: ☀️ 30° Mostly sunny.", "⚠ ☀️ 30°"]),
            "stale warning": (33, ["⚠ Thunderstorm: ☀️ 30° Mostly sunny. (not current)", "⚠ ☀️ 30°", grey]),
            "stale long": (0, [("☀️ 16-30° " + LONG_TEXT)[:119] + "… (not current)", "☀️ 16-30°", grey]),
            # Warnings that could not all be read: a colour of their own, and urgent only for the town's warning.
            "incomplete": (0, ["☀️ 30° Mostly sunny. (warnings?)", "☀️ 30°", yellow]),
            "incomplete warning": (33, ["⚠ Thunderstorm: ☀️ 30° Mostly sunny. (warnings?)", "⚠ ☀️ 30°", yellow]),
            "stale incomplete": (0, ["☀️ 30° Mostly sunny. (warnings?) (not current)", "☀️ 30°", grey]),
            "stale long maximum": (0, ["☀️ 16-%s° Mostly sunny. (not current)" % LONG_MAX, ("☀️ 16-" + LONG_MAX)[:29] + "…", grey]),
            "now": (0, [now + "Mostly sunny.", "☀️ 17.2° now"]),
            "now long": (0, [(now + LONG_TEXT)[:119] + "…", "☀️ 17.2° now"]),
            "unreachable": (0, ["weather: server unreachable", "weather ✕", orange]),
        }
        for case, (exit_status, lines), source in self.each(expected):
            with self.subTest(case=case, source=source):
                result = self.run_recipe("i3blocks", case, source)
                self.assertEqual(result, (exit_status, "\n".join(lines) + "\n"))
                self.assertLess(max(len(l.encode()) for l in lines), 600)


def missing(*programs):
    """A skip message when one of the programs is not installed."""
    absent = [p for p in programs if not shutil.which(p)]
    return absent and "not installed: %s (scripts/test installs the real bars)" % ", ".join(absent)


def reachable(folder):
    """The folder, when every user can pass through it and its parents, else /tmp."""
    path = pathlib.Path(folder).resolve()
    if all(p.stat().st_mode & 0o001 for p in [path, *path.parents]):
        return str(path)
    return "/tmp"


def wait_for(predicate, what, timeout=30):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("waited %d s for %s" % (timeout, what))
        time.sleep(0.05)


class RealBars(Recipes):
    """The recipes' files, as installed, in the bars themselves. They run in
    the normal build only: they check the recipes, which the sanitizers do
    not change."""

    @classmethod
    def setUpClass(cls):
        if os.environ.get("STRATOLUME_SANITIZED") == "1":
            raise unittest.SkipTest("the real bars run in the normal build only")
        super().setUpClass()

    def start(self, args, log, **options):
        with open(log, "wb") as out:
            process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, **options)
        self.addCleanup(self.stop, process)
        return process

    @staticmethod
    def stop(process):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def test_polybar(self):
        absent = missing("polybar", "Xvfb", "xdotool")
        if absent:
            self.skipTest(absent)
        # A screen tall enough for a bar of 30 pixels per case and font, and the control's.
        height = 30 * (2 * len(CASES) + 1)
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x%dx24" % height],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        self.addCleanup(self.stop, xvfb)
        self.addCleanup(xvfb.stdout.close)
        ready, _, _ = select.select([xvfb.stdout], [], [], 30)
        self.assertTrue(ready, "Xvfb started")
        display = ":" + xvfb.stdout.readline().decode().strip()

        # One bar per case and font, one above the other: polybar's own
        # fallback font and DejaVu Sans. And a bar whose click tag is meant
        # to run, to show that the clicks reach polybar.
        fonts = {"its default font": "", "DejaVu Sans": "font-0 = DejaVu Sans:size=10\n"}
        rows = [(case, font) for case in CASES for font in fonts] + [("control", "DejaVu Sans")]
        bars = {}
        for row, (case, font) in enumerate(rows):
            home, config, env = self.install("polybar", "xml" if case == "control" else case, "files", self.scratch)
            if case == "control":
                config = "[module/weather]\ntype = custom/script\nexec = echo '%{A1:touch clicked:}control%{A}'\n"
            ini = home / ".config" / "polybar" / "config.ini"
            ini.write_text("[bar/weather]\nwidth = 100%%\nheight = 24\noffset-y = %d\n%smodules-left = weather\n\n%s"
                           % (30 * row, fonts[font], config), encoding="utf-8")
            log = home / "polybar.log"
            self.start([shutil.which("polybar"), "-c", str(ini), "-l", "trace", "weather"], log, cwd=home,
                       env={**env, "DISPLAY": display, "XDG_RUNTIME_DIR": str(home)})
            bars[case, font] = row, home, log

        def drawn(log):
            """The module's command has ended, and the bar was drawn after it."""
            text = log.read_text(errors="replace")
            ended = text.find("command: Exited with status")
            return ended >= 0 and "renderer: flush" in text[ended:]
        for (case, font), (row, home, log) in bars.items():
            wait_for(lambda: drawn(log), "polybar to draw the %s bar in %s" % (case, font))
        # Clicks all along the hostile lines, then the control's.
        clicks = []
        for row, home, log in [bars["hostile", font] for font in fonts] + [bars["control", "DejaVu Sans"]]:
            clicks += [a for x in range(4, 1280, 8) for a in ("mousemove", str(x), str(30 * row + 12),
                                                             "click", "--delay", "1", "1")]
        subprocess.run(["xdotool", *clicks], env={"DISPLAY": display, "PATH": os.environ["PATH"]}, check=True,
                       timeout=60)
        wait_for(lambda: (bars["control", "DejaVu Sans"][1] / "clicked").exists(), "the control's click tag")
        time.sleep(0.5)
        for font in fonts:
            self.assertFalse((bars["hostile", font][1] / "pwned").exists(), "a click ran the file's tag")

        for (case, font), (row, home, log) in bars.items():
            with self.subTest(case=case, font=font):
                # polybar's warnings and errors (a dropped character, a tag
                # it cannot read), but those of Xvfb's one screen and of
                # the fallback font.
                text = log.read_text(errors="replace")
                expected = ["No monitor specified"] + (["No fonts specified"] if not fonts[font] else [])
                complaints = [l for l in text.splitlines() if re.match(r"polybar\|(warn|error)", l)
                              and not any(e in l for e in expected)]
                self.assertEqual(complaints, [])

    def test_waybar(self):
        absent = missing("waybar", "sway", "setpriv")
        if absent:
            self.skipTest(absent)
        # sway refuses root: the compositor and the bars run as 65534, in a
        # folder of its own, with a copy of the tool that it can run.
        work = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-waybar-", dir=reachable(tempfile.gettempdir())))
        self.addCleanup(shutil.rmtree, work, True)
        tool = work / "stratolume"
        shutil.copy(TOOL, tool)
        runtime = work / "runtime"
        runtime.mkdir(mode=0o700)
        as_nobody = [shutil.which("setpriv"), "--reuid", "65534", "--regid", "65534", "--clear-groups"]
        plain = {"PATH": "/usr/bin:/bin", "HOME": str(work), "XDG_RUNTIME_DIR": str(runtime)}

        # Beside the recipe's module, one whose markup is broken, late: its
        # warning shows that the log is read, and that the recipe's text,
        # set before it, has been through Pango.
        control = {"exec": "/bin/sleep 2; echo '{\"text\": \"<b\"}'", "return-type": "json", "interval": 1800}
        homes = {}
        for case in CASES:
            home, config, env = self.install("waybar", case, "files", work, tool)
            bar = {"height": 24, "modules-left": ["custom/weather", "custom/control"],
                   **json.loads("{" + config + "}"), "custom/control": control}
            (home / ".config" / "waybar" / "config").write_text(json.dumps(bar, ensure_ascii=False), encoding="utf-8")
            homes[case] = home, env
        (work / "sway.conf").write_text("xwayland disable\n")
        for path in [work, *work.rglob("*")]:
            os.chown(path, 65534, 65534, follow_symlinks=False)

        sway = self.start([*as_nobody, shutil.which("sway"), "-c", str(work / "sway.conf")], work / "sway.log",
                          cwd=work, env={**plain, "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
                                         "WLR_RENDERER": "pixman"})
        sockets = lambda: [p.name for p in runtime.glob("wayland-*") if not p.name.endswith(".lock")]
        wait_for(lambda: sockets() or sway.poll() is not None, "sway's socket")
        self.assertTrue(sockets(), "sway ended (%s):\n%s" % (sway.returncode, (work / "sway.log").read_text()))
        bars = {}
        for case, (home, env) in homes.items():
            log = home / "waybar.log"
            self.start([*as_nobody, shutil.which("waybar"), "-c", str(home / ".config" / "waybar" / "config")],
                       log, cwd=home, env={**env, "XDG_RUNTIME_DIR": str(runtime), "WAYLAND_DISPLAY": sockets()[0],
                                           "NO_AT_BRIDGE": "1"})
            bars[case] = log
        warning = "Failed to set text '<b' from markup"
        for case, log in bars.items():
            wait_for(lambda: warning in log.read_text(errors="replace"), "waybar's %s bar" % case)

        for case, log in bars.items():
            with self.subTest(case):
                # Its info and the control's warning; waybar 0.9.17 also
                # prints a stray "basic_string::_M_create" at its start.
                text = log.read_text(errors="replace")
                lines = [l for l in text.splitlines() if l and not re.match(r"\[[^]]*\] \[info\] ", l)
                         and l != "basic_string::_M_create"]
                if case == "no tool":
                    self.assertRegex(lines.pop(0), r"stratolume: not found$")
                self.assertEqual([l for l in lines if warning not in l], [], text)


if __name__ == "__main__":
    unittest.main()
