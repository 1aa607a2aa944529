"""Servers that hold the download up: the call gives up after 20 seconds."""
import pathlib
import time
import unittest

from harness import Server, ToolTest
from test_tool import children


class Stalled(ToolTest):
    def test_a_server_that_accepts_and_stalls_times_out(self):
        with Server(mode="stall") as server:
            process = self.start(["NSW", "Sydney"], STRATOLUME_SERVER=server.url)
            self.assertCurlError(self.finish(process), 28)
        self.assertGreater(process.elapsed, 19)
        self.assertLess(process.elapsed, 25)

    def test_the_fallback_gets_what_is_left_of_the_20_seconds(self):
        # The XML document is reported missing after 2 s; the text file then stalls.
        with Server(mode="scripted", fault="slowmissing", delay=2) as server:
            process = self.start(["NSW", "Sydney"], STRATOLUME_SERVER=server.url)
            maxtime = None
            deadline = time.monotonic() + 10
            while maxtime is None and time.monotonic() < deadline:
                for child in children(process.pid):
                    try:
                        argv = pathlib.Path("/proc/%d/cmdline" % child).read_bytes().split(b"\0")
                    except OSError:
                        continue
                    # A child caught between its fork and its exec, or gone, shows no curl command line.
                    if argv[0] == b"curl" and argv[-2].endswith(b"/IDA00002.dat"):
                        maxtime = float(argv[argv.index(b"--max-time") + 1])
                time.sleep(0.02)
            self.assertCurlError(self.finish(process), 28)
        self.assertIsNotNone(maxtime, "no second download")
        self.assertGreater(maxtime, 17.0)
        self.assertLess(maxtime, 18.01)
        self.assertGreater(process.elapsed, 19)
        self.assertLess(process.elapsed, 21.5)


if __name__ == "__main__":
    unittest.main()
