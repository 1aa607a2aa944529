"""Runs the built stratolume against FTP servers started on 127.0.0.1."""
import json
import os
import pathlib
import re
import select
import shutil
import subprocess
import tempfile
import time
import unittest

from dbase import sample_places, serve_table, table

HERE = pathlib.Path(__file__).resolve().parent
TOOL = os.environ.get("STRATOLUME_BIN", str(HERE.parents[1] / "build" / "stratolume"))
SAMPLES = pathlib.Path(os.environ.get("STRATOLUME_SAMPLES", HERE.parents[1] / "samples"))
STATES = {"NSW": 2, "VIC": 3, "QLD": 4, "SA": 5, "WA": 6, "TAS": 7, "NT": 8}
# With STRATOLUME_E2E_CACHED=1, every call of run_tool is made with the cache on.
CACHED = os.environ.get("STRATOLUME_E2E_CACHED") == "1"
XML = {"NSW": "IDN11060", "VIC": "IDV10753", "QLD": "IDQ11295", "SA": "IDS10044", "WA": "IDW14199", "TAS": "IDT16710",
       "NT": "IDD10207"}


class Server:
    """One server process of tests/e2e/ftpserver.py, for a `with` block."""

    def __init__(self, **config):
        self.config = config

    def __enter__(self):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", str(HERE / "ftpserver.py"), json.dumps(self.config)],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], 15)
        line = self.process.stdout.readline() if ready else ""
        if not line.startswith("ready "):
            self.process.kill()
            raise RuntimeError("the FTP server did not start: %r" % line)
        self.port = int(line.split()[1])
        self.url = "ftp://127.0.0.1:%d" % self.port
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(10)
        self.process.stdout.close()


def serve_samples(root, text=True, xml=False):
    """Lays out the sample files of the seven states as the forecast service
    does: the text files, the XML documents, or both."""
    fwo = pathlib.Path(root) / "anon" / "gen" / "fwo"
    fwo.mkdir(parents=True, exist_ok=True)
    for state in STATES:
        if text:
            shutil.copy(SAMPLES / ("IDA0000%d.dat" % STATES[state]), fwo)
        if xml:
            shutil.copy(SAMPLES / (XML[state] + ".xml"), fwo)
    # The Bureau's location table of the sample towns, each in its district.
    serve_table(root, table(sample_places(SAMPLES)))
    return fwo


def at_terminal(argv, env, stderr_on_terminal=True, columns=None):
    """Runs ARGV with standard output (and, unless told otherwise, standard
    error) on a pseudo-terminal, raw so that its bytes arrive as written, of
    COLUMNS columns when given (else of no size, as a new one is). Gives its
    exit status, what the terminal showed, and its standard error when that
    went to a pipe (else b"")."""
    import fcntl
    import pty
    import struct
    import termios
    import tty
    master, slave = pty.openpty()
    tty.setraw(slave)
    if columns is not None:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    try:
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=slave,
                                   stderr=slave if stderr_on_terminal else subprocess.PIPE)
    finally:
        os.close(slave)
    out = bytearray()
    try:
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: the last writer has closed the terminal
                break
            if not chunk:
                break
            out += chunk
    finally:
        os.close(master)
    err = b""
    if not stderr_on_terminal:
        err = process.stderr.read()
        process.stderr.close()
    return process.wait(60), bytes(out), err


# Sockets bound and never listening, held for the whole test run: a
# connection to one is refused, and no other test or program on the machine
# can take its port meanwhile, as it could a port found free and let go.
_CLOSED = []


def closed_port():
    """A port whose connections are refused for as long as the tests run: a server that is down."""
    import socket
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    _CLOSED.append(s)
    return s.getsockname()[1]


def free_port():
    """A port with nothing listening on it, for a server to listen on."""
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def towns_of(state):
    """The town fields of a sample file, in order."""
    lines = (SAMPLES / ("IDA0000%d.dat" % STATES[state])).read_bytes().split(b"\n")[1:]
    return [line.split(b"#")[1] for line in lines if b"#" in line]


def towns_reply(towns):
    inner = b", ".join(b'"' + t + b'"' for t in towns)
    return b"{ errMess: \"OK\", towns: [ " + inner + b" ] }"


def load_tests(loader, tests, pattern):
    """unittest's hook, for a module that imports it: with
    STRATOLUME_E2E_PART=I/N, only every Nth of the module's tests from the
    Ith on, so that ctest runs a long module as N tests side by side
    (stratolume_e2e's PARTS). Every test is in exactly one part."""
    part = os.environ.get("STRATOLUME_E2E_PART")
    if not part:
        return tests
    index, count = (int(n) for n in part.split("/"))

    def each(suite):
        for test in suite:
            if isinstance(test, unittest.TestSuite):
                yield from each(test)
            else:
                yield test
    return unittest.TestSuite(test for n, test in enumerate(each(tests)) if n % count == index - 1)


class ToolTest(unittest.TestCase):
    """Each run gets a fresh HOME and TMPDIR and no proxy settings; after it,
    TMPDIR must be empty and nothing may have reached standard error."""

    def setUp(self):
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix="stratolume-e2e-"))
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def environment(self, **settings):
        home = pathlib.Path(tempfile.mkdtemp(dir=self.scratch, prefix="home-"))
        tmp = pathlib.Path(tempfile.mkdtemp(dir=self.scratch, prefix="tmp-"))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home), "TMPDIR": str(tmp)}
        # The suite's own zone, when it is run under one (TZ=Australia/Sydney
        # ctest ...): the tool's local times are then those of that zone.
        if "TZ" in os.environ:
            env["TZ"] = os.environ["TZ"]
        # The reading now is off in the tests of the forecast alone, whose
        # servers have no observations; a test of it sets STRATOLUME_NOW
        # (None: unset).
        env["STRATOLUME_NOW"] = "0"
        # The text format's lines as long as the tests' texts, on a pipe as
        # at a terminal of no size; the tests of the layout at a width set
        # COLUMNS (None: unset) or the terminal's size.
        env["COLUMNS"] = "1000"
        # A sanitized build's tool run under libfaketime (LD_PRELOAD, the
        # tests of the clock) finds the runtime after another library, which
        # AddressSanitizer would refuse; it works all the same.
        if os.environ.get("STRATOLUME_SANITIZED") == "1":
            env["ASAN_OPTIONS"] = "verify_asan_link_order=0"
        env.update(settings)
        env = {name: value for name, value in env.items() if value is not None}
        return env

    def start(self, args, **settings):
        env = self.environment(**settings)
        process = subprocess.Popen([TOOL, *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL)
        process.started = time.monotonic()
        process.tmpdir = pathlib.Path(env["TMPDIR"])
        return process

    def finish(self, process, timeout=60):
        out, err = process.communicate(timeout=timeout)
        process.elapsed = time.monotonic() - process.started
        self.assertEqual(err, b"", "nothing on standard error")
        if process.tmpdir.is_dir():
            self.assertEqual(list(process.tmpdir.iterdir()), [], "nothing left in TMPDIR")
        return process.returncode, out

    def run_tool(self, *args, **settings):
        if CACHED and "STRATOLUME_MAX_AGE" not in settings:
            # Each call twice with a new cache: the second answer, from the
            # entry, must be the first, from the download, byte for byte.
            cache = tempfile.mkdtemp(dir=self.scratch, prefix="cache-")
            settings = dict(settings, STRATOLUME_MAX_AGE="86400", STRATOLUME_CACHE=cache)
            first = self.finish(self.start(args, **settings))
            # A reading's age is the one value that the clock changes
            # between the two calls.
            def clockless(result):
                return result[0], re.sub(rb'("age": |age: ")[0-9]+', rb"\1N", result[1])
            self.assertEqual(clockless(self.finish(self.start(args, **settings))), clockless(first), "the answer from the cache")
            return first
        return self.finish(self.start(args, **settings))

    def assertCurlError(self, result, code):
        self.assertEqual(result, (93, b'{ errMess: "Curl error, status = %d" }' % code))


class Vsftpd:
    """vsftpd as a second, independent FTP server: anonymous, read-only, over
    `root`; commands() gives the FTP commands it has received."""

    def __init__(self, root, scratch):
        self.root, self.scratch = pathlib.Path(root), pathlib.Path(scratch)
        self.log = self.scratch / "vsftpd.log"

    def __enter__(self):
        import socket
        self.port = free_port()
        empty = self.scratch / "vsftpd-empty"
        empty.mkdir(exist_ok=True)
        conf = self.scratch / "vsftpd.conf"
        conf.write_text("\n".join([
            "listen=YES", "listen_address=127.0.0.1", "listen_port=%d" % self.port, "background=NO",
            "anonymous_enable=YES", "local_enable=NO", "write_enable=NO",
            "anon_root=%s" % self.root, "secure_chroot_dir=%s" % empty, "run_as_launching_user=YES",
            "pasv_enable=YES", "pasv_address=127.0.0.1", "seccomp_sandbox=NO",
            "xferlog_enable=YES", "xferlog_std_format=NO", "log_ftp_protocol=YES", "vsftpd_log_file=%s" % self.log, ""]))
        self.process = subprocess.Popen(["vsftpd", str(conf)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 15
        while True:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    break
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    self.process.kill()
                    raise RuntimeError("vsftpd did not start")
                time.sleep(0.05)
        self.url = "ftp://127.0.0.1:%d" % self.port
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(10)

    def commands(self):
        """The commands received so far, in order, as 'FTP command' log lines give them."""
        import re
        text = self.log.read_text() if self.log.exists() else ""
        return re.findall(r'FTP command: Client "[^"]*", "(.*)"$', text, re.M)
