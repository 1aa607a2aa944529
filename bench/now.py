#!/usr/bin/python3
"""What the reading now costs a call.

    bench/now.py [BUILD_DIR]      (default: build-bench)

The NSW sample forecast and an observations file of 200 stations (about
0.4 MB, the size of the Bureau's) on a near loopback FTP server and on a
distant one that answers every command 100 ms late. The call is
`stratolume --text NSW Sydney` with the reading off (STRATOLUME_NOW=0) and
on (the text format's default): each figure is the median of a run of
pairs, the two calls back to back, the order alternating. Also: the FTP
commands and the bytes of each call, and the peak memory of a call on
hostile observations files (50 MB of stations, a million stations, a 10 MB
value) against the same call with the reading off. With
STRATOLUME_BENCH_QUICK=1 it runs a few pairs: a check that the script
works, not a measurement.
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
from harness import Server  # noqa: E402

build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build-bench").resolve()
TOOL = str(build / "stratolume")
QUICK = os.environ.get("STRATOLUME_BENCH_QUICK") == "1"
PAIRS = {"near": 6 if QUICK else 200, "distant": 2 if QUICK else 10}
QUIET = [(os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0), (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0)]
NOW = int(time.time())


def iso(seconds, offset=0):
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(seconds + offset * 60)) + "%+03d:%02d" % divmod(offset, 60)


def station(i, district="NSW_ME001", description=None, value="17.2"):
    when = NOW - 600
    elements = "".join('<element type="%s" units="x">%s</element>' % (t, v) for t, v in (
        ("apparent_temp", "13.3"), ("dew_point", "7.0"), ("delta_t", "5.1"), ("gust_kmh", "24"), ("wind_spd", "9"),
        ("air_temperature", value), ("rel-humidity", "52"), ("wind_dir", "SSW"), ("wind_spd_kmh", "17"),
        ("rainfall", "0.0"), ("rainfall_24hr", "1.2"), ("msl_pres", "1015.1"), ("pres", "1013.9"), ("qnh_pres", "1015.0")))
    return ('<station wmo-id="%d" bom-id="%06d" tz="Australia/Sydney" stn-name="STATION %d" stn-height="39.00" type="AWS" '
            'lat="-33.8607" lon="151.2050" forecast-district-id="%s" description="%s">\n'
            '<period index="0" time-utc="%s" time-local="%s" wind-src="OMD"><level index="0" type="surface">%s</level>'
            '</period></station>\n' % (90000 + i, i, i, district, description or "Station %d" % i, iso(when), iso(when, 600), elements))


def document(body):
    return ('<?xml version="1.0"?>\n<product><amoc><identifier>IDN60920</identifier></amoc><observations>\n%s'
            '</observations></product>\n' % body)


def timed(command, env):
    start = time.perf_counter()
    pid = os.posix_spawn(command[0], command, env, file_actions=QUIET)
    _, wait, _ = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(wait) != 0:
        sys.exit("bench/now: %s gave %d" % (" ".join(command), os.waitstatus_to_exitcode(wait)))
    return time.perf_counter() - start


def paired(a, b, pairs):
    ta, tb = [], []
    for i in range(pairs + 2):
        first, second = (a, b) if i % 2 == 0 else (b, a)
        x, y = timed(*first), timed(*second)
        wa, wb = (x, y) if i % 2 == 0 else (y, x)
        if i >= 2:  # two warm-up pairs
            ta.append(wa), tb.append(wb)
    return statistics.median(ta), statistics.median(tb)


def peak(command, env):
    run = subprocess.run(["/usr/bin/time", "-v"] + command, env=env, capture_output=True)
    kb = int(re.search(rb"Maximum resident set size \(kbytes\): (\d+)", run.stderr).group(1))
    return run.returncode, run.stdout.split(b"\n")[1][:60].decode(errors="replace"), kb


def row(*cells):
    print("| " + " | ".join(cells) + " |")


with tempfile.TemporaryDirectory() as root:
    root = pathlib.Path(root)
    fwo = root / "anon" / "gen" / "fwo"
    fwo.mkdir(parents=True)
    shutil.copy(ROOT / "samples" / "IDN11060.xml", fwo)
    observations = fwo / "IDN60920.xml"
    real = document(station(0, description="Sydney - Observatory Hill") + "".join(station(i, "NSW_PW%03d" % (i % 17))
                                                                                   for i in range(1, 200)))
    observations.write_text(real)
    log = root / "commands.log"
    query = [TOOL, "--text", "NSW", "Sydney"]

    def env(server, now):
        return dict(PATH=os.environ["PATH"], HOME=str(root), STRATOLUME_SERVER=server.url, STRATOLUME_NOW=now,
                    STRATOLUME_WARNINGS="0")

    with Server(mode="ftp", root=str(root), log=str(log)) as near, \
            Server(mode="ftp", root=str(root), delay=0.1, log=str(log)) as distant:
        print("| Server | Reading | Commands | Bytes | Median |")
        print("|---|---|---|---|---|")
        for name, server in (("near", near), ("distant", distant)):
            on, off = paired((query, env(server, "1")), (query, env(server, "0")), PAIRS[name])
            for label, now, seconds in (("off", "0", off), ("on", "1", on)):
                log.write_text("")
                timed(query, env(server, now))
                commands = log.read_text().split("\n")[:-1]
                files = [c.split(" ", 1)[1] for c in commands if c.startswith("RETR ")]
                size = sum((fwo / f).stat().st_size for f in files)
                row(name, label, str(len(commands)), "{:,}".format(size), "%.2f ms" % (seconds * 1e3))
        print()
        print("| Observations file | Size | Reading line | Peak RSS (on) | Peak RSS (off) |")
        print("|---|---|---|---|---|")
        stations = 2_000 if QUICK else 1_000_000
        hostile = {
            "the 200 stations above": real,
            "50 MB of stations": document(station(0, description="Sydney - Observatory Hill") +
                                          "".join(station(i) for i in range(1, 20 if QUICK else 47_000))),
            "a million empty stations": document(station(0, description="Sydney - Observatory Hill") +
                                                 "".join('<station description="S%d"/>' % i for i in range(stations))),
            "a 10 MB value": document(station(0, description="Sydney - Observatory Hill", value="9" * (10 << 20))),
        }
        for name, text in hostile.items():
            observations.write_text(text)
            _, line, kb_on = peak(query, env(near, "1"))
            _, _, kb_off = peak(query, env(near, "0"))
            row(name, "{:,} B".format(len(text)), line, "%d kB" % kb_on, "%d kB" % kb_off)
