"""The Bureau's location table end to end, over the project's FTP server:
a capital's public-district and metropolitan warnings, a fire weather
warning, a cyclone's towns, a table in another field order with deleted
records, a table that cannot be had, and the table's cache entry and the
FTP commands that it costs."""
import json
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

from dbase import FIELDS, serve_table, table
from harness import SAMPLES, TOOL, Server, ToolTest, serve_samples
from test_warnings import cap

SYDNEY = {"AAC": "NSW_PT131", "PT_NAME": "Sydney", "STATE_CODE": "NSW", "LAT": "-33.8607", "LON": "151.2094", "ELEVATION": "39",
          "AAC_PW": "NSW_PW005", "AAC_FW": "NSW_FW005", "AAC_ME": "NSW_ME001 NSW_ME014", "LAND_FLAG": "T"}
# The Bureau's fields in another order; a deleted record of Sydney before its own, which would put it in
# another metropolitan area.
SHUFFLED = [FIELDS[i] for i in (8, 4, 0, 9, 7, 1, 3, 6, 2, 5)]
TABLE = table([
    dict(SYDNEY, AAC_ME="NSW_ME017", AAC_FW="NSW_FW001", deleted=True),
    SYDNEY,
    {"AAC": "NSW_PT002", "PT_NAME": "Newcastle", "STATE_CODE": "NSW", "AAC_PW": "NSW_PW003", "AAC_FW": "NSW_FW004"},
    # Names repeat: a marine point named Sydney joins nothing of the town's.
    {"AAC": "NSW_MW001", "PT_NAME": "Sydney", "STATE_CODE": "NSW", "AAC_PW": "NSW_PW001", "AAC_FW": "NSW_FW001"},
    {"AAC": "NT_PT042", "PT_NAME": "Darwin", "STATE_CODE": "NT", "AAC_PW": "NT_PW002", "AAC_FW": "NT_FW001"},
    {"AAC": "NT_PT004", "PT_NAME": "Nhulunbuy", "STATE_CODE": "NT", "AAC_PW": "NT_PW002", "AAC_FW": "NT_FW002"},
], SHUFFLED)

NSW = {
    "IDN29000.cap.xml": cap(["NSW_PW005"], "Severe Thunderstorm Warning for Sydney Metropolitan", "Severe",
                            areadesc="Sydney Metropolitan", event="Severe Thunderstorm"),
    "IDN29001.cap.xml": cap(["NSW_ME014"], "Severe Thunderstorm Warning for Parramatta", "Severe",
                            areadesc="Parramatta", event="Severe Thunderstorm"),
    "IDN29002.cap.xml": cap(["NSW_FW005"], "Fire Weather Warning for Greater Sydney", "Moderate",
                            areadesc="Greater Sydney", event="Fire Weather"),
    "IDN29003.cap.xml": cap(["NSW_FW001", "NSW_ME017"], "Fire Weather Warning for Far North Coast", "Moderate",
                            areadesc="Far North Coast", event="Fire Weather"),
}
# One cyclone file: the Warning and the Watch list the same districts, each its own towns.
NT = {
    "IDD20040.cap.xml": cap(None, infos=[
        (["NT_PW002", "NT_PW003", "NT_PT004"], "2099-01-01T00:00:00+00:00", "Tropical Cyclone Warning", "Severe"),
        (["NT_PW002", "NT_PW003", "NT_PT042"], "2099-01-01T00:00:00+00:00", "Tropical Cyclone Watch", "Moderate"),
    ]),
}
TABLEFILE = "IDM00013.dbf"


def products(fwo):
    """The sample XML products with the real codes of Sydney and Darwin."""
    nsw = (SAMPLES / "IDN11060.xml").read_text(encoding="utf-8")
    nsw = nsw.replace('<area aac="NSW_PT001" description="Sydney" type="location" parent-aac="NSW_PW005">',
                      '<area aac="NSW_PT131" description="Sydney" type="location" parent-aac="NSW_PW005">')
    (fwo / "IDN11060.xml").write_text(nsw, encoding="utf-8")
    nt = (SAMPLES / "IDD10207.xml").read_text(encoding="utf-8")
    nt = nt.replace('<area aac="NT_PT001" description="Darwin" type="location" parent-aac="NT_PW001">',
                    '<area aac="NT_PT042" description="Darwin" type="location" parent-aac="NT_PW002">')
    (fwo / "IDD10207.xml").write_text(nt, encoding="utf-8")


class LocationTable(ToolTest):
    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-locations-"))
        cls.fwo = serve_samples(cls.root, text=True, xml=True)
        products(cls.fwo)
        for name, data in {**NSW, **NT}.items():
            (cls.fwo / name).write_bytes(data)
        cls.table = serve_table(cls.root, TABLE)
        cls.log = cls.root / "log"
        cls.server = Server(mode="ftp", root=str(cls.root), log=str(cls.log)).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.root, True)

    def call(self, *args, prefix=(), **settings):
        start = len(self.log.read_text().splitlines()) if self.log.exists() else 0
        settings.setdefault("TZ", "UTC")
        if prefix:
            env = self.environment(STRATOLUME_SERVER=self.server.url, **settings)
            process = subprocess.run([*prefix, TOOL, *args], env=env, capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
            self.assertEqual(process.stderr, b"")
            result = (process.returncode, process.stdout)
        else:
            result = self.run_tool(*args, STRATOLUME_SERVER=self.server.url, **settings)
        return result, self.log.read_text().splitlines()[start:]

    def here(self, state, town, **settings):
        (status, out), _ = self.call("--json", "--warnings", state, town, **settings)
        self.assertEqual(status, 0, out)
        reply = json.loads(out)
        return [w["headline"] for w in reply["warnings"] if w["here"]], reply

    def test_joins_by_the_tables_codes(self):
        cases = [
            ("a capital: its public district, its metropolitan area and its fire weather district, never the "
             "deleted record's", "NSW", "Sydney",
             ["Severe Thunderstorm Warning for Sydney Metropolitan", "Severe Thunderstorm Warning for Parramatta",
              "Fire Weather Warning for Greater Sydney"]),
            ("a town of another district", "NSW", "Newcastle", []),
            ("the cyclone's Watch names Darwin", "NT", "Darwin", ["Tropical Cyclone Watch"]),
            ("the cyclone's Warning names Nhulunbuy", "NT", "Nhulunbuy", ["Tropical Cyclone Warning"]),
            ("a town of the cyclone's districts that neither names", "NT", "Tennant Creek", []),
        ]
        for name, state, town, expected in cases:
            with self.subTest(name):
                here, reply = self.here(state, town)
                self.assertEqual(sorted(here), sorted(expected))
                self.assertNotIn("locationsError", reply)

    def test_a_table_that_cannot_be_had(self):
        joined = self.call("--json", "--warnings", "NSW", "Sydney")[0][1]
        text = self.call("NSW", "Sydney", STRATOLUME_FORMAT="text")[0][1]
        for name, data in (("missing", None), ("not a table", b"<html>no</html>"),
                           ("a header that counts more records than it holds", TABLE[:4] + b"\x10\x27" + TABLE[6:])):
            with self.subTest(name):
                if data is None:
                    self.table.unlink()
                else:
                    self.table.write_bytes(data)
                try:
                    here, reply = self.here("NSW", "Sydney")
                    (status, lines), _ = self.call("NSW", "Sydney", STRATOLUME_FORMAT="text")
                finally:
                    self.table.write_bytes(TABLE)
                self.assertEqual(here, ["Severe Thunderstorm Warning for Sydney Metropolitan"], "the district alone")
                self.assertIn("locationsError", reply)
                without = {k: v for k, v in reply.items() if k not in ("warnings", "locationsError")}
                self.assertEqual(without, {k: v for k, v in json.loads(joined).items() if k != "warnings"}, "the forecast")
                self.assertEqual(status, 0)
                forecast = text.split(b"\nWarning")[0]
                self.assertEqual(lines[:len(forecast)], forecast)
                self.assertIn(b"\nJoined by the town's district alone: the Bureau's location table could not be read (", lines)

    def test_one_more_file_in_the_same_login(self):
        _, commands = self.call("NSW", "Sydney", STRATOLUME_FORMAT="text")
        # pyftpdlib refuses the state's pattern list: the whole list in a
        # second login, and the CAP files that it names in a third.
        self.assertEqual(commands.count("USER anonymous"), 3, "the CAP files that the list names in a later login")
        first = commands[:commands.index("QUIT") + 1]
        files = [c for c in first if c.startswith(("RETR", "NLST"))]
        self.assertEqual(files, ["RETR IDN11060.xml", "RETR " + TABLEFILE, "NLST IDN?????.cap.xml"])
        # The table's own folder, then back to the forecasts'.
        at = first.index("RETR " + TABLEFILE)
        self.assertEqual([c for c in first[first.index("RETR IDN11060.xml"):at] if c.startswith("CWD")][-1:],
                         ["CWD anon/home/adfd/spatial"])
        # Neither the literal nor the text product's forecast asks for it.
        for settings in ({}, {"STRATOLUME_FORMAT": "text", "STRATOLUME_PRODUCT": "text"}):
            with self.subTest(settings):
                _, commands = self.call("NSW", "Sydney", **settings)
                self.assertNotIn("RETR " + TABLEFILE, commands)

    @unittest.skipUnless(shutil.which("faketime"), "faketime moves the tool's clock on")
    def test_its_cache_entry_a_day_long_and_confirmed_by_its_time(self):
        cache = tempfile.mkdtemp(dir=self.scratch, prefix="cache-")
        settings = {"STRATOLUME_FORMAT": "text", "STRATOLUME_MAX_AGE": "60", "STRATOLUME_CACHE": cache}

        def asked(prefix=()):
            (status, out), commands = self.call("NSW", "Sydney", prefix=prefix, **settings)
            self.assertEqual(status, 0, out)
            self.assertNotIn(b"location table", out)
            return [c for c in commands if c.endswith(TABLEFILE)]

        self.assertEqual(asked(), ["MDTM " + TABLEFILE, "RETR " + TABLEFILE])
        self.assertEqual(asked(), [], "fresh")
        # An hour on, the forecast is stale and the table is not; a day on, the server's time confirms it.
        self.assertEqual(asked(("faketime", "-f", "+1h")), [])
        self.assertEqual(asked(("faketime", "-f", "+2d")), ["MDTM " + TABLEFILE])
        # A time that differs, even an older one, is a change: the file comes whole, in one more run. Another
        # state's call has the same entry.
        stat = self.table.stat()
        os.utime(self.table, (stat.st_atime, stat.st_mtime - 3600))
        self.assertEqual(asked(("faketime", "-f", "+4d")), ["MDTM " + TABLEFILE, "MDTM " + TABLEFILE, "RETR " + TABLEFILE])
        (status, _), commands = self.call("NT", "Darwin", prefix=("faketime", "-f", "+4d"), **settings)
        self.assertEqual([c for c in commands if c.endswith(TABLEFILE)], [])


if __name__ == "__main__":
    unittest.main()
