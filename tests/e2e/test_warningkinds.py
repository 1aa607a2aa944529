"""The warnings as the Bureau means them, end to end, on copies of the
Bureau's own CAP files (tests/fixtures/cap/) with every time moved by the
same amount so that they are current: a cancellation info beside a live
one, a heatwave of two infos, severe thunderstorms of severity Unknown,
marine and flood warnings, each town's expiry in its own zone."""
import datetime
import json
import pathlib
import re
import shutil
import tempfile
import zoneinfo

from harness import Server, ToolTest, serve_samples

FIXTURES = pathlib.Path(__file__).resolve().parent.parent / "fixtures" / "cap"
# The files served, by the name they have in the folder.
FILES = {
    "IDV29000.cap.xml": "IDV29000.cap.xml",  # graziers live for VIC_PW006 and 005, cancelled for VIC_PW007
    "IDV23000.cap.xml": "IDV23000.cap.xml",  # frost live for VIC_PW004 and 005, cancelled for 001, 008, 003, 002
    "IDW21013.cap.xml": "IDW21013.cap.xml",  # heatwave: Extreme for WA_PW001 and 006, Severe for WA_PW002
    "IDT20100.cap.xml": "IDT20100.cap.xml",  # two marine infos
    "IDQ20770.cap.xml": "IDQ20770.cap.xml",  # three easing flood infos
    "IDQ20855.cap.xml": "IDQ20855.cap.xml",  # a Moderate and a Minor flood info
    "IDN21033.cap.xml": "IDN21033.cap.xml",  # the broad thunderstorm warning, Unknown, for NSW_PW002, 003, 004, 011
    "IDN21035.cap.xml": "IDN21035-update.cap.xml",  # the detailed one by ME, and a cancellation info
}
ISO = re.compile(rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d")


def originals():
    return {name: (FIXTURES / fixture).read_bytes() for name, fixture in FILES.items()}


# One amount for all: the earliest expiry of them all becomes two days from now.
EARLIEST = min(datetime.datetime.fromisoformat(e.decode()) for data in originals().values()
               for e in re.findall(rb"<expires>([^<]+)</expires>", data))
SHIFT = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(days=2) - EARLIEST
SHIFT = datetime.timedelta(seconds=int(SHIFT.total_seconds()) // 60 * 60)


def moved(data):
    return ISO.sub(lambda m: (datetime.datetime.fromisoformat(m.group().decode()) + SHIFT).isoformat().encode(), data)


def until(expires, zone):
    """A moved expiry as the tool writes it in `zone`: "Thursday 5 November 12:00am EDT"."""
    t = (datetime.datetime.fromisoformat(expires) + SHIFT).astimezone(zoneinfo.ZoneInfo(zone))
    return "%s %d %s %d:%02d%s %s" % (t.strftime("%A"), t.day, t.strftime("%B"), (t.hour + 11) % 12 + 1, t.minute,
                                      "am" if t.hour < 12 else "pm", bureau(t))


def bureau(t):
    """A zone's name as the Bureau's products name it, by its offset: EDT, EST, CDT, CST, WST."""
    minutes = int(t.utcoffset().total_seconds() // 60)
    return {660: "EDT", 600: "EST", 630: "CDT", 570: "CST", 480: "WST"}.get(minutes, "UTC%+d" % (minutes // 60))


class WarningKinds(ToolTest):
    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-kinds-"))
        fwo = serve_samples(cls.root, text=False, xml=True)
        for name, data in originals().items():
            (fwo / name).write_bytes(moved(data))
        cls.server = Server(mode="ftp", root=str(cls.root)).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.root, True)

    def warning_lines(self, state, town):
        """The reply's lines after the forecast's, in the text format, at a caller's TZ of UTC."""
        status, out = self.run_tool(state, town, STRATOLUME_SERVER=self.server.url, STRATOLUME_FORMAT="text", TZ="UTC")
        self.assertEqual(status, 0, out)
        status, forecast = self.run_tool(state, town, STRATOLUME_SERVER=self.server.url, STRATOLUME_FORMAT="text",
                                         STRATOLUME_WARNINGS="0")
        self.assertTrue(out.startswith(forecast), "the forecast first, as it is without them")
        # The worst severity of those elsewhere is the writers' tests' to
        # check; here, each line's own rank, kind and order.
        return [re.sub(r" \((worst: )?[A-Za-z]+\)(?=: stratolume)", "", line) for line in out[len(forecast):].decode().split("\n")[:-1]]

    def json(self, state, town):
        status, out = self.run_tool("--json", "--warnings", state, town, STRATOLUME_SERVER=self.server.url)
        self.assertEqual(status, 0, out)
        return json.loads(out)["warnings"]

    def test_a_cancellation_beside_a_live_info(self):
        graziers = ("Warning (Moderate): Warning to Sheep Graziers for West and South Gippsland and East Gippsland forecast "
                    "districts until " + until("2026-11-05T13:00:00+00:00", "Australia/Melbourne"))
        frost = ("Warning (Moderate): Frost Warning for North East and East Gippsland forecast districts until "
                 + until("2025-11-12T04:00:00+00:00", "Australia/Melbourne"))
        # Melbourne's Central and Mildura's Mallee are cancelled; Sale's district keeps its warning, Wangaratta's its frost.
        cases = {"Melbourne": ["No warnings for this district.", "2 elsewhere in VIC: stratolume VIC WARNINGS"],
                 "Mildura": ["No warnings for this district.", "2 elsewhere in VIC: stratolume VIC WARNINGS"],
                 "Sale": [graziers, "1 more elsewhere in VIC: stratolume VIC WARNINGS"],
                 "Wangaratta": [frost, "1 more elsewhere in VIC: stratolume VIC WARNINGS"]}
        for town, lines in cases.items():
            with self.subTest(town=town):
                self.assertEqual(self.warning_lines("VIC", town), lines)
        warnings = self.json("VIC", "Melbourne")
        self.assertEqual([w["headline"].split(" for ")[0] for w in warnings], ["Frost Warning", "Warning to Sheep Graziers"])
        self.assertFalse(any(w["headline"].startswith("Cancellation") for w in warnings))

    def test_a_heatwave_of_two_infos(self):
        extreme = "Warning (Extreme): Extreme heatwave warning for Western Australia until " + until("2026-11-04T04:00:10+00:00", "Australia/Perth")
        severe = "Warning (Severe): Severe heatwave warning for Western Australia until " + until("2026-11-04T04:00:10+00:00", "Australia/Perth")
        cases = {"Broome": [extreme, "1 more elsewhere in WA: stratolume WA WARNINGS"],
                 "Karratha": [severe, "1 more elsewhere in WA: stratolume WA WARNINGS"],
                 "Perth": ["No warnings for this district.", "2 elsewhere in WA: stratolume WA WARNINGS"]}
        for town, lines in cases.items():
            with self.subTest(town=town):
                self.assertEqual(self.warning_lines("WA", town), lines)
        self.assertEqual([(w["severity"], w["areas"], w["here"], w["kind"]) for w in self.json("WA", "Karratha")],
                         [("Extreme", ["WA_PW001", "WA_PW006"], False, "land"), ("Severe", ["WA_PW002"], True, "land")])

    def test_severe_thunderstorms_of_severity_unknown(self):
        # No "(Unknown)": the headline says how severe; the metropolitan one apart, its cancellation info gone.
        lines = self.warning_lines("NSW", "Newcastle")
        self.assertEqual(lines, [
            "Warning: Severe Thunderstorm Warning for Mid North Coast, Hunter, Northern Tablelands and North West Slopes and "
            "Plains forecast districts until " + until("2026-11-15T08:38:29+00:00", "Australia/Sydney"),
            "Metropolitan warning: Severe Thunderstorm Warning for Maitland/Cessnock and Newcastle until "
            + until("2026-11-15T06:10:46+00:00", "Australia/Sydney")
            + ". Areas: New South Wales: Maitland/Cessnock and Greater Newcastle"])
        self.assertNotIn("Unknown)", "\n".join(lines))
        # Broken Hill keeps South Australia's time.
        status, out = self.run_tool("NSW", "WARNINGS", STRATOLUME_SERVER=self.server.url, STRATOLUME_FORMAT="text", TZ="UTC")
        self.assertIn(until("2026-11-15T08:38:29+00:00", "Australia/Sydney").encode(), out)
        self.assertEqual(until("2026-11-15T08:38:29+00:00", "Australia/Broken_Hill")[-3:], "CDT")
        broken_hill = self.warning_lines("NSW", "Broken Hill")
        self.assertIn("Metropolitan warning: Severe Thunderstorm Warning for Maitland/Cessnock and Newcastle until "
                      + until("2026-11-15T06:10:46+00:00", "Australia/Broken_Hill")
                      + ". Areas: New South Wales: Maitland/Cessnock and Greater Newcastle", broken_hill)

    def test_marine_warnings_apart(self):
        self.assertEqual(self.warning_lines("TAS", "Hobart"),
                         ["No warnings for this district.", "2 marine warnings for coastal waters: stratolume TAS WARNINGS"])
        self.assertEqual([w["kind"] for w in self.json("TAS", "Hobart")], ["marine", "marine"])
        status, out = self.run_tool("TAS", "WARNINGS", STRATOLUME_SERVER=self.server.url, STRATOLUME_FORMAT="text", TZ="UTC")
        self.assertTrue(out.startswith(b"Marine warning (Moderate): Strong Wind Warning for coastal waters between Sandy Cape "
                                       b"and Stanley for 04 November until "), out)

    def test_flood_warnings_apart_with_their_rivers(self):
        qld = "Australia/Brisbane"
        moderate = "2026-11-06T04:06:58+00:00"
        eased = "2026-11-05T01:25:53+00:00"
        self.assertEqual(self.warning_lines("QLD", "Brisbane"), [
            "No warnings for this district.",
            "Flood warning (Moderate): Moderate Flood Warning for Bulloo River downstream of Quilpie and Bulloo River at "
            "Thargomindah until " + until(moderate, qld) + ". Rivers: Bulloo River downstream of Quilpie and Bulloo River at Thargomindah",
            "Flood warning (Minor): Minor Flood Warning for Bulloo River to Quilpie and Bulloo River at Quilpie until "
            + until(moderate, qld) + ". Rivers: Bulloo River to Quilpie and Bulloo River at Quilpie",
            "Flood warning (easing): Flood Warning for Burnett River to Mundubbera and Burnett River at Mundubbera until "
            + until(eased, qld) + ". Rivers: Burnett River to Mundubbera and Burnett River at Mundubbera",
            "Flood warning (easing): Flood Warning for Stuart and Boyne Rivers and Boyne River at Dunollie until "
            + until(eased, qld) + ". Rivers: Stuart and Boyne Rivers and Boyne River at Dunollie",
            "Flood warning (easing): Flood Warning for Burnett River downstream of Mundubbera to Paradise Dam and Burnett "
            "River at Gayndah until " + until(eased, qld) + ". Rivers: Burnett River downstream of Mundubbera to Paradise "
            "Dam and Burnett River at Gayndah"])
        self.assertEqual({w["kind"] for w in self.json("QLD", "Brisbane")}, {"flood"})
