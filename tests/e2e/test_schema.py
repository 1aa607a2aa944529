"""JSON's replies against docs/stratolume.schema.json, with Debian's
jsonschema: every reply kind of the real tool over the sample files (each
town of each state in both products, with the reading now and the
warnings; the towns, the stations, the state's warnings; the errors), and
the typed values of each forecast against the product's own values."""
import datetime
import json
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

import jsonschema

import test_warnings
from harness import SAMPLES, STATES, TOOL, XML, Server, ToolTest, free_port, serve_samples, towns_of

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCHEMA = json.loads((ROOT / "docs" / "stratolume.schema.json").read_text())
VALIDATOR = jsonschema.Draft202012Validator(SCHEMA)


def kind_of(reply):
    """The kind of $defs that the reply is valid as: exactly one."""
    return [k for k in ("forecast", "towns", "stations", "warningsReply", "error")
            if jsonschema.Draft202012Validator({"$defs": SCHEMA["$defs"], "$ref": "#/$defs/" + k}).is_valid(reply)]


def number(text):
    """A whole number as the product writes it, or None."""
    return int(text) if re.fullmatch(r"-?[0-9]{1,4}", text) else None


class Schema(unittest.TestCase):
    def test_the_schema_and_its_version(self):
        jsonschema.Draft202012Validator.check_schema(SCHEMA)
        project = re.search(r"project\(stratolume VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text()).group(1)
        self.assertEqual(SCHEMA["version"], project)
        out = subprocess.run([TOOL, "--version"], stdout=subprocess.PIPE, check=True).stdout
        self.assertEqual(out.split(b"\n")[0], b"stratolume " + project.encode())

    def test_it_refuses_what_no_reply_is(self):
        good = {"errMess": "OK", "issueDay": "22/12/26", "issueTime": "5:30am", "issued": "2026-12-22T05:30:00+11:00",
                "days": [{"date": "2026-12-2%d" % k, "day": "TUE", "icon": "", "text": ""} for k in range(4)]}
        for k in range(4):
            good.update({"icon%d" % k: "", "day%d" % k: "TUE", "temp%d" % k: "", "forecast%d" % k: ""})
        warning = {"product": "IDN29000", "event": "Frost", "headline": "Frost Warning", "severity": "Moderate",
                   "expires": "9999-12-31T23:59:59+00:00", "areas": ["NSW_PW003"], "areaDesc": "Hunter", "here": True, "kind": "land"}
        self.assertTrue(VALIDATOR.is_valid(good))
        self.assertTrue(VALIDATOR.is_valid({**good, "now": {"station": "x", "age": 0}, "warningsIncomplete": True,
                                            "warningsError": "x", "warnings": [{**warning, "expiresBelieved": "2026-12-29T00:00:00+00:00"}]}))
        day = dict(good["days"][0])
        bad = [  # what breaks it, and the reply
            ("no days", {k: v for k, v in good.items() if k != "days"}),
            ("a temperature as the record's string", {**good, "days": [{**day, "minimum": "-3"}] * 4}),
            ("a chance with its sign", {**good, "days": [{**day, "rainChance": "60%"}] * 4}),
            ("a least amount alone", {**good, "days": [{**day, "rainMinMm": 0}] * 4}),
            ("three days", {**good, "days": [day] * 3}),
            ("issued in the record's words", {**good, "issued": "22/12/26"}),
            ("a reading and its error", {**good, "now": {"station": "x"}, "nowError": "x"}),
            ("a number as temp0", {**good, "temp0": 30}),
            ("a key of its own", {**good, "extra": ""}),
            ("an error that says OK", {"errMess": "OK"}),
            ("towns that are no strings", {"errMess": "OK", "towns": [1]}),
            ("a recent that is no boolean", {**good, "now": {"station": "x", "recent": 1}}),
            ("a reading ahead with its negative age", {**good, "now": {"station": "x", "age": -60}}),
            ("warnings complete said as false", {**good, "warnings": [], "warningsIncomplete": False}),
            ("a believed expiry in a zone of its own", {**good, "warnings": [{**warning, "expiresBelieved": "2026-12-29T10:00:00+11:00"}]}),
            ("a believed expiry that is no time", {**good, "warnings": [{**warning, "expiresBelieved": "in a week"}]}),
        ]
        for name, reply in bad:
            with self.subTest(name):
                self.assertFalse(VALIDATOR.is_valid(reply))


class Replies(ToolTest):
    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-schema-"))
        for files, text, xml in (("text", True, False), ("xml", False, True)):
            fwo = serve_samples(cls.root / files, text=text, xml=xml)
            subprocess.run(["/usr/bin/python3", str(SAMPLES / "observations.py"), str(fwo)], check=True)
            for name, data in test_warnings.NSW.items():
                (fwo / name).write_bytes(data)
        # Beside the file that cannot be read, a warning whose expiry, years on, is not believed.
        doubted = serve_samples(cls.root / "doubted", xml=True)
        for name, data in test_warnings.NSW.items():
            (doubted / name).write_bytes(data)
        (doubted / "IDN29000.cap.xml").write_bytes(test_warnings.cap(["NSW_PW003"], "For good", expires="9999-12-31T23:59:59+00:00"))
        (cls.root / "bad" / "anon" / "gen" / "fwo").mkdir(parents=True)
        (cls.root / "bad" / "anon" / "gen" / "fwo" / "IDN11060.xml").write_bytes(b"<html></html>")
        cls.server = Server(mode="ftp", root=str(cls.root)).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.root, True)

    def reply(self, *args, files="xml", **settings):
        """The JSON reply, valid against the schema as exactly one kind, and its status."""
        settings.setdefault("STRATOLUME_SERVER", "%s/%s" % (self.server.url, files))
        status, out = self.run_tool("--json", *args, TZ="UTC", **settings)
        if out == b"":
            return status, None
        reply = json.loads(out)
        errors = sorted(VALIDATOR.iter_errors(reply), key=str)
        self.assertEqual([e.message for e in errors][:3], [], out[:400])
        return status, reply

    def test_every_forecast_with_its_reading_and_warnings(self):
        for files in ("text", "xml"):
            for state in STATES:
                for town in dict.fromkeys(t.decode() for t in towns_of(state)):
                    with self.subTest(files=files, state=state, town=town):
                        status, reply = self.reply("--now", "--warnings", state, town, files=files)
                        self.assertEqual(status, 0)
                        if reply is None:  # a town of the text product that the XML product lacks
                            continue
                        self.assertIn("days", reply)
                        self.assertTrue("now" in reply or "nowError" in reply)

    def test_warnings_incomplete_and_an_expiry_not_believed(self):
        for args, kind in ((("--warnings", "NSW", "Newcastle"), "forecast"), (("NSW", "WARNINGS"), "warningsReply")):
            with self.subTest(kind):
                status, reply = self.reply(*args, files="doubted")
                self.assertEqual((status, kind_of(reply)), (0, [kind]))
                self.assertIs(reply["warningsIncomplete"], True)
                self.assertEqual([w["expiresBelieved"] for w in reply["warnings"] if "expiresBelieved" in w],
                                 [(datetime.datetime.fromisoformat(test_warnings.SENT)
                                   + datetime.timedelta(days=7)).strftime("%Y-%m-%dT%H:%M:%S+00:00")])

    def test_the_other_kinds_and_the_errors(self):
        down = "ftp://127.0.0.1:%d" % free_port()
        cases = [  # arguments, settings, the status, the kind
            (("NSW", "LISTALL"), {}, 0, "towns"),
            (("VIC", "LISTALL"), {"files": "text"}, 0, "towns"),
            (("NSW", "STATIONS"), {}, 0, "stations"),
            (("NSW", "WARNINGS"), {}, 0, "warningsReply"),
            (("VIC", "WARNINGS"), {}, 0, "warningsReply"),
            (("NSW", "Sydney"), {"STRATOLUME_STATION": "Nowhere At All", "STRATOLUME_NOW": "1"}, 0, "forecast"),
            (("NSW",), {}, 91, "error"),
            (("--format=", "NSW", "Sydney"), {}, 91, "error"),
            (("--bogus", "NSW", "Sydney"), {}, 91, "error"),
            (("nsw", "Sydney"), {}, 92, "error"),
            (("NSW", "Sydney"), {"STRATOLUME_SERVER": down}, 93, "error"),
            (("NSW", "STATIONS"), {"STRATOLUME_SERVER": down}, 93, "error"),
            (("NSW", "Sydney"), {"files": "bad", "STRATOLUME_PRODUCT": "xml"}, 94, "error"),
            (("NSW", "Sydney"), {"STRATOLUME_PRODUCT": "both"}, 95, "error"),
            (("NSW", "Sydney"), {"--offline": True}, 93, "error"),
        ]
        for args, settings, status, kind in cases:
            with self.subTest(args=args, settings=settings):
                settings = dict(settings)
                if settings.pop("--offline", False):
                    args = ("--offline",) + args
                answer, reply = self.reply(*args, **settings)
                self.assertEqual(answer, status)
                self.assertEqual(kind_of(reply), [kind])
        # A town that the product does not hold: no reply, or an error reply of the schema's.
        for files in ("text", "xml"):
            status, reply = self.reply("TAS", "Atlantis", files=files)
            self.assertEqual(status, 0)
            if reply is not None:
                self.assertEqual(kind_of(reply), ["error"])

    def test_the_typed_values_are_the_products_own(self):
        """issued and days against the XML product, read here by ElementTree."""
        for state, name in XML.items():
            root = ET.parse(SAMPLES / (name + ".xml")).getroot()
            issued = root.find("amoc/issue-time-local").text.strip()
            seen = set()
            for area in root.find("forecast").findall("area"):
                town = area.get("description")
                if area.get("type") != "location" or town in seen:
                    continue
                seen.add(town)
                periods = {}
                for period in area.findall("forecast-period"):
                    periods.setdefault(period.get("index"), period)

                def value(k, tag, kind):
                    found = [e for e in periods[str(k)].findall(tag) if e.get("type") == kind] if str(k) in periods else []
                    return "".join(found[0].itertext()).strip() if found else ""

                evening = not value(0, "element", "air_temperature_minimum") and \
                    not value(0, "element", "air_temperature_maximum")
                with self.subTest(state=state, town=town):
                    _, reply = self.reply(state, town)
                    self.assertEqual(reply["issued"], issued)
                    for k, day in enumerate(reply["days"]):
                        d = k + 1 if evening else k
                        self.assertEqual(day["day"], reply["day%d" % k])
                        self.assertEqual(day["text"], reply["forecast%d" % k])
                        self.assertEqual(day["icon"], reply["icon%d" % k])
                        self.assertEqual(day.get("iconCode"), reply.get("iconCode%d" % k))
                        if str(d) in periods:
                            start = periods[str(d)].get("start-time-local")[:10]
                            self.assertEqual(day["date"], start)
                        for key, kind in (("minimum", "air_temperature_minimum"), ("maximum", "air_temperature_maximum")):
                            self.assertEqual(day.get(key), number(value(d, "element", kind)))
                        chance = value(d, "text", "probability_of_precipitation")
                        self.assertEqual(day.get("rainChance"), int(chance.rstrip("%")) if chance else None)
                        amount = re.fullmatch(r"([0-9.]+) to ([0-9.]+) mm", value(d, "element", "precipitation_range"))
                        self.assertEqual((day.get("rainMinMm"), day.get("rainMaxMm")),
                                         (float(amount[1]), float(amount[2])) if amount else (None, None))

    def test_the_text_products_typed_values(self):
        """The text product: its issue in local time alone, its days' temperatures as numbers, no rain."""
        for state, number_ in STATES.items():
            lines = (SAMPLES / ("IDA0000%d.dat" % number_)).read_text().split("\n")[1:]
            for fields in [line.split("#") for line in lines if "#" in line][:3]:
                with self.subTest(state=state, town=fields[1]):
                    _, reply = self.reply(state, fields[1], files="text")
                    issue, time = fields[4], fields[5]
                    self.assertEqual(reply["issued"], "%s-%s-%sT%s:%s:00" % (issue[:4], issue[4:6], issue[6:8],
                                                                            time[:2], time[2:4]))
                    skip = 1 if fields[6] == "" and fields[7] == "" else 0
                    for k, day in enumerate(reply["days"]):
                        d = k + skip
                        self.assertEqual((day.get("minimum"), day.get("maximum")),
                                         (number(fields[6 + 2 * d]), number(fields[7 + 2 * d])))
                        self.assertNotIn("rainChance", day)


if __name__ == "__main__":
    unittest.main()
