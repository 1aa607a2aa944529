#!/usr/bin/python3
"""Peak memory of a town query over forecast products of growing size.

    bench/peak_memory.py [BUILD_DIR]      (default: build)

Serves text files of 1, 50 and 200 MB and XML products of 1, 50 and 200 MB
over a loopback FTP server, asks for the town that comes last, and prints
the peak resident size that /usr/bin/time -v reports for each call (the
larger of the tool and its curl child).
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

build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
SIZES = (1, 50, 200)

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
