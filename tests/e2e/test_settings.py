"""Settings end to end: a login that could carry an FTP command of its own,
and server values that are not an FTP server, are refused before any
connection; the server forms that are accepted reach the server."""
import unittest

from harness import Server, ToolTest, serve_samples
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


if __name__ == "__main__":
    unittest.main()
