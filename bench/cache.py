#!/usr/bin/python3
"""What the cache saves, in each way a refresh meets it.

    bench/cache.py [BUILD_DIR]      (default: build-bench)

A 1 MB XML product of about 800 towns (the size of the Bureau's NSW
product) on a near loopback FTP server and on a distant one that answers
every command 100 ms late. Each figure is a run of pairs, the two commands
back to back, the order alternating; a figure is the median.

  fresh hit      a call answered from a fresh entry, against the tool's own
                 no-network call (`stratolume nsw x`, refused at once)
  unchanged      a stale entry, the server's time the stored one: MDTM and
                 no data connection, against a full download without the cache
  changed        a stale entry, the product newer: the download with MDTM,
                 against a full download without the cache
  older          a stale entry, the server's time older than the stored one
                 (a restored file, a forged entry): the check, then the
                 download in a second login, against a full download
Also: the FTP commands of each, of `auto` without the cache on a server with
only the XML documents, and the peak memory of cached calls on a 1 MB and a
200 MB product (the latter not stored). With STRATOLUME_BENCH_QUICK=1 it
runs a few pairs: a check that the script works, not a measurement.
"""
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "bench"))
from harness import Server  # noqa: E402
from products import xmlproduct  # noqa: E402

build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build-bench").resolve()
TOOL = str(build / "stratolume")
QUICK = os.environ.get("STRATOLUME_BENCH_QUICK") == "1"
PAIRS = {"near": 6 if QUICK else 300, "distant": 2 if QUICK else 10}
HUGE = 2_000_000 if QUICK else 200_000_000
QUIET = [(os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0), (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0)]


def timed(command, env, status=0):
    start = time.perf_counter()
    pid = os.posix_spawn(command[0], command, env, file_actions=QUIET)
    _, wait, _ = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(wait) != status:
        sys.exit("bench/cache: %s gave %d" % (" ".join(command), os.waitstatus_to_exitcode(wait)))
    return time.perf_counter() - start


def paired(a, b, pairs, before=lambda: None):
    """a and b are (command, env, status); `before` runs, untimed, before each a."""
    ta, tb = [], []
    for i in range(pairs + 2):
        def run_a():
            before()
            return timed(*a)
        first, second = (run_a, lambda: timed(*b)) if i % 2 == 0 else (lambda: timed(*b), run_a)
        x, y = first(), second()
        wa, wb = (x, y) if i % 2 == 0 else (y, x)
        if i >= 2:  # two warm-up pairs
            ta.append(wa), tb.append(wb)
    return statistics.median(ta), statistics.median(tb)


def ms(seconds):
    return "%.2f ms" % (seconds * 1e3)


def row(*cells):
    print("| " + " | ".join(cells) + " |")


def peak(command, env):
    run = subprocess.run(["/usr/bin/time", "-v"] + command, env=env, capture_output=True)
    kb = int(re.search(rb"Maximum resident set size \(kbytes\): (\d+)", run.stderr).group(1))
    return run.returncode, len(run.stdout), kb


with tempfile.TemporaryDirectory() as root:
    root = pathlib.Path(root)
    product = root / "anon/gen/fwo/IDN11060.xml"
    town = xmlproduct(product, 1_000_000)[-1]
    huge = root / "huge/anon/gen/fwo/IDN11060.xml"
    hugetown = xmlproduct(huge, HUGE)[-1]
    os.utime(product, (1_700_000_000, 1_700_000_000))
    log = root / "commands.log"
    cache, pristine = root / "cache", root / "pristine"
    query = [TOOL, "NSW", town]

    def env(server, **settings):
        return dict(PATH=os.environ["PATH"], HOME=str(root), STRATOLUME_SERVER=server.url, **settings)

    def cached(server, maxage):
        return env(server, STRATOLUME_MAX_AGE=str(maxage), STRATOLUME_CACHE=str(cache))

    def restore():
        """The entry as the first download left it, confirmed long ago: stale for a max-age of 1."""
        shutil.rmtree(cache, True)
        shutil.copytree(pristine, cache)

    def commands(command, environment, status=0):
        log.write_text("")
        timed(command, environment, status)
        return log.read_text().split("\n")[:-1]

    with Server(mode="ftp", root=str(root), log=str(log)) as near, \
            Server(mode="ftp", root=str(root), delay=0.1, log=str(log)) as distant:
        figures, lists = {}, {}
        # The entries (one for each server: the server is part of the key),
        # stored by a first call each and then made old.
        lists["first call with the cache on (no entry yet)"] = commands(query, cached(near, 86400))
        timed(query, cached(distant, 86400))
        time.sleep(1.1)
        shutil.copytree(cache, pristine)

        log.write_text("")
        figures["fresh"] = paired((query, cached(near, 86400), 0), ([TOOL, "nsw", "x"], env(near), 92), PAIRS["near"])
        fresh_connections = len(log.read_text())
        lists["fresh hit"] = []

        for name, server in (("near", near), ("distant", distant)):
            full = (query, env(server, STRATOLUME_PRODUCT="xml"), 0)
            figures["unchanged", name] = paired((query, cached(server, 1), 0), full, PAIRS[name], restore)
            changes = iter(range(1, 10**6))

            def newer():
                restore()
                stamp = 1_700_000_000 + next(changes)
                os.utime(product, (stamp, stamp))
            figures["changed", name] = paired((query, cached(server, 1), 0), full, PAIRS[name], newer)
            os.utime(product, (1_699_990_000, 1_699_990_000))
            figures["older", name] = paired((query, cached(server, 1), 0), full, PAIRS[name], restore)
            os.utime(product, (1_700_000_000, 1_700_000_000))
        restore()
        lists["stale, unchanged"] = commands(query, cached(near, 1))
        restore()
        os.utime(product, (1_700_000_001, 1_700_000_001))
        lists["stale, changed"] = commands(query, cached(near, 1))
        restore()
        os.utime(product, (1_699_990_000, 1_699_990_000))
        lists["stale, an older time"] = commands(query, cached(near, 1))
        os.utime(product, (1_700_000_000, 1_700_000_000))
        lists["no cache, auto, a server with only the XML documents"] = commands(query, env(near))

        memory = {}
        shutil.rmtree(cache, True)
        memory["1 MB, first call (stored)"] = peak(query, cached(near, 86400))
        memory["1 MB, fresh hit"] = peak(query, cached(near, 86400))
        memory["1 MB, no cache"] = peak(query, env(near))
        hugeserver = dict(cached(near, 86400), STRATOLUME_SERVER=near.url + "/huge")
        memory["%d MB, cache on (not stored)" % (HUGE // 10**6)] = peak([TOOL, "NSW", hugetown], hugeserver)
        memory["%d MB, no cache" % (HUGE // 10**6)] = peak([TOOL, "NSW", hugetown],
                                                          dict(env(near), STRATOLUME_SERVER=near.url + "/huge"))
        stored = sorted(p.name for p in cache.iterdir() if p.name != ".lock")

print("| Figure | Measured | Goal |")
print("|---|---|---|")
a, b = figures["fresh"]
row("fresh hit, 1 MB XML product / the tool's no-network call (`nsw x`)", "%s / %s: %.2f x; server connections: %d"
    % (ms(a), ms(b), a / b, fresh_connections), "at most 1.5 x, no connection")
for kind, goal in (("unchanged", "at most 0.8 x on the distant server"), ("changed", ""), ("older", "")):
    for name in ("near", "distant"):
        a, b = figures[kind, name]
        row("stale entry, product %s, %s server / full XML download without the cache" % (kind, name),
            "%s / %s: %.2f x" % (ms(a), ms(b), a / b), goal if name == "distant" else "")
for name, listed in lists.items():
    row("FTP commands: %s" % name, "%d (%s)" % (len(listed), ", ".join(c.split(" ")[0] for c in listed)),
        "at most 7" if name == "stale, unchanged" else "8" if name.startswith("no cache") else "")
for name, (status, size, kb) in memory.items():
    row("peak RSS of the tool: %s" % name, "%s kB (exit %d, reply %d bytes)" % (format(kb, ","), status, size), "flat")
row("entries stored after the 200 MB call", str(len(stored)), "1 (the 1 MB product's)")
