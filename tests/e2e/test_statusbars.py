"""The status-bar recipes of docs/status-bars.md, taken out of the document
and run as written against a local FTP server: each bar's command must give
the shape that its bar reads."""
import configparser
import json
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import HERE, SAMPLES, TOOL, Server, ToolTest, serve_samples

DOC = HERE.parents[1] / "docs" / "status-bars.md"
RECIPE = re.compile(r"^<!-- recipe: (\w+) (config|file)(?: (\S+))? -->\n```\w*\n(.*?)^```$", re.M | re.S)
# Sydney's forecast text, with markup, polybar tags and control bytes in it.
HOSTILE_TEXT = b"Fine & <b>hot</b> %{A1:touch pwned:}click%{A} 100% \x01\x1b[31m\r"


def recipes():
    """{bar: {"config": text, "files": {path: text}}} from the document."""
    found = {}
    for bar, kind, path, text in RECIPE.findall(DOC.read_text()):
        entry = found.setdefault(bar, {"config": None, "files": {}})
        if kind == "config":
            entry["config"] = text
        else:
            entry["files"][path] = text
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


class StatusBars(ToolTest):
    @classmethod
    def setUpClass(cls):
        cls.recipes = recipes()
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-bars-"))
        serve_samples(cls.root / "samples")
        (cls.root / "missing" / "anon" / "gen" / "fwo").mkdir(parents=True)
        nosydney = serve_samples(cls.root / "nosydney")
        lines = (SAMPLES / "IDA00002.dat").read_bytes().split(b"\n")
        (nosydney / "IDA00002.dat").write_bytes(b"\n".join(l for l in lines if b"#Sydney#" not in l))
        hostile = serve_samples(cls.root / "hostile")
        (hostile / "IDA00002.dat").write_bytes(b"\n".join(
            l.replace(b"#Mostly sunny.#Fine,", b"#" + HOSTILE_TEXT + b"#Fine,") for l in lines))
        cls.server = Server(mode="ftp", root=str(cls.root)).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.root, True)

    def run_recipe(self, bar, files, tool=None, **settings):
        """Installs the bar's recipe in a fresh home folder and runs its command
        as the bar does (sh -c), with `stratolume` on PATH."""
        recipe = self.recipes[bar]
        home = pathlib.Path(tempfile.mkdtemp(dir=self.scratch, prefix="home-"))
        for path, text in recipe["files"].items():
            target = home / path.removeprefix("~/")
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_text(text + "\n")
            if text.startswith("#!"):
                target.chmod(0o755)
        bindir = home / "bin"
        bindir.mkdir()
        if tool is None:
            (bindir / "stratolume").symlink_to(TOOL)
        else:  # a stand-in, for a failure that the tool itself does not give here
            (bindir / "stratolume").write_text("#!/bin/sh\n" + tool + "\n")
            (bindir / "stratolume").chmod(0o755)
        env = {"HOME": str(home), "PATH": "%s:/usr/bin:/bin" % bindir, "LANG": "C.UTF-8",
               "STRATOLUME_SERVER": "%s/%s" % (self.server.url, files), **settings}
        result = subprocess.run(["/bin/sh", "-c", command(bar, recipe["config"])], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.stderr, b"")
        return result.returncode, result.stdout.decode("utf-8")

    def test_every_bar_has_a_recipe(self):
        for bar in ("waybar", "polybar", "i3blocks"):
            with self.subTest(bar):
                self.assertIn(bar, self.recipes)
                self.assertTrue(self.recipes[bar]["config"] and self.recipes[bar]["files"])

    def test_waybar(self):
        cases = [  # files, settings, class, a text in the text, a text in the tooltip
            ("samples", {}, "ok", "☀️ 16-30°", "TUE 16-30°  Mostly sunny.\nWED"),
            ("missing", {}, "error", "⚠", "Curl error, status = 78"),
            ("samples", {"STRATOLUME_PRODUCT": "bogus"}, "error", "⚠", "Invalid product setting."),
            ("nosydney", {}, "error", "⚠", "No forecast for this town."),
            ("hostile", {}, "ok", "16-30°", "Fine &amp; &lt;b&gt;hot&lt;/b&gt; %{A1:"),
        ]
        for files, settings, klass, text, tooltip in cases:
            with self.subTest(files=files, settings=settings):
                status, out = self.run_recipe("waybar", files, **settings)
                self.assertEqual(status, 0)
                self.assertTrue(out.endswith("\n") and out.count("\n") == 1, out)
                shown = json.loads(out)
                self.assertEqual(sorted(shown), ["class", "text", "tooltip"])
                self.assertTrue(all(isinstance(v, str) for v in shown.values()))
                self.assertEqual(shown["class"], klass)
                self.assertIn(text, shown["text"])
                self.assertIn(tooltip, shown["tooltip"])
                if klass == "ok":
                    self.assertEqual(len(shown["tooltip"].split("\n")), 4, "the four days")

    def test_polybar(self):
        cases = [  # files, settings, the line
            ("samples", {}, "TUE 16-30° Mostly sunny."),
            ("missing", {}, "weather: Curl error, status = 78"),
            ("nosydney", {}, "weather: No forecast for this town."),
            ("hostile", {}, "TUE 16-30° Fine & <b>hot</b> ％{A1:touch pwned:}click％{A} 100％   [31m "),
        ]
        for files, settings, line in cases:
            with self.subTest(files=files):
                status, out = self.run_recipe("polybar", files, **settings)
                self.assertEqual((status, out), (0, line + "\n"))

    def test_i3blocks(self):
        cases = [  # files, settings, exit status, the lines
            ("samples", {}, 0, ["☀️ 16-30° Mostly sunny.", "☀️ 16-30°"]),
            ("missing", {}, 0, ["weather: Curl error, status = 78", "weather ⚠", "#ff8000"]),
            ("samples", {"STRATOLUME_PRODUCT": "bogus"}, 33, ["weather: Invalid product setting.", "weather ⚠", "#ff8000"]),
            ("nosydney", {}, 33, ["weather: no forecast for Sydney", "weather ⚠"]),
            ("hostile", {}, 0, ["☀️ 16-30° Fine & <b>hot</b> %{A1:touch pwned:}click%{A} 100%   [31m ", "☀️ 16-30°"]),
        ]
        for files, settings, exit_status, lines in cases:
            with self.subTest(files=files, settings=settings):
                status, out = self.run_recipe("i3blocks", files, **settings)
                self.assertEqual((status, out), (exit_status, "\n".join(lines) + "\n"))
        # Standard output gone (96), or no stratolume to run (127): failures that need the user.
        for code in (96, 127):
            status, out = self.run_recipe("i3blocks", "samples", tool="exit %d" % code)
            self.assertEqual((status, out), (33, "weather: stratolume failed (status %d)\nweather ⚠\n" % code))


if __name__ == "__main__":
    unittest.main()
