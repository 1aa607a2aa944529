"""The bash completion of completion/stratolume, in bash itself.

The candidates are read from the completion function, with COMP_WORDS and
COMP_CWORD set as bash sets them; the quoting of towns with blanks is read
from an interactive bash at a terminal, where readline inserts the
candidates and the line, once run, shows the arguments that the shell
made of it. A stand-in `stratolume` on PATH prints the towns, as
`stratolume --offline --text STATE LISTALL` does, logs the town list that a
Tab starts in the background for a state with no entry, and fails for
anything else that it is asked. The built tool must give no towns without
an entry, never hold a Tab up while it downloads them, and offer them at
the next Tab.
"""
import json
import os
import pathlib
import pty
import select
import shlex
import subprocess
import tempfile
import time
import unittest

from harness import HERE, TOOL, Server, ToolTest, serve_samples

COMPLETION = pathlib.Path(os.environ.get("STRATOLUME_COMPLETION", HERE.parents[1] / "completion" / "stratolume"))
TOWNS = ["Sydney", "Wagga Wagga", "Coffs Harbour", "O'Connell", 'St Marys "East" $HOME']
# The stand-in: the towns of NSW from its "cache", an empty list for VIC,
# status 94 for SA (an unreadable entry), 93 for any other state (no entry),
# 91 for any other call (an unknown option). The background town list
# (--text STATE LISTALL) is logged with its max-age in STANDIN_FETCHES; any
# other call to it in STANDIN_LOG. The last words it was run with are
# printed, one a line, when it is run from the command line.
STANDIN = """#!/bin/sh
if [ "$#" -eq 4 ] && [ "$1" = --offline ] && [ "$2" = --text ] && [ "$4" = LISTALL ]; then
  case $3 in
    NSW) cat "$STANDIN_TOWNS"; exit 0 ;;
    VIC) exit 0 ;;
    SA) exit 94 ;;
    *) exit 93 ;;
  esac
fi
if [ "$#" -eq 3 ] && [ "$1" = --text ] && [ "$3" = LISTALL ] && [ -z "$STANDIN_RUN" ]; then
  echo "$STRATOLUME_MAX_AGE $*" >>"$STANDIN_FETCHES"; exit 0
fi
[ -n "$STANDIN_RUN" ] || { echo "$*" >>"$STANDIN_LOG"; exit 91; }
printf '<%s>\\n' "$@"
"""


class Completion(ToolTest):
    def setUp(self):
        super().setUp()
        self.bin = self.scratch / "bin"
        self.bin.mkdir()
        (self.bin / "stratolume").write_text(STANDIN)
        (self.bin / "stratolume").chmod(0o755)
        (self.scratch / "towns").write_text("".join(t + "\n" for t in TOWNS), encoding="utf-8")
        self.log = self.scratch / "log"
        self.fetches = self.scratch / "fetches"
        self.env = {"PATH": "%s:/usr/bin:/bin" % self.bin, "HOME": str(self.scratch), "LC_ALL": "C.UTF-8",
                    "STANDIN_TOWNS": str(self.scratch / "towns"), "STANDIN_LOG": str(self.log),
                    "STANDIN_FETCHES": str(self.fetches)}

    def fetched(self, count):
        """The background town lists that the stand-in logged, once there are `count`."""
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and len(self.fetches.read_text().splitlines() if self.fetches.exists() else []) < count:
            time.sleep(0.05)
        time.sleep(0.2)  # and no more
        return self.fetches.read_text().splitlines() if self.fetches.exists() else []

    def candidates(self, *words, env=None):
        """COMPREPLY for the command line `words`, the last being the word
        completed, and what bash wrote."""
        script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; '
                  'COMP_POINT=${#COMP_LINE}; _stratolume stratolume "${COMP_WORDS[COMP_CWORD]}" '
                  '"${COMP_WORDS[COMP_CWORD - 1]}"; printf "%s\\n" "${COMPREPLY[@]}"')
        result = subprocess.run(["bash", "--norc", "-c", script, "bash", str(COMPLETION), "stratolume", *words],
                                env=env or self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, timeout=30)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        return [line for line in result.stdout.split("\n") if line]

    def test_registered_for_the_command(self):
        result = subprocess.run(["bash", "--norc", "-c", 'source "$1" && complete -p stratolume', "bash",
                                 str(COMPLETION)], env=self.env, stdout=subprocess.PIPE, text=True, timeout=30)
        self.assertEqual(result.stdout, "complete -F _stratolume stratolume\n")

    def test_candidates(self):
        states = ["NSW", "VIC", "QLD", "SA", "WA", "TAS", "NT"]
        words = ["LISTALL", "STATIONS", "WARNINGS"]
        quoted = ["Sydney", "Wagga\\ Wagga", "Coffs\\ Harbour", "O\\'Connell", 'St\\ Marys\\ \\"East\\"\\ \\$HOME']
        cases = [
            (("",), states),
            (("N",), ["NSW", "NT"]),
            (("--json", "T"), ["TAS"]),
            (("NSW", ""), words + quoted),
            (("NSW", "W"), ["WARNINGS", "Wagga\\ Wagga"]),
            (("NSW", "Wagga\\ W"), ["Wagga\\ Wagga"]),
            (("NSW", '"Wagga W'), ["Wagga Wagga"]),  # inside the quote that the word opened
            (("NSW", "'O"), ["O'\\''Connell"]),
            (("NSW", '"St'), ['St Marys \\"East\\" \\$HOME']),
            (("NSW", "L"), ["LISTALL"]),
            (("--text", "NSW", "--now", "C"), ["Coffs\\ Harbour"]),  # options anywhere
            (("--format", "json", "NSW", "S"), ["STATIONS", "Sydney", 'St\\ Marys\\ \\"East\\"\\ \\$HOME']),
            (("--format", "=", "json", "NSW", "Sy"), ["Sydney"]),
            (("VIC", ""), words),  # an entry with no towns
            (("QLD", ""), words),  # no entry: the keywords now, the towns fetched in the background
            (("SA", ""), words),  # another failure: nothing fetched
            (('"NSW VIC"', ""), []),  # a state is one of the seven codes, nothing else
            (("nsw", ""), []),  # no state: nothing is asked
            (("NSW", "Sydney", ""), []),
            (("--", "--json", ""), []),  # after --, "--json" is the state, and no state
            (("--j",), ["--json"]),
            (("--",), ["--format=", "--json", "--text", "--help", "--version", "--now", "--warnings", "--offline"]),
            (("--fo",), ["--format="]),
            (("--format", ""), ["literal", "json", "text"]),
            (("--format", "=", ""), ["literal", "json", "text"]),
            (("--format", "=", "t"), ["text"]),
            (("NSW", "--format=j"), ["--format=json"]),
        ]
        for words_typed, expected in cases:
            with self.subTest(words_typed):
                self.assertEqual(self.candidates(*words_typed), expected)
        self.assertFalse(self.log.exists(), "the stand-in was only asked for towns")
        # QLD's town list alone, with a day's max-age.
        self.assertEqual(self.fetched(1), ["86400 --text QLD LISTALL"])

    def test_a_fetch_runs_nothing_typed(self):
        # A program path and a town typed with shell syntax in them: run
        # as one word each, and nothing else runs.
        odd = self.scratch / "-x $(touch pwned)"
        odd.mkdir()
        (odd / "stratolume").write_text(STANDIN)
        (odd / "stratolume").chmod(0o755)
        script = ('source "$1"; COMP_WORDS=("$2" WA "\\$(touch pwned2)"); COMP_CWORD=2; _stratolume; '
                  'printf "%s\\n" "${COMPREPLY[@]}"')
        result = subprocess.run(["bash", "--norc", "-c", script, "bash", str(COMPLETION), str(odd / "stratolume")],
                                env=self.env, cwd=self.scratch, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, timeout=30)
        self.assertEqual((result.returncode, result.stderr, result.stdout), (0, "", "\n"))  # no candidate
        self.assertEqual(self.fetched(1), ["86400 --text WA LISTALL"])
        self.assertEqual(sorted(p.name for p in self.scratch.iterdir() if p.name.startswith("pwned")), [])

    def test_unknown_option_gives_no_towns(self):
        # A stratolume that does not know --offline fails the call: no towns,
        # nothing on the terminal.
        (self.bin / "stratolume").write_text("#!/bin/sh\necho 'unknown option' >&2\nexit 91\n")
        self.assertEqual(self.candidates("NSW", ""), ["LISTALL", "STATIONS", "WARNINGS"])

    def test_at_a_terminal(self):
        # What readline makes of the candidates: the words the shell gives
        # the command that the completed line runs.
        cases = [
            ("stratolume NSW Wag\t", ["NSW", "Wagga Wagga"]),
            ('stratolume NSW "Wag\t', ["NSW", "Wagga Wagga"]),
            ("stratolume NSW 'O\t", ["NSW", "O'Connell"]),
            ("stratolume NSW St\t", ["NSW", 'St Marys "East" $HOME']),
            ("stratolume --form\tjs\tNSW Co\t", ["--format=json", "NSW", "Coffs Harbour"]),
            ("stratolume TA\tL\t", ["TAS", "LISTALL"]),
        ]
        for keys, expected in cases:
            with self.subTest(keys):
                self.assertEqual(self.interactive(keys), expected)

    def interactive(self, keys):
        pid, fd = pty.fork()
        if pid == 0:  # the child: an interactive bash with the completion and nothing else
            try:
                env = {**self.env, "PS1": "$ ", "INPUTRC": "/dev/null", "STANDIN_RUN": "1", "TERM": "dumb"}
                os.execve("/bin/bash", ["bash", "--norc", "--noprofile", "-i"], env)
            finally:
                os._exit(127)
        output = b""
        try:
            def wait_for(mark, timeout=20):
                nonlocal output
                deadline = time.monotonic() + timeout
                while mark not in output and time.monotonic() < deadline:
                    if select.select([fd], [], [], 0.1)[0]:
                        try:
                            output += os.read(fd, 4096)
                        except OSError:
                            break
                return mark in output
            os.write(fd, b"source %s; echo sour''ced\n" % shlex.quote(str(COMPLETION)).encode())
            self.assertTrue(wait_for(b"sourced"), output)
            output = b""
            os.write(fd, keys.encode() + b"\n")
            self.assertTrue(wait_for(b">\r\n$ "), output)
        finally:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            os.close(fd)
        text = output.decode("utf-8", "replace").replace("\r", "")
        return [line[1:-1] for line in text.split("\n") if line.startswith("<") and line.endswith(">")]

    def test_the_built_tool_never_holds_a_tab_up(self):
        # The built tool in the stand-in's place, against a server that logs
        # each command and holds each download until a gate file exists.
        # VIC has an entry, stale by now: its towns come from it, with no
        # connection. NSW has none, and the cache is off (the default): the
        # Tab offers the keywords, and the download it started is still held
        # when the Tab is over; once the gate opens, the next Tab offers the
        # towns, and makes no connection.
        (self.bin / "stratolume").unlink()
        (self.bin / "stratolume").symlink_to(TOOL)
        root = tempfile.mkdtemp(dir=self.scratch)
        serve_samples(root, text=True, xml=True)
        log, gate, control = self.scratch / "commands", self.scratch / "gate", self.scratch / "control.json"
        control.write_text(json.dumps({"gate": str(gate)}))
        words = ["LISTALL", "STATIONS", "WARNINGS"]
        with Server(mode="liar", root=root, control=str(control), log=str(log)) as server:
            env = {**self.env, "STRATOLUME_SERVER": server.url, "STRATOLUME_CACHE": str(self.scratch / "cache")}
            gate.touch()
            stored = self.run_tool("VIC", "Melbourne", **{k: v for k, v in env.items() if k.startswith("STRATOLUME")},
                                   STRATOLUME_MAX_AGE="1")
            self.assertEqual(stored[0], 0)
            gate.unlink()
            time.sleep(1.1)  # the entry is stale: a call that asked would now connect

            def offline(state):
                run = subprocess.run([TOOL, "--offline", "--text", state, "LISTALL"], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=30)
                return run.stdout.splitlines() if run.returncode == 0 else []
            log.write_text("")
            self.assertEqual(self.candidates("VIC", "", env=env), words + [t.replace(" ", "\\ ") for t in offline("VIC")])
            self.assertEqual(log.read_text(), "", "a connection for a state with an entry")

            self.assertEqual(self.candidates("NSW", "", env=env), words)
            self.assertEqual(offline("NSW"), [], "the Tab was over before its download")
            gate.touch()
            deadline = time.monotonic() + 25
            while not offline("NSW") and time.monotonic() < deadline:
                time.sleep(0.1)
            towns = offline("NSW")
            self.assertIn("Sydney", towns)
            self.assertIn("RETR IDN11060.xml", log.read_text().splitlines())
            log.write_text("")
            self.assertEqual(self.candidates("NSW", "", env=env), words + [t.replace(" ", "\\ ") for t in towns])
            self.assertEqual(log.read_text(), "", "the next Tab answers from the entry")


if __name__ == "__main__":
    unittest.main()
