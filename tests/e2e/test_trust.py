"""What a lying or broken server says, checked before it is answered or
stored. A scripted server (ftpserver.py's "liar") tells what each test makes
it tell; each case asks once for the answer, then again with the entry fresh,
for what the cache kept."""
import json
import os
import threading
import time
import unittest

from harness import SAMPLES, Server, ToolTest, serve_samples, towns_of, towns_reply
from test_cache import sydney
from test_tool import SYDNEY
from test_xml import SYDNEY_XML

DAY = 86400
STAMP = 1_797_915_600  # 22 December 2026, 05:00:00 GMT: "20261222050000"
LOGIN = ["USER anonymous", "PASS ***", "PWD", "CWD anon/gen/fwo"]
FAKE = b"FAKE: evacuate now."


class Liar(ToolTest):
    def setUp(self):
        super().setUp()
        self.root = self.scratch / "root"
        self.fwo = serve_samples(self.root, text=True, xml=True)
        for f in self.fwo.iterdir():
            os.utime(f, (STAMP, STAMP))
        self.control = self.scratch / "control.json"
        self.tell({})
        self.log = self.scratch / "commands.log"
        self.log.write_text("")
        self.server = Server(mode="liar", root=str(self.root), control=str(self.control), log=str(self.log)).__enter__()
        self.addCleanup(lambda: self.server.__exit__(None, None, None))

    def tell(self, control):
        """What the server says from the next connection on."""
        self.control.write_text(json.dumps(control))

    def ask(self, *args, maxage=1, user="anonymous", cache="cache", **settings):
        """A call with the cache on; its answer, and the commands the server saw meanwhile."""
        start = len(self.log.read_text().splitlines())
        # The forecast's files alone: the warnings, which the text format
        # shows, have their own (test_warnings).
        settings.setdefault("STRATOLUME_WARNINGS", "0")
        result = self.run_tool(*(args or ("NSW", "Sydney")), STRATOLUME_SERVER=self.server.url,
                               STRATOLUME_MAX_AGE=str(maxage), STRATOLUME_CACHE=str(self.scratch / cache),
                               STRATOLUME_USER=user, **settings)
        commands = self.log.read_text().splitlines()[start:]
        return result, commands

    def fake(self, name="IDN11060.xml"):
        path = self.scratch / ("fake-" + name)
        path.write_bytes(sydney(FAKE))
        return str(path)


class ForgedTime(Liar):
    def test_a_forged_future_time_lasts_until_the_next_check(self):
        fetched = LOGIN + ["MDTM IDN11060.xml", "EPSV", "TYPE I", "RETR IDN11060.xml", "QUIT"]
        checked = LOGIN + ["MDTM IDN11060.xml", "QUIT"]
        genuine = (0, SYDNEY_XML)
        for then, answer in (("the genuine file", genuine), ("a genuine update", None)):
            with self.subTest(then):
                cache = "cache-" + then.replace(" ", "-")
                # One forged session: a time far in the future, and a forged text.
                self.tell({"stamp": "20991231235959", "files": {"IDN11060.xml": self.fake()}})
                (status, reply), _ = self.ask(cache=cache)
                self.assertEqual(status, 0)
                self.assertIn(FAKE, reply, "a forged session changes its own answer")
                self.tell({})
                if answer is None:
                    (self.fwo / "IDN11060.xml").write_bytes(sydney(b"Windy and wet."))
                    os.utime(self.fwo / "IDN11060.xml", (STAMP + 3600, STAMP + 3600))
                    answer = self.run_tool("NSW", "Sydney", STRATOLUME_SERVER=self.server.url)
                    self.assertIn(b"Windy and wet.", answer[1])
                    self.log.write_text("")
                time.sleep(1.05)
                # The next stale call: the server's time is not the stored one, so the file comes again.
                self.assertEqual(self.ask(cache=cache), (answer, checked + fetched))
                self.assertEqual(self.ask(cache=cache, maxage=DAY), (answer, []), "the entry holds the genuine file")


class MdtmReadings(Liar):
    """MDTM replies that curl reads although they are not in the usual form:
    the tool reads them as curl does, so a stale entry is confirmed."""

    def test_each_reading_confirms_the_unchanged_file(self):
        variants = {
            "two blanks": {"mdtm": "213  {stamp}"},
            "GMT after": {"mdtm": "213 {stamp} GMT"},
            "Z after": {"mdtm": "213 {stamp}Z"},
            "13 digits": {"mdtm": "213 2026122205000"},
        }
        self.round({name: {"users": {"": told}} for name, told in variants.items()})
        # A greeting far longer than the rest of the conversation, before the usual MDTM reply.
        self.round({"a long greeting": {"greeting": [70, 1000]}})

    def round(self, variants):
        """Each variant for each product and argument, at once: a download, then, once the server speaks
        as the variant says, a stale call and a fresh one."""
        cases = [(v, product, town) for v in variants for product in ("text", "xml", "auto") for town in ("LISTALL", "Sydney")]
        told = {}
        for i, (v, _, _) in enumerate(cases):
            for key, value in variants[v].items():
                if key == "users":
                    told.setdefault("users", {})["case%d" % i] = value[""]
                else:
                    told[key] = value
        results = {}
        downloaded = threading.Barrier(len(cases) + 1)
        spoken = threading.Event()

        def one(i, variant, product, town):
            settings = dict(STRATOLUME_PRODUCT=product, user="case%d" % i, cache="cache%d" % i)
            first = self.ask("NSW", town, **settings)
            downloaded.wait(30)
            spoken.wait(30)
            time.sleep(1.05)  # the entry is stale
            stale = self.ask("NSW", town, **settings)
            fresh = self.ask("NSW", town, maxage=DAY, **settings)
            results[i] = (first, stale, fresh)

        threads = [threading.Thread(target=one, args=(i, *c)) for i, c in enumerate(cases)]
        for t in threads:
            t.start()
        downloaded.wait(30)
        self.tell(told)
        before = len(self.log.read_text().splitlines())
        spoken.set()
        for t in threads:
            t.join(60)
        for i, (variant, product, town) in enumerate(cases):
            with self.subTest(variant=variant, product=product, town=town):
                answer = towns_reply(towns_of("NSW")) if town == "LISTALL" else SYDNEY if product == "text" else SYDNEY_XML
                (first, _), (stale, _), (fresh, _) = results[i]
                self.assertEqual(first, (0, answer))
                self.assertEqual(stale, (0, answer), "the unchanged file's answer")
                self.assertEqual(fresh, (0, answer), "the entry kept")
        # After the downloads: one check of each entry (a login and MDTM), no RETR, and the fresh calls unasked.
        later = self.log.read_text().splitlines()[before:]
        self.assertEqual(sum(c.startswith("USER") for c in later), len(cases))
        self.assertEqual(sum(c.startswith("MDTM") for c in later), len(cases))
        self.assertEqual([c for c in later if c.startswith("RETR")], [])
        self.tell({})


class SizeLies(Liar):
    def test_a_lying_size_neither_cuts_nor_fails_the_file(self):
        for lie in ("smaller", "larger", -1):
            for product, answer in (("text", SYDNEY), ("xml", SYDNEY_XML)):
                with self.subTest(size=lie, product=product):
                    self.tell({"size": lie})
                    cache = "cache-%s-%s" % (lie, product)
                    result, commands = self.ask(STRATOLUME_PRODUCT=product, cache=cache)
                    self.assertEqual(result, (0, answer), "the whole file that RETR sent")
                    self.assertFalse([c for c in commands if c.startswith("SIZE")], "no SIZE is asked")
                    self.assertEqual(self.ask(STRATOLUME_PRODUCT=product, cache=cache, maxage=DAY), ((0, answer), []))

    def test_a_file_replaced_between_two_commands_is_read_whole(self):
        # The file changes size while calls run: every answer is one version whole.
        versions = {}
        for i, text in enumerate((b"Short.", b"A much longer forecast text than the others.", b"Middling text.")):
            (self.scratch / ("v%d" % i)).write_bytes(sydney(text))
            self.tell({"files": {"IDN11060.xml": str(self.scratch / ("v%d" % i))}})
            versions[i] = self.ask(maxage=0)[0]
            self.assertEqual(versions[i][0], 0)
        stop = threading.Event()

        def replace(i):
            partial = self.fwo / ".partial"
            partial.write_bytes((self.scratch / ("v%d" % (i % 3))).read_bytes())
            os.utime(partial, (STAMP + i, STAMP + i))
            partial.rename(self.fwo / "IDN11060.xml")

        def replacing():
            i = 0
            while not stop.is_set():
                i += 1
                replace(i)
                time.sleep(0.005)
        # One of the versions is in place before the first call, which could otherwise read the server's own file.
        replace(0)
        self.tell({})
        writer = threading.Thread(target=replacing)
        writer.start()
        try:
            calls = [self.start(["NSW", "Sydney"], STRATOLUME_SERVER=self.server.url) for _ in range(48)]
            for process in calls:
                self.assertIn(self.finish(process), versions.values())
        finally:
            stop.set()
            writer.join()


FORMATS = ("literal", "json", "text")
FILES = {"xml": "IDN11060.xml", "text": "IDA00002.dat"}
# The text format's note when the server's file is an older issue than the entry's.
KEPT = (b"Kept from the cache: issued Tuesday 22 December 2026 at 5:30am; "
        b"the server's file is an older issue (Monday 22 December 2025 at 5:30am).")


def replayed(product):
    """The NSW product issued a year earlier, with another text for Sydney's first day."""
    if product == "xml":
        return sydney(b"Replayed.").replace(b'<issue-time-local tz="EDT">2026', b'<issue-time-local tz="EDT">2025')
    lines = (SAMPLES / FILES["text"]).read_bytes().split(b"\n")
    for i, line in enumerate(lines[1:], 1):
        fields = line.split(b"#")
        if len(fields) > 22:
            fields[4] = b"20251222"
            if fields[1] == b"Sydney":
                fields[22] = b"Replayed."
            lines[i] = b"#".join(fields)
    return b"\n".join(lines)


class OlderIssue(Liar):
    """A file older than the entry, replayed by the server or brought by a slow
    download: it does not replace the entry, which answers, as current."""

    def old(self, product):
        path = self.scratch / ("old-" + FILES[product])
        path.write_bytes(replayed(product))  # a newer file time than the entry's: it is downloaded
        return str(path)

    def assertKept(self, kept, genuine, fmt, town):
        """The genuine answer, and in the text format the note after its heading (before a town list)."""
        self.assertEqual(kept[0], 0)
        if fmt != "text":
            self.assertEqual(kept[1], genuine[1], "byte for byte the entry's answer")
            return
        lines, at = kept[1].split(b"\n"), 0 if town == "LISTALL" else 1
        self.assertEqual(lines[at], KEPT)
        self.assertEqual(b"\n".join(lines[:at] + lines[at + 1:]), genuine[1], "the entry's answer and one line")

    def test_a_replayed_older_issue_does_not_replace_the_entry(self):
        cases = [(p, f, "Sydney") for p in FILES for f in FORMATS] + [(p, "text", "LISTALL") for p in FILES]
        settings = {c: dict(STRATOLUME_PRODUCT=c[0], STRATOLUME_FORMAT=c[1], cache="cache%d" % i) for i, c in enumerate(cases)}
        genuine, entries = {}, {}
        for case in cases:
            genuine[case], _ = self.ask("NSW", case[2], **settings[case])
            self.assertEqual(genuine[case][0], 0)
            (entries[case],) = (self.scratch / settings[case]["cache"]).glob("*.entry")
        stored = {case: entries[case].read_bytes() for case in cases}
        self.tell({"files": {FILES[p]: self.old(p) for p in FILES}})
        time.sleep(1.05)  # stale
        for case in cases:
            product, fmt, town = case
            with self.subTest(product=product, format=fmt, town=town):
                kept, commands = self.ask("NSW", town, **settings[case])
                self.assertIn("RETR " + FILES[product], commands, "the older file was downloaded")
                self.assertKept(kept, genuine[case], fmt, town)
                self.assertEqual(entries[case].read_bytes(), stored[case], "the entry as it was")

    def test_a_slow_download_of_the_old_file_never_replaces_the_new(self):
        # A call is downloading the old file when the server gets the new one,
        # which a second call downloads and stores first.
        for product in FILES:
            with self.subTest(product=product):
                gate, cache = self.scratch / ("gate-" + product), self.scratch / ("race-" + product)
                self.tell({"files": {FILES[product]: self.old(product)}, "gate": str(gate)})
                start = len(self.log.read_text().splitlines())
                slow = self.start(["NSW", "Sydney"], STRATOLUME_SERVER=self.server.url, STRATOLUME_MAX_AGE="1",
                                  STRATOLUME_CACHE=str(cache), STRATOLUME_PRODUCT=product, STRATOLUME_FORMAT="text",
                                  STRATOLUME_WARNINGS="0")
                deadline = time.monotonic() + 10
                while "RETR " + FILES[product] not in self.log.read_text().splitlines()[start:]:
                    self.assertLess(time.monotonic(), deadline, "the slow download did not begin")
                    time.sleep(0.01)
                self.tell({})
                fast, _ = self.ask(STRATOLUME_PRODUCT=product, STRATOLUME_FORMAT="text", cache=cache.name)
                self.assertEqual(fast[0], 0)
                self.assertNotIn(b"Replayed.", fast[1])
                gate.touch()
                self.assertKept(self.finish(slow), fast, "text", "Sydney")
                self.assertEqual(self.ask(STRATOLUME_PRODUCT=product, STRATOLUME_FORMAT="text", cache=cache.name,
                                          maxage=DAY), (fast, []), "the new entry stayed")


class OnlyAProduct(Liar):
    """Bytes that are no product, served in the product's place and sent whole (226), are answered 94 and not
    stored: the entry stored before still answers."""

    def test_what_is_no_product_is_neither_answered_nor_stored(self):
        text = (SAMPLES / "IDA00002.dat").read_bytes()
        garbage = {
            "empty": ("text", b""),
            "an HTML page": ("text", b"<!DOCTYPE html>\n<html><head><style>h1 { color: #333 }</style></head>\n"
                                     b"<body><h1>Service unavailable</h1></body></html>\n"),
            "an SSH banner": ("text", b"SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n"),
            "a header alone": ("text", text[:text.index(b"\n") + 1]),
            "undated rows": ("text", text.replace(b"#20261222#0530#", b"#yyyymmdd#hhmm#")),
            "a cut last row": ("text", text[:text.index(b"\n", len(text) // 2) + 20]),
            "VIC's document": ("xml", (SAMPLES / "IDV10753.xml").read_bytes()),
        }
        cases = [(name, product, bytes_, town) for name, (product, bytes_) in garbage.items() for town in ("LISTALL", "Sydney")]
        told = {"users": {}}
        for i, (name, product, bytes_, town) in enumerate(cases):
            path = self.scratch / ("garbage%d" % i)
            path.write_bytes(bytes_)
            told["users"]["case%d" % i] = {"files": {"IDA00002.dat" if product == "text" else "IDN11060.xml": str(path)}}
        settings = lambda i, product: dict(STRATOLUME_PRODUCT=product, user="case%d" % i, cache="cache%d" % i)  # noqa: E731
        answers = {}
        for i, (name, product, _, town) in enumerate(cases):
            answers[i] = towns_reply(towns_of("NSW")) if town == "LISTALL" else SYDNEY if product == "text" else SYDNEY_XML
            self.assertEqual(self.ask("NSW", town, **settings(i, product))[0], (0, answers[i]), name)
        self.tell(told)
        time.sleep(1.05)  # the entries are stale
        for i, (name, product, _, town) in enumerate(cases):
            with self.subTest(name, town=town):
                self.assertEqual(self.ask("NSW", town, **settings(i, product))[0], (94, b'{ errMess: "Cannot read forecast file." }'))
                self.assertEqual(self.ask("NSW", town, maxage=DAY, **settings(i, product)), ((0, answers[i]), []), "the entry kept")


if __name__ == "__main__":
    unittest.main()
