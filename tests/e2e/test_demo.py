"""scripts/demo does not depend on the caller's settings: with hostile ones
exported, every call still gives the status it shows, and the server whose
address it prints is gone when it ends, as it says. scripts/demo --serve
keeps the server running, prints the export line to paste, answers calls
made with it, and stops on Ctrl-C."""
import os
import pathlib
import re
import queue
import signal
import socket
import subprocess
import threading
import time
import unittest

from harness import HERE, TOOL

DEMO = HERE.parents[1] / "scripts" / "demo"

# A caller who tried other settings earlier: each alone breaks a call that
# relies on the default.
HOSTILE = {
    "STRATOLUME_PRODUCT": "bogus", "STRATOLUME_FORMAT": "bogus", "STRATOLUME_SERVER": "ftp://127.0.0.1:1",
    "STRATOLUME_USER": "someone", "STRATOLUME_PASSWORD": "secret", "STRATOLUME_MAX_AGE": "bogus",
    "STRATOLUME_CACHE": "relative/path", "ftp_proxy": "http://127.0.0.1:1", "ALL_PROXY": "http://127.0.0.1:1",
}


class Demo(unittest.TestCase):
    def test_hostile_settings(self):
        # The demo runs the tool of the build tree that ctest tests.
        result = subprocess.run([str(DEMO), str(pathlib.Path(TOOL).parent)], env={**os.environ, **HOSTILE},
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True, timeout=240)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertNotIn("demo: expected exit status", result.stdout)
        # It says that its server stops with it, and it does.
        served = re.search(r"^Made-up sample forecasts served at ftp://127\.0\.0\.1:(\d+) .*\n"
                           r"the server stops when they are done \(scripts/demo --serve keeps it running\)\.$",
                           result.stdout, re.M)
        self.assertTrue(served, result.stdout)
        self.assertFalse(listening(int(served.group(1))), "the server outlived the demo")

    def test_serve(self):
        demo = subprocess.Popen([str(DEMO), "--serve", str(pathlib.Path(TOOL).parent)],
                                env={**os.environ, **HOSTILE}, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        self.addCleanup(demo.stderr.close)
        self.addCleanup(demo.stdout.close)
        self.addCleanup(lambda: demo.poll() is None and (demo.kill(), demo.wait()))
        # Its lines as they come, read aside, up to the export line.
        found = queue.Queue()
        threading.Thread(target=lambda: [found.put(l) for l in iter(demo.stdout.readline, "")] + [found.put("")],
                         daemon=True).start()
        lines = []
        deadline = time.monotonic() + 240  # the build, when the tree is not built yet
        while not lines or not lines[-1].startswith("export "):
            try:
                line = found.get(timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                self.fail("no export line in 240 s: %r" % lines)
            if not line:
                self.fail("the demo ended early: %r %r" % (lines, demo.stderr.read()))
            lines.append(line.rstrip("\n"))
        export = re.fullmatch(r"export STRATOLUME_SERVER=(ftp://127\.0\.0\.1:(\d+)/today)", lines[-1])
        self.assertTrue(export, lines)
        self.assertIn("Ctrl-C", "\n".join(lines))
        server, port = export.group(1), int(export.group(2))

        # The line, pasted: the tool answers from the samples, again and again.
        time.sleep(0.5)
        for args, reply in ((["NSW", "Sydney"], '{ errMess: "OK", issueDay: "22/12/26"'),
                            (["TAS", "LISTALL"], '{ errMess: "OK", towns: [ "Hobart"')):
            with self.subTest(args):
                call = subprocess.run(["bash", "-c", '%s && exec "$0" "$@"' % lines[-1], TOOL, *args],
                                      env={"PATH": "/usr/bin:/bin"}, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, text=True, timeout=60)
                self.assertEqual(call.returncode, 0, call.stdout)
                self.assertTrue(call.stdout.startswith(reply), call.stdout)
        self.assertIsNone(demo.poll(), "the demo still serves")

        demo.send_signal(signal.SIGINT)
        self.assertEqual(demo.wait(15), 0, demo.stderr.read())
        rest = list(iter(lambda: found.get(timeout=5), ""))
        self.assertEqual(rest, ["\n", "Stopped the server.\n"])
        self.assertFalse(listening(port), "the server outlived the demo (%s)" % server)


def listening(port):
    """Whether anything accepts a connection on the port, within 5 seconds."""
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
        except OSError:
            return False
        time.sleep(0.1)
    return True


if __name__ == "__main__":
    unittest.main()
