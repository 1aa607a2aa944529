"""stale-if-error: when the server cannot be read, an entry confirmed within
max-age plus stale-if-error seconds answers, exactly as it does when fresh,
with status 97; the failure is never stored, and the entry stays as it was."""
import json
import os
import time
import unittest

from harness import Server, ToolTest, free_port, serve_samples

DAY = 86400
WINDOW = 2  # stale-if-error, in seconds
FORMATS = ("literal", "json")


class Offline(ToolTest):
    def setUp(self):
        super().setUp()
        self.root = self.scratch / "root"
        self.fwo = serve_samples(self.root, text=False, xml=True)
        self.control = self.scratch / "control.json"
        self.control.write_text("{}")
        self.garbage = self.scratch / "garbage.xml"
        self.garbage.write_bytes(b"<html><body>Service unavailable</body></html>")
        os.utime(self.garbage, (2_000_000_000, 2_000_000_000))  # newer than the product: it is downloaded

    def liar(self):
        server = Server(mode="liar", root=str(self.root), control=str(self.control)).__enter__()
        self.addCleanup(lambda: server.__exit__(None, None, None))
        return server

    def call(self, server_url, case, maxage, fmt, window=WINDOW, town="Sydney"):
        return self.run_tool("NSW", town, STRATOLUME_SERVER=server_url, STRATOLUME_USER=case,
                             STRATOLUME_CACHE=str(self.scratch / ("cache-" + case)), STRATOLUME_MAX_AGE=str(maxage),
                             STRATOLUME_STALE_IF_ERROR=str(window), STRATOLUME_FORMAT=fmt)

    def entry(self, case):
        (path,) = (self.scratch / ("cache-" + case)).glob("*.entry")
        return path.read_bytes()

    def test_failures_inside_and_outside_the_window(self):
        per_user = self.liar()    # a missing file and an unreadable product, told to one login name
        refusing = self.liar()    # a 421 greeting, told to all
        gone = self.liar()        # stopped: its port is closed
        failures = {
            "a missing file": (per_user, lambda u: {"users": {u: {"files": {"IDN11060.xml": "/nonexistent"}}}}, 93),
            "an unreadable product": (per_user, lambda u: {"users": {u: {"files": {"IDN11060.xml": str(self.garbage)}}}}, 94),
            "a 421 greeting": (refusing, None, 93),
            "the server gone": (gone, None, 93),
        }
        cases = [(f, maxage, fmt) for f in failures for maxage in (0, 1) for fmt in FORMATS]
        names = {c: "case%d" % i for i, c in enumerate(cases)}
        fresh = {}
        for case in cases:  # the entries, as the server gives them, and their answers
            failure, maxage, fmt = case
            server = failures[failure][0]
            fresh[case] = self.call(server.url, names[case], DAY, fmt)
            self.assertEqual(fresh[case][0], 0)
        stored = {case: self.entry(names[case]) for case in cases}
        told = {}
        for (failure, maxage, fmt), name in names.items():
            make = failures[failure][1]
            if make is not None:
                told.setdefault("users", {}).update(make(name)["users"])
        told_refusing = {"refuse": True}  # told only while the 421 server's calls run: it reads the same file
        self.control.write_text(json.dumps(told))
        gone.__exit__(None, None, None)
        started = time.monotonic()

        def ask_all():
            results = {}
            for case in cases:
                failure, maxage, fmt = case
                server = failures[failure][0]
                if failure == "a 421 greeting":
                    self.control.write_text(json.dumps(dict(told, **told_refusing)))
                results[case] = self.call(server.url, names[case], maxage, fmt)
                self.control.write_text(json.dumps(told))
            return results

        time.sleep(max(0, started + 1.05 - time.monotonic()))  # stale for max-age 1, inside the window
        inside = ask_all()
        time.sleep(max(0, started + 4.05 - time.monotonic()))  # past max-age plus the window, for both
        outside = ask_all()
        for case in cases:
            failure, maxage, fmt = case
            with self.subTest(failure=failure, maxage=maxage, format=fmt):
                self.assertEqual(inside[case], (97, fresh[case][1]), "the entry's answer, marked 97")
                status, reply = outside[case]
                self.assertEqual(status, failures[failure][2], "outside the window: the failure itself")
                self.assertNotEqual(reply, fresh[case][1])
                self.assertEqual(self.entry(names[case]), stored[case], "the entry as it was")

    def test_a_fresh_entry_and_a_good_server(self):
        server = self.liar()
        for fmt in FORMATS:
            with self.subTest(format=fmt):
                first = self.call(server.url, fmt, 0, fmt)
                self.assertEqual(first[0], 0)
                # max-age 0: every call asks the server; a good answer is 0 as ever.
                self.assertEqual(self.call(server.url, fmt, 0, fmt), first)
                # Fresh: answered with 0 and no connection, the server gone or not.
                down = "ftp://127.0.0.1:%d" % free_port()
                self.assertEqual(self.call(server.url, fmt, DAY, fmt), first)
                self.assertEqual(self.call(down, fmt, DAY, fmt)[0], 93, "another server, another key")
        # A missing town from a stale entry: no reply, as when fresh, and 97.
        self.control.write_text(json.dumps({"refuse": True}))
        self.assertEqual(self.call(server.url, "literal", 0, "literal", town="Atlantis"), (97, b""))

    def test_invalid_values(self):
        down = "ftp://127.0.0.1:%d" % free_port()
        for value in ("-1", "604801", "1e3", " 60", "60s", "0x10", "99999999999"):
            with self.subTest(value=value):
                self.assertEqual(self.run_tool("NSW", "Sydney", STRATOLUME_SERVER=down, STRATOLUME_STALE_IF_ERROR=value),
                                 (95, b'{ errMess: "Invalid stale-if-error setting." }'))
        # In its place in the order: after max-age, before the cache folder.
        self.assertEqual(self.run_tool("NSW", "Sydney", STRATOLUME_SERVER=down, STRATOLUME_MAX_AGE="x",
                                       STRATOLUME_STALE_IF_ERROR="x")[1], b'{ errMess: "Invalid max-age setting." }')
        self.assertEqual(self.run_tool("NSW", "Sydney", STRATOLUME_SERVER=down, STRATOLUME_STALE_IF_ERROR="x",
                                       STRATOLUME_CACHE="relative")[1], b'{ errMess: "Invalid stale-if-error setting." }')


if __name__ == "__main__":
    unittest.main()
