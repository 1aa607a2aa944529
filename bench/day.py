#!/usr/bin/python3
"""One day of the Bureau on a local vsftpd, and two bars that poll it.

    bench/day.py [BUILD_DIR]      (default: build-bench)

The day is NSW's of 22 December 2026 (AEDT, +11:00), from local midnight:

  the précis    IDN11060.xml, routine issues at 05:30 and 16:15, each file
                on the server two minutes after its issue time (as the
                Bureau's sent-time is), each naming the next routine issue;
                one amendment, issued 11:05, on the server at 11:07
  observations  IDN60920.xml, every ten minutes, 40 to 100 seconds after
                each slot's start
  warnings      three CAP files that come, are updated under the same name,
                and go (the file taken off the server), in a folder of
                5,266 names, as the Bureau's was captured

A file's time on the server (MDTM) is when it came. The tool's clock is
Debian's libfaketime (LD_PRELOAD, FAKETIME="@..."): each call of a bar
starts at its instant of the day and runs at the real pace from there, and
the calls follow each other as fast as they end, so the day takes a minute
or two; the server's files are changed between calls as the day says.

Two bars, each with its own cache, both with the forecast, the reading now
and the warnings (STRATOLUME_FORMAT=json STRATOLUME_NOW=1
STRATOLUME_WARNINGS=1 STRATOLUME_STALE_IF_ERROR=86400, as the recipes):

  recipe  every 600 s, the cache's max-age 0: each call asks the server
  auto    every 60 s, STRATOLUME_MAX_AGE=auto
  before  with STRATOLUME_BENCH_BEFORE=TOOL, the recipe again with TOOL, a
          build of the tool before it asked for the state's names alone
          (it lists the whole folder on every call)

For each bar: the FTP commands, logins and bytes of the day (bytes: each
RETR's file and each list's names with CRLF, as sent), and for each file
that came, the delay to the first reply that shows it: the précis by its
issue time, the reading by its time, a warning by its headline (new,
updated) or its absence (ended). Also the observations' downloads: at most
one a slot, none while the reading held is the newest.

A day is thousands of FTP connections on 127.0.0.1, each left in TIME_WAIT
for a minute after it closes: run it apart from the tests, whose servers
need free ports.
"""
import fnmatch
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "samples"))
from harness import SAMPLES, Vsftpd  # noqa: E402
from observations import STATIONS  # noqa: E402

build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build-bench").resolve()
TOOL = str(build / "stratolume")
FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"

OFFSET = 11 * 3600                  # AEDT
START = 1797897600 - OFFSET         # 2026-12-22T00:00:00+11:00
DAY = 86400


def local(hour, minute=0, second=0, day=0):
    return START + day * DAY + hour * 3600 + minute * 60 + second


def iso(seconds, offset=OFFSET):
    sign = "+" if offset >= 0 else "-"
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(seconds + offset)) + "%s%02d:%02d" % (
        sign, abs(offset) // 3600, abs(offset) % 3600 // 60)


def utc(seconds):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(seconds))


SAMPLE = (SAMPLES / "IDN11060.xml").read_text()


def precis(issued, nextissue):
    """The NSW sample, issued at `issued`, naming `nextissue`."""
    text = SAMPLE
    for element, value in (("issue-time-utc", utc(issued)), ("issue-time-local", iso(issued)),
                           ("sent-time", utc(issued + 120)), ("next-routine-issue-time-local", iso(nextissue))):
        head = text.index("<" + element)
        open_end = text.index(">", head) + 1
        close = text.index("</" + element + ">", open_end)
        text = text[:open_end] + value + text[close:]
    # The UTC form too, as the Bureau's amoc holds both.
    at = text.index("<next-routine-issue-time-local")
    text = text[:at] + "<next-routine-issue-time-utc>%s</next-routine-issue-time-utc>\n    " % utc(nextissue) + text[at:]
    return text.encode()


def observations(slot, temperature):
    _, name, description, wmo, bom, tz, _, district, _, feels, humidity, wind, speed = STATIONS[0]
    return ("""<?xml version="1.0" encoding="UTF-8"?>
<product version="1.7"><amoc><identifier>IDN60920</identifier></amoc><observations>
<station wmo-id="%s" bom-id="%s" tz="%s" stn-name="%s" type="AWS" forecast-district-id="%s" description="%s">
<period index="0" time-utc="%s" time-local="%s" wind-src="OMD"><level index="0" type="surface">
<element units="Celsius" type="apparent_temp">%s</element><element units="Celsius" type="air_temperature">%.1f</element>
<element units="%%" type="rel-humidity">%s</element><element type="wind_dir">%s</element>
<element units="km/h" type="wind_spd_kmh">%s</element><element units="mm" type="rainfall">0.0</element>
</level></period></station></observations></product>
""" % (wmo, bom, tz, description.upper(), district, description, iso(slot, 0), iso(slot), feels, temperature,
       humidity, wind, speed)).encode()


def cap(name, headline, sent):
    return ("""<?xml version="1.0" encoding="UTF-8"?>
<alert xmlns="urn:oasis:names:tc:emergency:cap:1.2"><identifier>AusBoM-%s-%d</identifier>
<sender>CAP.Message@bom.gov.au</sender><sent>%s</sent><status>Actual</status><msgType>Alert</msgType>
<scope>Public</scope><info><event>Severe Thunderstorm Warning</event><severity>Severe</severity>
<expires>2099-01-01T00:00:00+00:00</expires><headline>%s</headline><description>%s</description>
<area><areaDesc>Metropolitan</areaDesc><geocode><valueName>AMOC-AreaCode</valueName><value>NSW_ME001</value></geocode>
</area></info></alert>
""" % (name[:-8], sent, iso(sent), headline, "x" * 3000)).encode()


def events():
    """The day's changes on the server: (time, file, bytes or None to take it off, what the reply shows then)."""
    day = []
    # The précis: the afternoon's issue of the day before stands at midnight.
    for issued, nextissue in ((local(16, 15, day=-1), local(5, 30)), (local(5, 30), local(16, 15)),
                              (local(11, 5), local(16, 15)), (local(16, 15), local(5, 30, day=1))):
        day.append((issued + 120, "IDN11060.xml", precis(issued, nextissue), ("issued", iso(issued))))
    # Observations, each slot's file 40 to 100 s after its start.
    for n in range(-1, DAY // 600):
        slot = START + n * 600
        day.append((slot + 40 + (n * 37) % 61, "IDN60920.xml", observations(slot, 15 + (n % 50) / 5), ("now", iso(slot))))
    # Three warnings: each comes, is updated, and goes.
    for k, (come, update, end) in enumerate((((2, 13), (3, 47), (6, 20)), ((9, 5), (12, 31), (15, 2)),
                                             ((18, 44), (20, 10), (23, 1))), start=1):
        name = "IDN2100%d.cap.xml" % k
        day.append((local(*come), name, cap(name, "Warning %d" % k, local(*come)), ("warning", "Warning %d" % k)))
        day.append((local(*update), name, cap(name, "Warning %d updated" % k, local(*update)),
                    ("warning", "Warning %d updated" % k)))
        day.append((local(*end), name, None, ("ended", "Warning %d updated" % k)))
    return sorted(day, key=lambda e: e[0])


def folder(root):
    fwo = pathlib.Path(root) / "anon" / "gen" / "fwo"
    fwo.mkdir(parents=True)
    for n in range(5266 - 2):
        (fwo / ("IDZ%05d.%s" % (n, ("txt", "xml", "png", "gif")[n % 4]))).touch()
    return fwo


def shows(reply, what):
    kind, value = what
    if kind == "issued":
        return reply.get("issued") == value
    if kind == "now":
        return (reply.get("now") or {}).get("time") == value
    headlines = [w.get("headline") for w in reply.get("warnings", [])]
    return value in headlines if kind == "warning" else value not in headlines


def day(name, interval, settings, scratch, tool=TOOL):
    root = scratch / ("root-" + name)
    fwo = folder(root)
    pending = events()
    before = [e for e in pending if e[0] <= START]
    pending = [e for e in pending if e[0] > START]
    cache = scratch / ("cache-" + name)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(scratch), "TZ": "UTC",
           "STRATOLUME_FORMAT": "json", "STRATOLUME_NOW": "1", "STRATOLUME_WARNINGS": "1",
           "STRATOLUME_STALE_IF_ERROR": "86400", "STRATOLUME_CACHE": str(cache), **settings,
           "LD_PRELOAD": FAKETIME, "FAKETIME_DONT_FAKE_MONOTONIC": "1", "FAKETIME_NO_CACHE": "1"}

    def apply(event):
        when, file, data, _ = event
        path = fwo / file
        if data is None:
            path.unlink()
        else:
            path.write_bytes(data)
            os.utime(path, (when, when))

    for e in before:
        apply(e)
    watched = []   # [event, shown at]
    totals = {"commands": 0, "logins": 0, "bytes": 0, "list bytes": 0, "calls": 0, "precis checks": 0}
    obsretr = []   # the times of the observations' downloads
    obsnew = []    # the times its files came
    (scratch / ("ftp-" + name)).mkdir()
    with Vsftpd(root, scratch / ("ftp-" + name)) as server:
        env["STRATOLUME_SERVER"] = server.url
        seen = 0
        t = START + 7
        while t < START + DAY:
            while pending and pending[0][0] <= t:
                e = pending.pop(0)
                apply(e)
                watched.append([e, None])
                if e[1] == "IDN60920.xml":
                    obsnew.append(e[0])
            done = subprocess.run([tool, "NSW", "Sydney"], env={**env, "FAKETIME": "@" + time.strftime(
                "%Y-%m-%d %H:%M:%S", time.gmtime(t))}, capture_output=True, stdin=subprocess.DEVNULL)
            if done.returncode != 0 or done.stderr:
                sys.exit("bench/day: %s at %s: status %d %r" % (name, iso(t), done.returncode, done.stderr[:300]))
            reply = json.loads(done.stdout)
            commands = server.commands()[seen:]
            seen += len(commands)
            totals["calls"] += 1
            totals["commands"] += len(commands)
            totals["logins"] += sum(1 for c in commands if c.startswith("USER "))
            totals["precis checks"] += commands.count("MDTM IDN11060.xml")
            names = [p.name for p in fwo.iterdir()]
            for c in commands:
                if c.startswith("RETR "):
                    totals["bytes"] += (fwo / c[5:]).stat().st_size if (fwo / c[5:]).exists() else 0
                    if c[5:] == "IDN60920.xml":
                        obsretr.append(t)
                elif c.startswith("NLST"):
                    pattern = c[5:] or "*"
                    listed = sum(len(n) + 2 for n in names if fnmatch.fnmatchcase(n, pattern))
                    totals["bytes"] += listed
                    totals["list bytes"] += listed
            for w in watched:
                if w[1] is None and shows(reply, w[0][3]):
                    w[1] = t
            t += interval
    # Observations: downloads per slot, and downloads while the held reading was the newest.
    slots = {}
    for r in obsretr:
        slots[(r - 40 - START) // 600] = slots.get((r - 40 - START) // 600, 0) + 1
    needless = 0
    last = None
    for r in obsretr:
        newest = max((n for n in obsnew if n <= r), default=None)
        if last is not None and newest is not None and newest <= last:
            needless += 1
        last = r
    return totals, watched, max(slots.values(), default=0), needless, len(obsretr)


def delays(watched, kinds):
    got = [(w[1] - w[0][0]) if w[1] is not None else None for w in watched if w[0][3][0] in kinds]
    shown = [d for d in got if d is not None]
    return got, shown


def minutes(seconds):
    return "%d:%02d" % divmod(seconds, 60)


def main():
    if not pathlib.Path(FAKETIME).exists():
        sys.exit("bench/day: libfaketime is not installed (Debian's package faketime)")
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-bench-day-"))
    try:
        bars = [("recipe, 600 s", 600, {}, TOOL), ("auto, 60 s", 60, {"STRATOLUME_MAX_AGE": "auto"}, TOOL)]
        if os.environ.get("STRATOLUME_BENCH_BEFORE"):
            bars.insert(0, ("recipe before, 600 s", 600, {}, os.environ["STRATOLUME_BENCH_BEFORE"]))
        rows = []
        for name, interval, settings, tool in bars:
            started = time.monotonic()
            totals, watched, perslot, needless, obsdownloads = day(name.split(",")[0].replace(" ", "-"), interval,
                                                                   settings, scratch, tool)
            rows.append((name, totals, watched, perslot, needless, obsdownloads, time.monotonic() - started))
        print("| Bar | Calls | FTP commands | Logins | Bytes | of which lists | Précis MDTM | Observations downloads "
              "(most in a slot, needless) | Real time |")
        print("|---|---|---|---|---|---|---|---|---|")
        for name, totals, _, perslot, needless, obsdownloads, real in rows:
            print("| %s | %d | %d | %d | %d | %d | %d | %d (%d, %d) | %.0f s |" % (
                name, totals["calls"], totals["commands"], totals["logins"], totals["bytes"], totals["list bytes"],
                totals["precis checks"], obsdownloads, perslot, needless, real))
        print()
        print("Delay from a file's coming to the first reply that shows it (minutes:seconds; never: not shown"
              " before the next change of the file):")
        print()
        print("| Bar | Précis, routine | Précis, amendment | Observations (median, most) | Warnings: new, updated, ended |")
        print("|---|---|---|---|---|")
        for name, _, watched, _, _, _, _ in rows:
            cells = []
            routine = [w for w in watched if w[0][3][0] == "issued" and not w[0][3][1].endswith("11:05:00+11:00")]
            amended = [w for w in watched if w[0][3][0] == "issued" and w[0][3][1].endswith("11:05:00+11:00")]
            for group in (routine, amended):
                cells.append(", ".join(minutes(w[1] - w[0][0]) if w[1] is not None else "never" for w in group))
            got, shown = delays(watched, ("now",))
            shown.sort()
            cells.append("%s, %s%s" % (minutes(shown[len(shown) // 2]), minutes(shown[-1]),
                                       "" if len(shown) == len(got) else "; %d never" % (len(got) - len(shown))))
            warned = [w for w in watched if w[0][3][0] in ("warning", "ended")]
            cells.append(", ".join(minutes(w[1] - w[0][0]) if w[1] is not None else "never" for w in warned))
            print("| %s | %s |" % (name, " | ".join(cells)))
    finally:
        shutil.rmtree(scratch, True)


if __name__ == "__main__":
    main()
