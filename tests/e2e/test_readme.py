"""The README's examples against the tool's output, byte for byte.

The README marks each checked example with an HTML comment just before its
fenced block:

    <!-- readme-test: output of: [SETTING=VALUE ...] stratolume ARG... [(status N)] -->
        the block is that call's whole standard output (a literal reply has
        no line end; a JSON one has one), and its status is N, else 0;
    <!-- readme-test: commands -->
        a console block: each "$ " line runs in bash with the built tool on
        PATH, and the lines up to the next "$ " are its whole output;
    <!-- readme-test: program, prints: TEXT -->
        a C++ program, built beside the calendar's sources as the README
        says (g++ -std=c++20 -I. app.cpp calendar/*.cpp), prints TEXT.

Every call is made against a local FTP server that holds both products of
the seven sample states, as `auto` meets the Bureau's server today with the
XML document first.
"""
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

from harness import HERE, TOOL, Server, ToolTest, serve_samples

ROOT = HERE.parents[1]
MARK = re.compile(r"^<!-- readme-test: (.*?) -->\n```[a-z]*\n(.*?)^```$", re.M | re.S)


def examples(kind):
    """(marker text after the kind, block) of each example of that kind."""
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    found = []
    for marker, block in MARK.findall(text):
        if marker == kind or marker.startswith(kind + ": "):
            found.append((marker[len(kind) + 2:], block))
    return found


class ReadmeTest(ToolTest):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="stratolume-readme-")
        serve_samples(cls.root, text=True, xml=True)
        cls.server = Server(mode="ftp", root=cls.root).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.root, True)

    def test_every_marker_is_read(self):
        # A marker whose block the pattern misses (a typo, a blank line
        # between) would leave its example unchecked.
        text = (ROOT / "README.md").read_text(encoding="utf-8")
        self.assertEqual(text.count("<!-- readme-test:"), len(MARK.findall(text)))
        for kind in ("output of", "commands", "program, prints"):
            self.assertTrue(examples(kind), kind)

    def test_replies(self):
        for marker, block in examples("output of"):
            with self.subTest(marker):
                status = 0
                m = re.fullmatch(r"(.*) \(status (\d+)\)", marker)
                if m:
                    marker, status = m.group(1), int(m.group(2))
                words = shlex.split(marker)
                at = words.index("stratolume")
                settings = dict(w.split("=", 1) for w in words[:at])
                settings.setdefault("STRATOLUME_SERVER", self.server.url)
                json = settings.get("STRATOLUME_FORMAT") == "json"
                expected = block.encode() if json else block.encode().removesuffix(b"\n")
                self.assertEqual(self.finish(self.start(words[at + 1:], **settings)), (status, expected))

    def test_commands(self):
        bin_dir = pathlib.Path(tempfile.mkdtemp(dir=self.scratch, prefix="bin-"))
        (bin_dir / "stratolume").symlink_to(os.path.abspath(TOOL))
        for _, block in examples("commands"):
            for command, output in re.findall(r"^\$ (.*)\n((?:(?!\$ ).*\n)*)", block, re.M):
                with self.subTest(command):
                    env = self.environment(STRATOLUME_SERVER=self.server.url)
                    env["PATH"] = "%s:%s" % (bin_dir, env["PATH"])
                    done = subprocess.run(["bash", "-c", command], env=env, capture_output=True, timeout=60)
                    self.assertEqual((done.stdout.decode(), done.stderr), (output, b""))

    def test_calendar_program(self):
        compiler = shutil.which("g++")
        if compiler is None:
            self.skipTest("no g++ on PATH")
        for prints, program in examples("program, prints"):
            with self.subTest(prints):
                build = pathlib.Path(tempfile.mkdtemp(dir=self.scratch, prefix="app-"))
                (build / "app.cpp").write_text(program)
                sources = sorted(str(p.relative_to(ROOT)) for p in (ROOT / "calendar").glob("*.cpp"))
                subprocess.run([compiler, "-std=c++20", "-I.", str(build / "app.cpp"), *sources, "-o",
                                str(build / "app")], cwd=ROOT, check=True, timeout=120)
                done = subprocess.run([str(build / "app")], capture_output=True, timeout=10)
                self.assertEqual((done.returncode, done.stdout.decode()), (0, prints + "\n"))


if __name__ == "__main__":
    unittest.main()
