#!/usr/bin/python3
"""Peak memory of a town query over forecast products of growing size.

    bench/peak_memory.py [BUILD_DIR [TABLE...]]   (default: build, and the tables sizes, hostile, fields)

Serves text files of 1, 50 and 200 MB and XML products of 1, 50 and 200 MB
over a loopback FTP server, asks for the town that comes last, and prints
the peak resident size that /usr/bin/time -v reports for each call (the
larger of the tool and its curl child).

Then the hostile products, at their size and at twice it, each
asked once: the tool's peak resident size and CPU time from /usr/bin/time
(its rusage includes the curl it waited for: the peak is the larger of the
two, the CPU time their sum; wait4 from this process would report the
script's own size, which a child keeps through exec), curl's own peak from a
wrapper that runs it under /usr/bin/time, and their sum, an upper bound of
the two together. The goal
is 32 MB, or 32 MB and three times the reply when the reply is 1 MB or more;
and 2 s of CPU per 100 MB of input.

Then, measured the same way, the fields: a forecast text of 100 MB and of
400 MB that the reply does not show (the fifth day's in a morning issue,
the first day's in an evening one), in both products, the cache off and on;
at 100 MB, one that the reply shows (also as JSON, and with the cache), and
the XML product's fifth period before its first, in a morning issue (not
shown) and an evening one (shown), and a precis followed by 100 MB of
blanks.
"""
import os
import pathlib
import re
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
sys.path.insert(0, str(HERE))
from harness import Server  # noqa: E402
from products import textproduct, xmlproduct  # noqa: E402
import test_hostile as h  # noqa: E402

build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
TABLES = sys.argv[2:] or ("sizes", "hostile", "fields")
SIZES = (1, 50, 200)

def sizes():
    with tempfile.TemporaryDirectory() as root:
        last = {}
        for megabytes in SIZES:
            folder = pathlib.Path(root, "m%d" % megabytes, "anon", "gen", "fwo")
            last["text", megabytes] = textproduct(folder / "IDA00002.dat", megabytes * 10**6)[-1]
            last["xml", megabytes] = xmlproduct(folder / "IDN11060.xml", megabytes * 10**6)[-1]
        with Server(mode="ftp", root=root) as server:
            for product in ("text", "xml"):
                for megabytes in SIZES:
                    env = {"PATH": os.environ["PATH"], "STRATOLUME_SERVER": "%s/m%d" % (server.url, megabytes),
                           "STRATOLUME_PRODUCT": product}
                    run = subprocess.run(["/usr/bin/time", "-v", str(build / "stratolume"), "NSW", last[product, megabytes]],
                                         env=env, capture_output=True)
                    peak = re.search(rb"Maximum resident set size \(kbytes\): (\d+)", run.stderr).group(1).decode()
                    wall = re.search(rb"Elapsed \(wall clock\) time.*: (\S+)", run.stderr).group(1).decode()
                    print("| %s | %d MB | exit %d, reply %d bytes | %s kB | %s |" % (
                        product, megabytes, run.returncode, len(run.stdout), format(int(peak), ","), wall))

def hostile(scale):
    """The hostile rows and the large replies, `scale` times their size:
    name, product, parts, argument, cap of the address space."""
    n = scale
    return [
        ("XML, %d nested elements" % (3_000_000 * n), "xml",
         h.xml(h.repeat(b"<e>", 3_000_000 * n), h.repeat(b"</e>", 3_000_000 * n)), "Perth", None),
        ("XML, %d distinct empty elements" % (2_000_000 * n), "xml",
         h.xml(h.distinct_elements(2_000_000 * n), h.xmltown(b"Perth")), "Perth", None),
        ("XML, one description of %d MB" % (50 * n), "xml", h.huge_attribute(50 * n * h.MEGABYTE), "Perth", None),
        ("XML, one description of %d MB" % (50 * n), "xml", h.huge_attribute(50 * n * h.MEGABYTE), "LISTALL", None),
        ("text, field 2 of %d MB" % (100 * n), "text", h.long_field(100 * n * h.MEGABYTE), "Broome", None),
        ("text, field 2 of %d MB" % (100 * n), "text", h.long_field(100 * n * h.MEGABYTE), "LISTALL", None),
        ("text, one line of %d,000,000 #" % (50 * n), "text",
         [h.HEADER, h.repeat(b"#", 50_000_000 * n), b"\n", h.line(b"Broome")], "Broome", None),
        ("text, %d MB of short lines" % (40 * n), "text", [h.HEADER, h.line(b"Broome"), h.repeat(h.CONTROL_LINE, 4_000_000 * n)],
         "LISTALL", None),
        ("text, %d MB of short lines, --as 400000 kB" % (160 * n), "text",
         [h.HEADER, h.line(b"Broome"), h.repeat(h.CONTROL_LINE, 16_000_000 * n)], "LISTALL", 400_000 * 1024),
        ("text, %d MB of short towns" % (400 * n), "text", [h.HEADER, h.line(b"Broome"), h.repeat(h.CONTROL_LINE, 40_000_000 * n)],
         "LISTALL", None),
        *([("text, the most towns of a towns reply (%d)" % (1 << 20), "text",
             [h.HEADER, h.line(b"Broome"), h.repeat(h.CONTROL_LINE, (1 << 20) - 1)], "LISTALL", None)] if n == 1 else []),
        ("XML, %d distinct attribute names" % (4_000_000 * n), "xml",
         h.xml(h.distinct_attributes(4_000_000 * n), h.xmltown(b"Perth")), "Perth", None),
        ("XML, %d MB of blanks in issue-time-local" % (100 * n), "xml",
         h.xml(h.xmltown(b"Perth"), amoc=[b"<amoc><issue-time-local>", h.repeat(b" ", 100 * n * h.MEGABYTE),
                                         b"2003-03-07T09:30</issue-time-local></amoc>"]), "LISTALL", None),
        ("text, a forecast text of %d MB" % (50 * n), "text",
         [h.HEADER, h.line(b"Broome", b"Windy. " * (7_500_000 * n))], "Broome", None),
        ("XML, a forecast text of %d MB" % (50 * n), "xml",
         h.xml(h.xmltown(b"Perth", b"Windy. " * (7_500_000 * n) + b"Windy.")), "Perth", None),
        ("text, %d towns of 1 MB" % (20 * n), "text", [h.HEADER, *(h.line(b"%03d" % i + b"n" * h.MEGABYTE) for i in range(20 * n))],
         "LISTALL", None),
        *([("text, 7 towns of 1 MB", "text", [h.HEADER, *(h.line(b"%03d" % i + b"n" * h.MEGABYTE) for i in range(7))], "LISTALL",
             None)] if n == 1 else []),
    ]


def fields(megabytes):
    """A forecast text of `megabytes` MB that the reply does not show, in
    both products, in a morning issue (the fifth day's) and an evening one
    (the first day's), the cache off and on; at 100 MB also one that the
    reply shows, and the XML product's with the fifth period first: name,
    product, a function that gives the parts, argument, settings."""
    size = megabytes * h.MEGABYTE
    text = lambda: h.repeat(b"Windy. ", size // 7)  # noqa: E731
    unshown = [
        ("text, morning, day 5's text of %d MB, not shown" % megabytes, "text",
         lambda: [h.HEADER, h.dayline(b"Broome", 4, text())], "Broome"),
        ("text, evening, day 1's text of %d MB, not shown" % megabytes, "text",
         lambda: [h.HEADER, h.dayline(b"Broome", 0, text(), evening=True)], "Broome"),
        ("XML, morning, period 4's precis of %d MB, not shown" % megabytes, "xml",
         lambda: h.xml(h.xmlday(b"Perth", 4, text())), "Perth"),
        ("XML, evening, period 0's precis of %d MB, not shown" % megabytes, "xml",
         lambda: h.xml(h.xmlday(b"Perth", 0, text(), evening=True)), "Perth"),
    ]
    shown = [
        ("text, day 2's text of %d MB, shown" % megabytes, "text", lambda: [h.HEADER, h.dayline(b"Broome", 1, text())], "Broome"),
        ("XML, period 1's precis of %d MB, shown" % megabytes, "xml", lambda: h.xml(h.xmlday(b"Perth", 1, text())), "Perth"),
    ]
    unordered = [
        ("XML, morning, period 4's precis of %d MB first, not shown" % megabytes, "xml",
         lambda: h.xml(h.xmlday(b"Perth", 4, text(), order=(4, 0, 1, 2, 3))), "Perth"),
        ("XML, evening, period 4's precis of %d MB first, shown" % megabytes, "xml",
         lambda: h.xml(h.xmlday(b"Perth", 4, text(), evening=True, order=(4, 0, 1, 2, 3))), "Perth"),
        ("XML, period 1's precis, then %d MB of blanks" % megabytes, "xml",
         lambda: h.xml(h.xmlday(b"Perth", 1, [b"Rain.", h.repeat(b" ", size)])), "Perth"),
    ]
    cached = {"STRATOLUME_MAX_AGE": "60"}
    rows = [(*row, {}) for row in unshown] + [(name + ", cache on", *rest, cached) for name, *rest in unshown]
    if megabytes == 100:
        rows += [(*row, {}) for row in shown + unordered]
        rows += [(name + ", JSON", *rest, {"STRATOLUME_FORMAT": "json"}) for name, *rest in shown]
        rows += [(name + ", text", *rest, {"STRATOLUME_FORMAT": "text"}) for name, *rest in shown]
        rows += [(name + ", cache on", *rest, cached) for name, *rest in shown]
    return rows


def measure(url, folder, product, argument, cap, log, settings):
    command = [str(build / "stratolume"), "WA", argument]
    if cap:
        command = ["prlimit", "--as=%d" % cap, "--", *command]
    command = ["/usr/bin/time", "-f", "%M %U %S", "-o", log + ".tool", *command]
    env = {"PATH": "%s:%s" % (folder, os.environ["PATH"]), "STRATOLUME_SERVER": url, "STRATOLUME_PRODUCT": product,
           "STRATOLUME_CURL_LOG": log, **settings}
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    reply = process.stdout.read()
    process.wait()
    process.stdout.close()
    peak, user, system = re.findall(r"^(\d+) (\S+) (\S+)$", pathlib.Path(log + ".tool").read_text(), re.M)[-1]
    curl = re.findall(r"^(\d+)$", pathlib.Path(log).read_text(), re.M) if os.path.exists(log) else []
    if os.path.exists(log):
        os.unlink(log)
    return process.returncode, reply, int(peak), float(user) + float(system), int(curl[-1]) if curl else 0


def table(root, server, wrapper, rows):
    for i, (name, product, parts, argument, cap, settings) in enumerate(rows):
        fwo = pathlib.Path(root, "h%d" % i, "anon", "gen", "fwo")
        fwo.mkdir(parents=True, exist_ok=True)
        path = fwo / ("IDW14199.xml" if product == "xml" else "IDA00006.dat")
        with open(path, "wb") as out:
            h.write(out, parts)
        size = path.stat().st_size
        if "STRATOLUME_MAX_AGE" in settings:
            settings = dict(settings, STRATOLUME_CACHE=tempfile.mkdtemp(dir=root))
        status, reply, tool, cpu, curl = measure("%s/h%d" % (server.url, i), wrapper, product, argument, cap,
                                             str(pathlib.Path(root, "curl.log")), settings)
        path.unlink()
        goal = 32 * 1024 + (3 * len(reply) // 1024 if len(reply) >= 1 << 20 else 0)
        print("| %s (%d MB) | %s | %d | %s bytes | %s kB | %s kB | %s kB | %s kB: %s | %.2f s | %.2f s |" % (
            name, size >> 20, argument, status, format(len(reply), ","), format(tool, ","), format(curl, ","),
            format(tool + curl, ","), format(goal, ","), "met" if tool + curl <= goal else "missed",
            cpu, 2 * size / 100e6), flush=True)


HEADING = "| Input | Call | Result | Reply | Tool or curl | curl | Sum | Goal | CPU | CPU goal |\n|---|---|---|---|---|---|---|---|---|---|"
if "sizes" in TABLES:
    sizes()
with tempfile.TemporaryDirectory() as root:
    wrapper = pathlib.Path(root, "bin")
    wrapper.mkdir()
    (wrapper / "curl").write_text('#!/bin/sh\nexec /usr/bin/time -f %M -o "$STRATOLUME_CURL_LOG" /usr/bin/curl "$@"\n')
    (wrapper / "curl").chmod(0o755)
    with Server(mode="ftp", root=root) as server:
        if "hostile" in TABLES:
            print()
            print(HEADING)
            table(root, server, wrapper, [(*row, {}) for scale in (1, 2) for row in hostile(scale)])
        if "fields" in TABLES:
            print()
            print(HEADING)
            table(root, server, wrapper, [(name, product, parts(), argument, None, settings)
                                          for megabytes in (100, 400)
                                          for name, product, parts, argument, settings in fields(megabytes)])
