"""Huge and hostile forecast files, served by a real FTP server: each case
checks the exact reply."""
import pathlib
import shutil
import tempfile
import unittest

from harness import Server, ToolTest

HEADER = b"loc_id#location#state#forecast_date#issue_date#issue_time#min_0#max_0\n"
TEXTS = [b"Fine.", b"Rain.", b"Showers.", b"Windy.", b"Snow."]


def line(town, text0=b"Fine.", end=b"\n"):
    """A data line issued Friday 7 March 2003, 09:30; day 1 says `text0`."""
    fields = [b""] * 30
    fields[1], fields[3], fields[4], fields[5] = town, b"20030307", b"20030307", b"0930"
    for i, t in enumerate([b"12", b"25", b"13", b"26", b"14", b"27", b"15", b"28", b"16", b"29"]):
        fields[6 + i] = t
    fields[22:27] = [text0] + TEXTS[1:]
    return b"#".join(fields) + end


def reply(text0=b"Fine.", icon0=b"sunny.png"):
    return (b'{ errMess: "OK", issueDay: "7/3/03", issueTime: "9:30am", '
            b'icon0: "' + icon0 + b'", day0: "FRI", temp0: "12-25", forecast0: "' + text0 + b'", '
            b'icon1: "cloudrain.png", day1: "SAT", temp1: "13-26", forecast1: "Rain.", '
            b'icon2: "suncloudrain.png", day2: "SUN", temp2: "14-27", forecast2: "Showers.", '
            b'icon3: "sunny.png", day3: "MON", temp3: "15-28", forecast3: "Windy." }')


def towns(*names):
    return b'{ errMess: "OK", towns: [ ' + b", ".join(b'"' + n + b'"' for n in names) + b" ] }"


MEGABYTE = 1 << 20
CASES = {
    "nul": HEADER + line(b"Alice\0Springs") + line(b"Darwin", b"Fi\0ne, hot"),
    "high": HEADER + line(bytes(range(0x80, 0x100))) + line(b"Ba\xe9n", bytes(range(0x80, 0x100)) + b" fine"),
    "crlf": HEADER.replace(b"\n", b"\r\n") + line(b"Hobart", end=b"\r\n") + line(b"Burnie", end=b""),
    "longline": HEADER + line(b"Broome", b"windy " * (MEGABYTE // 6)),
    "longheader": b"#header" * (MEGABYTE // 7) + b"\n" + line(b"Karratha"),
    "manytowns": HEADER + b"".join(b"x#Town %d\n" % i for i in range(300000)),
    "escapes": HEADER + line(b"Quo\"te\\", b"Say \"fine\"\\ \x01\x1f\x7f\ttab\rcr"),
    "manylines": HEADER + b"".join(b"x#Town %d#x\n" % i for i in range(499999)) + line(b"Last Town"),
}


class Hostile(ToolTest):
    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-hostile-"))
        for name, content in CASES.items():
            fwo = cls.root / name / "anon" / "gen" / "fwo"
            fwo.mkdir(parents=True)
            (fwo / "IDA00006.dat").write_bytes(content)
        cls.server = Server(mode="ftp", root=str(cls.root)).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.root, True)

    def ask(self, case, town):
        return self.run_tool("WA", town, STRATOLUME_SERVER="%s/%s" % (self.server.url, case))

    def test_nul_bytes_inside_lines(self):
        self.assertEqual(self.ask("nul", "LISTALL"), (0, towns(b"Alice\\u0000Springs", b"Darwin")))
        self.assertEqual(self.ask("nul", "Darwin"), (0, reply(b"Fi\\u0000ne, hot", b"sunhaze.png")))
        self.assertEqual(self.ask("nul", "Alice"), (0, b""))

    def test_bytes_0x80_to_0xff_pass_unchanged(self):
        high = bytes(range(0x80, 0x100))
        self.assertEqual(self.ask("high", "LISTALL"), (0, towns(high, b"Ba\xe9n")))
        self.assertEqual(self.ask("high", "Ba\udce9n"), (0, reply(high + b" fine")))

    def test_crlf_and_a_last_line_without_a_newline(self):
        self.assertEqual(self.ask("crlf", "LISTALL"), (0, towns(b"Hobart", b"Burnie")))
        self.assertEqual(self.ask("crlf", "Hobart"), (0, reply()))
        self.assertEqual(self.ask("crlf", "Burnie"), (0, reply()))

    def test_a_one_megabyte_line(self):
        text = b"windy " * (MEGABYTE // 6)
        self.assertEqual(self.ask("longline", "Broome"), (0, reply(text, b"sunny.png")))
        self.assertEqual(self.ask("longline", "LISTALL"), (0, towns(b"Broome")))

    def test_a_one_megabyte_header(self):
        self.assertEqual(self.ask("longheader", "LISTALL"), (0, towns(b"Karratha")))
        self.assertEqual(self.ask("longheader", "Karratha"), (0, reply()))

    def test_300000_towns(self):
        self.assertEqual(self.ask("manytowns", "LISTALL"), (0, towns(*(b"Town %d" % i for i in range(300000)))))

    def test_quotes_backslashes_and_control_bytes_are_escaped(self):
        self.assertEqual(self.ask("escapes", "LISTALL"), (0, towns(b'Quo\\"te\\\\')))
        self.assertEqual(self.ask("escapes", 'Quo"te\\'),
                         (0, reply(b'Say \\"fine\\"\\\\ \\u0001\\u001f\x7f\\ttab\\rcr', b"sunny.png")))

    def test_500000_lines_with_the_town_last(self):
        self.assertEqual(self.ask("manylines", "Last Town"), (0, reply()))
        self.assertEqual(self.ask("manylines", "Town 499999"), (0, b""))


if __name__ == "__main__":
    unittest.main()
