"""The warnings end to end, over the project's FTP servers and CAP files of
the tests' own: which files of the folder's name list are asked for, which
warnings are current, which concern the town, the reply in each format, the
forecast first, and the logins and commands that they cost."""
import datetime
import json
import pathlib
import re
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zoneinfo

from harness import TOOL, Server, ToolTest, Vsftpd, serve_samples

# Sent an hour ago, and expiring at midnight UTC two days on: a warning is
# believed for at most 7 days after it was sent.
_NOW = datetime.datetime.now(datetime.timezone.utc)
SENT = (_NOW - datetime.timedelta(hours=1)).strftime("%Y-%m-%dT%H:%M:%S+00:00")
_MIDNIGHT = (_NOW + datetime.timedelta(days=2)).replace(hour=0, minute=0, second=0, microsecond=0)
FUTURE = _MIDNIGHT.strftime("%Y-%m-%dT%H:%M:%S+00:00")
# In UTC, as the tests' TZ shows it.
UNTIL = _MIDNIGHT.strftime("%A %-d %B") + " 12:00am"
# A town's warnings in the town's zone, the XML product's EDT (+11:00), whatever TZ says.
UNTIL_EDT = (_MIDNIGHT + datetime.timedelta(hours=11)).strftime("%A %-d %B") + " 11:00am EDT"
PAST = "2001-01-01T00:00:00+00:00"
DAY = 86400


def local_words(seconds, zone):
    """A time as the tool writes it in `zone`: "Thursday 1 January 2099 at 11:00am"."""
    t = datetime.datetime.fromtimestamp(seconds, zoneinfo.ZoneInfo(zone))
    return "%s %d %s %d at %d:%02d%s" % (t.strftime("%A"), t.day, t.strftime("%B"), t.year, (t.hour + 11) % 12 + 1, t.minute,
                                        "am" if t.hour < 12 else "pm")


def cap(codes, headline="Warning", severity="Moderate", msgtype="Alert", expires=FUTURE, status="Actual",
        areadesc="New South Wales: Hunter", event="Sheep Grazier Warning", infos=None, sent=SENT):
    """A CAP 1.2 file as the Bureau writes one."""
    def info(codes, expires=expires, headline=headline, severity=severity):
        geocodes = "".join("<geocode><valueName>AMOC-AreaCode</valueName><value>%s</value></geocode>" % c for c in codes)
        return ("<info><language>en-AU</language><category>Met</category><event>%s</event><urgency>Unknown</urgency>"
                "<severity>%s</severity><certainty>Unknown</certainty><effective>2026-11-03T23:27:00+00:00</effective>"
                "<expires>%s</expires><headline>%s</headline><description>The text.</description>"
                "<area><areaDesc>%s</areaDesc>%s</area></info>" % (event, severity, expires, headline, areadesc, geocodes))
    body = "".join(info(*i) for i in infos) if infos else info(codes)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<alert xmlns="urn:oasis:names:tc:emergency:cap:1.2">'
            "<identifier>AusBoM-X</identifier><sender>CAP.Message@bom.gov.au</sender><sent>%s</sent>"
            "<status>%s</status><msgType>%s</msgType><scope>Public</scope>%s</alert>\n" % (sent, status, msgtype, body)).encode()


# NSW's files: the sample's Newcastle is in NSW_PW003 (Hunter), Wollongong in NSW_PW006 (Illawarra), Wagga
# Wagga in NSW_PW014 (Riverina) and Sydney in NSW_PW005 (Sydney Metropolitan); NSW_ME017 is one of Sydney's
# metropolitan areas, which no précis district joins.
NSW = {
    "IDN29000.cap.xml": cap(["NSW_PW003", "NSW_PW006"], "Warning to Sheep Graziers for Hunter and Illawarra"),
    "IDN29001.cap.xml": cap(["NSW_PW014", "NSW_PW005"], "Severe Weather Warning for Riverina", "Severe", "Update"),
    "IDN29002.cap.xml": cap(["NSW_PW003"], "Cancellation of Frost Warning for Hunter", msgtype="Cancel"),
    "IDN29003.cap.xml": cap(["NSW_PW003"], "Frost Warning for Hunter", expires=PAST),
    "IDN29004.cap.xml": cap(["NSW_ME017"], "Severe Thunderstorm Warning for \u009b2J\u202eSydney", "Severe",
                            areadesc="Sydney Metropolitan: Penrith, Parramatta", event="Thunderstorm"),
    "IDN29005.cap.xml": b"<html>not CAP</html>",
    "IDN29006.cap.xml": cap(["NSW_PW003"], "Test Warning", status="Test"),
    # Not current names: listed, never asked for.
    "IDN29000.cap.xml.bak": cap(["NSW_PW003"], "Old"),
    "xIDN29007.cap.xml": cap(["NSW_PW003"], "Old"),
    "IDN2900\x1b.cap.xml": cap(["NSW_PW003"], "Escaped"),
    "IDN29008.cap.xml;type=d": cap(["NSW_PW003"], "Typed"),
    "IDN29000.txt": b"the product's own text",
}


class Warnings(ToolTest):
    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-warnings-"))
        cls.fwo = serve_samples(cls.root, text=True, xml=True)
        for name, data in NSW.items():
            (cls.fwo / name).write_bytes(data)
        # Queensland has many; Victoria none.
        for n in range(120):
            (cls.fwo / ("IDQ2%04d.cap.xml" % n)).write_bytes(cap(["QLD_PW%03d" % (n % 20)], "Queensland %d" % n))
        cls.log = cls.root / "log"
        cls.server = Server(mode="ftp", root=str(cls.root), log=str(cls.log)).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.root, True)

    def call(self, *args, **settings):
        start = len(self.log.read_text().splitlines()) if self.log.exists() else 0
        settings.setdefault("TZ", "UTC")
        result = self.run_tool(*args, STRATOLUME_SERVER=self.server.url, **settings)
        return result, self.log.read_text().splitlines()[start:]

    def json(self, *args, **settings):
        (status, out), _ = self.call("--json", "--warnings", *args, **settings)
        self.assertEqual(status, 0, out)
        return json.loads(out)

    def test_the_town_of_a_district_in_json(self):
        reply = self.json("NSW", "Newcastle")
        self.assertEqual(reply["errMess"], "OK")
        self.assertEqual([(w["product"], w["here"]) for w in reply["warnings"]],
                         [("IDN29001", False), ("IDN29004", False), ("IDN29000", True)])
        graziers = reply["warnings"][2]
        self.assertEqual(graziers, {"product": "IDN29000", "event": "Sheep Grazier Warning",
                                    "headline": "Warning to Sheep Graziers for Hunter and Illawarra", "severity": "Moderate",
                                    "expires": FUTURE, "areas": ["NSW_PW003", "NSW_PW006"],
                                    "areaDesc": "New South Wales: Hunter", "here": True, "kind": "land"})
        self.assertEqual(reply["warnings"][1]["headline"], "Severe Thunderstorm Warning for \u009b2J\u202eSydney")
        self.assertEqual(reply["warningsError"], "Cannot read IDN29005.cap.xml.")
        self.assertIs(reply["warningsIncomplete"], True)
        self.assertNotIn("warningsCut", reply)
        # The other district of the same warning; Sydney, by its public district.
        self.assertEqual([w["product"] for w in self.json("NSW", "Wollongong")["warnings"] if w["here"]], ["IDN29000"])
        self.assertEqual([w["product"] for w in self.json("NSW", "Sydney")["warnings"] if w["here"]], ["IDN29001"])
        self.assertEqual([w["product"] for w in self.json("NSW", "Wagga Wagga")["warnings"] if w["here"]], ["IDN29001"])

    def test_the_town_in_text(self):
        # The expiry in the town's zone, never the machine's.
        for tz in ("UTC", "Australia/Sydney", "America/New_York"):
            with self.subTest(TZ=tz):
                (status, out), _ = self.call("NSW", "Newcastle", STRATOLUME_FORMAT="text", TZ=tz)
                self.assertEqual(status, 0)
                lines = out.decode().split("\n")
                self.assertEqual(lines[5:], [
                    "Warning (Moderate): Warning to Sheep Graziers for Hunter and Illawarra until " + UNTIL_EDT,
                    "Metropolitan warning (Severe): Severe Thunderstorm Warning for \ufffd2J\ufffdSydney until " + UNTIL_EDT +
                    ". Areas: Sydney Metropolitan: Penrith, Parramatta",
                    "1 more elsewhere in NSW (Severe): stratolume NSW WARNINGS",
                    "Warnings could not all be read: Cannot read IDN29005.cap.xml.",
                    ""])
        # Those elsewhere are named by the worst of them: Riverina's Severe over the graziers' Moderate.
        (status, out), _ = self.call("NSW", "Armidale", STRATOLUME_FORMAT="text")
        # None here, but one file unread: never "none".
        self.assertNotIn(b"No warnings", out)
        self.assertIn(b"\nMetropolitan warning (Severe)", out)
        self.assertIn(b"\n2 more elsewhere in NSW (worst: Severe): stratolume NSW WARNINGS\n", out)
        # The text product has no district: all are listed apart.
        (status, out), _ = self.call("NSW", "Newcastle", STRATOLUME_FORMAT="text", STRATOLUME_PRODUCT="text")
        self.assertEqual(status, 0)
        self.assertNotIn(b"Warning (Moderate)", out)
        self.assertIn(b"\n2 more elsewhere in NSW (worst: Severe): stratolume NSW WARNINGS\n", out)
        self.assertIn(b"the text product has none", out)
        (status, out), _ = self.call("NSW", "Newcastle", STRATOLUME_FORMAT="text", STRATOLUME_WARNINGS="0")
        self.assertNotIn(b"arning", out)

    def test_only_the_states_cap_names_are_asked_for(self):
        _, commands = self.call("NSW", "Newcastle", STRATOLUME_FORMAT="text")
        asked = [c.split(" ", 1)[1] for c in commands if c.startswith("RETR ")]
        self.assertEqual(asked, ["IDN11060.xml", "IDM00013.dbf"] + ["IDN2900%d.cap.xml" % n for n in range(7)])
        # pyftpdlib refuses the state's pattern: the whole list, in one more login.
        self.assertEqual([c for c in commands if c.startswith("NLST") or c.startswith("LIST")],
                         ["NLST IDN?????.cap.xml", "NLST"])
        self.assertEqual(commands.count("USER anonymous"), 3, "a login for the whole list, one for the files it names")

    def test_a_town_that_is_not_there_fetches_no_warning(self):
        # curl is ended once its account of the forecast has come, which curl writes as the next file begins:
        # of the files after it, at most the next is asked for, never the CAP files, and no second login. A
        # server slow to answer each command makes that so at once.
        log = self.root / "slow.log"
        with Server(mode="ftp", root=str(self.root), log=str(log), delay=0.2) as slow:
            for args, settings in [(("NSW", "Zzyzx"), dict(STRATOLUME_FORMAT="text")),
                                   (("--json", "--warnings", "--now", "NSW", "Zzyzx"), {})]:
                with self.subTest(args):
                    log.write_text("")
                    status, out = self.run_tool(*args, STRATOLUME_SERVER=slow.url, TZ="UTC", **settings)
                    commands = log.read_text().splitlines()
                    plain = self.run_tool(*args, STRATOLUME_SERVER=self.server.url, STRATOLUME_WARNINGS="0",
                                          STRATOLUME_NOW="0", TZ="UTC", **settings)
                    self.assertEqual((status, out), plain)
                    self.assertEqual(commands.count("USER anonymous"), 1)
                    asked = [c for c in commands if c.startswith(("RETR", "NLST"))]
                    self.assertEqual(asked[0], "RETR IDN11060.xml")
                    self.assertLessEqual(len(asked), 2, asked)

    def test_a_state_with_none_and_one_with_many(self):
        self.assertEqual(self.json("VIC", "Melbourne")["warnings"], [])
        (status, out), _ = self.call("VIC", "Melbourne", STRATOLUME_FORMAT="text")
        self.assertTrue(out.endswith(b"\nNo warnings for this district.\n"), out)
        reply = self.json("QLD", "WARNINGS")
        self.assertEqual(len(reply["warnings"]), 100, reply.get("warningsError"))
        self.assertIs(reply["warningsCut"], True)
        (status, out), _ = self.call("QLD", "WARNINGS", STRATOLUME_FORMAT="text")
        self.assertIn(b"Not all of QLD's warnings are shown", out)

    def test_the_states_list_in_every_format(self):
        (status, literal), commands = self.call("NSW", "WARNINGS")
        self.assertEqual(status, 0)
        self.assertTrue(literal.startswith(b'{ errMess: "OK", warnings: [ { product: "IDN29001", '), literal)
        self.assertTrue(literal.endswith(b' }'))
        self.assertIn('headline: "Severe Thunderstorm Warning for \u009b2J\u202eSydney"'.encode(), literal)
        self.assertNotIn("RETR IDN11060.xml", commands, "no forecast")
        reply = self.json("NSW", "WARNINGS")
        self.assertEqual([w["product"] for w in reply["warnings"]], ["IDN29001", "IDN29004", "IDN29000"])
        self.assertFalse(any(w["here"] for w in reply["warnings"]))
        (status, out), _ = self.call("NSW", "WARNINGS", STRATOLUME_FORMAT="text")
        # The state's own zone, whatever the caller's TZ.
        self.assertEqual(out.decode().split("\n")[:2], ["Warning (Severe): Severe Weather Warning for Riverina until " + UNTIL_EDT,
                                                        "  New South Wales: Hunter"])

    def test_the_literals_only_bare_values_are_the_flags(self):
        # Every other value of the literal is a quoted string, as the README
        # and the man page say: here is true or false, warningsCut and
        # warningsIncomplete true (NSW's list names a file that cannot be
        # read, QLD's is cut).
        def bare(literal):
            unquoted = re.sub(rb'"(?:[^"\\]|\\.)*"', b'""', literal)
            return set(re.findall(rb"(\w+): (?![\"\[{])([^,} ]+)", unquoted))
        for args, flags in ((["NSW", "WARNINGS"], {(b"here", b"false"), (b"warningsIncomplete", b"true")}),
                            (["QLD", "WARNINGS"], {(b"here", b"false"), (b"warningsCut", b"true"), (b"warningsIncomplete", b"true")}),
                            (["NSW", "Newcastle"], set()), (["NSW", "LISTALL"], set()), (["nsw", "LISTALL"], set())):
            with self.subTest(args=args):
                (status, literal), _ = self.call(*args)
                self.assertEqual(bare(literal), flags, literal[:300])

    def test_the_literal_is_as_it_was(self):
        (status, out), commands = self.call("NSW", "Newcastle")
        (_, plain), _ = self.call("NSW", "Newcastle", STRATOLUME_WARNINGS="0")
        self.assertEqual((status, out), (0, plain))
        self.assertNotIn(b"arning", out)
        self.assertEqual([c for c in commands if c.startswith(("NLST", "RETR"))], ["RETR IDN11060.xml"])
        (status, out), commands = self.call("NSW", "Newcastle", STRATOLUME_WARNINGS="1")
        self.assertEqual((status, out), (0, plain), "the literal never")
        self.assertNotIn("NLST", commands)
        # JSON asks only when told to.
        (status, out), commands = self.call("NSW", "Newcastle", STRATOLUME_FORMAT="json")
        self.assertNotIn(b"warnings", out)
        self.assertNotIn("NLST", commands)
        (status, out), _ = self.call("NSW", "Newcastle", STRATOLUME_WARNINGS="yes")
        self.assertEqual((status, out), (95, b'{ errMess: "Invalid warnings setting." }'))

    def test_the_cache(self):
        cache = str(self.scratch / "cache")
        settings = dict(STRATOLUME_FORMAT="text", STRATOLUME_MAX_AGE="300", STRATOLUME_CACHE=cache)
        (first, commands) = self.call("NSW", "Newcastle", **settings)
        self.assertEqual(commands.count("USER anonymous"), 3)
        (again, commands) = self.call("NSW", "Newcastle", **settings)
        self.assertEqual(again, first)
        # All fresh but the file that could not be read, which is never stored, and the expired warning, whose
        # entry was removed: each is asked for again.
        self.assertEqual([c for c in commands if c.startswith(("NLST", "RETR", "USER"))],
                         ["USER anonymous", "RETR IDN29003.cap.xml", "RETR IDN29005.cap.xml"])
        # Offline: from the entries.
        (offline, commands) = self.call("--offline", "NSW", "Newcastle", **settings)
        self.assertEqual(commands, [])
        self.assertEqual(offline[0], 0)
        # The expired warning's entry was removed: not in the cache either.
        self.assertIn(b"Warnings could not all be read: Cannot read IDN29003.cap.xml (Not in the cache.), "
                      b"IDN29005.cap.xml (Not in the cache.).", offline[1])
        self.assertEqual(offline[1].split(b"\nWarnings could not")[0], first[1].split(b"\nWarnings could not")[0])


class Changes(ToolTest):
    """A warning updated, cancelled and new between calls, with the cache on; the list cannot be had; vsftpd."""

    def setUp(self):
        super().setUp()
        self.root = self.scratch / "root"
        self.fwo = serve_samples(self.root, text=False, xml=True)
        (self.fwo / "IDN29000.cap.xml").write_bytes(cap(["NSW_PW003"], "Frost Warning for Hunter"))
        self.log = self.scratch / "log"

    def call(self, server, *args, **settings):
        start = len(self.log.read_text().splitlines()) if self.log.exists() else 0
        result = self.run_tool("--json", "--warnings", *args, STRATOLUME_SERVER=server.url, **settings)
        return result, self.log.read_text().splitlines()[start:] if self.log.exists() else []

    def headlines(self, result):
        self.assertEqual(result[0], 0, result)
        return [(w["headline"], w["here"]) for w in json.loads(result[1])["warnings"]]

    def test_an_update_a_cancellation_and_a_new_warning(self):
        cached = dict(STRATOLUME_MAX_AGE="1", STRATOLUME_CACHE=str(self.scratch / "cache"))
        with Server(mode="ftp", root=str(self.root), log=str(self.log)) as server:
            result, _ = self.call(server, "NSW", "Newcastle", **cached)
            self.assertEqual(self.headlines(result), [("Frost Warning for Hunter", True)])
            # Updated under the same name, with a later time.
            import os
            import time
            path = self.fwo / "IDN29000.cap.xml"
            path.write_bytes(cap(["NSW_PW003"], "Frost Warning for Hunter, renewed", msgtype="Update"))
            os.utime(path, (time.time() + 120, time.time() + 120))
            time.sleep(1.1)
            result, commands = self.call(server, "NSW", "Newcastle", **cached)
            self.assertEqual(self.headlines(result), [("Frost Warning for Hunter, renewed", True)])
            self.assertIn("RETR IDN29000.cap.xml", commands)
            # Unchanged: confirmed by its time, not downloaded.
            time.sleep(1.1)
            result, commands = self.call(server, "NSW", "Newcastle", **cached)
            self.assertEqual(self.headlines(result), [("Frost Warning for Hunter, renewed", True)])
            self.assertIn("MDTM IDN29000.cap.xml", commands)
            self.assertNotIn("RETR IDN29000.cap.xml", commands)
            # Cancelled, and a new one for another district.
            path.write_bytes(cap(["NSW_PW003"], "Cancellation of Frost Warning for Hunter", msgtype="Cancel"))
            os.utime(path, (time.time() + 240, time.time() + 240))
            (self.fwo / "IDN29001.cap.xml").write_bytes(cap(["NSW_PW014"], "Frost Warning for Riverina"))
            time.sleep(1.1)
            result, commands = self.call(server, "NSW", "Newcastle", **cached)
            self.assertEqual(self.headlines(result), [("Frost Warning for Riverina", False)])
            # Its files removed: gone from the list, gone from the reply.
            path.unlink()
            (self.fwo / "IDN29001.cap.xml").unlink()
            time.sleep(1.1)
            result, _ = self.call(server, "NSW", "Newcastle", **cached)
            self.assertEqual(self.headlines(result), [])

    def test_an_update_whose_second_info_is_the_towns(self):
        # The first info for another district; the second, alone the town's, is more severe and outlasts it.
        (self.fwo / "IDN29000.cap.xml").write_bytes(cap(None, msgtype="Update", infos=[
            (["NSW_PW014"], FUTURE, "Frost Warning for Riverina", "Moderate"),
            (["NSW_PW003"], "2099-06-01T00:00:00+00:00", "Severe Weather Warning for Hunter", "Severe")]))
        cached = dict(STRATOLUME_MAX_AGE=str(DAY), STRATOLUME_CACHE=str(self.scratch / "cache"))
        expected = [("Severe Weather Warning for Hunter", True, "2099-06-01T00:00:00+00:00"),
                    ("Frost Warning for Riverina", False, FUTURE)]
        with Server(mode="ftp", root=str(self.root), log=str(self.log)) as server:
            for name, options in (("from the server", ()), ("from the entry", ("--offline",))):
                with self.subTest(name):
                    (status, out), _ = self.call(server, *options, "NSW", "Newcastle", **cached)
                    self.assertEqual(status, 0, out)
                    self.assertEqual([(w["headline"], w["here"], w["expires"]) for w in json.loads(out)["warnings"]],
                                     expected)

    def test_the_states_list_from_a_stale_name_list(self):
        # The list and its files confirmed a second ago; then the server is gone: within stale-if-error the
        # entries answer as when fresh, marked 97, and the text says when they were confirmed, in local time.
        zone = "Australia/Sydney"
        cached = dict(STRATOLUME_MAX_AGE="1", STRATOLUME_STALE_IF_ERROR=str(DAY), STRATOLUME_CACHE=str(self.scratch / "cache"),
                      TZ=zone)
        fresh = {}
        before = time.time()
        with Server(mode="ftp", root=str(self.root), log=str(self.log)) as server:
            for fmt in ("text", "json", "literal"):
                fresh[fmt] = self.run_tool("NSW", "WARNINGS", STRATOLUME_SERVER=server.url, STRATOLUME_FORMAT=fmt, **cached)
                self.assertEqual(fresh[fmt][0], 0, fresh[fmt])
            url = server.url
        confirmed = {local_words(m, zone) for m in range(int(before) // 60 * 60, int(time.time()) + 1, 60)}
        self.assertIn(b"Frost Warning for Hunter", fresh["literal"][1])
        time.sleep(1.05)
        for fmt in ("text", "json", "literal"):
            with self.subTest(format=fmt):
                status, out = self.run_tool("NSW", "WARNINGS", STRATOLUME_SERVER=url, STRATOLUME_FORMAT=fmt, **cached)
                self.assertEqual(status, 97, out)
                if fmt != "text":
                    # The fresh answer, and after it that the list is not
                    # current, so that no program takes it for the whole.
                    head = fresh[fmt][1].rstrip(b"\n")[:-len(b" ] }")]
                    self.assertTrue(out.startswith(head + b" ], "), out)
                    self.assertIn(b"The list of warnings is not current", out)
                    self.assertIn(b'warningsIncomplete": true' if fmt == "json" else b"warningsIncomplete: true", out)
                    continue
                note, rest = out.decode().split("\n", 1)
                self.assertIn(note, ["Not current: last confirmed %s; the server could not be read (Curl error, status = 7)."
                                     % when for when in confirmed])
                self.assertEqual(rest.encode(), fresh["text"][1])
        # Past the window: the failure itself.
        self.assertEqual(self.run_tool("NSW", "WARNINGS", STRATOLUME_SERVER=url, **dict(cached, STRATOLUME_STALE_IF_ERROR="0")),
                         (93, b'{ errMess: "Curl error, status = 7" }'))

    def test_the_list_cannot_be_had(self):
        # A server that sends the forecast and refuses the folder's name list (NLST): the forecast's reply stands,
        # byte for byte, with exit 0, and only the warnings say why; the state's list alone is the error.
        control = self.scratch / "control.json"
        control.write_text(json.dumps({"nlst": "550"}))
        with Server(mode="liar", root=str(self.root), control=str(control), log=str(self.log)) as server:
            def call(*args, **settings):
                return self.run_tool(*args, STRATOLUME_SERVER=server.url, **settings)
            why = "Curl error, status = 19"  # curl's code for the refused list
            for fmt in ("json", "text"):
                with self.subTest(fmt):
                    status, plain = call("NSW", "Newcastle", STRATOLUME_FORMAT=fmt, STRATOLUME_WARNINGS="0")
                    self.assertEqual(status, 0, plain)
                    self.log.write_text("")
                    status, out = call("--warnings", "NSW", "Newcastle", STRATOLUME_FORMAT=fmt)
                    self.assertEqual(status, 0, out)
                    self.assertIn("NLST", self.log.read_text().splitlines(), "the list was asked for")
                    if fmt == "text":
                        self.assertEqual(out, plain + b"The warnings could not be read (%s).\n" % why.encode())
                    else:
                        reply = json.loads(out)
                        self.assertEqual(reply.pop("warningsError"), why)
                        self.assertIs(reply.pop("warningsIncomplete"), True)
                        self.assertEqual(reply, json.loads(plain))
                        self.assertTrue(out.startswith(plain[:plain.rindex(b'"') + 1]), "the forecast's keys as they were")
            status, out = call("--json", "--warnings", "NSW", "WARNINGS")
            self.assertEqual((status, json.loads(out)), (93, {"errMess": why}))

    def test_hostile_sizes(self):
        # A CAP file of 10 MB, and one of 100,000 geocodes: read within the bounds, each value cut.
        (self.fwo / "IDN29001.cap.xml").write_bytes(cap(["NSW_PW003"], "H" * 10_000_000))
        (self.fwo / "IDN29002.cap.xml").write_bytes(cap(["NSW_PW%03d" % (n % 1000) for n in range(100_000)], "Many"))
        with Server(mode="ftp", root=str(self.root), log=str(self.log)) as server:
            result, _ = self.call(server, "NSW", "Newcastle")
        self.assertEqual(result[0], 0, result)
        warnings = {w["product"]: w for w in json.loads(result[1])["warnings"]}
        self.assertEqual(len(warnings["IDN29001"]["headline"]), 512)
        self.assertEqual(len(warnings["IDN29002"]["areas"]), 64)
        self.assertTrue(warnings["IDN29001"]["here"])

    def test_vsftpd_answers_the_name_list(self):
        with Vsftpd(self.root, self.scratch) as server:
            (status, out) = self.run_tool("--json", "--warnings", "NSW", "Newcastle", STRATOLUME_SERVER=server.url)
            self.assertEqual(status, 0, out)
            self.assertEqual([w["headline"] for w in json.loads(out)["warnings"]], ["Frost Warning for Hunter"])
            self.assertIn("NLST IDN?????.cap.xml", server.commands())
            self.assertNotIn("NLST", server.commands(), "the state's names alone")
            # None of the state's: an empty list, which is no refusal.
            (status, out) = self.run_tool("--json", "--warnings", "VIC", "Melbourne", STRATOLUME_SERVER=server.url)
            self.assertEqual((status, json.loads(out)["warnings"]), (0, []))
            self.assertEqual(server.commands().count("NLST IDV?????.cap.xml"), 1)
            self.assertNotIn("NLST", server.commands())

    def test_a_refused_pattern_is_remembered_for_a_day(self):
        cache = str(self.scratch / "cache")
        with Server(mode="ftp", root=str(self.root), log=str(self.log)) as server:
            settings = dict(STRATOLUME_MAX_AGE="1", STRATOLUME_CACHE=cache)
            result, commands = self.call(server, "NSW", "Newcastle", **settings)
            self.assertEqual(result[0], 0, result)
            self.assertEqual([c for c in commands if c.startswith("NLST")], ["NLST IDN?????.cap.xml", "NLST"])
            time.sleep(1.1)
            again, commands = self.call(server, "NSW", "Newcastle", **settings)
            self.assertEqual(again, result)
            self.assertEqual([c for c in commands if c.startswith("NLST")], ["NLST"], "the whole list at once")
            # Another state lists the same folder: the whole list serves it too.
            _, commands = self.call(server, "VIC", "Melbourne", **settings)
            self.assertNotIn("NLST IDV?????.cap.xml", commands)


class TheTownsOwnFile(ToolTest):
    """A fault on the town's own CAP file, or on the list: never a false all-clear, and the forecast's reply as
    without the warnings, byte for byte, with its status."""

    def setUp(self):
        super().setUp()
        self.root = self.scratch / "root"
        fwo = serve_samples(self.root, text=False, xml=True)
        (fwo / "IDN29000.cap.xml").write_bytes(cap(["NSW_PW003"], "Severe Weather Warning for Hunter", "Severe"))
        self.control = self.scratch / "control.json"
        self.server = Server(mode="liar", root=str(self.root), control=str(self.control)).__enter__()
        self.addCleanup(lambda: self.server.__exit__(None, None, None))

    def call(self, control, *args, **settings):
        self.control.write_text(json.dumps(control))
        return self.run_tool(*args, "NSW", "Newcastle", STRATOLUME_SERVER=self.server.url, TZ="UTC", **settings)

    def test_the_forecast_comes_first_at_a_terminal(self):
        # At a terminal the heading and the days are written as soon as the
        # forecast is known, while the warnings' files are held back by the
        # server; the warnings follow once they come.
        import pty
        import select
        import tty
        gate = self.scratch / "gate"
        self.control.write_text(json.dumps({"gate": str(gate), "gated": ["IDN29000.cap.xml"]}))
        master, slave = pty.openpty()
        tty.setraw(slave)
        env = self.environment(STRATOLUME_SERVER=self.server.url, TZ="UTC")
        process = subprocess.Popen([TOOL, "NSW", "Newcastle"], env=env, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave)
        os.close(slave)
        out = bytearray()
        try:
            end = time.monotonic() + 10
            while b"\n  Friday" not in out and time.monotonic() < end:
                if select.select([master], [], [], 0.1)[0]:
                    out += os.read(master, 65536)
            self.assertIn(b"\n  Friday", out, "the days, while the warnings' file is held")
            self.assertNotIn(b"Severe Weather Warning", out)
            self.assertIsNone(process.poll())
            gate.write_text("")
            while True:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                out += chunk
        finally:
            os.close(master)
            gate.write_text("")
            process.wait(30)
        self.assertEqual(process.returncode, 0)
        self.assertIn(b"\nWarning (Severe): Severe Weather Warning for Hunter", bytes(out))
        # The same lines as on a pipe, where everything is written at the end.
        (status, piped) = self.run_tool("NSW", "Newcastle", STRATOLUME_SERVER=self.server.url, TZ="UTC", COLUMNS="1000",
                                        STRATOLUME_FORMAT="text")
        self.assertEqual(bytes(out).replace(b"\r\n", b"\n"), piped)

    def test_a_fault_is_never_none(self):
        plain_json = self.call({}, "--json", STRATOLUME_WARNINGS="0")
        plain_text = self.call({}, STRATOLUME_FORMAT="text", STRATOLUME_WARNINGS="0")
        self.assertEqual(plain_json[0], 0)
        shown = self.call({}, "--json", "--warnings")
        self.assertEqual(json.loads(shown[1])["warnings"][0]["headline"], "Severe Weather Warning for Hunter")
        self.assertNotIn("warningsIncomplete", json.loads(shown[1]))
        noexpiry = self.scratch / "noexpiry.cap.xml"
        noexpiry.write_bytes(cap(["NSW_PW003"], "Severe Weather Warning for Hunter", "Severe").replace(
            b"<expires>" + FUTURE.encode() + b"</expires>", b""))
        nozone = self.scratch / "nozone.cap.xml"
        nozone.write_bytes(cap(["NSW_PW003"], "Severe Weather Warning for Hunter", "Severe", expires=FUTURE[:-6]))
        faults = [
            ("no expiry", {"files": {"IDN29000.cap.xml": str(noexpiry)}}, "Cannot read IDN29000.cap.xml."),
            ("an expiry with no zone", {"files": {"IDN29000.cap.xml": str(nozone)}}, "Cannot read IDN29000.cap.xml."),
            ("550", {"faults": {"IDN29000.cap.xml": "550"}}, "Cannot read IDN29000.cap.xml (Curl error, status = 78)."),
            ("cut", {"faults": {"IDN29000.cap.xml": "cut"}}, "Cannot read IDN29000.cap.xml (Curl error, status = 18)."),
            ("no CAP", {"files": {"IDN29000.cap.xml": str(self.root / "anon/gen/fwo/IDN11060.xml")}},
             "Cannot read IDN29000.cap.xml."),
        ]
        for name, control, error in faults:
            with self.subTest(name):
                status, out = self.call(control, "--json", "--warnings")
                self.assertEqual(status, plain_json[0])
                head, _, tail = out.partition(b', "warnings": ')
                self.assertEqual(head + b" }\n", plain_json[1], "the forecast's record as without the warnings")
                reply = json.loads(out)
                self.assertEqual((reply["warnings"], reply["warningsError"], reply["warningsIncomplete"]), ([], error, True))
                status, out = self.call(control, STRATOLUME_FORMAT="text")
                self.assertEqual(status, plain_text[0])
                self.assertTrue(out.startswith(plain_text[1]), out)
                self.assertEqual(out[len(plain_text[1]):].decode(), "Warnings could not all be read: " + error + "\n")
                self.assertNotIn(b"No warnings", out)

    def test_an_expiry_far_on_is_not_believed(self):
        far = self.scratch / "far.cap.xml"
        for name, sent, shown in [("sent an hour ago", SENT, True), ("sent 8 days ago", (_NOW - datetime.timedelta(days=8)).strftime(
                "%Y-%m-%dT%H:%M:%S+00:00"), False)]:
            with self.subTest(name):
                far.write_bytes(cap(["NSW_PW003"], "For good", expires="9999-12-31T23:59:59+00:00", sent=sent))
                reply = json.loads(self.call({"files": {"IDN29000.cap.xml": str(far)}}, "--json", "--warnings")[1])
                self.assertEqual([w["headline"] for w in reply["warnings"]], ["For good"] if shown else [])
                if shown:
                    believed = datetime.datetime.fromisoformat(SENT) + datetime.timedelta(days=7)
                    self.assertEqual(reply["warnings"][0]["expiresBelieved"], believed.strftime("%Y-%m-%dT%H:%M:%S+00:00"))
                    self.assertEqual(reply["warnings"][0]["expires"], "9999-12-31T23:59:59+00:00")
                    out = self.call({"files": {"IDN29000.cap.xml": str(far)}}, STRATOLUME_FORMAT="text")[1]
                    self.assertIn(b"(its expiry, more than 7 days after it was sent, is not believed)\n", out)

    def test_the_list_cannot_be_had(self):
        plain = self.call({}, "--json", STRATOLUME_WARNINGS="0")
        status, out = self.call({"nlst": "550"}, "--json", "--warnings")
        self.assertEqual(status, plain[0])
        head, _, _ = out.partition(b', "warningsError": ')
        self.assertEqual(head + b" }\n", plain[1])
        reply = json.loads(out)
        self.assertNotIn("warnings", reply)
        self.assertTrue(reply["warningsIncomplete"])
        status, out = self.call({"nlst": "550"}, STRATOLUME_FORMAT="text")
        self.assertIn("\nThe warnings could not be read (Curl error, status = 19).\n", out.decode())
        self.assertNotIn(b"No warnings", out)

class TheCachesBound(ToolTest):
    """A server that lists many warnings: the cache's extras stay within 8 MB, the oldest removed first; the
    entries of the names that left the list, and of expired warnings, are removed."""

    def setUp(self):
        super().setUp()
        self.root = self.scratch / "root"
        self.fwo = serve_samples(self.root, text=False, xml=True)
        self.cache = self.scratch / "cache"

    def big(self, state, n):
        """A CAP file whose entry is as large as one can be: 8 infos of 64 long area codes and long texts."""
        codes = ["%s_PW%s" % (state, ("%03d" % c) * 19) for c in range(64)]
        infos = [(codes, FUTURE, "%s warning %d, part %d " % (state, n, i) + "h" * 480) for i in range(8)]
        return cap([], infos=infos, areadesc="a" * 600, event="e" * 600)

    def folder(self):
        return sum(p.stat().st_size for p in self.cache.iterdir() if p.name.endswith(".entry"))

    def test_many_names_stay_within_the_bound(self):
        letters = {"NSW": "N", "VIC": "V", "QLD": "Q"}
        for state, letter in letters.items():
            for n in range(100):
                (self.fwo / ("ID%s3%04d.cap.xml" % (letter, n))).write_bytes(self.big(state, n))
        with Server(mode="ftp", root=str(self.root)) as server:
            sizes = []
            for state in letters:
                status, out = self.run_tool("--json", state, "WARNINGS", STRATOLUME_SERVER=server.url,
                                            STRATOLUME_MAX_AGE="600", STRATOLUME_CACHE=str(self.cache))
                self.assertEqual(status, 0, out[:200])
                self.assertEqual(len(json.loads(out)["warnings"]), 800)
                sizes.append(self.folder())
            print("\nthe cache folder after each call of 100 CAP files: %s bytes" % sizes, file=sys.stderr)
            self.assertGreater(sizes[0], 4_000_000, "one call's entries, as large as they come")
            self.assertLessEqual(max(sizes), 8 << 20)
            self.assertGreater(sizes[-1], sizes[0], "the oldest removed, not all")
            # The last state's are the newest: they stay, and answer without a download.
            status, out = self.run_tool("--json", "--offline", "QLD", "WARNINGS", STRATOLUME_SERVER=server.url,
                                        STRATOLUME_CACHE=str(self.cache))
            self.assertEqual(len(json.loads(out)["warnings"]), 800)

            # Names that left the list, and a warning that expired: their entries go.
            for p in self.fwo.glob("IDV3*.cap.xml"):
                p.unlink()
            for p in self.fwo.glob("IDQ3*.cap.xml"):
                p.unlink()
            (self.fwo / "IDN30000.cap.xml").write_bytes(cap(["NSW_PW003"], "Expiring", expires=PAST))
            os.utime(self.fwo / "IDN30000.cap.xml", (time.time() + 60, time.time() + 60))
            time.sleep(1.1)  # the list's entry stale, past its max-age of a second
            status, out = self.run_tool("--json", "NSW", "WARNINGS", STRATOLUME_SERVER=server.url,
                                        STRATOLUME_MAX_AGE="1", STRATOLUME_STALE_IF_ERROR="0", STRATOLUME_CACHE=str(self.cache),
                                        **{"STRATOLUME_NOW": "0"})
            self.assertEqual(status, 0)
        kinds = self.kinds()
        self.assertEqual(kinds.get("IDV", 0) + kinds.get("IDQ", 0), 0, kinds)
        self.assertNotIn("IDN30000", kinds)

    def kinds(self):
        """The CAP files whose entries the cache holds, counted by their first three letters, and by name."""
        held = {}
        for p in self.cache.iterdir():
            data = p.read_bytes()
            for prefix in (b"IDN", b"IDV", b"IDQ"):
                at = data.find(b"\n" + prefix)
                if at >= 0 and data[at + 1:at + 9].decode("latin-1").isprintable():
                    name = data[at + 1:at + 9].decode("latin-1")
                    held[prefix.decode()] = held.get(prefix.decode(), 0) + 1
                    held[name] = held.get(name, 0) + 1
        return held


if __name__ == "__main__":
    unittest.main()
