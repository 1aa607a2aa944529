#!/usr/bin/python3
"""Peak memory of a town query over forecast files of growing size.

    bench/peak_memory.py [BUILD_DIR]      (default: build)

Serves files of 1, 50 and 200 MB over a loopback FTP server, asks for the
town on the last line, and prints the peak resident size that
/usr/bin/time -v reports for each call.
"""
import os
import pathlib
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from harness import Server  # noqa: E402

build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
LINE = b"x#Town %08d#x#20030307#20030307#0930#12#25#13#26#14#27#15#28#16#29######Fine.#Rain.#Showers.#Windy.#Snow.####\n"
LAST = b"x#Last Town#x#20030307#20030307#0930#12#25#13#26#14#27#15#28#16#29######Fine.#Rain.#Showers.#Windy.#Snow.####\n"

with tempfile.TemporaryDirectory() as root:
    for megabytes in (1, 50, 200):
        fwo = pathlib.Path(root, "m%d" % megabytes, "anon", "gen", "fwo")
        fwo.mkdir(parents=True)
        with open(fwo / "IDA00002.dat", "wb") as f:
            f.write(b"header\n")
            for i in range(megabytes * (1 << 20) // len(LINE)):
                f.write(LINE % i)
            f.write(LAST)
    with Server(mode="ftp", root=root) as server:
        for megabytes in (1, 50, 200):
            env = {"PATH": os.environ["PATH"], "STRATOLUME_SERVER": "%s/m%d" % (server.url, megabytes)}
            run = subprocess.run(["/usr/bin/time", "-v", str(build / "stratolume"), "NSW", "Last Town"],
                                 env=env, capture_output=True)
            peak = re.search(rb"Maximum resident set size \(kbytes\): (\d+)", run.stderr).group(1).decode()
            wall = re.search(rb"Elapsed \(wall clock\) time.*: (\S+)", run.stderr).group(1).decode()
            print("%4d MB: exit %d, reply %d bytes, peak RSS %s kB, wall %s" % (
                megabytes, run.returncode, len(run.stdout), peak, wall))
