"""200 overlapping calls across the seven states against one loopback server:
each answers from its own state's file; nothing is lost or mixed."""
import pathlib
import time
import unittest

from harness import STATES, Server, ToolTest, serve_samples, towns_of, towns_reply

CALLS = 200


class Load(ToolTest):
    def test_overlapping_calls(self):
        root = self.scratch / "root"
        serve_samples(root)
        states = list(STATES)
        with Server(mode="ftp", root=str(root)) as server:
            began = time.monotonic()
            calls = [(states[i % len(states)], self.start([states[i % len(states)], "LISTALL"],
                                                         STRATOLUME_SERVER=server.url)) for i in range(CALLS)]
            results = [(state, self.finish(process, timeout=120)) for state, process in calls]
            wall = time.monotonic() - began
        failures = [(state, result) for state, result in results if result != (0, towns_reply(towns_of(state)))]
        print("\n%d overlapping calls: %.2f s wall, %d failures" % (CALLS, wall, len(failures)))
        self.assertEqual(failures, [])


if __name__ == "__main__":
    unittest.main()
