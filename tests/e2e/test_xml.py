"""The XML product end to end: the product setting, the fallback from a
missing text file, and hostile documents, each with its exact reply."""
import pathlib
import shutil
import tempfile
import unittest

from harness import CACHED, STATES, XML, SAMPLES, Server, ToolTest, closed_port, serve_samples, towns_of, towns_reply
from test_hostile import reply, xmltown as town
from test_tool import SYDNEY

# From samples/IDN11060.xml, a morning issue: day 0 has a maximum only.
SYDNEY_XML = SYDNEY.replace(b'temp0: "16-30"', b'temp0: "30"')
# From samples/IDV10753.xml, an evening issue: day 0 has no temperatures, so days 1 to 4.
MELBOURNE_XML = (
    b'{ errMess: "OK", issueDay: "22/12/26", issueTime: "4:15pm", '
    b'icon0: "sunny.png", day0: "WED", temp0: "20-27", forecast0: "Mostly dry.", '
    b'icon1: "suncloudrain.png", day1: "THU", temp1: "16-25", forecast1: "Fine, showers developing.", '
    b'icon2: "suncloudrain.png", day2: "FRI", temp2: "22-26", forecast2: "Showers clearing.", '
    b'icon3: "cloudrain.png", day3: "SAT", temp3: "20-27", forecast3: "Rain." }')
UNREADABLE = (94, b'{ errMess: "Cannot read forecast file." }')


class Products(ToolTest):
    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-xml-"))
        serve_samples(cls.root / "xml", text=False, xml=True)
        serve_samples(cls.root / "both", text=True, xml=True)
        serve_samples(cls.root / "text", text=True, xml=False)
        (cls.root / "neither" / "anon" / "gen" / "fwo").mkdir(parents=True)
        cls.log = cls.root / "commands.log"
        cls.server = Server(mode="ftp", root=str(cls.root), log=str(cls.log)).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.root, True)

    def ask(self, files, *args, **settings):
        self.log.write_text("")
        return self.run_tool(*args, STRATOLUME_SERVER="%s/%s" % (self.server.url, files), **settings)

    def retrieved(self):
        return [line.split(" ", 1)[1] for line in self.log.read_text().splitlines() if line.startswith("RETR ")]

    def test_every_state_from_its_xml_document(self):
        for state in STATES:
            with self.subTest(state=state):
                self.assertEqual(self.ask("xml", state, "LISTALL"), (0, towns_reply(towns_of(state))))
                self.assertEqual(self.retrieved(), [XML[state] + ".xml"])

    def test_morning_and_evening_issues(self):
        self.assertEqual(self.ask("xml", "NSW", "Sydney"), (0, SYDNEY_XML))
        self.assertEqual(self.ask("xml", "VIC", "Melbourne"), (0, MELBOURNE_XML))
        self.assertEqual(self.ask("xml", "NSW", "Atlantis"), (0, b""))

    def test_the_product_setting(self):
        cases = [  # files on the server, STRATOLUME_PRODUCT (None: unset), the answer, the files asked for (RETR)
            ("xml", None, (0, SYDNEY_XML), ["IDN11060.xml"]),
            ("xml", "", (0, SYDNEY_XML), ["IDN11060.xml"]),
            ("xml", "auto", (0, SYDNEY_XML), ["IDN11060.xml"]),
            ("both", "auto", (0, SYDNEY_XML), ["IDN11060.xml"]),
            ("text", "auto", (0, SYDNEY), ["IDN11060.xml", "IDA00002.dat"]),
            ("text", None, (0, SYDNEY), ["IDN11060.xml", "IDA00002.dat"]),
            ("neither", "auto", (93, b'{ errMess: "Curl error, status = 78" }'), ["IDN11060.xml", "IDA00002.dat"]),
            ("both", "text", (0, SYDNEY), ["IDA00002.dat"]),
            ("xml", "text", (93, b'{ errMess: "Curl error, status = 78" }'), ["IDA00002.dat"]),
            ("both", "xml", (0, SYDNEY_XML), ["IDN11060.xml"]),
            ("text", "xml", (93, b'{ errMess: "Curl error, status = 78" }'), ["IDN11060.xml"]),
        ]
        for files, product, answer, retrieved in cases:
            with self.subTest(files=files, product=product):
                settings = {} if product is None else {"STRATOLUME_PRODUCT": product}
                self.assertEqual(self.ask(files, "NSW", "Sydney", **settings), answer)
                # With every call made twice over a new cache, a failure stores nothing, and is asked twice.
                self.assertEqual(self.retrieved(), retrieved * 2 if CACHED and answer[0] != 0 else retrieved)

    def test_an_invalid_product_setting(self):
        down = "ftp://127.0.0.1:%d" % closed_port()  # any download would answer "Curl error"
        invalid = (95, b'{ errMess: "Invalid product setting." }')
        for value in ("XML", "Auto", "dat", " xml", "both"):
            with self.subTest(value=value):
                self.assertEqual(self.run_tool("NSW", "Sydney", STRATOLUME_SERVER=down, STRATOLUME_PRODUCT=value), invalid)
        # Checked after the argument count and the state code.
        self.assertEqual(self.run_tool("NSW", STRATOLUME_PRODUCT="x")[0], 91)
        self.assertEqual(self.run_tool("nsw", "Sydney", STRATOLUME_PRODUCT="x")[0], 92)

    def test_a_failed_xml_download_reports_its_own_code(self):
        # No text file, and the XML document is missing too: the second code, 78, is the answer;
        # a server that is down fails the first download with 7, and no second one is made.
        self.assertEqual(self.ask("neither", "NSW", "Sydney"), (93, b'{ errMess: "Curl error, status = 78" }'))
        self.assertEqual(self.run_tool("NSW", "Sydney", STRATOLUME_SERVER="ftp://127.0.0.1:%d" % closed_port()),
                         (93, b'{ errMess: "Curl error, status = 7" }'))


ISSUED = b'<amoc><issue-time-local tz="EDT">2003-03-07T09:30:00+11:00</issue-time-local></amoc>'




def document(*areas, declaration=b'<?xml version="1.0" encoding="UTF-8"?>\n', before=b""):
    return declaration + before + b"<product>" + ISSUED + b"<forecast>" + b"".join(areas) + b"</forecast></product>\n"


LAUGHS = b"".join(b'<!ENTITY lol%d "%s">' % (i, b"&lol%d;" % (i - 1) * 10) for i in range(1, 10))
PERTH = document(town(b"Perth"), town(b"Broome"))
LONG = b"x" * 300_000
HOSTILE = {  # name: (document, argument, expected answer)
    "billion-laughs": (document(town(b"&lol9;"), before=b'<!DOCTYPE product [<!ENTITY lol0 "lol">' + LAUGHS + b"]>"),
                       "LISTALL", UNREADABLE),
    "external-entity": (document(town(b"&x;"), before=b'<!DOCTYPE product [<!ENTITY x SYSTEM "file:///etc/passwd">]>'),
                        "LISTALL", UNREADABLE),
    "external-dtd": (document(town(b"Perth"), before=b'<!DOCTYPE product SYSTEM "http://127.0.0.1:1/product.dtd">'),
                     "Perth", UNREADABLE),
    "truncated": (PERTH[: len(PERTH) // 2], "Perth", UNREADABLE),
    "junk-after-root": (PERTH + b"<product/>", "Perth", UNREADABLE),
    "html": (b"<!DOCTYPE html>\n<html><body><h1>404 Not Found</h1></body></html>\n", "LISTALL", UNREADABLE),
    "html-without-doctype": (b"<html><body><p>Service unavailable</p></body></html>", "LISTALL", UNREADABLE),
    "invalid-utf8": (document(town(b"Perth", b"Fine \xff\xfe.")), "Perth", UNREADABLE),
    "bad-character-reference": (document(town(b"Perth", b"Fine &#1;.")), "Perth", UNREADABLE),
    "empty": (b"", "LISTALL", UNREADABLE),
    "utf16": (document(town("Baén".encode()), declaration=b'<?xml version="1.0" encoding="UTF-16"?>\n')
              .decode().encode("utf-16"), "Baén", (0, reply())),
    "latin1": (document(town("Baén".encode("latin-1"), "Fine, très chaud.".encode("latin-1")),
                        declaration=b'<?xml version="1.0" encoding="ISO-8859-1"?>\n'),
               "Baén", (0, reply("Fine, très chaud.".encode()))),
    # product, forecast, area, forecast-period, text and 251 more: the 256 levels that are read.
    "deep": (document(town(b"Perth", b"<b>" * 251 + b"Deep and fine." + b"</b>" * 251)), "Perth",
             (0, reply(b"Deep and fine."))),
    "too-deep": (document(town(b"Perth", b"<b>" * 252 + b"Deep and fine." + b"</b>" * 252)), "Perth", UNREADABLE),
    "long-description": (document(town(LONG), town(b"Perth")), "LISTALL",
                         (0, b'{ errMess: "OK", towns: [ "' + LONG + b'", "Perth" ] }')),
    "long-description-query": (document(town(LONG), town(b"Perth")), "Perth", (0, reply())),
}


class HostileDocuments(ToolTest):
    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-xml-hostile-"))
        for name, (content, _, _) in HOSTILE.items():
            fwo = cls.root / name / "anon" / "gen" / "fwo"
            fwo.mkdir(parents=True)
            (fwo / "IDW14199.xml").write_bytes(content)
        cls.server = Server(mode="ftp", root=str(cls.root)).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.root, True)

    def test_each_document_gives_its_exact_answer(self):
        for name, (_, argument, expected) in HOSTILE.items():
            with self.subTest(name):
                self.assertEqual(self.run_tool("WA", argument, STRATOLUME_PRODUCT="xml",
                                               STRATOLUME_SERVER="%s/%s" % (self.server.url, name)), expected)

    def test_the_same_documents_through_the_fallback(self):
        # With no text file on the server, auto answers from the XML document just the same.
        for name in ("billion-laughs", "deep"):
            with self.subTest(name):
                _, argument, expected = HOSTILE[name]
                self.assertEqual(self.run_tool("WA", argument, STRATOLUME_SERVER="%s/%s" % (self.server.url, name)),
                                 expected)


if __name__ == "__main__":
    unittest.main()
