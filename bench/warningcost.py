#!/usr/bin/python3
"""What the warnings cost a call: FTP commands, logins, bytes and time.

    bench/warningcost.py [BUILD_DIR]      (default: build-bench)

A folder as the Bureau's was captured (5,266 names), with the NSW XML
sample and 15 CAP files of 2 to 7 kB for NSW, or none, on a near loopback
FTP server and a distant one that answers every command 100 ms late. The
calls are the text format's `stratolume NSW Newcastle`, which shows the
warnings, each call several times; a time is the median:

  forecast alone      STRATOLUME_WARNINGS=0, no cache: the forecast's cost
  first, no cache     the forecast, the name list, then the CAP files in a
                      second run (a second login)
  first, cache on     the same, each file's time asked (MDTM) to be stored
  unchanged refresh   every entry stale: the forecast and the list again,
                      then each CAP file confirmed by its time (MDTM)
  list fresh          the list's entry fresh, the others gone: the held
                      names' CAP files come in the forecast's own run
  one new warning     as unchanged, the list naming one more file
  all fresh           within max-age: no connection
Bytes are the data connections' (the files and the list, as sent, CRLF
line ends); commands and logins are the server's log. With
STRATOLUME_BENCH_QUICK=1 it runs each call once: a check that the script
works, not a measurement.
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
RUNS = {"near": 1 if QUICK else 21, "distant": 1 if QUICK else 3}


def cap(n, size):
    codes = ["NSW_PW%03d" % (1 + (n + k) % 18) for k in range(2)]
    geocodes = "".join("<geocode><valueName>AMOC-AreaCode</valueName><value>%s</value></geocode>" % c for c in codes)
    head = ('<?xml version="1.0" encoding="UTF-8"?>\n<alert xmlns="urn:oasis:names:tc:emergency:cap:1.2">'
            "<identifier>AusBoM-IDN2%04d</identifier><sender>CAP.Message@bom.gov.au</sender>"
            "<sent>2026-11-03T23:28:42+00:00</sent><status>Actual</status><msgType>Alert</msgType><scope>Public</scope>"
            "<info><event>Sheep Grazier Warning</event><severity>Moderate</severity>"
            "<expires>2099-01-01T00:00:00+00:00</expires><headline>Warning %d</headline><description>" % (n, n))
    tail = "</description><area><areaDesc>New South Wales</areaDesc>%s</area></info></alert>\n" % geocodes
    return (head + "x" * max(0, size - len(head) - len(tail)) + tail).encode()


def folder(root, warnings):
    fwo = pathlib.Path(root) / "anon" / "gen" / "fwo"
    fwo.mkdir(parents=True)
    shutil.copy(SAMPLES / "IDN11060.xml", fwo)
    shutil.copy(SAMPLES / "IDA00002.dat", fwo)
    serve_table(root, table(sample_places(SAMPLES)))  # the location table, which the town's warnings join
    for n in range(warnings):
        (fwo / ("IDN2%04d.cap.xml" % n)).write_bytes(cap(n, 2000 + 5000 * n // max(1, warnings - 1)))
    # The rest of the folder's names, empty files: the list's size is the Bureau's.
    for n in range(5266 - 2 - warnings):
        (fwo / ("IDZ%05d.%s" % (n, ("txt", "xml", "png", "gif")[n % 4]))).touch()
    return fwo


def call(server, env, fwo, log):
    start = len(log.read_text().splitlines()) if log.exists() else 0
    t = time.perf_counter()
    done = subprocess.run([TOOL, "NSW", "Newcastle"], env={**env, "STRATOLUME_SERVER": server.url},
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    elapsed = time.perf_counter() - t
    if done.returncode != 0 or done.stderr:
        sys.exit("bench/warningcost: status %d %r" % (done.returncode, done.stderr))
    commands = log.read_text().splitlines()[start:]
    data = 0
    for c in commands:
        if c.startswith("RETR ") and (fwo / c[5:]).exists():  # the location table is not served here
            data += (fwo / c[5:]).stat().st_size
        elif c.startswith("NLST"):
            data += sum(len(p.name) + 2 for p in fwo.iterdir())
    return elapsed, commands, data, done.stdout


def main():
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-bench-warnings-"))
    try:
        print("| Server | Warnings | Call | Time (median) | Commands | Logins | Data bytes | RETR | MDTM |")
        print("|---|---|---|---|---|---|---|---|---|")
        for warnings in (15, 0):
            root = scratch / ("root-%d" % warnings)
            fwo = folder(root, warnings)
            log = scratch / ("log-%d" % warnings)
            for distance, delay in (("near", 0), ("distant", 0.1)):
                config = dict(mode="ftp", root=str(root), log=str(log))
                if delay:
                    config["delay"] = delay
                with Server(**config) as server:
                    base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(scratch), "TZ": "UTC",
                            "STRATOLUME_FORMAT": "text", "STRATOLUME_NOW": "0"}

                    def cache(name):
                        return {"STRATOLUME_CACHE": str(scratch / name), "STRATOLUME_MAX_AGE": "1",
                                "STRATOLUME_STALE_IF_ERROR": "600"}

                    # A cache of every entry, stale for a max-age of 1 once a second has passed.
                    seeded = scratch / ("seed-%s-%d" % (distance, warnings))
                    call(server, {**base, **cache(seeded.name)}, fwo, log)
                    time.sleep(1.1)
                    work = scratch / "work"
                    cases = []

                    def measure(name, before, after=lambda: None):
                        times = []
                        for _ in range(RUNS[distance]):
                            env = before()
                            t, commands, data, _ = call(server, env, fwo, log)
                            times.append(t)
                            after()
                        cases.append((name, statistics.median(times), commands, data))

                    def nocache(**more):
                        return lambda: {**base, **more}

                    def empty():
                        shutil.rmtree(work, True)
                        return {**base, **cache("work")}

                    def stale():
                        shutil.rmtree(work, True)
                        shutil.copytree(seeded, work)
                        return {**base, **cache("work")}

                    def listfresh():
                        # The list's entry alone, fresh: stored by a call that lists the state's
                        # warnings while their files cannot be read, so that none of them is stored.
                        shutil.rmtree(work, True)
                        caps = sorted(fwo.glob("IDN2*.cap.xml"))
                        held = [(p, p.read_bytes(), p.stat()) for p in caps]
                        for p in caps:
                            p.write_bytes(b"junk")
                        env = {**base, **cache("work"), "STRATOLUME_MAX_AGE": "600"}
                        subprocess.run([TOOL, "NSW", "WARNINGS"], env={**env, "STRATOLUME_SERVER": server.url},
                                       stdout=subprocess.DEVNULL, check=True)
                        for p, data, stat in held:
                            p.write_bytes(data)
                            os.utime(p, ns=(stat.st_atime_ns, stat.st_mtime_ns))  # the file as it was: its time too
                        return env

                    def allfresh():
                        env = {**empty(), "STRATOLUME_MAX_AGE": "600"}
                        call(server, env, fwo, log)
                        return env

                    new = fwo / "IDN29999.cap.xml"

                    def onemore():
                        new.write_bytes(cap(99, 4000))
                        return stale()

                    measure("forecast alone", nocache(STRATOLUME_WARNINGS="0"))
                    measure("first, no cache", nocache())
                    measure("first, cache on", empty)
                    measure("unchanged refresh", stale)
                    measure("list fresh, files not held", listfresh)
                    measure("one new warning", onemore, after=lambda: new.unlink())
                    measure("all fresh", allfresh)
                    for name, t, commands, data in cases:
                        print("| %s | %d | %s | %.1f ms | %d | %d | %d | %d | %d |" % (
                            distance, warnings, name, t * 1e3, len(commands), commands.count("USER anonymous"), data,
                            sum(c.startswith("RETR") for c in commands), sum(c.startswith("MDTM") for c in commands)))
    finally:
        shutil.rmtree(scratch, True)


if __name__ == "__main__":
    main()
