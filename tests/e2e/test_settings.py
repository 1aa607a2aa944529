"""Settings end to end: a login that could carry an FTP command of its own,
and server values that are not an FTP server, are refused before any
connection; the server forms that are accepted reach the server."""
import re
import unittest

from harness import HERE, Server, ToolTest, serve_samples
from test_xml import SYDNEY_XML

SERVER = (95, b'{ errMess: "Invalid server setting." }')


class Settings(ToolTest):
    def setUp(self):
        super().setUp()
        serve_samples(self.scratch / "root" / "today", text=False, xml=True)
        serve_samples(self.scratch / "root", text=False, xml=True)
        self.log = self.scratch / "commands.log"
        self.server = Server(mode="ftp", root=str(self.scratch / "root"), log=str(self.log)).__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)

    def ask(self, **settings):
        self.log.write_text("")
        settings.setdefault("STRATOLUME_SERVER", self.server.url)
        result = self.run_tool("NSW", "Sydney", **settings)
        return result, self.log.read_text().splitlines()

    def test_a_login_with_a_control_byte_sends_nothing(self):
        for name, message in (("STRATOLUME_USER", b"user"), ("STRATOLUME_PASSWORD", b"password")):
            for value in ("x\r\nMKD /injected", "x\nDELE IDN11060.xml", "a\tb", "a\x7f", "\r"):
                with self.subTest(name=name, value=value):
                    self.assertEqual(self.ask(**{name: value}),
                                     ((95, b'{ errMess: "Invalid %s setting." }' % message), []), "no connection")

    def test_server_values(self):
        port = self.server.port
        refused = ["127.0.0.1:%d" % port, "http://127.0.0.1:%d" % port, "https://127.0.0.1:%d" % port,
                   "file:///etc", "gopher://127.0.0.1:%d" % port, "ftp://anonymous@127.0.0.1:%d" % port,
                   "ftp://127.0.0.1 :%d" % port, "ftp://127.0.0.1:%d/\x01" % port, "", "ftp://",
                   "ftp://127.0.0.1:99999999999"]
        # Escapes that curl would decode to a control byte or DEL inside a command to the server.
        refused += ["ftp://127.0.0.1:%d/a%s" % (port, escape) for escape in ("%0d%0aDELE%20x", "%00", "%0A", "%1b", "%7f")]
        for value in refused:
            with self.subTest(refused=value):
                self.assertEqual(self.ask(STRATOLUME_SERVER=value), (SERVER, []))
        accepted = {  # the value, and what the call gives
            "ftp://127.0.0.1:%d" % port: (0, SYDNEY_XML),
            "FTP://127.0.0.1:%d" % port: (0, SYDNEY_XML),
            "ftp://127.0.0.1:%d/" % port: (0, SYDNEY_XML),
            "ftp://127.0.0.1:%d/today" % port: (0, SYDNEY_XML),
            "ftp://127.0.0.1:%d/today/" % port: (0, SYDNEY_XML),
        }
        for value, answer in accepted.items():
            with self.subTest(accepted=value):
                result, commands = self.ask(STRATOLUME_SERVER=value)
                self.assertEqual(result, answer)
                self.assertIn("RETR IDN11060.xml", commands)
        # Accepted forms that no server answers here: curl's own error, never 95.
        for value in ("ftps://127.0.0.1:1", "ftp://[::1]:1", "ftp://localhost:1/a/b"):
            with self.subTest(accepted=value):
                status, reply = self.ask(STRATOLUME_SERVER=value)[0]
                self.assertEqual(status, 93)
                self.assertTrue(reply.startswith(b'{ errMess: "Curl error, status = '), reply)

    def test_each_invalid_setting_gets_a_line_of_help_in_text(self):
        # The valid values or range; the literal and JSON keep the bare message. Nothing is sent.
        cases = [
            ("STRATOLUME_SERVER", "http://x", b"server", b"The server is ftp:// or ftps://, a host, an optional :PORT "
                                                         b"and path: ftp://ftp.bom.gov.au"),
            ("STRATOLUME_USER", "a:b", b"user", b"STRATOLUME_USER has no control byte and no colon."),
            ("STRATOLUME_PASSWORD", "a\rb", b"password", b"STRATOLUME_PASSWORD has no control byte."),
            ("STRATOLUME_PRODUCT", "XML", b"product", b"The product is auto, text or xml (STRATOLUME_PRODUCT)."),
            ("STRATOLUME_MAX_AGE", "86401", b"max-age", b"STRATOLUME_MAX_AGE is whole seconds from 0 to 86400, in digits."),
            ("STRATOLUME_STALE_IF_ERROR", "-1", b"stale-if-error",
             b"STRATOLUME_STALE_IF_ERROR is whole seconds from 0 to 604800, in digits."),
            ("STRATOLUME_CACHE", "relative", b"cache", b"STRATOLUME_CACHE is an absolute path."),
        ]
        for name, value, word, help in cases:
            with self.subTest(name=name):
                message = b"Invalid %s setting." % word
                self.assertEqual(self.ask(**{name: value, "STRATOLUME_FORMAT": "text"}),
                                 ((95, message + b"\n" + help + b"\n"), []))
                self.assertEqual(self.ask(**{name: value}), ((95, b'{ errMess: "%s" }' % message), []))
        # The format given by the option: the option's mistake (91), named with its values, in the
        # setting's format.
        self.log.write_text("")
        self.assertEqual(self.run_tool("--format=yaml", "NSW", "Sydney", STRATOLUME_FORMAT="text"),
                         (91, b"Invalid value for option --format.\n--format is literal, json or text.\n"
                              b"Usage: stratolume STATE TOWN|LISTALL|STATIONS|WARNINGS (stratolume --help tells more)\n"))
        self.assertEqual(self.log.read_text(), "")


ROOT = HERE.parents[1]


class TheDocsAgreeWithTheTable(ToolTest):
    """The README's and the man page's tables of options and settings hold
    what --help lists, which the program's own table writes, in its order."""

    def setUp(self):
        super().setUp()
        status, out = self.run_tool("--help")
        self.assertEqual(status, 0)
        text = out.decode()
        options = text[text.index("\nOptions"):text.index("\nSettings")]
        settings = text[text.index("\nSettings"):text.index("\nFormats")]
        self.options = re.findall(r"^  (?:-[A-Za-z], )?(--[a-z-]+)", options, re.M)
        self.letters = re.findall(r"^  (-[A-Za-z]), ", options, re.M)
        self.settings = re.findall(r"^  (STRATOLUME_[A-Z_]+)", settings, re.M)
        self.assertIn("--json", self.options)
        self.assertIn("STRATOLUME_CACHE", self.settings)

    def test_the_readme(self):
        readme = (ROOT / "README.md").read_text()
        self.assertEqual(re.findall(r"^\| \d+ \| `(STRATOLUME_[A-Z_]+)` \|", readme, re.M), self.settings)
        table = readme[readme.index("| Option |"):]
        rows = table[:table.index("\n\n")].split("\n")[2:]
        cells = [row.split("|")[1] for row in rows]
        self.assertEqual([re.findall(r"`(--[a-z-]+)", c)[0] for c in cells], self.options)
        self.assertEqual([l for c in cells for l in re.findall(r"`(-[A-Za-z])`", c)], self.letters)

    def test_the_man_page(self):
        page = (ROOT / "docs" / "stratolume.1").read_text()
        environment = page[page.index(".SH ENVIRONMENT"):]
        table = environment[environment.index(".TS"):environment.index(".TE")]
        self.assertEqual(re.findall(r"^(STRATOLUME_[A-Z_]+)\|", table, re.M), self.settings)
        options = page[page.index(".SH OPTIONS"):]
        options = options[:options.index("\n.SH ", 1)]
        heads = re.findall(r"^\.TP\n(.*)$", options, re.M)
        self.assertEqual([re.findall(r"\\-\\-([a-z-]+)", h)[0] for h in heads], [o[2:] for o in self.options])
        self.assertEqual(["-" + l for h in heads for l in re.findall(r"(?<!\\-)\\-([A-Za-z])\b", h)], self.letters)


if __name__ == "__main__":
    unittest.main()
