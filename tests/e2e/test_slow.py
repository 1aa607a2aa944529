"""The call's 20 seconds, waited for once, as only a real curl, a real server
and a real reader show them: a server that accepts and stalls, one that
trickles the file, one that sends the file and never answers QUIT, and a
reader that never reads the reply. Every call runs at the same time, so the
test waits the 20 seconds once. The rules of the time left, of what a run
cut at the deadline counts for and of the cache's lock near the deadline are
proven without the wait, through the Runner (tests/forecast/query_test.cpp)
and a curl stand-in (tests/forecast/download_test.cpp)."""
import json
import os
import pathlib
import signal
import subprocess
import threading
import time
import unittest

from harness import SAMPLES, TOOL, Server, ToolTest, serve_samples
from test_cache import CHECKED, DAY, PLAIN, XMLFILE
from test_tool import children
from test_xml import SYDNEY_XML

# A correctness bound, not a speed goal: the call's 20 seconds, and room for a loaded machine.
BOUND = 25
TIMED_OUT = (93, b'{ errMess: "Curl error, status = 28" }')


class Deadline(ToolTest):
    def setUp(self):
        super().setUp()
        self.root = self.scratch / "root"
        fwo = serve_samples(self.root, text=True, xml=True)
        os.utime(fwo / XMLFILE, (1_700_000_000, 1_700_000_000))

    def server(self, **config):
        server = Server(**config).__enter__()
        self.addCleanup(lambda: server.__exit__(None, None, None))
        return server

    def liar(self, name):
        """A liar server of its own, with its control file and its log of commands."""
        control = self.scratch / (name + ".json")
        control.write_text("{}")
        log = self.scratch / (name + ".log")
        return self.server(mode="liar", root=str(self.root), control=str(control), log=str(log)), control, log

    def call(self, server, ignorechld=False, **settings):
        env = self.environment(STRATOLUME_SERVER=server.url, **settings)
        # A host that starts the tool with SIGCHLD ignored: curl, killed at the deadline, must still be waited
        # for, and its account judged, not the lost status of a child the kernel reaped.
        argv = ["env", "--ignore-signal=CHLD", TOOL] if ignorechld else [TOOL]
        process = subprocess.Popen([*argv, "NSW", "Sydney"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL)
        process.started = time.monotonic()
        process.tmpdir = pathlib.Path(env["TMPDIR"])
        code, out = self.finish(process)
        return code, out, process.elapsed

    def stuck(self, server, blocking, host):
        """A call whose standard output is a pipe that is never read nor closed, the host's end of it blocking
        or not, started by `host` (a preexec function, or None)."""
        read, write = os.pipe()
        os.set_blocking(write, blocking)
        env = self.environment(STRATOLUME_SERVER=server.url, STRATOLUME_PRODUCT="text")
        process = subprocess.Popen([TOOL, "TAS", "LISTALL"], env=env, stdin=subprocess.DEVNULL, stdout=write,
                                   stderr=subprocess.PIPE, preexec_fn=host)
        self.addCleanup(process.kill)
        self.addCleanup(os.close, read)
        os.close(write)
        return process, time.monotonic()

    def test_every_call_ends_by_its_20_seconds(self):
        # Servers that hold the download up: each call is curl's time-out.
        stall = self.server(mode="stall")
        trickle = self.server(mode="scripted", fault="trickle", file=str(SAMPLES / "IDA00002.dat"))

        # Servers that send the file and then never answer QUIT: each call ends by its deadline with the
        # product, as curl's account of the transfer had come; a stale entry is confirmed by its time.
        quits = {}  # name: (server, log, settings, expected commands)
        for name in ("download", "download, SIGCHLD ignored", "stale, unchanged"):
            server, control, log = self.liar(name)
            settings = {"STRATOLUME_CACHE": str(self.scratch / ("cache of " + name)), "STRATOLUME_MAX_AGE": "0"}
            if name == "stale, unchanged":
                # An entry of the file, stored while the server still said goodbye.
                settings["STRATOLUME_MAX_AGE"] = str(DAY)
                self.assertEqual(self.call(server, **settings)[:2], (0, SYDNEY_XML))
                settings["STRATOLUME_MAX_AGE"] = "1"
            control.write_text(json.dumps({"quit": "silent"}))
            quits[name] = (server, log, settings, CHECKED if name == "stale, unchanged" else PLAIN)
        time.sleep(1.05)  # the entry is stale with a max-age of one second

        # A reader that never reads: a town list of about 200 kB, more than a pipe holds.
        fwo = self.root / "anon" / "gen" / "fwo"
        (fwo / "IDA00007.dat").write_bytes(b"header\n" + b"".join(b"x#Town %06d of the list#x#x#20030307#0930\n" % i
                                                                  for i in range(8000)))
        lists = self.server(mode="ftp", root=str(self.root))

        def alarmblocked():
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGALRM})

        results = {}

        def run(name, server, settings):
            try:
                results[name] = self.call(server, **settings)
            except Exception as error:  # reported below, in the test's own thread
                results[name] = error

        calls = {"stalled": (stall, {}), "trickled": (trickle, {})}
        for name, (server, log, settings, _) in quits.items():
            calls[name] = (server, dict(settings, ignorechld=name == "download, SIGCHLD ignored"))
        threads = [threading.Thread(target=run, args=(name, server, settings)) for name, (server, settings) in calls.items()]
        for thread in threads:
            thread.start()
        readers = {name: self.stuck(lists, blocking, host) for name, blocking, host in (
            ("a blocking pipe", True, None), ("a non-blocking pipe", False, None), ("SIGALRM blocked", True, alarmblocked))}

        time.sleep(3)
        for name, (process, _) in readers.items():
            with self.subTest(name):
                self.assertIsNone(process.poll(), "held up by its reader")
                self.assertEqual(children(process.pid), [], "curl is gone before the reply is written")
        for thread in threads:
            thread.join()
        for name, (process, started) in readers.items():
            with self.subTest(name):
                self.assertEqual(process.wait(40), 96, "the reply given up")
                self.assertLess(time.monotonic() - started, 21.5)
                self.assertEqual(process.stderr.read(), b"")
                process.stderr.close()

        for name in calls:
            with self.subTest(name):
                if isinstance(results[name], Exception):
                    raise results[name]
        for name in ("stalled", "trickled"):
            with self.subTest(name):
                code, out, elapsed = results[name]
                self.assertEqual((code, out), TIMED_OUT)
                self.assertGreater(elapsed, 19)
                self.assertLess(elapsed, BOUND)
        for name, (server, log, settings, commands) in quits.items():
            with self.subTest(name):
                code, out, elapsed = results[name]
                self.assertEqual((code, out), (0, SYDNEY_XML))
                self.assertLess(elapsed, BOUND)
                self.assertEqual(log.read_text().splitlines()[-len(commands):], commands, "QUIT sent, never answered")


if __name__ == "__main__":
    unittest.main()
