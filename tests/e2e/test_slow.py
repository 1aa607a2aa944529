"""Servers that hold the download up: curl gives up after 20 seconds."""
import unittest

from harness import Server, ToolTest


class Stalled(ToolTest):
    def test_a_server_that_accepts_and_stalls_times_out(self):
        with Server(mode="stall") as server:
            process = self.start(["NSW", "Sydney"], STRATOLUME_SERVER=server.url)
            self.assertCurlError(self.finish(process), 28)
        self.assertGreater(process.elapsed, 19)
        self.assertLess(process.elapsed, 25)


if __name__ == "__main__":
    unittest.main()
