#!/usr/bin/python3
"""How soon a person at a terminal sees the forecast, with many warnings.

    bench/firstlines.py [BUILD_DIR]      (default: build-bench)

`stratolume NSW Newcastle` at a pseudo-terminal (the text format, the
warnings shown, no cache), on a server that answers every command 100 ms
late, as a distant one does, with 0, 15 and 100 CAP files of NSW in the
folder. For each it gives the median time to the forecast's last day line
and to the end of the call, against the same call with the warnings off
(STRATOLUME_WARNINGS=0): the forecast should come as soon as with no
warnings at all, whatever the warnings cost after it. With
STRATOLUME_BENCH_QUICK=1 it runs each once, on a near server: a check that
the script works, not a measurement.
"""
import os
import pathlib
import pty
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import tty

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "bench"))
from harness import SAMPLES, Server  # noqa: E402
from warningcost import cap  # noqa: E402

build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build-bench").resolve()
TOOL = str(build / "stratolume")
QUICK = os.environ.get("STRATOLUME_BENCH_QUICK") == "1"
RUNS = 1 if QUICK else 5
DELAY = 0 if QUICK else 0.1


def folder(root, warnings):
    fwo = pathlib.Path(root) / "anon" / "gen" / "fwo"
    fwo.mkdir(parents=True)
    shutil.copy(SAMPLES / "IDN11060.xml", fwo)
    for n in range(warnings):
        (fwo / ("IDN2%04d.cap.xml" % n)).write_bytes(cap(n, 3000))


def timed(env):
    """Seconds to the last day's line, and to the end of the call."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    start = time.perf_counter()
    process = subprocess.Popen([TOOL, "NSW", "Newcastle"], env=env, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave)
    os.close(slave)
    out, days = bytearray(), None
    try:
        while True:
            if not select.select([master], [], [], 30)[0]:
                break
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
            if days is None and b"\n  Friday" in out and out.find(b"\n", out.index(b"\n  Friday") + 1) >= 0:
                days = time.perf_counter() - start
    finally:
        os.close(master)
    process.wait(60)
    end = time.perf_counter() - start
    if process.returncode != 0 or days is None:
        sys.exit("bench/firstlines: status %d, no days in %r" % (process.returncode, bytes(out[:300])))
    return days, end


def main():
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-bench-first-"))
    try:
        print("| Warnings | Warnings shown: days at | ends at | Warnings off: days at | Days late by |")
        print("|---|---|---|---|---|")
        for warnings in (0, 15, 100):
            root = scratch / ("root-%d" % warnings)
            folder(root, warnings)
            config = dict(mode="ftp", root=str(root))
            if DELAY:
                config["delay"] = DELAY
            with Server(**config) as server:
                env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(scratch), "TZ": "UTC",
                       "STRATOLUME_SERVER": server.url, "STRATOLUME_NOW": "0", "COLUMNS": "200"}
                shown, ends, off = [], [], []
                for _ in range(RUNS):
                    days, end = timed(env)
                    shown.append(days)
                    ends.append(end)
                    off.append(timed({**env, "STRATOLUME_WARNINGS": "0"})[0])
                a, b, c = statistics.median(shown), statistics.median(ends), statistics.median(off)
                print("| %d | %.2f s | %.2f s | %.2f s | %+.0f%% |" % (warnings, a, b, c, 100 * (a - c) / c))
    finally:
        shutil.rmtree(scratch, True)


if __name__ == "__main__":
    main()
