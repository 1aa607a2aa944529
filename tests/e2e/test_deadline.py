"""The call's 20 seconds without the wait: a fallback download gets what
is left of them; and the server's replies for a tool whose standard error
is another user's file. test_slow waits the 20 seconds out, once; the rules
of a run cut at the deadline are proven through the Runner in the unit
tests."""
import os
import pathlib
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import TOOL, Server, ToolTest, serve_samples
from test_cache import CHECKED, FETCHED, XMLFILE
from test_xml import SYDNEY_XML


class TimeLeft(ToolTest):
    def test_the_fallback_gets_what_is_left_of_the_20_seconds(self):
        """The server has no XML document and answers each command 0.2 s late: the text file's run is given
        what the first run left of the call's 20 seconds, in thousandths, never 20 again. curl's config, where
        its URLs and time limits are, is kept by a stand-in that then runs curl on it."""
        root = self.scratch / "root"
        serve_samples(root, text=True, xml=False)
        standin = self.scratch / "bin"
        standin.mkdir()
        (standin / "curl").write_text('#!/bin/sh\ncat > "%s/config.$$"\nexec /usr/bin/curl "$@" < "%s/config.$$"\n'
                                      % (standin, standin))
        (standin / "curl").chmod(0o755)
        with Server(mode="ftp", root=str(root), delay=0.2) as server:
            status, out = self.finish(self.start(["NSW", "Sydney"], STRATOLUME_SERVER=server.url,
                                                 PATH="%s:%s" % (standin, os.environ["PATH"])))
        self.assertEqual(status, 0, out)
        self.assertTrue(out.startswith(b'{ errMess: "OK", issueDay: "22/12/26", issueTime: "5:30am", '), out)
        maxtimes = {}
        for config in standin.glob("config.*"):
            lines = config.read_text().splitlines()
            url = next(line for line in lines if line.startswith("url = "))
            maxtimes[url[url.rindex("/") + 1:-1]] = next(line for line in lines if line.startswith("max-time = "))[12:-1]
        self.assertEqual(sorted(maxtimes), ["IDA00002.dat", "IDN11060.xml"])
        self.assertEqual(maxtimes["IDN11060.xml"], "20")
        # The first run's eight commands took 1.6 s at least.
        self.assertRegex(maxtimes["IDA00002.dat"], r"^1[0-8][.][0-9]{3}$")
        self.assertLessEqual(float(maxtimes["IDA00002.dat"]), 18.4)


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
