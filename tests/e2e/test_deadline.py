"""The call's 20 seconds hold over curl: a server that sends the file and
then never answers QUIT, on the download, on the stale and unchanged check
and in the first login of a download made again; a download near the
deadline behind a cache lock that another call holds; and the server's
replies for a tool whose standard error is another user's file."""
import fcntl
import json
import os
import pathlib
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from harness import TOOL, Server, ToolTest, serve_samples
from test_cache import CHECKED, DAY, FETCHED, PLAIN, XMLFILE
from test_xml import SYDNEY_XML

# A correctness bound, not a speed goal: the call's 20 seconds, and room for a loaded machine.
BOUND = 25
TIMED_OUT = (93, b'{ errMess: "Curl error, status = 28" }')


class Deadline(ToolTest):
    def setUp(self):
        super().setUp()
        self.root = self.scratch / "root"
        fwo = serve_samples(self.root, text=False, xml=True)
        os.utime(fwo / XMLFILE, (1_700_000_000, 1_700_000_000))

    def liar(self, name):
        """A liar server of its own, with its control file and its log of commands."""
        control = self.scratch / (name + ".json")
        control.write_text("{}")
        log = self.scratch / (name + ".log")
        server = Server(mode="liar", root=str(self.root), control=str(control), log=str(log)).__enter__()
        self.addCleanup(lambda: server.__exit__(None, None, None))
        return server, control, log

    def call(self, server, ignorechld=False, **settings):
        if not ignorechld:
            process = self.start(["NSW", "Sydney"], STRATOLUME_SERVER=server.url, **settings)
        else:
            # A host that starts the tool with SIGCHLD ignored: curl, killed at the deadline, must still be
            # waited for, and its account judged, not the lost status of a child the kernel reaped.
            env = self.environment(STRATOLUME_SERVER=server.url, **settings)
            process = subprocess.Popen(["env", "--ignore-signal=CHLD", TOOL, "NSW", "Sydney"], env=env,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
            process.started = time.monotonic()
            process.tmpdir = pathlib.Path(env["TMPDIR"])
        code, out = self.finish(process)
        return code, out, process.elapsed

    def test_a_quit_never_answered_and_a_lock_held_near_the_deadline(self):
        """Each call ends by its deadline with the answer that what curl had finished gives: the product when
        curl's account of the transfer had come, curl's time-out when a second login had no time left."""
        cases = {}  # name: (server, log, settings, expected answer, expected commands or None, bound)
        for name in ("download", "download, SIGCHLD ignored", "download, stored", "stale, unchanged", "made again"):
            server, control, log = self.liar(name)
            cache = self.scratch / ("cache of " + name)
            settings = {"STRATOLUME_CACHE": str(cache), "STRATOLUME_USER": "again" if name == "made again" else "anonymous"}
            if name in ("stale, unchanged", "made again"):
                # An entry of the file, stored while the server still said goodbye.
                self.assertEqual(self.call(server, STRATOLUME_MAX_AGE=str(DAY), **settings)[:2], (0, SYDNEY_XML))
            # From now on QUIT is never answered; for "again", the server's time of the file went back.
            control.write_text(json.dumps({"quit": "silent", "users": {"again": {"stamp": "20200101000000"}}}))
            cases[name] = (server, log, cache, settings)
        time.sleep(1.05)  # the entries are stale with a max-age of one second
        expected = {
            "download": (dict(STRATOLUME_MAX_AGE="0"), (0, SYDNEY_XML), PLAIN),
            "download, SIGCHLD ignored": (dict(STRATOLUME_MAX_AGE="0", ignorechld=True), (0, SYDNEY_XML), PLAIN),
            "download, stored": (dict(STRATOLUME_MAX_AGE=str(DAY)), (0, SYDNEY_XML), FETCHED),
            "stale, unchanged": (dict(STRATOLUME_MAX_AGE="1"), (0, SYDNEY_XML), CHECKED),
            # The check's curl holds the whole call: none is left for the download.
            "made again": (dict(STRATOLUME_MAX_AGE="1", STRATOLUME_STALE_IF_ERROR="0"), TIMED_OUT,
                           ["USER again"] + CHECKED[1:]),
        }

        # A download that ends a little before the deadline (9 commands, each answered 2.05 s late), whose
        # entry waits for a lock that another call holds: the wait takes what is left of the 20 seconds, and
        # no fixed 5 seconds more.
        slow = Server(mode="ftp", root=str(self.root), delay=2.05).__enter__()
        self.addCleanup(lambda: slow.__exit__(None, None, None))
        locked = self.scratch / "locked cache"
        locked.mkdir(mode=0o700)
        lock = open(locked / ".lock", "w")
        self.addCleanup(lock.close)
        fcntl.flock(lock, fcntl.LOCK_EX)

        results = {}

        def run(name, server, settings):
            try:
                results[name] = self.call(server, **settings)
            except Exception as error:  # reported below, in the test's own thread
                results[name] = error

        threads = [threading.Thread(target=run, args=(name, cases[name][0], dict(cases[name][3], **expected[name][0])))
                   for name in cases]
        threads.append(threading.Thread(target=run, args=("behind the lock", slow, dict(
            STRATOLUME_MAX_AGE=str(DAY), STRATOLUME_CACHE=str(locked)))))
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

        for name, (server, log, cache, settings) in cases.items():
            with self.subTest(name):
                if isinstance(results[name], Exception):
                    raise results[name]
                code, out, elapsed = results[name]
                _, answer, commands = expected[name]
                self.assertEqual((code, out), answer)
                self.assertLess(elapsed, BOUND)
                self.assertEqual(log.read_text().splitlines()[-len(commands):], commands, "QUIT sent, never answered")
        with self.subTest("download, stored"):
            # Stored: the next call answers from the entry, without the server.
            server, log, cache, settings = cases["download, stored"]
            log.write_text("")
            code, out, _ = self.call(server, STRATOLUME_MAX_AGE=str(DAY), **settings)
            self.assertEqual(((code, out), log.read_text()), ((0, SYDNEY_XML), ""))
        with self.subTest("behind the lock"):
            if isinstance(results["behind the lock"], Exception):
                raise results["behind the lock"]
            code, out, elapsed = results["behind the lock"]
            self.assertEqual((code, out), (0, SYDNEY_XML))
            # The deadline and a little room: a fixed wait of 5 seconds would end it at 23.5 s.
            self.assertLess(elapsed, 22)
            self.assertEqual(sorted(p.name for p in locked.iterdir()), [".lock"], "nothing stored without the lock")


class AnotherUsersStandardError(ToolTest):
    def test_the_servers_time_is_asked_though_standard_error_is_another_users(self):
        """The tool runs as 65534 with its standard error on a file of root's that it could not open by name:
        curl's replies go to a pipe of the tool's, so the time of the file is asked and stored, and a stale
        entry is only checked (MDTM, no RETR)."""
        nobody = 65534
        root = self.scratch / "root"
        fwo = serve_samples(root, text=False, xml=True)
        os.utime(fwo / XMLFILE, (1_700_000_000, 1_700_000_000))
        log = self.scratch / "commands.log"
        # Its own folder right in /tmp, whatever TMPDIR is: a way it can walk, and where a folder of root's
        # in the sticky /tmp would not be the cache's.
        own = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-nobody-", dir="/tmp"))
        self.addCleanup(shutil.rmtree, own, True)
        os.chown(own, nobody, nobody)
        # A copy of the tool there: the build folder may be closed to others (a scratch tree's).
        tool = own / "stratolume"
        shutil.copy(TOOL, tool)
        tool.chmod(0o755)
        errors = self.scratch / "root's standard error"
        errors.touch(mode=0o600)
        with Server(mode="ftp", root=str(root), log=str(log)) as server:
            def call():
                log.write_text("")
                env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(own), "TMPDIR": str(own),
                       "STRATOLUME_SERVER": server.url, "STRATOLUME_MAX_AGE": "1", "STRATOLUME_CACHE": str(own / "cache")}
                with open(errors, "wb") as stderr:
                    process = subprocess.run([str(tool), "NSW", "Sydney"], env=env, stdin=subprocess.DEVNULL,
                                             stdout=subprocess.PIPE, stderr=stderr, user=nobody, group=nobody,
                                             extra_groups=[], timeout=60)
                return (process.returncode, process.stdout), log.read_text().splitlines()

            self.assertEqual(call(), ((0, SYDNEY_XML), FETCHED))
            time.sleep(1.05)
            self.assertEqual(call(), ((0, SYDNEY_XML), CHECKED))
        self.assertEqual(errors.read_bytes(), b"", "nothing on standard error")


if __name__ == "__main__":
    unittest.main()
