#!/usr/bin/python3
"""What the Bureau's location table costs: its size, its entry, a call's
time with it, and its downloads over a day.

    bench/locationcost.py [BUILD_DIR]      (default: build-bench)

A table in the Bureau's field layout of 8,000 places (the forecast towns
and the other points of the layer), or of the 65 sample towns, beside the
NSW XML sample and one CAP file, on a loopback FTP server. The calls are
the text format's `stratolume NSW Sydney`, which shows the warnings and so
fetches the table; a time is the median of several calls:

  first, no cache     the forecast, the table and the warnings' files
  all fresh           every entry within max-age: no connection, the
                      table's entry read from the cache
  a day of calls      one call every 5 minutes for 24 hours (faketime
                      moves the clock), max-age 300: what the table cost
                      in commands and bytes over the day

With STRATOLUME_BENCH_QUICK=1 it runs each call once and the day in
hours: a check that the script works, not a measurement.
"""
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from dbase import sample_places, serve_table, table  # noqa: E402
from harness import SAMPLES, Server  # noqa: E402

build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build-bench").resolve()
TOOL = str(build / "stratolume")
QUICK = os.environ.get("STRATOLUME_BENCH_QUICK") == "1"
RUNS = 1 if QUICK else 21
STEP = 3600 if QUICK else 300  # seconds between the day's calls
TABLE = "IDM00013.dbf"
CAP = ('<?xml version="1.0" encoding="UTF-8"?>\n<alert xmlns="urn:oasis:names:tc:emergency:cap:1.2"><status>Actual</status>'
       "<msgType>Alert</msgType><info><event>Thunderstorm</event><severity>Severe</severity>"
       "<expires>2099-01-01T00:00:00+00:00</expires><headline>Severe Thunderstorm Warning</headline>"
       "<area><areaDesc>Parramatta</areaDesc><geocode><valueName>AMOC-AreaCode</valueName><value>NSW_ME014</value>"
       "</geocode></area></info></alert>\n").encode()


def places(count):
    towns = sample_places(SAMPLES)
    for p in towns:
        p.update(LAT="-33.8607", LON="151.2094", ELEVATION="39", AAC_FW=p["AAC_PW"].replace("PW", "FW"), AAC_ME="NSW_ME014")
    for n in range(count - len(towns)):
        towns.append({"AAC": "NSW_PT%05d" % n, "PT_NAME": "Place %d" % n, "STATE_CODE": "NSW", "LAT": "-30.5", "LON": "150.25",
                      "ELEVATION": "120", "AAC_PW": "NSW_PW%03d" % (n % 18), "AAC_FW": "NSW_FW%03d" % (n % 20),
                      "AAC_ME": "NSW_ME%03d" % (n % 40) if n % 10 == 0 else "", "LAND_FLAG": "T"})
    return towns


def layout(root, count):
    fwo = pathlib.Path(root) / "anon" / "gen" / "fwo"
    fwo.mkdir(parents=True)
    shutil.copy(SAMPLES / "IDN11060.xml", fwo)
    (fwo / "IDN28500.cap.xml").write_bytes(CAP)
    return serve_table(root, table(places(count))).stat().st_size


def call(server, env, log, prefix=()):
    start = len(log.read_text().splitlines()) if log.exists() else 0
    t = time.perf_counter()
    done = subprocess.run([*prefix, TOOL, "NSW", "Sydney"], env={**env, "STRATOLUME_SERVER": server.url},
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    elapsed = time.perf_counter() - t
    if done.returncode != 0 or done.stderr or b"location table" in done.stdout:
        sys.exit("bench/locationcost: status %d %r %r" % (done.returncode, done.stderr, done.stdout[-200:]))
    return elapsed, log.read_text().splitlines()[start:]


def main():
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-bench-locations-"))
    try:
        print("| Places | Table bytes | Entry bytes | First, no cache | All fresh | Day: calls | Day: table RETR | "
              "Day: table MDTM | Day: table bytes |")
        print("|---|---|---|---|---|---|---|---|---|")
        for count in (8000, 65):
            root = scratch / ("root-%d" % count)
            size = layout(root, count)
            log = scratch / ("log-%d" % count)
            with Server(mode="ftp", root=str(root), log=str(log)) as server:
                base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(scratch), "TZ": "UTC",
                        "STRATOLUME_FORMAT": "text", "STRATOLUME_NOW": "0"}
                first = statistics.median(call(server, base, log)[0] for _ in range(RUNS))
                cache = scratch / ("cache-%d" % count)
                fresh = {**base, "STRATOLUME_CACHE": str(cache), "STRATOLUME_MAX_AGE": "600"}
                call(server, fresh, log)
                entry = max(p.stat().st_size for p in cache.rglob("*") if p.is_file())
                allfresh = statistics.median(call(server, fresh, log)[0] for _ in range(RUNS))
                day = {**base, "STRATOLUME_CACHE": str(scratch / ("day-%d" % count)), "STRATOLUME_MAX_AGE": "300"}
                calls = retr = mdtm = 0
                for at in range(0, 86400, STEP):
                    _, commands = call(server, day, log, ("faketime", "-f", "+%ds" % at))
                    calls += 1
                    retr += commands.count("RETR " + TABLE)
                    mdtm += commands.count("MDTM " + TABLE)
                print("| %d | %d | %d | %.1f ms | %.1f ms | %d | %d | %d | %d |" % (
                    count, size, entry, first * 1e3, allfresh * 1e3, calls, retr, mdtm, retr * size))
    finally:
        shutil.rmtree(scratch, True)


if __name__ == "__main__":
    main()
