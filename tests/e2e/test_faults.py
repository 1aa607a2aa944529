"""Downloads that go wrong on the server's side: every one is an error reply
with curl's code and exit status 93, at once, and leaves nothing behind (the
harness checks TMPDIR and standard error). A server that trickles the file
is cut off at the deadline in test_slow, with the other waits of 20 seconds."""
import unittest

from harness import SAMPLES, Server, ToolTest, Vsftpd, serve_samples, towns_of, towns_reply
from test_tool import COMMANDS

NSW = str(SAMPLES / "IDA00002.dat")
NSW_XML = str(SAMPLES / "IDN11060.xml")


class Misbehaving(ToolTest):
    def fetch(self, server, **settings):
        process = self.start(["NSW", "Sydney"], STRATOLUME_SERVER=server.url, **settings)
        result = self.finish(process)
        self.assertLess(process.elapsed, 22)
        return result

    def test_a_short_transfer_is_not_answered_from_what_arrived(self):
        # Half of either file holds Sydney's forecast; the server says the
        # transfer was aborted (426), and the reply is curl's error.
        for product, file in (("text", NSW), ("xml", NSW_XML)):
            with self.subTest(product), Server(mode="scripted", fault="short", file=file) as server:
                self.assertCurlError(self.fetch(server, STRATOLUME_PRODUCT=product), 18)

    def test_a_421_greeting(self):
        with Server(mode="scripted", fault="greeting421") as server:
            self.assertCurlError(self.fetch(server), 28)  # curl's code for a 421 reply

    def test_a_server_that_closes_at_once(self):
        with Server(mode="scripted", fault="close") as server:
            self.assertCurlError(self.fetch(server), 56)


class SecondServer(ToolTest):
    def test_vsftpd(self):
        root = self.scratch / "root"
        serve_samples(root)
        with Vsftpd(root, self.scratch) as server:
            self.assertEqual(self.run_tool("TAS", "LISTALL", STRATOLUME_SERVER=server.url),
                             (0, towns_reply(towns_of("TAS"))))
            before = len(server.commands())
            status, reply = self.run_tool("NSW", "Sydney", STRATOLUME_SERVER=server.url, STRATOLUME_PRODUCT="text")
            self.assertEqual(status, 0)
            self.assertTrue(reply.startswith(b'{ errMess: "OK", issueDay: "22/12/26", issueTime: "5:30am", '))
            commands = ["PASS ***" if c.startswith("PASS ") else c for c in server.commands()[before:]]
            self.assertEqual(commands, COMMANDS)


if __name__ == "__main__":
    unittest.main()
