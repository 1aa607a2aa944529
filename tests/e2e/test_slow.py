"""Servers that hold the download up, and readers that hold the reply up:
the call gives up after 20 seconds."""
import os
import pathlib
import signal
import subprocess
import time
import unittest

from harness import TOOL, Server, ToolTest, serve_samples
from test_tool import children


class Stalled(ToolTest):
    def test_a_server_that_accepts_and_stalls_times_out(self):
        with Server(mode="stall") as server:
            process = self.start(["NSW", "Sydney"], STRATOLUME_SERVER=server.url)
            self.assertCurlError(self.finish(process), 28)
        self.assertGreater(process.elapsed, 19)
        self.assertLess(process.elapsed, 25)

    def test_the_fallback_gets_what_is_left_of_the_20_seconds(self):
        # The XML document is reported missing after 2 s; the text file then stalls. curl's config, where its
        # URLs and time limits are, is kept by a stand-in that then runs curl on it.
        standin = self.scratch / "bin"
        standin.mkdir()
        (standin / "curl").write_text('#!/bin/sh\ncat > "%s/config.$$"\nexec /usr/bin/curl "$@" < "%s/config.$$"\n'
                                      % (standin, standin))
        (standin / "curl").chmod(0o755)
        with Server(mode="scripted", fault="slowmissing", delay=2) as server:
            process = self.start(["NSW", "Sydney"], STRATOLUME_SERVER=server.url,
                                 PATH="%s:%s" % (standin, os.environ["PATH"]))
            self.assertCurlError(self.finish(process), 28)
        maxtime = None
        for config in standin.glob("config.*"):
            lines = config.read_text().splitlines()
            if any(line.startswith("url = ") and line.endswith('/IDA00002.dat"') for line in lines):
                maxtime = float(next(line for line in lines if line.startswith("max-time = "))[12:-1])
        self.assertIsNotNone(maxtime, "no second download")
        self.assertGreater(maxtime, 17.0)
        self.assertLess(maxtime, 18.01)
        self.assertGreater(process.elapsed, 19)
        self.assertLess(process.elapsed, 21.5)


class StuckReader(ToolTest):
    def test_a_reader_that_never_reads_cannot_hold_the_call(self):
        # A town list of about 200 kB, more than a pipe holds; the host's end
        # of the pipe blocking or not, never read and never closed; and a
        # host that starts the tool with SIGALRM blocked.
        fwo = serve_samples(self.scratch / "root")
        (fwo / "IDA00007.dat").write_bytes(b"header\n" + b"".join(b"x#Town %06d of the list#x#x#20030307#0930\n" % i for i in range(8000)))
        def alarmblocked():
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGALRM})
        with Server(mode="ftp", root=str(self.scratch / "root")) as server:
            calls = []
            for name, blocking, host in (("blocking", True, None), ("non-blocking", False, None),
                                         ("SIGALRM blocked", True, alarmblocked)):
                read, write = os.pipe()
                os.set_blocking(write, blocking)
                env = self.environment(STRATOLUME_SERVER=server.url, STRATOLUME_PRODUCT="text")
                process = subprocess.Popen([TOOL, "TAS", "LISTALL"], env=env, stdin=subprocess.DEVNULL, stdout=write,
                                           stderr=subprocess.PIPE, preexec_fn=host)
                self.addCleanup(process.kill)
                os.close(write)
                calls.append((name, process, read, time.monotonic()))
            time.sleep(3)
            for name, process, read, started in calls:
                with self.subTest(name):
                    self.assertIsNone(process.poll(), "held up by its reader")
                    self.assertEqual(children(process.pid), [], "curl is gone before the reply is written")
            for name, process, read, started in calls:
                with self.subTest(name):
                    self.assertEqual(process.wait(40), 96, "the reply given up")
                    self.assertLess(time.monotonic() - started, 21.5)
                    self.assertEqual(process.stderr.read(), b"")
                    process.stderr.close()
                os.close(read)


if __name__ == "__main__":
    unittest.main()
