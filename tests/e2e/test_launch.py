"""How hosts start and end the tool: the signal actions they leave, a
non-blocking standard output, descriptors they leave open, the PATH they
give, and a call ended while curl runs. Each launch is compared with a
normal call."""
import ctypes
import fcntl
import os
import pathlib
import shlex
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import unittest

from harness import TOOL, Server, ToolTest, serve_samples, towns_reply
from test_tool import children

# A LISTALL reply of about 4 MB: far more than a pipe holds.
LONG_TOWNS = [b"Town %05d " % i + b"x" * 190 for i in range(20000)]


def launch(argv, env, how):
    """Runs argv as the host `how` starts it; gives (status, stdout, stderr)."""
    stderr = tempfile.TemporaryFile()
    preexec = None
    if how == "env ignores SIGCHLD":
        argv = ["env", "--ignore-signal=CHLD", *argv]
    elif how == "python ignores SIGCHLD":
        preexec = lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN)  # noqa: E731
    if how == "plain" or how.endswith("SIGCHLD"):
        run = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=stderr,
                             preexec_fn=preexec, timeout=60)
        status, out = run.returncode, run.stdout
    else:
        read, write = os.pipe()
        if how == "reader gone":
            os.close(read)
        else:  # "non-blocking, read late": the host's end of the pipe is O_NONBLOCK
            os.set_blocking(write, False)
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=write, stderr=stderr)
        os.close(write)
        out = b""
        if how != "reader gone":
            deadline = time.monotonic() + 10
            # Until the pipe is full, or the tool is done with a short reply.
            while time.monotonic() < deadline and queued(read) < 65536 and process.poll() is None:
                time.sleep(0.01)
            time.sleep(0.2)
            with os.fdopen(read, "rb") as pipe:
                out = pipe.read()
        status = process.wait(60)
    stderr.seek(0)
    with stderr:
        return status, out, stderr.read()


def queued(fd):
    """The bytes waiting in a pipe."""
    count = ctypes.c_int()
    fcntl.ioctl(fd, termios.FIONREAD, count)
    return count.value


class Launches(ToolTest):
    @classmethod
    def setUpClass(cls):
        cls.root = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-launch-"))
        fwo = serve_samples(cls.root)
        (fwo / "IDA00007.dat").write_bytes(b"header\n" + b"".join(b"x#" + t + b"#x#x#20030307#0930\n" for t in LONG_TOWNS))
        cls.server = Server(mode="ftp", root=str(cls.root)).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.root, True)

    def test_launches_answer_as_a_normal_call(self):
        cases = [  # arguments, how the host starts the tool, the expected answer if not the normal call's
            (("NSW", "Sydney"), "env ignores SIGCHLD", None),
            (("VIC", "LISTALL"), "env ignores SIGCHLD", None),
            (("NSW", "Sydney"), "python ignores SIGCHLD", None),
            (("TAS", "LISTALL"), "non-blocking, read late", None),
            (("NSW", "Sydney"), "non-blocking, read late", None),
            (("NSW", "Sydney"), "reader gone", (96, b"")),  # a failed write, not a death by SIGPIPE
            (("TAS", "LISTALL"), "reader gone", (96, b"")),
        ]
        env = self.environment(STRATOLUME_SERVER=self.server.url)
        normal = {}
        for args, how, expected in cases:
            with self.subTest(args=args, how=how):
                if args not in normal:
                    normal[args] = launch([TOOL, *args], env, "plain")
                    self.assertEqual(normal[args][0], 0)
                    self.assertEqual(normal[args][2], b"")
                status, out, err = launch([TOOL, *args], env, how)
                self.assertEqual((status, out), expected or normal[args][:2])
                self.assertEqual(err, b"")
        self.assertEqual(normal[("TAS", "LISTALL")][1], towns_reply(LONG_TOWNS))

    def test_curl_is_looked_up_only_in_the_absolute_entries_of_path(self):
        # A curl in the working folder and in its bin/ would read the login
        # on its standard input: each records what it is given, and must
        # never run.
        record = self.scratch / "record"
        planted = "#!/bin/sh\n{ printf '%%s\\n' \"$@\"; /bin/cat; } >%s\n" % shlex.quote(str(record))
        broken = self.scratch / "broken"
        for folder, script in ((self.scratch, planted), (self.scratch / "bin", planted),
                               (broken, "#!/nonexistent/interpreter\n")):
            folder.mkdir(exist_ok=True)
            (folder / "curl").write_text(script)
            (folder / "curl").chmod(0o755)
        (self.scratch / "folders" / "curl").mkdir(parents=True)
        (self.scratch / "unexecutable").mkdir()
        (self.scratch / "unexecutable" / "curl").write_text(planted)
        (self.scratch / "unexecutable" / "curl").chmod(0o644)  # root may run it only with an execute bit set
        env = self.environment(STRATOLUME_SERVER=self.server.url)
        normal = launch([TOOL, "NSW", "Sydney"], env, "plain")
        self.assertEqual(normal[0], 0)
        not_started = (93, b'{ errMess: "Curl error, status = -1" }')
        cases = [  # PATH (None: unset), the answer
            ("", not_started),
            (".:/usr/bin", normal[:2]),
            ("bin:/usr/bin", normal[:2]),
            ("/usr/bin:.", normal[:2]),
            (None, normal[:2]),  # the system's default path, /bin:/usr/bin
            (str(broken), not_started),  # found, but its exec fails
            ("%s:/usr/bin" % (self.scratch / "folders"), normal[:2]),  # a folder named curl is no program
            ("%s:/usr/bin" % (self.scratch / "unexecutable"), normal[:2]),  # nor is a file that may not be run
        ]
        for path, expected in cases:
            with self.subTest(PATH=path):
                case = {k: v for k, v in env.items() if k != "PATH"}
                if path is not None:
                    case["PATH"] = path
                run = subprocess.run([TOOL, "NSW", "Sydney"], env=case, cwd=self.scratch, stdin=subprocess.DEVNULL,
                                     capture_output=True, timeout=60)
                ran = record.read_bytes() if record.exists() else None
                record.unlink(missing_ok=True)
                self.assertIsNone(ran, "a curl of the working folder ran")
                self.assertEqual((run.returncode, run.stdout, run.stderr), (*expected, b""))


PR_SET_CHILD_SUBREAPER = 36


def subreaper(on):
    """Makes this process the one that inherits the orphans of its children,
    so that a curl that outlives the tool becomes ours to see and reap."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, int(on), 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


class WhileCurlStalls(ToolTest):
    """Against a server that accepts and never answers, curl would wait 20 s."""

    @classmethod
    def setUpClass(cls):
        subreaper(True)

    @classmethod
    def tearDownClass(cls):
        subreaper(False)

    def start_stalled(self, args, pass_fds=(), name="sessions"):
        log = self.scratch / (name + ".log")
        server = Server(mode="stall", log=str(log)).__enter__()
        self.addCleanup(server.__exit__, None, None, None)
        env = self.environment(STRATOLUME_SERVER=server.url)
        process = subprocess.Popen([TOOL, *args], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, pass_fds=pass_fds)
        self.addCleanup(self.end, process)
        curl = self.curl_of(process)
        self.until(lambda: log.exists() and log.read_text() == "open\n", "curl's session did not open")
        return process, curl, log

    @staticmethod
    def end(process):
        if process.poll() is None:
            process.kill()
        process.communicate(timeout=10)

    def until(self, condition, message, seconds=10):
        deadline = time.monotonic() + seconds
        while not condition():
            if time.monotonic() > deadline:
                self.fail(message)
            time.sleep(0.01)

    def curl_of(self, process):
        """The pid of the tool's curl, once it runs curl."""
        found = []

        def running():
            for child in children(process.pid):
                try:
                    if pathlib.Path("/proc/%d/cmdline" % child).read_bytes().startswith(b"curl\0"):
                        found.append(child)
                        return True
                except OSError:  # gone, or caught between its fork and its exec
                    pass
            return False

        self.until(running, "curl did not start")
        return found[0]

    def test_a_descriptor_limit_that_leaves_no_room_for_a_pipe(self):
        # The loader needs one descriptor above the three standard ones; the
        # download needs two pipes. With 4, 5 or 6 the first or the second
        # cannot be made: 94, and nothing is run.
        import resource
        # The sanitizers' runtime checks an object's type through a pipe of
        # its own, which a limit of 4 leaves no room for.
        limits = (5, 6) if os.environ.get("STRATOLUME_SANITIZED") == "1" else (4, 5, 6)
        for limit in limits:
            with self.subTest(limit=limit):
                def cap():
                    resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
                run = subprocess.run([TOOL, "NSW", "Sydney"], env=self.environment(STRATOLUME_SERVER="ftp://127.0.0.1:1"),
                                     capture_output=True, stdin=subprocess.DEVNULL, preexec_fn=cap, timeout=30)
                self.assertEqual((run.returncode, run.stdout, run.stderr),
                                 (94, b'{ errMess: "Cannot create download pipe." }', b""))

    def test_curl_holds_none_of_the_hosts_descriptors(self):
        held = self.scratch / "held"
        fd = os.open(held, os.O_WRONLY | os.O_CREAT)
        self.addCleanup(os.close, fd)
        process, curl, _ = self.start_stalled(["NSW", "Sydney"], pass_fds=(fd,))

        def targets(pid):
            found = {}
            for entry in pathlib.Path("/proc/%d/fd" % pid).iterdir():
                try:
                    found[int(entry.name)] = os.readlink(entry)
                except OSError:
                    pass
            return found

        self.assertEqual(targets(process.pid).get(fd), str(held), "the tool itself has it")
        mine = targets(curl)
        self.assertNotIn(str(held), mine.values())
        # Its input, its output, and its standard error, which carries its account of the transfer again.
        self.assertTrue(all(mine[n].startswith("pipe:") for n in (0, 1, 2)), mine)

    def test_a_hangup_that_the_host_ignores_stays_ignored(self):
        # nohup leaves SIGHUP ignored: a hangup of the whole session, while
        # curl runs, neither ends the call nor reaches curl.
        root = self.scratch / "files"
        serve_samples(root)
        with Server(mode="ftp", root=str(root), delay=0.05) as server:
            env = self.environment(STRATOLUME_SERVER=server.url, STRATOLUME_PRODUCT="text")
            normal = subprocess.run([TOOL, "NSW", "Sydney"], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                    timeout=60)
            self.assertEqual(normal.returncode, 0)
            process = subprocess.Popen(["nohup", TOOL, "NSW", "Sydney"], env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
            self.addCleanup(self.end, process)
            self.curl_of(process)
            os.killpg(process.pid, signal.SIGHUP)
            out, err = process.communicate(timeout=60)
            self.assertEqual((process.returncode, out, err), (0, normal.stdout, b""))

    def test_ended_by_a_signal_leaves_no_curl_and_no_session(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGKILL):
            with self.subTest(signal=sig.name):
                process, curl, log = self.start_stalled(["QLD", "Cairns"], name=sig.name)
                process.send_signal(sig)
                out, err = process.communicate(timeout=5)
                self.assertEqual((process.returncode, out, err), (-sig, b"", b""), "the host sees the signal")
                # Reaped by the tool before it died, or, after SIGKILL, an orphan
                # handed to this process (a subreaper) that must end within a second.
                ended = []

                def curl_ended():
                    try:
                        pid, status = os.waitpid(curl, os.WNOHANG)
                    except ChildProcessError:
                        ended.append("reaped by the tool")
                        return True
                    if pid == curl:
                        ended.append("orphaned, then ended")
                    return pid == curl

                self.until(curl_ended, "curl still runs a second after the tool ended", seconds=1)
                self.assertFalse(pathlib.Path("/proc/%d" % curl).exists())
                if sig != signal.SIGKILL:
                    self.assertEqual(ended, ["reaped by the tool"], "the tool waits for curl before it dies")
                self.until(lambda: log.read_text() == "open\nclosed\n", "the server still holds the session",
                           seconds=1)


if __name__ == "__main__":
    unittest.main()
