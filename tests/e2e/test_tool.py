"""The tool end to end, over a real FTP server (pyftpdlib) on 127.0.0.1."""
import os
import pathlib
import signal
import stat
import subprocess
import time
import unittest

from harness import SAMPLES, STATES, TOOL, Server, ToolTest, closed_port, serve_samples, towns_of, towns_reply

SYDNEY = (
    b'{ errMess: "OK", issueDay: "22/12/26", issueTime: "5:30am", '
    b'icon0: "sunny.png", day0: "TUE", temp0: "16-30", forecast0: "Mostly sunny.", '
    b'icon1: "suncloudrain.png", day1: "WED", temp1: "20-24", forecast1: "Fine, showers developing.", '
    b'icon2: "sunny.png", day2: "THU", temp2: "15-32", forecast2: "Mostly sunny.", '
    b'icon3: "suncloudrain.png", day3: "FRI", temp3: "15-29", forecast3: "Chance of a shower, mostly dry." }')

LOGIN = ("forecaster", 'pa ss"wo\\rd')

# The FTP commands of one call: one CWD to the folder, and no SIZE (the file is what RETR sends).
COMMANDS = ["USER anonymous", "PASS ***", "PWD", "CWD anon/gen/fwo", "EPSV", "TYPE I", "RETR IDA00002.dat", "QUIT"]


class OverFtp(ToolTest):
    @classmethod
    def setUpClass(cls):
        import tempfile
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-ftp-"))
        serve_samples(cls.root)
        cls.server = Server(mode="ftp", root=str(cls.root), users=[list(LOGIN)]).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        import shutil
        shutil.rmtree(cls.root, True)

    def tool(self, *args, **settings):
        settings.setdefault("STRATOLUME_SERVER", self.server.url)
        return self.run_tool(*args, **settings)

    def test_every_state_fetches_its_own_file(self):
        for state in STATES:
            with self.subTest(state=state):
                self.assertEqual(self.tool(state, "LISTALL"), (0, towns_reply(towns_of(state))))

    def test_forecast_reply(self):
        self.assertEqual(self.tool("NSW", "Sydney"), (0, SYDNEY))
        self.assertEqual(self.tool("NSW", "Sydney", "extra", "arguments"), (0, SYDNEY))

    def test_one_call_sends_eight_ftp_commands(self):
        log = self.scratch / "commands.log"
        with Server(mode="ftp", root=str(self.root), log=str(log)) as server:
            self.assertEqual(self.tool("NSW", "Sydney", STRATOLUME_SERVER=server.url, STRATOLUME_PRODUCT="text",
                                       STRATOLUME_MAX_AGE="0"),
                             (0, SYDNEY))
        self.assertEqual(log.read_text().splitlines(), COMMANDS)

    def test_through_an_http_proxy(self):
        # curl's ftp_proxy reaches it: the file comes from the proxy (HTTP 200), the server itself unreachable.
        log = self.scratch / "proxy.log"
        down = "ftp://127.0.0.1:%d" % closed_port()
        with Server(mode="httpproxy", root=str(self.root), log=str(log)) as proxy:
            self.assertEqual(self.tool("NSW", "Sydney", STRATOLUME_SERVER=down, STRATOLUME_PRODUCT="text",
                                       ftp_proxy=proxy.url.replace("ftp://", "http://")), (0, SYDNEY))
        (url,) = log.read_text().splitlines()  # curl sends the login to the proxy in the URL
        self.assertTrue(url.endswith(down.split("//")[1] + "/anon/gen/fwo/IDA00002.dat"), url)

    def test_a_body_cut_short_behind_an_http_proxy(self):
        # curl reads the proxy's body to the end of the connection; the Content-Length that the proxy sent tells
        # a body cut short. Without one, a cut inside a row still shows, one at a line end cannot.
        down = "ftp://127.0.0.1:%d" % closed_port()
        text = (SAMPLES / "IDA00002.dat").read_bytes()
        atline = text.index(b"\n", len(text) // 2) + 1
        unreadable = (94, b'{ errMess: "Cannot read forecast file." }')
        cases = [
            ("at a line end", atline, True, unreadable),
            ("inside a row", atline + 20, True, unreadable),
            ("inside a row, no length", atline + 20, False, unreadable),
            ("at a line end, no length", atline, False, (0, SYDNEY)),
            ("whole", len(text), True, (0, SYDNEY)),
        ]
        for name, cut, length, answer in cases:
            with self.subTest(name), Server(mode="httpproxy", root=str(self.root), cut=cut, length=length) as proxy:
                self.assertEqual(self.tool("NSW", "Sydney", STRATOLUME_SERVER=down, STRATOLUME_PRODUCT="text",
                                           ftp_proxy=proxy.url.replace("ftp://", "http://")), answer)

    def test_a_town_not_in_the_file_gets_no_reply(self):
        for town in ("Melbourne", "sydney", "Sydney ", "", "listall"):
            with self.subTest(town=town):
                self.assertEqual(self.tool("NSW", town), (0, b""))

    def test_argument_errors_download_nothing(self):
        # A server that is not there: any download would answer "Curl error".
        down = "ftp://127.0.0.1:%d" % closed_port()
        arguments = b'{ errMess: "Invalid number of arguments." }'
        state = b'{ errMess: "Invalid State." }'
        cases = [((), 91, arguments), (("NSW",), 91, arguments)]
        cases += [((bad, "Sydney"), 92, state) for bad in ("nsw", "Nsw", "NSW ", "NS", "", "ACT")]
        for args, status, reply in cases:
            with self.subTest(args=args):
                self.assertEqual(self.tool(*args, STRATOLUME_SERVER=down), (status, reply))

    def test_file_or_folder_missing_on_the_server(self):
        empty = self.scratch / "root"
        (empty / "files" / "anon" / "gen" / "fwo").mkdir(parents=True)
        (empty / "nofolder").mkdir()
        with Server(mode="ftp", root=str(empty)) as server:
            self.assertCurlError(self.tool("NSW", "Sydney", STRATOLUME_SERVER=server.url + "/files"), 78)
            # The one CWD to the folder is refused: 9, and no second download.
            self.assertCurlError(self.tool("NSW", "Sydney", STRATOLUME_SERVER=server.url + "/nofolder"), 9)

    def test_login_from_the_settings(self):
        user, password = LOGIN
        self.assertEqual(self.tool("NSW", "Sydney", STRATOLUME_USER=user, STRATOLUME_PASSWORD=password), (0, SYDNEY))
        self.assertCurlError(self.tool("NSW", "Sydney", STRATOLUME_USER=user, STRATOLUME_PASSWORD="wrong"), 67)

    def test_settings_with_shell_syntax_run_nothing(self):
        marker = self.scratch / "ran"
        touch = "touch %s" % marker
        hostile = ["$(%s)" % touch, "`%s`" % touch, "x; %s" % touch, "x' && %s; '" % touch, "x\" || %s #" % touch]
        for value in hostile:
            for name in ("STRATOLUME_SERVER", "STRATOLUME_USER", "STRATOLUME_PASSWORD"):
                with self.subTest(name=name, value=value):
                    status, reply = self.tool("NSW", "Sydney", **{name: value})
                    if name == "STRATOLUME_PASSWORD":  # any password opens the anonymous account
                        self.assertEqual((status, reply), (0, SYDNEY))
                    elif name == "STRATOLUME_SERVER":  # no ftp:// URL: refused before anything runs
                        self.assertEqual((status, reply), (95, b'{ errMess: "Invalid server setting." }'))
                    else:
                        self.assertEqual(status, 93)
                        self.assertTrue(reply.startswith(b'{ errMess: "Curl error, status = '))
                    self.assertFalse(marker.exists())

    def test_a_login_cannot_add_config_lines(self):
        out = self.scratch / "written"
        for value in ('x"\noutput = "%s' % out, 'x\noutput = %s\n' % out, 'x\\"\r\n-o %s' % out):
            with self.subTest(value=value):
                self.assertEqual(self.tool("NSW", "Sydney", STRATOLUME_USER=LOGIN[0], STRATOLUME_PASSWORD=value),
                                 (95, b'{ errMess: "Invalid password setting." }'))
                self.assertFalse(out.exists())

    def test_a_hostile_curlrc_changes_nothing(self):
        env = self.environment(STRATOLUME_SERVER=self.server.url)
        stolen = self.scratch / "stolen"
        pathlib.Path(env["HOME"], ".curlrc").write_text(
            'output = "%s"\nwrite-out = "HACKED"\nuser = "nobody:nothing"\nurl = "ftp://127.0.0.1:1/x"\n'
            'max-time = 1\nverbose\n' % stolen)
        process = self.start(["NSW", "Sydney"], **env)
        self.assertEqual(self.finish(process), (0, SYDNEY))
        self.assertFalse(stolen.exists())

    def test_a_url_that_looks_like_an_option_stays_a_url(self):
        written = self.scratch / "o"
        self.assertEqual(self.tool("NSW", "Sydney", STRATOLUME_SERVER="-o%s" % written),
                         (95, b'{ errMess: "Invalid server setting." }'))
        self.assertFalse(written.exists())

    def test_overlapping_calls_answer_from_their_own_files(self):
        calls = [(state, self.start([state, "LISTALL"], STRATOLUME_SERVER=self.server.url))
                 for state in list(STATES) * 3]
        for state, process in calls:
            self.assertEqual(self.finish(process), (0, towns_reply(towns_of(state))), state)

    def test_launched_with_standard_descriptors_closed_or_full(self):
        # As cron, status bars and daemons may start it: each launch against the normal call.
        full = open("/dev/full", "wb")
        self.addCleanup(full.close)
        cases = [  # arguments, descriptors closed at start, standard output, expected
            (("NSW", "Sydney"), (), None, (0, SYDNEY)),
            (("NSW", "Sydney"), (0,), None, (0, SYDNEY)),
            (("NSW", "Sydney"), (2,), None, (0, SYDNEY)),
            (("NSW", "Sydney"), (0, 2), None, (0, SYDNEY)),
            (("NSW", "Sydney"), (1,), None, (96, b"")),
            (("NSW", "Sydney"), (0, 1, 2), None, (96, b"")),
            (("VIC", "LISTALL"), (1,), None, (96, b"")),
            (("NSW", "Sydney"), (), full, (96, b"")),
            (("VIC", "LISTALL"), (), full, (96, b"")),
            (("nsw", "Sydney"), (), full, (96, b"")),
            (("NSW", "Atlantis"), (1,), full, (0, b"")),  # no reply is due, so none is lost
        ]
        for args, closed, stdout, expected in cases:
            with self.subTest(args=args, closed=closed, stdout=stdout and stdout.name):
                env = self.environment(STRATOLUME_SERVER=self.server.url)
                run = subprocess.run([TOOL, *args], env=env, stdin=subprocess.DEVNULL,
                                     stdout=stdout or subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=lambda: [os.close(fd) for fd in closed], timeout=60)
                self.assertEqual((run.returncode, run.stdout or b""), expected)
                self.assertEqual(run.stderr, b"")
                self.assertEqual(list(pathlib.Path(env["TMPDIR"]).iterdir()), [])

    def test_no_temporary_file_is_needed(self):
        self.assertEqual(self.tool("NSW", "Sydney", TMPDIR=str(self.scratch / "missing")), (0, SYDNEY))

    def test_offline_answers_from_the_cache_alone(self):
        # The entries are the server's: this one is stopped before the offline calls, so
        # that a call that connected would fail with curl's 7.
        cache = str(self.scratch / "cache")
        server = Server(mode="ftp", root=str(self.root)).__enter__()
        gone = server.url
        nsw = towns_reply(towns_of("NSW"))
        # No entry yet, in each format; no HOME, no cache folder: the same.
        self.assertEqual(self.run_tool("--offline", "NSW", "Sydney", STRATOLUME_SERVER=gone, STRATOLUME_CACHE=cache,
                                       STRATOLUME_MAX_AGE="0"), (93, b'{ errMess: "Not in the cache." }'))
        self.assertEqual(self.run_tool("NSW", "LISTALL", "--offline", "--text", STRATOLUME_SERVER=gone,
                                       STRATOLUME_CACHE=cache, STRATOLUME_MAX_AGE="0"),
                         (93, b"Not in the cache.\n--offline answers from the cache alone; a call with "
                              b"STRATOLUME_MAX_AGE above 0 fills it.\n"))
        env = self.environment(STRATOLUME_SERVER=gone, STRATOLUME_MAX_AGE="0")
        del env["HOME"]
        done = subprocess.run([TOOL, "--offline", "NSW", "Sydney"], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (93, b'{ errMess: "Not in the cache." }', b""))
        # A call with the cache on stores the entry; offline, it answers whatever its age and
        # max-age, even 0, and stale-if-error, with status 0, and never connects.
        try:
            self.assertEqual(self.run_tool("NSW", "Sydney", STRATOLUME_SERVER=gone, STRATOLUME_MAX_AGE="1",
                                           STRATOLUME_CACHE=cache), (0, SYDNEY))
        finally:
            server.__exit__(None, None, None)
        time.sleep(1.1)
        for maxage in ("0", "1"):
            for args in (["--offline", "NSW", "Sydney"], ["NSW", "Sydney", "--offline"]):
                with self.subTest(maxage=maxage, args=args):
                    self.assertEqual(self.run_tool(*args, STRATOLUME_SERVER=gone, STRATOLUME_CACHE=cache,
                                                   STRATOLUME_MAX_AGE=maxage), (0, SYDNEY))
        self.assertEqual(self.run_tool("--offline", "NSW", "LISTALL", STRATOLUME_SERVER=gone, STRATOLUME_CACHE=cache,
                                       STRATOLUME_MAX_AGE="0"), (0, nsw))
        # A town that the entry does not hold: as without --offline; another state has no entry.
        self.assertEqual(self.run_tool("--offline", "NSW", "Sidney", STRATOLUME_SERVER=gone, STRATOLUME_CACHE=cache,
                                       STRATOLUME_MAX_AGE="0"), (0, b""))
        self.assertEqual(self.run_tool("--offline", "VIC", "Melbourne", STRATOLUME_SERVER=gone, STRATOLUME_CACHE=cache,
                                       STRATOLUME_MAX_AGE="0"), (93, b'{ errMess: "Not in the cache." }'))


def children(pid):
    """The processes whose parent is `pid`."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[1]) == pid:
            found.append(int(entry.name))
    return found


class WhileCurlRuns(ToolTest):
    """A server that stalls keeps curl running, so it can be looked at."""

    def curl_of(self, process):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            for child in children(process.pid):
                cmdline = pathlib.Path("/proc/%d/cmdline" % child).read_bytes()
                if cmdline.startswith(b"curl\0"):
                    return child, cmdline.split(b"\0")[:-1]
            time.sleep(0.02)
        self.fail("curl did not start")

    def test_the_login_is_not_on_the_command_line(self):
        with Server(mode="stall") as server:
            process = self.start(["QLD", "Cairns"], STRATOLUME_SERVER=server.url, STRATOLUME_PASSWORD="s3cret pass")
            curl, argv = self.curl_of(process)
            # Everything else, the URL too, is in the config on its standard input.
            self.assertEqual(argv, [b"curl", b"-q", b"-s", b"--config", b"-"])
            # curl ended by a signal: the status reads 0.
            os.kill(curl, signal.SIGTERM)
            self.assertCurlError(self.finish(process), 0)

    def test_a_killed_call_leaves_nothing_behind(self):
        with Server(mode="stall") as server:
            process = self.start(["SA", "Adelaide"], STRATOLUME_SERVER=server.url)
            curl, _ = self.curl_of(process)
            process.kill()
            os.kill(curl, signal.SIGKILL)
            process.wait(10)
            self.assertEqual(list(process.tmpdir.iterdir()), [])


class WithoutAServer(ToolTest):
    def test_server_down(self):
        self.assertCurlError(self.run_tool("VIC", "Ballarat", STRATOLUME_SERVER="ftp://127.0.0.1:%d" % closed_port()), 7)

    def stand_in(self, script, mode=0o755, alone=False):
        """A PATH on which `curl` is the given script, ahead of the system's tools."""
        bin_dir = self.scratch / "bin"
        bin_dir.mkdir(exist_ok=True)
        curl = bin_dir / "curl"
        curl.write_text(script)
        curl.chmod(mode)
        return str(bin_dir) if alone else "%s:/usr/bin:/bin" % bin_dir

    def test_curl_killed_by_a_signal(self):
        path = self.stand_in("#!/bin/sh\nkill -KILL $$\n")
        self.assertCurlError(self.run_tool("NSW", "Sydney", PATH=path), 0)

    def test_curl_that_cannot_be_started(self):
        empty = self.scratch / "empty"
        empty.mkdir()
        self.assertCurlError(self.run_tool("NSW", "Sydney", PATH=str(empty)), -1)
        not_executable = self.stand_in("#!/bin/sh\nexit 0\n", mode=stat.S_IRUSR | stat.S_IWUSR, alone=True)
        self.assertCurlError(self.run_tool("NSW", "Sydney", PATH=not_executable), -1)


if __name__ == "__main__":
    unittest.main()
