#!/usr/bin/python3
"""What the text format costs a whole call, in each way a person meets it:
the tool answering from a fresh cache entry (no network, no curl: the call
where the writer's share is largest), for a forecast, the 800 towns of a
large product's LISTALL, and a town that is not there (whose text reply
names the towns like it), each written

  - as the widget's literal on a pipe (the baseline),
  - as text on a pipe (STRATOLUME_FORMAT=text),
  - as text on a pseudo-terminal, the default there,
  - as the literal on a pseudo-terminal, which tells what the terminal
    itself costs,

in turns, so that a slow spell of the machine falls on all three.

    bench/terminal.py BUILD_DIR [ROUNDS]

Prints the median wall time of each, and the median of the per-round
differences from the literal, in microseconds.
"""
import json
import os
import pathlib
import pty
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import tty

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
TOWNS = 800


def product(path):
    """A text product of 800 towns, each a copy of Sydney's line in the sample."""
    lines = (ROOT / "samples" / "IDA00002.dat").read_bytes().split(b"\n")
    fields = lines[1].split(b"#")
    out = [lines[0]]
    for i in range(TOWNS):
        fields[1] = b"Town of the Plains %d" % i
        out.append(b"#".join(fields))
    path.write_bytes(b"\n".join(out) + b"\n")


def once(tool, args, env, terminal):
    """Wall time of one call, its output read to the end, in microseconds."""
    if terminal:
        master, slave = pty.openpty()
        tty.setraw(slave)
        start = time.perf_counter()
        process = subprocess.Popen([tool, *args], env=env, stdin=subprocess.DEVNULL, stdout=slave)
        os.close(slave)
        out = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        process.wait()
        elapsed = time.perf_counter() - start
        os.close(master)
    else:
        start = time.perf_counter()
        done = subprocess.run([tool, *args], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        elapsed = time.perf_counter() - start
        process, out = done, done.stdout
    if process.returncode != 0:
        raise SystemExit("%s gave %s: %r" % (args, process.returncode, out[:200]))
    return elapsed * 1e6, out


def main():
    build = pathlib.Path(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else (20 if os.environ.get("STRATOLUME_BENCH_QUICK") else 400)
    tool = str(build / "stratolume")
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-bench-terminal-"))
    try:
        fwo = scratch / "files" / "anon" / "gen" / "fwo"
        fwo.mkdir(parents=True)
        product(fwo / "IDA00006.dat")
        config = json.dumps({"mode": "ftp", "root": str(scratch / "files")})
        server = subprocess.Popen(["/usr/bin/python3", str(ROOT / "tests" / "e2e" / "ftpserver.py"), config],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        port = int(server.stdout.readline().split()[1])
        env = {"PATH": "/usr/bin:/bin", "HOME": str(scratch), "STRATOLUME_SERVER": "ftp://127.0.0.1:%d" % port,
               "STRATOLUME_PRODUCT": "text", "STRATOLUME_MAX_AGE": "86400", "STRATOLUME_CACHE": str(scratch / "cache")}
        # One download fills the cache; every timed call answers from the entry.
        once(tool, ["WA", "LISTALL"], env, False)
        server.terminate()
        server.wait()

        calls = [("a forecast", ["WA", "Town of the Plains 799"]), ("800 towns, LISTALL", ["WA", "LISTALL"]),
                 ("a town that is not there", ["WA", "town of the plains 7"])]
        # The literal on a terminal tells what the terminal itself costs.
        ways = [("literal, pipe", {"STRATOLUME_FORMAT": "literal"}, False),
                ("text, pipe", {"STRATOLUME_FORMAT": "text"}, False),
                ("text, terminal (the default)", {}, True),
                ("literal, terminal", {"STRATOLUME_FORMAT": "literal"}, True)]
        print("| Call | Way | Bytes | Median | Difference from the literal, median of %d rounds |" % rounds)
        print("|---|---|---|---|---|")
        for name, args in calls:
            times = {way: [] for way, _, _ in ways}
            sizes = {}
            for i in range(rounds):
                order = ways if i % 2 == 0 else list(reversed(ways))
                for way, settings, terminal in order:
                    elapsed, out = once(tool, args, {**env, **settings}, terminal)
                    times[way].append(elapsed)
                    sizes[way] = len(out)
            base = times[ways[0][0]]
            for way, _, _ in ways:
                diff = [b - a for a, b in zip(base, times[way])]
                quartiles = statistics.quantiles(diff, n=4)
                shown = "" if way == ways[0][0] else "%+.0f µs (quartiles %+.0f, %+.0f)" % (
                    statistics.median(diff), quartiles[0], quartiles[2])
                print("| %s | %s | %d | %.0f µs | %s |" % (name, way, sizes[way], statistics.median(times[way]), shown))
    finally:
        shutil.rmtree(scratch, True)


if __name__ == "__main__":
    main()
