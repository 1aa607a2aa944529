"""stale-if-error: when the server cannot be read, an entry confirmed within
max-age plus stale-if-error seconds answers, exactly as it does when fresh,
with status 97; the failure is never stored, and the entry stays as it was."""
import datetime
import json
import re
import os
import threading
import time
import unittest

from harness import Server, ToolTest, closed_port, serve_samples

DAY = 86400
WINDOW = 4  # stale-if-error, in seconds: room for the calls of a loaded machine
FORMATS = ("literal", "json", "text")
# The text format's note, after the heading: when, and why.
NOTE = re.compile(rb"Not current: last confirmed (\w+day \d{1,2} \w+ \d{4} at \d{1,2}:\d\d[ap]m); "
                  rb"the server could not be read \((Curl error, status = \d+|Cannot read forecast file\.)\)\.")
# The calls' local time: ten hours ahead of UTC, with no zone file needed. A note in UTC names another hour,
# and between 14:00 and 24:00 UTC another day.
TZ, ZONE = "AEST-10", datetime.timezone(datetime.timedelta(hours=10))
WEEKDAYS = ("Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday")
MONTHS = ("January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
          "November", "December")


def when_of(seconds):
    """The local date and time of a time as the note names them: "Friday 1 January 2027 at 3:05pm"."""
    d = datetime.datetime.fromtimestamp(seconds, ZONE)
    return "%s %d %s %d at %d:%02d%s" % (WEEKDAYS[d.weekday()], d.day, MONTHS[d.month - 1], d.year, (d.hour + 11) % 12 + 1,
                                         d.minute, "am" if d.hour < 12 else "pm")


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

    def liar(self, control=None):
        server = Server(mode="liar", root=str(self.root), control=str(control or self.control)).__enter__()
        self.addCleanup(lambda: server.__exit__(None, None, None))
        return server

    def call(self, server_url, case, maxage, fmt, window=WINDOW, town="Sydney", **settings):
        # The forecast's entry alone: the warnings, which the text format
        # shows, have entries of their own (test_warnings).
        settings.setdefault("STRATOLUME_WARNINGS", "0")
        return self.run_tool("NSW", town, STRATOLUME_SERVER=server_url, STRATOLUME_USER=case,
                             STRATOLUME_CACHE=str(self.scratch / ("cache-" + case)), STRATOLUME_MAX_AGE=str(maxage),
                             STRATOLUME_STALE_IF_ERROR=str(window), STRATOLUME_FORMAT=fmt, TZ=TZ, **settings)

    def entry(self, case):
        (path,) = (self.scratch / ("cache-" + case)).glob("*.entry")
        return path.read_bytes()

    def test_failures_inside_and_outside_the_window(self):
        refusals = self.scratch / "refusals.json"
        refusals.write_text("{}")
        per_user = self.liar()           # a missing file and an unreadable product, told to one login name
        refusing = self.liar(refusals)   # a 421 greeting
        gone = self.liar()               # stopped: its port is closed
        failures = {
            "a missing file": (per_user, {"files": {"IDN11060.xml": "/nonexistent"}}, 93),
            "an unreadable product": (per_user, {"files": {"IDN11060.xml": str(self.garbage)}}, 94),
            "a 421 greeting": (refusing, None, 93),
            "the server gone": (gone, None, 93),
        }
        cases = [(f, maxage, fmt) for f in failures for maxage in (0, 1) for fmt in FORMATS]
        names = {c: "case%d" % i for i, c in enumerate(cases)}
        told = {"users": {names[c]: failures[c[0]][1] for c in cases if failures[c[0]][1] is not None}}
        downloaded = threading.Barrier(len(cases) + 1)
        failing = threading.Event()
        results = {}

        def one(case):
            failure, maxage, fmt = case
            server = failures[failure][0]
            before = time.time()
            fresh = self.call(server.url, names[case], DAY, fmt)
            at = time.monotonic()
            # The entry's minute, though the call took more than one.
            confirmed = {when_of(m) for m in range(int(before) // 60 * 60, int(time.time()) + 1, 60)}
            stored = self.entry(names[case])
            downloaded.wait(30)
            failing.wait(30)
            # Stale for a max-age of 1, inside the window; then past max-age and the window.
            time.sleep(max(0, at + 1.05 - time.monotonic()))
            inside = self.call(server.url, names[case], maxage, fmt)
            time.sleep(max(0, at + 1 + WINDOW + 1.05 - time.monotonic()))
            outside = self.call(server.url, names[case], maxage, fmt)
            results[case] = (fresh, inside, outside, stored == self.entry(names[case]), confirmed)

        threads = [threading.Thread(target=one, args=(c,)) for c in cases]
        for t in threads:
            t.start()
        downloaded.wait(30)
        self.control.write_text(json.dumps(told))
        refusals.write_text(json.dumps({"refuse": True}))
        gone.__exit__(None, None, None)
        failing.set()
        for t in threads:
            t.join(60)
        for case in cases:
            failure, maxage, fmt = case
            with self.subTest(failure=failure, maxage=maxage, format=fmt):
                fresh, inside, (status, reply), unchanged, confirmed = results[case]
                self.assertEqual(fresh[0], 0)
                self.assertEqual(inside[0], 97, "the entry's answer, marked 97")
                if fmt == "text":
                    lines = inside[1].split(b"\n")
                    self.assertRegex(lines[1], NOTE)
                    self.assertIn(NOTE.search(lines[1]).group(1).decode(), confirmed, "the local time of the confirmation")
                    self.assertIn(("Curl error" if failures[failure][2] == 93 else "Cannot read").encode(), lines[1])
                    self.assertEqual(b"\n".join(lines[:1] + lines[2:]), fresh[1], "the fresh answer and one line")
                else:
                    self.assertEqual(inside[1], fresh[1], "byte for byte the fresh answer")
                self.assertEqual(status, failures[failure][2], "outside the window: the failure itself")
                self.assertNotEqual(reply, fresh[1])
                self.assertTrue(unchanged, "the entry as it was")

    def test_a_fresh_entry_and_a_good_server(self):
        server = self.liar()
        for fmt in FORMATS:
            with self.subTest(format=fmt):
                first = self.call(server.url, fmt, 0, fmt)
                self.assertEqual(first[0], 0)
                # max-age 0: every call asks the server; a good answer is 0 as ever.
                self.assertEqual(self.call(server.url, fmt, 0, fmt), first)
                # Fresh: answered with 0 and no connection, the server gone or not.
                down = "ftp://127.0.0.1:%d" % closed_port()
                self.assertEqual(self.call(server.url, fmt, DAY, fmt), first)
                self.assertEqual(self.call(down, fmt, DAY, fmt)[0], 93, "another server, another key")
        # A missing town from a stale entry: no reply, as when fresh, and 97.
        self.control.write_text(json.dumps({"refuse": True}))
        self.assertEqual(self.call(server.url, "literal", 0, "literal", town="Atlantis"), (97, b""))

    def test_the_stale_choice_after_a_mixed_auto_session(self):
        # The XML document, then a session in which it was missing and the
        # text file answered: the text entry is the one confirmed last. Then
        # the text file is missing too, and the XML document unreadable.
        serve_samples(self.root, text=True, xml=False)
        server = self.liar()
        missing = "/nonexistent"
        cases = {
            # With auto, the XML entry answers: the server has just said it has no text file.
            "auto": ("xml", {"IDA00002.dat": missing, "IDN11060.xml": str(self.garbage)}),
            # The text product alone: its entry is the only one, and answers.
            "text": ("text", {"IDA00002.dat": missing}),
        }
        for product, (answering, failing) in cases.items():
            with self.subTest(product=product):
                case = "mixed-" + product
                answers = {}
                self.control.write_text("{}")
                answers["xml"] = self.call(server.url, case, 1, "literal", STRATOLUME_PRODUCT="xml")
                time.sleep(1.05)
                self.control.write_text(json.dumps({"files": {"IDN11060.xml": missing}}))
                answers["text"] = self.call(server.url, case, 1, "literal", STRATOLUME_PRODUCT="auto")
                self.assertEqual(len(list((self.scratch / ("cache-" + case)).glob("*.entry"))), 2)
                self.assertNotEqual(answers["xml"], answers["text"])
                self.assertEqual({a[0] for a in answers.values()}, {0})
                time.sleep(1.05)
                self.control.write_text(json.dumps({"files": failing}))
                self.assertEqual(self.call(server.url, case, 1, "literal", window=DAY, STRATOLUME_PRODUCT=product),
                                 (97, answers[answering][1]))

    def test_invalid_values(self):
        down = "ftp://127.0.0.1:%d" % closed_port()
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
