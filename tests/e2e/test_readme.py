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
XML document first. A console block's commands are run twice, through a
pipe and at a terminal, and must show the same: what the README shows after
"$ " is what a person sees.

The man page's examples that show an output are run at a terminal too, and
the claims of the README and the man page that a command can show are
checked against the program and the build: the settings that the program
reads and the CMake defaults are in both tables, the FTP commands that they
count for `auto` on a server with only the text files are the ones a server
logs, STRATOLUME_DEFAULT_FORMAT in the environment changes nothing, the
man page renders no doubled period, the usage lines of --help, of an error,
of the man page and of main.cpp name the same calls, the counts that the
documents give are the lists' they count, and no document holds a control
byte.
"""
import json
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

from harness import HERE, TOOL, Server, ToolTest, serve_samples
from harness import at_terminal as run_at_terminal

ROOT = HERE.parents[1]
MARK = re.compile(r"^<!-- readme-test: (.*?) -->\n```[a-z]*\n(.*?)^```$", re.M | re.S)


def at_terminal(command, env):
    """bash -c COMMAND with standard output and error on a pseudo-terminal
    (raw, so its bytes arrive as written); its status and output."""
    status, out, _ = run_at_terminal(["bash", "-c", command], env)
    return status, out


def man_examples():
    """(command, output) of each example of the man page's EXAMPLES that
    shows an output, as groff renders them."""
    page = (ROOT / "docs" / "stratolume.1").read_text(encoding="utf-8")
    block = re.search(r"^\.SH EXAMPLES\n\.EX\n(.*?)^\.EE$", page, re.M | re.S).group(1)
    block = block.replace(" \\e\n", " ").replace("\\-", "-")
    return [(c, o) for c, o in re.findall(r"^\$ (.*)\n((?:(?!\$ ).*\n)*)", block, re.M) if o]


def rendered_man():
    return subprocess.run(["man", "-l", "docs/stratolume.1"], cwd=ROOT, env={**os.environ, "MANWIDTH": "80"},
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=True).stdout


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
                    # A person who types it at a terminal sees the same.
                    status, shown = at_terminal(command, env)
                    self.assertEqual(shown.decode().replace("\r\n", "\n"), output, "at a terminal")

    def test_man_page_examples(self):
        bin_dir = pathlib.Path(tempfile.mkdtemp(dir=self.scratch, prefix="bin-"))
        (bin_dir / "stratolume").symlink_to(os.path.abspath(TOOL))
        found = man_examples()
        self.assertTrue(found)
        for command, output in found:
            with self.subTest(command):
                env = self.environment(STRATOLUME_SERVER=self.server.url)
                env["PATH"] = "%s:%s" % (bin_dir, env["PATH"])
                status, shown = at_terminal(command, env)
                self.assertEqual(shown.decode().replace("\r\n", "\n"), output)


class Claims(ToolTest):
    """What the README and the man page say, where the program or the build
    can show it."""

    def test_every_setting_and_default_in_both_tables(self):
        read = set(re.findall(r'"(STRATOLUME_[A-Z_]+)"', (ROOT / "forecast" / "cli" / "settings.cpp").read_text()))
        defaults = set(re.findall(r"^set\((STRATOLUME_DEFAULT_[A-Z_]+) ", (ROOT / "CMakeLists.txt").read_text(), re.M))
        self.assertIn("STRATOLUME_STALE_IF_ERROR", read)
        self.assertIn("STRATOLUME_DEFAULT_STALE_IF_ERROR", defaults)
        page = (ROOT / "docs" / "stratolume.1").read_text(encoding="utf-8")
        table = re.search(r"^\.SH ENVIRONMENT\n.*?^\.TS\n(.*?)^\.TE$", page, re.M | re.S).group(1)
        self.assertEqual(set(re.findall(r"^(STRATOLUME_[A-Z_]+)\|", table, re.M)), read, "the man page's table")
        self.assertEqual(set(re.findall(r"STRATOLUME_DEFAULT_[A-Z_]+", page)), defaults, "the man page's defaults")
        readme = (ROOT / "README.md").read_text(encoding="utf-8")
        self.assertEqual(set(re.findall(r"^\| \d+ \| `(STRATOLUME_[A-Z_]+)` \|", readme, re.M)), read)
        self.assertEqual(set(re.findall(r"STRATOLUME_DEFAULT_[A-Z_]+", readme)), defaults)

    def test_the_man_page_renders_no_doubled_period(self):
        self.assertEqual(re.findall(r".{0,30}(?<!\.)\.\.(?!\.).{0,10}", rendered_man()), [])

    def test_the_default_format_is_no_environment_variable(self):
        root = tempfile.mkdtemp(dir=self.scratch)
        serve_samples(root, text=True, xml=True)
        with Server(mode="ftp", root=root) as server:
            for value in ("json", "text"):
                with self.subTest(value):
                    self.assertEqual(self.run_tool("nsw", "Sydney", STRATOLUME_SERVER=server.url,
                                                   STRATOLUME_DEFAULT_FORMAT=value),
                                     (92, b'{ errMess: "Invalid State." }'))

    def test_the_ftp_commands_of_auto_on_a_text_server(self):
        # A state's first call with the cache on, on a server with the text
        # files only: the XML attempt, then the text file, as both documents
        # count them.
        root = tempfile.mkdtemp(dir=self.scratch)
        serve_samples(root, text=True)
        log = self.scratch / "commands"
        with Server(mode="ftp", root=root, log=str(log)) as server:
            self.assertEqual(self.run_tool("NSW", "Sydney", STRATOLUME_SERVER=server.url, STRATOLUME_MAX_AGE="600",
                                           STRATOLUME_CACHE=str(self.scratch / "cache"))[0], 0)
        logged = len(log.read_text().splitlines())
        words = " ".join(rendered_man().split())
        said = re.search(r"each state's first call still tries the XML product first, (\d+) FTP commands", words)
        self.assertEqual(int(said.group(1)), logged, "the man page")
        readme = " ".join((ROOT / "README.md").read_text(encoding="utf-8").split())
        said = re.search(r"each state's first call still tries the XML document first, (\d+) commands", readme)
        self.assertEqual(int(said.group(1)), logged, "the README")

    def test_no_document_holds_a_control_byte(self):
        # A form feed where "\\f" was meant once rendered "rainRangekR" and made
        # groff warn without a locale. Only the line end is a document's.
        documents = [ROOT / "README.md", ROOT / "LICENSE", *sorted(p for p in (ROOT / "docs").rglob("*") if p.is_file())]
        self.assertIn(ROOT / "docs" / "stratolume.1", documents)
        self.assertIn(ROOT / "docs" / "examples" / "waybar" / "config.snippet", documents)
        for path in documents:
            with self.subTest(str(path.relative_to(ROOT))):
                text = path.read_bytes().decode("utf-8")
                found = [(text.count("\n", 0, m.start()) + 1, repr(m.group()))
                         for m in re.finditer(r"[\x00-\x09\x0b-\x1f\x7f-\x9f]", text)]
                self.assertEqual(found, [], "(line, byte)")

    def test_the_usage_lines_agree(self):
        # The calls, as --help, the short usage after a bad command line, the
        # man page's synopsis and main.cpp's head comment give them.
        status, help_text = self.run_tool("--help")
        self.assertEqual(status, 0)
        status, short = self.run_tool("NSW", STRATOLUME_FORMAT="text")
        self.assertEqual(status, 91)
        synopsis = re.search(r"^SYNOPSIS\n(.*?)\n\n", rendered_man(), re.M | re.S).group(1)
        comment = (ROOT / "forecast" / "cli" / "main.cpp").read_text(encoding="utf-8")
        calls = {
            "--help": re.findall(r"^(?:Usage:| )\s+stratolume (.*)$", help_text.decode().split("\n\n")[0], re.M),
            "the short usage": re.findall(r"^Usage: stratolume (.*) \(stratolume --help tells more\)$", short.decode(), re.M),
            "the man page": [line.strip().removeprefix("stratolume ") for line in synopsis.splitlines()],
            "main.cpp": re.findall(r"^// stratolume (.*)$", comment.split("\n//\n")[0], re.M),
        }
        # The man page's braces and blanks aside, the same words; the call
        # that asks for the usage or the version is each one's own.
        norm = lambda f: " ".join(re.sub(r"\s*\|\s*", "|", f.replace("{", "").replace("}", "")).split())
        forms = {where: [norm(f) for f in found if "--version" not in f] for where, found in calls.items()}
        self.assertEqual(forms["--help"], ["[OPTION]... STATE TOWN|LISTALL|STATIONS|WARNINGS"])
        for where, found in forms.items():
            with self.subTest(where):
                self.assertEqual([f.removeprefix("[OPTION]... ") for f in found], ["STATE TOWN|LISTALL|STATIONS|WARNINGS"])
                self.assertEqual(len(calls[where]), 1 if where == "the short usage" else 2, calls[where])

    def test_the_products_differ_where_both_documents_say(self):
        count = {"two": 2, "three": 3, "four": 4, "five": 5}
        readme = (ROOT / "README.md").read_text(encoding="utf-8")
        said = re.search(r"Their replies\s+differ in (\w+) places only", readme).group(1)
        # The paragraph that names the places, then its list, up to a blank line.
        after = readme[readme.index("**Where the two products' replies differ.**"):]
        listed = after.split("\n\n")[1]
        self.assertEqual(count[said], len(re.findall(r"^- ", listed, re.M)), "the README")
        page = (ROOT / "docs" / "stratolume.1").read_text(encoding="utf-8")
        said = re.search(r"differ in (\w+) places only", page).group(1)
        section = re.search(r"^\.SS Where the replies differ\n.*? but in (\w+) places:\n(.*?)^\.PP$", page, re.M | re.S)
        self.assertEqual(section.group(1), said)
        self.assertEqual(count[said], section.group(2).count(".IP \\(bu"), "the man page")

    def test_the_exit_status_table_has_every_setting_message(self):
        messages = re.findall(r'"(Invalid [a-z-]+ setting\.)"', (ROOT / "forecast" / "cli" / "settings.cpp").read_text())
        self.assertIn("Invalid now setting.", messages)
        readme = (ROOT / "README.md").read_text(encoding="utf-8")
        row = re.search(r"^\| 95 \|.*$", readme, re.M).group(0)
        self.assertEqual(re.findall(r"`(Invalid [a-z-]+ setting\.)`", row), messages)

    def test_the_fuzz_corpus_counts(self):
        # docs/reliability.md's table of the checked-in corpora, against the tree.
        text = (ROOT / "docs" / "reliability.md").read_text(encoding="utf-8")
        table = re.findall(r"^\| `fuzz/corpus/(\w+)` \| ([\d,]+) \| ([\d,]+) \|$", text, re.M)
        said = {name: (int(files.replace(",", "")), int(size.replace(",", ""))) for name, files, size in table}
        corpus = ROOT / "fuzz" / "corpus"
        held = {}
        for folder in sorted(p for p in corpus.iterdir() if p.is_dir()):
            files = [p for p in folder.iterdir() if p.is_file()]
            held[folder.name] = (len(files), sum(p.stat().st_size for p in files))
        self.assertEqual(said, held, "docs/reliability.md: files and bytes of each corpus")

    def test_the_station_examples_name_the_station(self):
        # The README's examples of STRATOLUME_STATION each choose the sample's
        # Sydney station, whose bom-id is the Bureau's since 2020.
        readme = " ".join((ROOT / "README.md").read_text(encoding="utf-8").split())
        said = re.search(r"`description` is the setting exactly \(((?:`[^`]+`, )+`[^`]+`)\)", readme).group(1)
        names = re.findall(r"`([^`]+)`", said)
        self.assertIn("066214", names)
        root = tempfile.mkdtemp(dir=self.scratch)
        fwo = serve_samples(root, text=False, xml=True)
        subprocess.run(["/usr/bin/python3", str(ROOT / "samples" / "observations.py"), str(fwo)], check=True)
        with Server(mode="ftp", root=root) as server:
            for name in names:
                with self.subTest(name):
                    status, out = self.run_tool("--json", "--now", "NSW", "Sydney", STRATOLUME_SERVER=server.url,
                                                STRATOLUME_STATION=name)
                    self.assertEqual(status, 0)
                    self.assertEqual(json.loads(out)["now"]["station"], "Sydney - Observatory Hill")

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
