"""The warnings end to end, over the project's FTP servers and CAP files of
the tests' own: which files of the folder's name list are asked for, which
warnings are current, which concern the town, the reply in each format, the
forecast first, and the logins and commands that they cost."""
import datetime
import json
import pathlib
import re
import shutil
import tempfile
import time
import unittest
import zoneinfo

from harness import Server, ToolTest, Vsftpd, serve_samples

FUTURE = "2099-01-01T00:00:00+00:00"
# In a NSW town's own zone, whatever the caller's TZ: Sydney's daylight time, eleven hours on.
UNTIL = "Thursday 1 January 11:00am AEDT"
PAST = "2001-01-01T00:00:00+00:00"
DAY = 86400


def local_words(seconds, zone):
    """A time as the tool writes it in `zone`: "Thursday 1 January 2099 at 11:00am"."""
    t = datetime.datetime.fromtimestamp(seconds, zoneinfo.ZoneInfo(zone))
    return "%s %d %s %d at %d:%02d%s" % (t.strftime("%A"), t.day, t.strftime("%B"), t.year, (t.hour + 11) % 12 + 1, t.minute,
                                        "am" if t.hour < 12 else "pm")


def cap(codes, headline="Warning", severity="Moderate", msgtype="Alert", expires=FUTURE, status="Actual",
        areadesc="New South Wales: Hunter", event="Sheep Grazier Warning", infos=None):
    """A CAP 1.2 file as the Bureau writes one."""
    def info(codes, expires=expires, headline=headline, severity=severity):
        geocodes = "".join("<geocode><valueName>AMOC-AreaCode</valueName><value>%s</value></geocode>" % c for c in codes)
        return ("<info><language>en-AU</language><category>Met</category><event>%s</event><urgency>Unknown</urgency>"
                "<severity>%s</severity><certainty>Unknown</certainty><effective>2026-11-03T23:27:00+00:00</effective>"
                "<expires>%s</expires><headline>%s</headline><description>The text.</description>"
                "<area><areaDesc>%s</areaDesc>%s</area></info>" % (event, severity, expires, headline, areadesc, geocodes))
    body = "".join(info(*i) for i in infos) if infos else info(codes)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<alert xmlns="urn:oasis:names:tc:emergency:cap:1.2">'
            "<identifier>AusBoM-X</identifier><sender>CAP.Message@bom.gov.au</sender><sent>2026-11-03T23:28:42+00:00</sent>"
            "<status>%s</status><msgType>%s</msgType><scope>Public</scope>%s</alert>\n" % (status, msgtype, body)).encode()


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
        self.assertEqual(reply["warningsError"], "Cannot read IDN29005.cap.xml (Cannot read forecast file.).")
        self.assertNotIn("warningsCut", reply)
        # The other district of the same warning; Sydney, by its public district.
        self.assertEqual([w["product"] for w in self.json("NSW", "Wollongong")["warnings"] if w["here"]], ["IDN29000"])
        self.assertEqual([w["product"] for w in self.json("NSW", "Sydney")["warnings"] if w["here"]], ["IDN29001"])
        self.assertEqual([w["product"] for w in self.json("NSW", "Wagga Wagga")["warnings"] if w["here"]], ["IDN29001"])

    def test_the_town_in_text(self):
        # The expiry in the town's zone, whatever the caller's.
        for zone, until in (("UTC", UNTIL), ("Australia/Perth", UNTIL)):
            with self.subTest(zone=zone):
                (status, out), _ = self.call("NSW", "Newcastle", STRATOLUME_FORMAT="text", TZ=zone)
                self.assertEqual(status, 0)
                lines = out.decode().split("\n")
                self.assertEqual(lines[5:], [
                    "Warning (Moderate): Warning to Sheep Graziers for Hunter and Illawarra until " + until,
                    "Metropolitan warning (Severe): Severe Thunderstorm Warning for \ufffd2J\ufffdSydney until " + until +
                    ". Areas: Sydney Metropolitan: Penrith, Parramatta",
                    "1 more elsewhere in NSW: stratolume NSW WARNINGS",
                    "Skipped, as they could not be read: IDN29005.cap.xml (Cannot read forecast file.).",
                    ""])
        (status, out), _ = self.call("NSW", "Armidale", STRATOLUME_FORMAT="text")
        self.assertIn(b"\nNo warnings for this district.\nMetropolitan warning (Severe)", out)
        self.assertIn(b"\n2 more elsewhere in NSW: stratolume NSW WARNINGS\n", out)
        # The text product has no district: all are listed apart.
        (status, out), _ = self.call("NSW", "Newcastle", STRATOLUME_FORMAT="text", STRATOLUME_PRODUCT="text")
        self.assertEqual(status, 0)
        self.assertNotIn(b"Warning (Moderate)", out)
        self.assertIn(b"\n2 more elsewhere in NSW: stratolume NSW WARNINGS\n", out)
        self.assertIn(b"the text product has none", out)
        (status, out), _ = self.call("NSW", "Newcastle", STRATOLUME_FORMAT="text", STRATOLUME_WARNINGS="0")
        self.assertNotIn(b"arning", out)

    def test_only_the_states_cap_names_are_asked_for(self):
        _, commands = self.call("NSW", "Newcastle", STRATOLUME_FORMAT="text")
        asked = [c.split(" ", 1)[1] for c in commands if c.startswith("RETR ")]
        self.assertEqual(asked, ["IDN11060.xml"] + ["IDN2900%d.cap.xml" % n for n in range(7)])
        self.assertEqual([c for c in commands if c.startswith("NLST") or c.startswith("LIST")], ["NLST"])
        self.assertEqual(commands.count("USER anonymous"), 2, "a second login for the files that the list names")

    def test_a_state_with_none_and_one_with_many(self):
        self.assertEqual(self.json("VIC", "Melbourne")["warnings"], [])
        (status, out), _ = self.call("VIC", "Melbourne", STRATOLUME_FORMAT="text")
        self.assertTrue(out.endswith(b"\nNo warnings for this district.\n"), out)
        reply = self.json("QLD", "WARNINGS")
        self.assertEqual(len(reply["warnings"]), 100)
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
        self.assertEqual(out.decode().split("\n")[:2], ["Warning (Severe): Severe Weather Warning for Riverina until " + UNTIL,
                                                        "  New South Wales: Hunter"])

    def test_the_literals_only_bare_values_are_the_flags(self):
        # Every other value of the literal is a quoted string, as the README
        # and the man page say: here is true or false, warningsCut true.
        def bare(literal):
            unquoted = re.sub(rb'"(?:[^"\\]|\\.)*"', b'""', literal)
            return set(re.findall(rb"(\w+): (?![\"\[{])([^,} ]+)", unquoted))
        for args, flags in ((["NSW", "WARNINGS"], {(b"here", b"false")}),
                            (["QLD", "WARNINGS"], {(b"here", b"false"), (b"warningsCut", b"true")}),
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
        self.assertEqual(commands.count("USER anonymous"), 2)
        (again, commands) = self.call("NSW", "Newcastle", **settings)
        self.assertEqual(again, first)
        # All fresh but the file that could not be read, which is never stored, and is asked for again.
        self.assertEqual([c for c in commands if c.startswith(("NLST", "RETR", "USER"))],
                         ["USER anonymous", "RETR IDN29005.cap.xml"])
        # Offline: from the entries.
        (offline, commands) = self.call("--offline", "NSW", "Newcastle", **settings)
        self.assertEqual(commands, [])
        self.assertEqual(offline[0], 0)
        self.assertIn(b"Skipped, as they could not be read: IDN29005.cap.xml (Not in the cache.).", offline[1])
        self.assertEqual(offline[1].split(b"\nSkipped")[0], first[1].split(b"\nSkipped")[0])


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
                    self.assertEqual(out, fresh[fmt][1], "byte for byte the fresh answer")
                    continue
                note, rest = out.decode().split("\n", 1)
                self.assertIn(note, ["Not current: last confirmed %s; the server could not be read (Curl error, status = 7)."
                                     % when for when in confirmed])
                self.assertEqual(rest.encode(), fresh["text"][1])
        # Past the window: the failure itself.
        self.assertEqual(self.run_tool("NSW", "WARNINGS", STRATOLUME_SERVER=url, **dict(cached, STRATOLUME_STALE_IF_ERROR="0")),
                         (93, b'{ errMess: "Curl error, status = 7" }'))

    def test_the_list_cannot_be_had(self):
        # A server that answers the forecast but cuts the list: the forecast's reply stands.
        with Server(mode="ftp", root=str(self.root), log=str(self.log)) as server:
            plain = self.run_tool("--json", "NSW", "Newcastle", STRATOLUME_SERVER=server.url)
        with Server(mode="scripted", fault="close", file="x") as broken:
            (status, out) = self.run_tool("--json", "--warnings", "NSW", "WARNINGS", STRATOLUME_SERVER=broken.url)
            self.assertEqual(status, 93)
            self.assertTrue(json.loads(out)["errMess"].startswith("Curl error, status = "), out)
        self.assertEqual(plain[0], 0)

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
            self.assertIn("NLST", server.commands())


if __name__ == "__main__":
    unittest.main()
