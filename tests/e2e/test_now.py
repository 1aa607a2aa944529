"""The reading now end to end: an observations file of our own beside the
sample forecasts, with stations of each kind, missing elements, a Non-AWS
station, names in each form and other time zones; the station rule's order
with STRATOLUME_STATION in each of its three forms; the text line, JSON's
now and nowError, STATIONS in each format; the FTP commands of a call with
and without it (one login), the cache, and the bounds on hostile files."""
import datetime
import json
import pathlib
import re
import subprocess
import tempfile
import time
import unittest
import zoneinfo

from dbase import serve_table, table
from harness import SAMPLES, TOOL, Server, ToolTest, at_terminal, serve_samples

OBSERVATIONS = "IDN60920.xml"
LOGIN = ["USER anonymous", "PASS ***", "PWD", "CWD anon/gen/fwo"]
FORECAST = LOGIN + ["EPSV", "TYPE I", "RETR IDN11060.xml", "QUIT"]                               # 8 commands
# The forecast, the observations and the location table, for the town's place: 14 commands, one login.
BOTH = LOGIN + ["EPSV", "TYPE I", "RETR IDN11060.xml", "EPSV", "RETR " + OBSERVATIONS,
                "CWD /", "CWD anon/home/adfd/spatial", "EPSV", "RETR IDM00013.dbf", "QUIT"]
NOW = int(time.time())


def local(seconds, offset):
    """A time as the Bureau writes time-local: ISO 8601 with the station's offset, in minutes."""
    zone = datetime.timezone(datetime.timedelta(minutes=offset))
    return datetime.datetime.fromtimestamp(seconds, zone).isoformat()


def utc(seconds):
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).isoformat()


# The Bureau's names of the zones by their offsets, in minutes.
BUREAU_NAMES = {600: "EST", 660: "EDT", 570: "CST", 630: "CDT", 480: "WST"}


def clock(seconds, tz):
    """The reading's time on the 12-hour clock in the station's zone, with the
    zone's name, as the text line gives it: from its time-utc, whatever the
    file's time-local says (the fixtures' carry the standard offset)."""
    t = datetime.datetime.fromtimestamp(seconds, zoneinfo.ZoneInfo(tz))
    minutes = int(t.utcoffset().total_seconds()) // 60
    name = BUREAU_NAMES.get(minutes, "UTC+%d%s" % (minutes // 60, ":%02d" % (minutes % 60) if minutes % 60 else ""))
    return "%d:%02d%s %s" % (t.hour % 12 or 12, t.minute, "am" if t.hour < 12 else "pm", name)


# Each station: wmo-id, bom-id, description, district, type, tz, its offset
# in minutes, the reading's age in seconds, and its elements.
FULL = {"air_temperature": "17.2", "apparent_temp": "13.3", "rel-humidity": "52", "wind_dir": "SSW",
        "wind_spd_kmh": "17", "gust_kmh": "24", "rainfall": "0.0", "pres": "1013.9", "msl_pres": "1015.1",
        "dew_point": "7.0"}
STATIONS = [
    ("94768", "066062", "Sydney - Observatory Hill", "NSW_PW005", "AWS", "Australia/Sydney", 600, 600, FULL),
    ("94767", "066037", "Sydney Airport", "NSW_PW005", "AWS", "Australia/Sydney", 600, 300,
     {"air_temperature": "18.0", "wind_dir": "CALM", "wind_spd_kmh": "0", "pres": "1012.0"}),
    ("94774", "061055", "Newcastle (Nobbys Head)", "NSW_PW002", "AWS", "Australia/Sydney", 600, 600,
     {"air_temperature": "15.1", "rel-humidity": "n/a", "msl_pres": "-"}),
    ("94729", "063291", "Goulburn", "NSW_PW009", "Non-AWS", "Australia/Sydney", 600, 30 * 3600, {"rainfall": "2.4"}),
    ("94730", "063005", "Bathurst Airport", "NSW_PW008", "AWS", "Australia/Sydney", 600, 1200,
     {"air_temperature": "8.5", "apparent_temp": "5.0"}),
    ("94689", "047048", "Broken Hill Airport", "NSW_PW015", "AWS", "Australia/Broken_Hill", 570, 900,
     {"air_temperature": "21.0", "rel-humidity": "20"}),
    ("95995", "200839", "Lord Howe Island", "NSW_MW001", "AWS", "Australia/Lord_Howe", 660, 600,
     {"air_temperature": "19.5"}),
    ("94749", "068151", "Point Perpendicular", "NSW_MW004", "AWS", "Australia/Sydney", 600, 600,
     {"wind_dir": "NE", "wind_spd_kmh": "33", "gust_kmh": "41"}),
]


def station(wmo, bom, description, district, kind, tz, offset, age, elements):
    when = NOW - age
    # An element's value may be (text, its further attributes), as the rainfall's start-time-local.
    inner = "".join('<element type="%s" units="x"%s>%s</element>'
                    % ((kind_, "", value) if isinstance(value, str) else (kind_, " " + value[1], value[0]))
                    for kind_, value in elements.items())
    return ('<station wmo-id="%s" bom-id="%s" tz="%s" stn-name="%s" stn-height="10.0" type="%s" lat="-33.8" lon="151.2" '
            'forecast-district-id="%s" description="%s">\n<period index="0" time-utc="%s" time-local="%s" wind-src="OMD">'
            '<level index="0" type="surface">%s</level></period></station>\n'
            % (wmo, bom, tz, description.upper(), kind, district, description, utc(when), local(when, offset), inner))


def document(stations):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<product version="v1.7.1"><amoc><identifier>IDN60920</identifier>'
            '<issue-time-utc>%s</issue-time-utc></amoc>\n<observations>\n%s</observations></product>\n'
            % (utc(NOW), "".join(stations)))


def rain_since(age, offset):
    """The text's rain words for a reading of this age, by its time-local's offset: before 9 am local time, it counts
    from 9 am the day before."""
    t = datetime.datetime.fromtimestamp(NOW - age, datetime.timezone(datetime.timedelta(minutes=offset)))
    return "rain since 9am yesterday" if t.hour < 9 else "rain since 9am"


def offset_at(hour, minute, age):
    """An offset in minutes, of a real zone's range, at which a reading of this age is at hour:minute local time."""
    t = datetime.datetime.fromtimestamp(NOW - age, datetime.timezone.utc)
    offset = (hour * 60 + minute - (t.hour * 60 + t.minute)) % 1440
    return offset - 1440 if offset > 14 * 60 else offset


def elapsed():
    """Seconds since the fixtures' clock, NOW, rounded up: what a reading's age may exceed its fixture's by."""
    return int(time.time()) - NOW + 1


def line_of(description, temperature_and_more, age, tz, current=True):
    when = NOW - age
    if current:
        return "Now %s: %s at %s" % (temperature_and_more, description, clock(when, tz))
    return "Last reading %s: %s, reading of %s" % (temperature_and_more, description, clock(when, tz))


SYDNEY = "Australia/Sydney"
SYDNEY_LINE = line_of("Sydney - Observatory Hill", "17.2°C (feels 13.3°C), wind SSW 17 km/h, humidity 52%, "
                      "dew point 7.0°C, " + rain_since(600, 600) + " 0.0 mm", 600, SYDNEY)


class NowTest(ToolTest):
    def setUp(self):
        super().setUp()
        self.root = self.scratch / "root"
        self.fwo = serve_samples(self.root, text=True, xml=True)
        (self.fwo / OBSERVATIONS).write_text(document(station(*s) for s in STATIONS))
        self.log = self.scratch / "commands.log"
        self.server = Server(mode="ftp", root=str(self.root), log=str(self.log)).__enter__()
        self.addCleanup(lambda: self.server.__exit__(None, None, None))

    def ask(self, *args, **settings):
        """A call, its status and reply, and the FTP commands it cost."""
        self.log.write_text("")
        settings.setdefault("STRATOLUME_NOW", None)
        settings.setdefault("STRATOLUME_WARNINGS", "0")  # the warnings' files are counted in their own tests
        status, out = self.run_tool(*args, STRATOLUME_SERVER=self.server.url, **settings)
        return status, out, self.log.read_text().splitlines()

    def text(self, *args, **settings):
        status, out, _ = self.ask(*args, STRATOLUME_FORMAT="text", **settings)
        self.assertEqual(status, 0)
        return out.decode().split("\n")

    def json(self, *args, **settings):
        status, out, _ = self.ask("--json", "--now", *args, **settings)
        self.assertEqual(status, 0)
        return json.loads(out)

    def test_the_text_line_after_the_heading_by_default_and_the_commands(self):
        status, out, commands = self.ask("NSW", "Sydney", STRATOLUME_FORMAT="text")
        lines = out.decode().split("\n")
        self.assertEqual(status, 0)
        self.assertTrue(lines[0].startswith("Sydney, NSW: issued "))
        self.assertEqual(lines[1], SYDNEY_LINE)
        self.assertEqual(commands, BOTH, "14 commands, one login")
        # The rest is the forecast without the reading, byte for byte.
        status, alone, commands = self.ask("NSW", "Sydney", STRATOLUME_FORMAT="text", STRATOLUME_NOW="0")
        self.assertEqual((status, alone.decode().split("\n")), (0, lines[:1] + lines[2:]))
        self.assertEqual(commands, FORECAST)
        # The towns have no reading, and download none.
        status, out, commands = self.ask("NSW", "LISTALL", STRATOLUME_FORMAT="text")
        self.assertEqual((status, out.split(b"\n")[0], commands), (0, b"Sydney", FORECAST))

    def test_at_a_terminal_as_on_a_pipe(self):
        env = self.environment(STRATOLUME_SERVER=self.server.url, STRATOLUME_NOW=None)
        status, shown, err = at_terminal([TOOL, "NSW", "Sydney"], env, stderr_on_terminal=False)
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(shown.decode().replace("\r\n", "\n").split("\n")[1], SYDNEY_LINE)

    def test_the_widgets_call_is_unchanged_and_fetches_nothing_more(self):
        _, plain, _ = self.ask("NSW", "Sydney", STRATOLUME_NOW="0")
        for now in (None, "1", ""):
            with self.subTest(now=now):
                self.assertEqual(self.ask("NSW", "Sydney", STRATOLUME_NOW=now), (0, plain, FORECAST))
        self.assertEqual(self.ask("--now", "NSW", "Sydney"), (0, plain, FORECAST))
        self.assertTrue(plain.startswith(b'{ errMess: "OK", issueDay: '))

    def test_json_only_when_asked(self):
        status, out, commands = self.ask("--json", "NSW", "Sydney")
        self.assertNotIn("now", json.loads(out))
        self.assertEqual(commands, FORECAST)
        for args, settings in ((["--now", "--json"], {}), (["--json"], {"STRATOLUME_NOW": "1"}), (["NSW", "--now"], {})):
            with self.subTest(args):
                call = [a for a in args if a != "NSW"]
                status, out, commands = self.ask(*call[:1], "NSW", "Sydney", *call[1:],
                                                 **dict(settings, STRATOLUME_FORMAT="json"))
                self.assertEqual(status, 0)
                self.assertIn("now", json.loads(out))
                self.assertEqual(commands, BOTH)
        # --now beats STRATOLUME_NOW=0, as an option beats its setting.
        self.assertIn("now", json.loads(self.ask("--json", "--now", "NSW", "Sydney", STRATOLUME_NOW="0")[1]))
        self.assertNotIn("now", json.loads(self.ask("--json", "NSW", "Sydney", STRATOLUME_NOW="0")[1]))

    def test_the_towns_place_from_the_location_table(self):
        # With the town's place in the Bureau's table, the station is the
        # nearest reporting one, and the reply gives its distance.
        aac = re.search(r'<area aac="([^"]+)" description="Sydney" type="location"', (SAMPLES / "IDN11060.xml").read_text()).group(1)
        serve_table(self.root, table([{"AAC": aac, "PT_NAME": "Sydney", "STATE_CODE": "NSW", "LAT": "-33.80", "LON": "151.25",
                                       "AAC_PW": "NSW_PW005", "LAND_FLAG": "T"}]))
        now = self.json("NSW", "Sydney")["now"]
        self.assertEqual((now["station"], now["distanceKm"]), ("Sydney - Observatory Hill", 4.6))
        self.assertIn(": Sydney - Observatory Hill, 5 km, at ", self.text("NSW", "Sydney")[1])

    def test_json_keys_only_for_what_was_reported(self):
        reply = self.json("NSW", "Sydney")
        now = reply.pop("now")
        age = now.pop("age")
        # The readings were made 600 s before NOW, when the module was read:
        # their age is that, and the time the tests have taken since.
        self.assertGreaterEqual(age, 600)
        self.assertLessEqual(age, 600 + time.time() - NOW + 1)
        self.assertEqual(now, {"station": "Sydney - Observatory Hill", "wmo": 94768, "time": local(NOW - 600, 600),
                               "recent": True, "temperature": 17.2, "feelsLike": 13.3, "humidity": 52, "windDir": "SSW", "windKmh": 17,
                               "gustKmh": 24, "rainSince9am": 0.0, "pressure": 1015.1, "dewPoint": 7.0})
        self.assertEqual(reply["errMess"], "OK")
        cases = {  # town: the now object without its age; recent, by the tool's one rule
            "Newcastle": {"station": "Newcastle (Nobbys Head)", "wmo": 94774, "time": local(NOW - 600, 600), "recent": True,
                          "temperature": 15.1},
            "Goulburn": {"station": "Goulburn", "wmo": 94729, "time": local(NOW - 30 * 3600, 600), "recent": False,
                         "rainSince9am": 2.4},
            "Broken Hill": {"station": "Broken Hill Airport", "wmo": 94689, "time": local(NOW - 900, 570), "recent": True,
                            "temperature": 21.0, "humidity": 20},
        }
        for town, expected in cases.items():
            with self.subTest(town):
                # Goulburn's own station is old beside a recent one: named by the setting.
                now = self.json("NSW", town, STRATOLUME_STATION=expected["station"])["now"]
                now.pop("age")
                self.assertEqual(now, expected)
        self.assertEqual(self.json("NSW", "Albury")["nowError"], "No station for the town.")

    def test_the_station_rule_in_order(self):
        cases = [  # town, settings, the station chosen (None: none)
            ("Sydney", {}, "Sydney - Observatory Hill"),                        # 2: named, in the district, the first
            ("Bathurst", {}, "Bathurst Airport"),                               # 2: "Bathurst" and a blank
            ("Newcastle", {}, "Newcastle (Nobbys Head)"),                       # 3: named, in another district
            # A manual station named as the town, 30 hours old, the only one of
            # its district: named, however old (a fresh one of its district
            # would be taken: the unit tables hold that case).
            ("Goulburn", {}, "Goulburn"),
            ("Goulburn", {"STRATOLUME_STATION": "Goulburn"}, "Goulburn"),       # 1: however old
            ("Orange", {}, "Bathurst Airport"),                                 # 4: the district's first recent one
            ("Canberra", {}, None),                                             # the ACT's district has none here
            ("Albury", {}, None),                                               # a district without a station
            ("Albury", {"STRATOLUME_STATION": "94767"}, "Sydney Airport"),      # 1: a wmo-id
            ("Sydney", {"STRATOLUME_STATION": "200839"}, "Lord Howe Island"),   # 1: a bom-id
            ("Orange", {"STRATOLUME_STATION": "Point Perpendicular"}, "Point Perpendicular"),  # 1: a description
            ("Sydney", {"STRATOLUME_STATION": "sydney airport"}, None),         # exactly, or not at all
            ("Sydney", {"STRATOLUME_STATION": ""}, "Sydney - Observatory Hill"),
            ("Sydney", {"STRATOLUME_PRODUCT": "text"}, "Sydney - Observatory Hill"),  # 3: the text product has no districts
            ("Wagga Wagga", {"STRATOLUME_PRODUCT": "text"}, None),
            ("Wagga Wagga", {"STRATOLUME_PRODUCT": "text", "STRATOLUME_STATION": "94730"}, "Bathurst Airport"),
        ]
        for town, settings, chosen in cases:
            with self.subTest(town=town, **settings):
                reply = self.json("NSW", town, **settings)
                self.assertEqual(reply.get("now", {}).get("station"), chosen, reply.get("nowError"))

    def test_a_station_setting_that_names_none_says_so(self):
        # Never passed over for the town's own station; the forecast and its status stay as they are.
        nosuch = "STRATOLUME_STATION names no station of NSW: stratolume NSW STATIONS lists them."
        plain = self.json("NSW", "Sydney")
        for setting in ("Sydney", "94999", "sydney airport", "Sydney Airport "):
            with self.subTest(setting=setting):
                reply = self.json("NSW", "Sydney", STRATOLUME_STATION=setting)
                self.assertEqual(reply.pop("nowError"), nosuch)
                self.assertEqual(reply, {k: v for k, v in plain.items() if k != "now"})
                status, lines = self.ask("NSW", "Sydney", STRATOLUME_STATION=setting, STRATOLUME_FORMAT="text")[:2]
                self.assertEqual(status, 0)
                self.assertEqual(lines.decode().split("\n")[1], "No reading now: " + nosuch)

    def test_text_lines_of_each_kind(self):
        cases = [
            ("Sydney", {"STRATOLUME_STATION": "Sydney Airport"}, line_of("Sydney Airport", "18.0°C, wind calm", 300, SYDNEY)),
            ("Broken Hill", {}, line_of("Broken Hill Airport", "21.0°C, humidity 20%", 900, "Australia/Broken_Hill")),
            ("Sydney", {"STRATOLUME_STATION": "Lord Howe Island"}, line_of("Lord Howe Island", "19.5°C", 600, "Australia/Lord_Howe")),
            ("Sydney", {"STRATOLUME_STATION": "94749"}, line_of("Point Perpendicular", "wind NE 33 km/h", 600, SYDNEY)),
            ("Goulburn", {"STRATOLUME_STATION": "Goulburn"},
             line_of("Goulburn", "%s 2.4 mm" % rain_since(30 * 3600, 600), 30 * 3600, SYDNEY, current=False) + ", 30 hours old"),
            ("Goulburn", {},
             line_of("Goulburn", "%s 2.4 mm" % rain_since(30 * 3600, 600), 30 * 3600, SYDNEY, current=False) + ", 30 hours old"),
            ("Albury", {}, "No reading now: No station for the town."),
        ]
        # The reading's time in the station's zone, whatever the machine's.
        for town, settings, expected in cases:
            for tz in (None, "Australia/Perth", "America/New_York"):
                with self.subTest(town=town, TZ=tz, **settings):
                    self.assertEqual(self.text("NSW", town, TZ=tz, **settings)[1], expected)
        # The town's zone is its station's: Broken Hill's issue, 5:30am EDT, is 5:00am there; with the reading off, the
        # one the town keeps, South Australia's. The stale note alone is in the machine's zone.
        self.assertEqual(self.text("NSW", "Broken Hill", TZ="America/New_York")[0],
                         "Broken Hill, NSW: issued Tuesday 22 December 2026 at 5:00am CDT")
        self.assertEqual(self.text("NSW", "Broken Hill", STRATOLUME_NOW="0")[0],
                         "Broken Hill, NSW: issued Tuesday 22 December 2026 at 5:00am CDT")

    def test_no_file_no_product_never_change_the_forecast(self):
        _, alone, _ = self.ask("NSW", "Sydney", STRATOLUME_FORMAT="json")
        _, alonetext, _ = self.ask("NSW", "Sydney", STRATOLUME_FORMAT="text", STRATOLUME_NOW="0")
        cases = [  # what the server's file becomes, the error
            (None, "Curl error, status = 78"),
            (b"<product><observations>", "Cannot read the observations file"),
            (b"<html>not it</html>", "Cannot read the observations file"),
        ]
        for content, error in cases:
            with self.subTest(error, content=content):
                path = self.fwo / OBSERVATIONS
                path.unlink(missing_ok=True)
                if content is not None:
                    path.write_bytes(content)
                status, out, commands = self.ask("--json", "--now", "NSW", "Sydney")
                reply = json.loads(out)
                self.assertEqual(status, 0)
                self.assertEqual(reply.pop("nowError"), error)
                self.assertEqual(reply, json.loads(alone))
                self.assertEqual(commands[:4], LOGIN)
                self.assertEqual(commands.count("USER anonymous"), 1)
                lines = self.text("NSW", "Sydney")
                self.assertEqual(lines[1], "No reading now: %s%s" % (error, "" if error.endswith(".") else "."))
                self.assertEqual(lines[:1] + lines[2:], alonetext.decode().split("\n"))

    def test_stations_in_each_format(self):
        status, out, commands = self.ask("NSW", "STATIONS")
        self.assertEqual(status, 0)
        self.assertEqual(commands, LOGIN + ["EPSV", "TYPE I", "RETR " + OBSERVATIONS, "QUIT"])
        self.assertTrue(out.startswith(b'{ errMess: "OK", stations: [ { description: "Sydney - Observatory Hill", '
                                       b'wmo: "94768", district: "NSW_PW005", type: "AWS", lat: "-33.8", lon: "151.2", age: "'),
                        out[:200])
        self.assertFalse(out.endswith(b"\n"))
        reply = json.loads(self.ask("--json", "NSW", "STATIONS")[1])
        self.assertEqual(reply["errMess"], "OK")
        self.assertEqual([(s["description"], s["wmo"], s["district"], s["type"], s["lat"], s["lon"]) for s in reply["stations"]],
                         [(s[2], int(s[0]), s[3], s[4], -33.8, 151.2) for s in STATIONS])
        for listed, fixture in zip(reply["stations"], STATIONS):
            self.assertTrue(0 <= listed["age"] - fixture[7] <= elapsed(), listed)
        lines = self.text("NSW", "STATIONS", STRATOLUME_NOW="0")
        self.assertEqual(lines[0], "Sydney - Observatory Hill  94768  NSW_PW005  AWS  -33.8 151.2  10 minutes old")
        self.assertEqual(lines[3], "Goulburn                   94729  NSW_PW009  Non-AWS  -33.8 151.2  30 hours old")
        self.assertEqual(len(lines), len(STATIONS) + 1)
        (self.fwo / OBSERVATIONS).unlink()
        self.assertEqual(self.ask("NSW", "STATIONS")[:2], (93, b'{ errMess: "Curl error, status = 78" }'))
        self.assertEqual(self.ask("VIC", "STATIONS")[:2], (93, b'{ errMess: "Curl error, status = 78" }'))

    def test_the_cache_answers_both_with_no_connection(self):
        cache = tempfile.mkdtemp(dir=self.scratch)
        settings = dict(STRATOLUME_MAX_AGE="600", STRATOLUME_CACHE=cache, STRATOLUME_FORMAT="text")
        first = self.ask("NSW", "Sydney", **settings)
        self.assertEqual(first[2][:4], LOGIN)
        (self.fwo / OBSERVATIONS).unlink()
        second = self.ask("NSW", "Sydney", **settings)
        self.assertEqual(second, first[:2] + ([],), "a fresh hit: no connection")
        self.assertEqual(second[1].decode().split("\n")[1], SYDNEY_LINE)
        self.assertEqual(self.ask("--offline", "NSW", "STATIONS", **settings)[0], 0)
        # An empty cache offline: the forecast's answer alone decides the status.
        other = dict(settings, STRATOLUME_CACHE=tempfile.mkdtemp(dir=self.scratch))
        status, out, commands = self.ask("--offline", "NSW", "Sydney", **other)
        self.assertEqual((status, out.split(b"\n")[0], commands), (93, b"Not in the cache.", []))

    def test_the_recipes_show_the_temperature_now_when_turned_on(self):
        examples = pathlib.Path(__file__).resolve().parents[2] / "docs" / "examples"
        time_hm = local(NOW - 600, 600)[11:16]
        for now, text in (("1", "17.2° now"), ("0", "30°")):
            with self.subTest(now=now):
                status, out, _ = self.ask("NSW", "Sydney", STRATOLUME_FORMAT="json", STRATOLUME_NOW=now)
                lines = (out + b"%d\n" % status)
                waybar = json.loads(subprocess.run(["jq", "-c", "-n", "-R", "-f", str(examples / "waybar" / "stratolume.jq")],
                                                   input=lines, capture_output=True, check=True).stdout)
                self.assertTrue(waybar["text"].endswith(" " + text), waybar)
                polybar = subprocess.run(["jq", "-r", "-n", "-R", "-f", str(examples / "polybar" / "stratolume.jq")],
                                         input=lines, capture_output=True, check=True).stdout.decode()
                if now == "1":
                    self.assertTrue(waybar["tooltip"].startswith("Now 17.2°: Sydney - Observatory Hill at %s\n" % time_hm))
                    self.assertTrue(polybar.startswith("17.2° now · TUE 30° "), polybar)
                else:
                    self.assertNotIn("now", waybar["tooltip"] + polybar)
        # A reading that is not recent (90 minutes old or more, or more than
        # 5 minutes ahead of the clock) leaves the bar as it was.
        for age in (90 * 60, -3600):
            old = list(STATIONS[0])
            old[7] = age
            (self.fwo / OBSERVATIONS).write_text(document([station(*old)]))
            status, out, _ = self.ask("NSW", "Sydney", STRATOLUME_FORMAT="json", STRATOLUME_NOW="1")
            self.assertFalse(json.loads(out)["now"]["recent"])
            for recipe in ("waybar", "polybar"):
                with self.subTest(recipe=recipe, age=age):
                    shown = subprocess.run(["jq", "-c", "-n", "-R", "-f", str(examples / recipe / "stratolume.jq")],
                                           input=out + b"%d\n" % status, capture_output=True, check=True).stdout.decode()
                    self.assertNotIn("17.2", shown)

    def test_the_rain_before_9am_counts_from_yesterday(self):
        # The same station at 8:59 am, 9:00 am and 8:30 am local time, the
        # last with the rainfall's own start time; 10 minutes old each.
        since = "2020-07-28T09:00:00+10:00"
        rain = {"air_temperature": "4.0", "rainfall": ("2.4", 'start-time-local="%s" duration="1410"' % since)}
        cases = [  # hour, minute, the rain's words, rainSince
            (8, 59, "rain since 9am yesterday", since),
            (9, 0, "rain since 9am", since),
            (8, 30, "rain since 9am yesterday", None),
        ]
        for hour, minute, words, start in cases:
            with self.subTest(hour=hour, minute=minute):
                offset = offset_at(hour, minute, 600)
                elements = rain if start else {"air_temperature": "4.0", "rainfall": "2.4"}
                (self.fwo / OBSERVATIONS).write_text(document([station("94768", "066062", "Sydney - Observatory Hill", "NSW_ME001",
                                                                       "AWS", "Australia/Sydney", offset, 600, elements)]))
                self.assertIn("4.0°C, %s 2.4 mm: Sydney - Observatory Hill at " % words, self.text("NSW", "Sydney")[1])
                now = self.json("NSW", "Sydney")["now"]
                self.assertEqual((now["rainSince9am"], now.get("rainSince")), (2.4, start))

    def test_hostile_files_are_cut_and_bounded(self):
        escaped = "Sydney - \u009b31mRed\u007f2J\u202eeman"  # XML carries no C0 control but the blanks
        many = "".join('<station description="S%d" forecast-district-id="NSW_ME001"/>' % i for i in range(1_000_000))
        cases = {  # name: the file, and the text line
            # A value of 10 MB is cut, and so no number: left out.
            "a 10 MB value": (document([station("94768", "1", "Sydney - Observatory Hill", "NSW_ME001", "AWS", "Australia/Sydney",
                                                600, 600, {"air_temperature": "9" * (10 << 20), "rel-humidity": "50"})]),
                              line_of("Sydney - Observatory Hill", "humidity 50%", 600, SYDNEY)),
            # An attribute of 10 MB is past the parser's bounds, as in a forecast: no product.
            "a 10 MB description": (document([station("94768", "1", "Sydney - " + "x" * (10 << 20), "NSW_ME001", "AWS",
                                                      "Australia/Sydney", 600, 600, FULL)]),
                                    "No reading now: Cannot read the observations file."),
            "control bytes and format characters": (
                document([station("94768", "1", escaped, "NSW_ME001", "AWS", "Australia/Sydney", 600, 600,
                                  {"air_temperature": "5.0", "wind_dir": "N\u009b0m"})]),
                line_of("Sydney - \ufffd31mRed\ufffd2J\ufffdeman", "5.0°C, wind N\ufffd0m", 600, SYDNEY)),
            "a million stations": (document([station(*STATIONS[0]), many]), SYDNEY_LINE),
        }
        for name, (content, check) in cases.items():
            with self.subTest(name):
                (self.fwo / OBSERVATIONS).write_text(content)
                peaklog = self.scratch / "peak"
                env = self.environment(STRATOLUME_SERVER=self.server.url, STRATOLUME_FORMAT="text", STRATOLUME_NOW=None)
                result = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", str(peaklog), TOOL, "NSW", "Sydney"], env=env,
                                        stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(result.stdout.decode().split("\n")[1], check)
                if not __import__("os").environ.get("STRATOLUME_SANITIZED") == "1":
                    self.assertLessEqual(int(peaklog.read_text().split()[-1]), 32 * 1024, "peak resident size in kB")


if __name__ == "__main__":
    unittest.main()
