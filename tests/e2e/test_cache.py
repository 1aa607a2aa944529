"""The cache end to end: fresh, stale and changed products over pyftpdlib and
vsftpd, the commands each costs, damaged and hostile entries and folders, the
size limit, and many calls at once while the server replaces its file."""
import fcntl
import os
import pathlib
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from harness import SAMPLES, Server, ToolTest, Vsftpd, closed_port, serve_samples, towns_of, towns_reply
from harness import load_tests  # noqa: F401  unittest's hook: ctest runs this module in parts
from test_tool import SYDNEY
from test_xml import SYDNEY_XML

DAY = 86400
XMLFILE = "IDN11060.xml"
FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"  # Debian's faketime
LOGIN = ["USER anonymous", "PASS ***", "PWD", "CWD anon/gen/fwo"]
CHECKED = LOGIN + ["MDTM " + XMLFILE, "QUIT"]                              # stale, not newer: 6 commands
FETCHED = LOGIN + ["MDTM " + XMLFILE, "EPSV", "TYPE I", "RETR " + XMLFILE, "QUIT"]  # a download: 9 commands
PLAIN = LOGIN + ["EPSV", "TYPE I", "RETR " + XMLFILE, "QUIT"]   # no cache: 8 commands
REFETCHED = CHECKED + FETCHED  # a time that went back: the check, then a second login
MISSING = ("Curl error, status = 78", 93)


def sydney(text):
    """The NSW XML sample with the precis of Sydney's first day replaced."""
    xml = (SAMPLES / XMLFILE).read_bytes()
    at = xml.index(b'<text type="precis">Mostly sunny.', xml.index(b'description="Sydney" type="location"'))
    return xml[:at] + xml[at:].replace(b"Mostly sunny.", text, 1)


class CacheTest(ToolTest):
    def setUp(self):
        super().setUp()
        self.root = self.scratch / "root"
        self.fwo = serve_samples(self.root, text=False, xml=True)
        self.file = self.fwo / XMLFILE
        self.settime(1_700_000_000)
        self.log = self.scratch / "commands.log"
        self.server = Server(mode="ftp", root=str(self.root), log=str(self.log)).__enter__()
        self.addCleanup(lambda: self.server.__exit__(None, None, None))
        self.cache = self.scratch / "cache"

    def settime(self, seconds):
        os.utime(self.file, (seconds, seconds))

    def rewrite(self, text, seconds):
        """The server's file with day 0's text of Sydney replaced, at the given time."""
        self.file.write_bytes(sydney(text))
        self.settime(seconds)

    def ask(self, *args, maxage=DAY, server=None, timeout=60, **settings):
        """A call with the cache on (max-age 0: off); gives its answer and the commands the server saw. A call
        that is not done within `timeout` seconds is killed, and the test fails."""
        self.log.write_text("")
        settings.setdefault("STRATOLUME_CACHE", str(self.cache))
        process = self.start(args or ("NSW", "Sydney"), STRATOLUME_SERVER=server or self.server.url,
                             STRATOLUME_MAX_AGE=str(maxage), **settings)
        try:
            result = self.finish(process, timeout)
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
        return result, self.log.read_text().splitlines()

    def stale(self, *args, **settings):
        """A call that finds the entry stale: confirmed a second ago, and a max-age of one second."""
        time.sleep(1.05)
        return self.ask(*args, maxage=1, **settings)

    def entries(self):
        """The files of the cache folder but its lock."""
        return sorted(p.name for p in self.cache.iterdir() if p.name != ".lock") if self.cache.is_dir() else []

    def uncached(self, *args):
        """The reply of a call without a cache, from what the server holds now."""
        result = self.run_tool(*(args or ("NSW", "Sydney")), STRATOLUME_SERVER=self.server.url)
        self.assertEqual(result[0], 0)
        return result


class Cached(CacheTest):
    def test_a_lock_that_another_process_holds(self):
        # The call has its whole 20 seconds, but waits for the folder's lock 5 of them: then it answers, and
        # stores nothing. A correctness bound, not a speed goal: a wait to the deadline would end it after 20 s.
        self.cache.mkdir(mode=0o700)
        with open(self.cache / ".lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            process = self.start(["NSW", "Sydney"], STRATOLUME_SERVER=self.server.url, STRATOLUME_MAX_AGE=str(DAY),
                                 STRATOLUME_CACHE=str(self.cache))
            result = self.finish(process)
        self.assertEqual(result, (0, SYDNEY_XML))
        self.assertEqual(self.entries(), [])
        self.assertGreaterEqual(process.elapsed, 5)
        self.assertLess(process.elapsed, 12)

    def test_fresh_stale_and_changed(self):
        self.assertEqual(self.ask(), ((0, SYDNEY_XML), FETCHED))
        cases = [  # what the server's file becomes (None: unchanged), at what time, the commands, max-age
            ("fresh: no connection at all", None, None, [], DAY),
            ("stale and unchanged: MDTM, no RETR", None, None, CHECKED, 1),
            ("newer, another size", b"Windy and wet.", 1_700_000_100, FETCHED, 1),
            ("newer, the same size", b"Dusty winds.", 1_700_000_200, FETCHED, 1),
            ("older on the server: downloaded again", b"Old news.", 1_600_000_000, REFETCHED, 1),
            ("unchanged since: confirmed", None, None, CHECKED, 1),
        ]
        answer = (0, SYDNEY_XML)
        for name, text, seconds, commands, maxage in cases:
            with self.subTest(name):
                if text is not None:
                    self.rewrite(text, seconds)
                    if commands in (FETCHED, REFETCHED):
                        answer = self.uncached()
                        self.assertIn(text, answer[1])
                if maxage == 1:
                    time.sleep(1.05)
                self.assertEqual(self.ask(maxage=maxage), (answer, commands))

    def test_the_file_gone_is_reported_and_the_entry_kept(self):
        self.ask()
        saved = self.file.read_bytes()
        self.file.unlink()
        (status, reply), _ = self.stale()
        self.assertEqual((status, reply), (93, b'{ errMess: "Curl error, status = 78" }'))
        self.file.write_bytes(saved)
        self.settime(1_700_000_000)
        self.assertEqual(self.stale(), ((0, SYDNEY_XML), CHECKED))

    def test_a_server_down(self):
        self.ask()
        down = "ftp://127.0.0.1:%d" % closed_port()
        # The key is the server: another address has no entry.
        self.assertEqual(self.ask(server=down)[0], (93, b'{ errMess: "Curl error, status = 7" }'))
        self.server.__exit__(None, None, None)
        self.assertEqual(self.ask(server=self.server.url)[0], (0, SYDNEY_XML), "fresh: answered")
        time.sleep(1.05)
        self.assertEqual(self.ask(server=self.server.url, maxage=1)[0], (93, b'{ errMess: "Curl error, status = 7" }'),
                         "stale: never answered unasked")
        self.server = Server(mode="ftp", root=str(self.root), log=str(self.log)).__enter__()

    def test_listall_from_the_entry(self):
        self.assertEqual(self.ask("NSW", "LISTALL")[0], (0, towns_reply(towns_of("NSW"))))
        self.assertEqual(self.ask("NSW", "LISTALL"), ((0, towns_reply(towns_of("NSW"))), []))
        self.assertEqual(self.ask("NSW", "Armidale")[1], [])
        self.assertEqual(self.ask("NSW", "Atlantis"), ((0, b""), []))

    def test_a_server_that_cannot_tell_the_time(self):
        with Server(mode="ftp", root=str(self.root), log=str(self.log), nomdtm=True) as server:
            self.assertEqual(self.ask(server=server.url), ((0, SYDNEY_XML), FETCHED))
            self.assertEqual(self.ask(server=server.url), ((0, SYDNEY_XML), []))
            time.sleep(1.05)
            self.assertEqual(self.ask(server=server.url, maxage=1), ((0, SYDNEY_XML), FETCHED), "downloaded again")

    def test_a_stale_entry_through_an_http_proxy(self):
        # Stored with the server's time, then checked through a proxy: curl's time condition goes as
        # If-Modified-Since, answered 304. No time of the file is known there, so it is downloaded again.
        self.assertEqual(self.ask(), ((0, SYDNEY_XML), FETCHED))
        log = self.scratch / "proxy.log"
        with Server(mode="httpproxy", root=str(self.root), log=str(log)) as proxy:
            self.assertEqual(self.stale(ftp_proxy=proxy.url.replace("ftp://", "http://")), ((0, SYDNEY_XML), []))
        self.assertEqual(len(log.read_text().splitlines()), 2, "the check, then the download")
        self.assertEqual(self.ask(), ((0, SYDNEY_XML), []), "stored: answered from the entry")

    def test_vsftpd_answers_mdtm(self):
        with Vsftpd(self.root, self.scratch) as server:
            self.assertEqual(self.ask(server=server.url)[0], (0, SYDNEY_XML))
            before = len(server.commands())
            time.sleep(1.05)
            self.assertEqual(self.ask(server=server.url, maxage=1)[0], (0, SYDNEY_XML))
            commands = ["PASS ***" if c.startswith("PASS ") else c for c in server.commands()[before:]]
            self.assertEqual(commands, CHECKED)

    def test_auto_remembers_the_product(self):
        both, text = self.scratch / "both", self.scratch / "text"
        serve_samples(both, text=True, xml=True)
        serve_samples(text, text=True, xml=False)
        with Server(mode="ftp", root=str(self.scratch), log=str(self.log)) as server:
            plain = [c.replace("CWD anon", "CWD both/anon") for c in PLAIN]
            self.assertEqual(self.ask(server=server.url + "/both", maxage=0), ((0, SYDNEY_XML), plain), "no cache: 8 commands")
            self.assertEqual(self.ask(server=server.url + "/both")[0], (0, SYDNEY_XML))
            # A server with only the text files: the XML document is missing, then the text file.
            result, commands = self.ask(server=server.url + "/text")
            self.assertEqual(result, (0, SYDNEY))
            self.assertEqual([c for c in commands if c.startswith(("MDTM", "RETR"))],
                             ["MDTM IDN11060.xml", "RETR IDN11060.xml", "MDTM IDA00002.dat", "RETR IDA00002.dat"])
            # Stale: straight to the text file, which is not newer.
            time.sleep(1.05)
            result, commands = self.ask(server=server.url + "/text", maxage=1)
            checked = [c.replace("CWD anon", "CWD text/anon") for c in LOGIN] + ["MDTM IDA00002.dat", "QUIT"]
            self.assertEqual((result, commands), ((0, SYDNEY), checked))

    def test_a_check_confirms_the_entry(self):
        # Two seconds after the download, a check at max-age 2; a call at once
        # is fresh only if that check confirmed the entry.
        self.ask()
        time.sleep(2.05)
        self.assertEqual(self.ask(maxage=2), ((0, SYDNEY_XML), CHECKED))
        self.assertEqual(self.ask(maxage=2), ((0, SYDNEY_XML), []), "confirmed by that check: fresh again")

    def test_auto_asks_first_for_the_product_confirmed_last(self):
        serve_samples(self.root, text=True, xml=False)  # the server has both products now

        def checked(**settings):
            """A call that finds both entries stale: its answer and the files whose time it asked."""
            result, commands = self.ask(maxage=1, **settings)
            return result, [c for c in commands if c.startswith("MDTM")]
        self.ask(STRATOLUME_PRODUCT="xml")
        time.sleep(1.05)
        self.ask(STRATOLUME_PRODUCT="text")
        time.sleep(1.05)
        self.assertEqual(checked(), ((0, SYDNEY), ["MDTM IDA00002.dat"]), "the text file, confirmed later")
        self.assertEqual(checked(STRATOLUME_PRODUCT="xml"), ((0, SYDNEY_XML), ["MDTM " + XMLFILE]))
        time.sleep(1.05)
        self.assertEqual(checked(), ((0, SYDNEY_XML), ["MDTM " + XMLFILE]), "the XML document, confirmed later")

    def test_each_account_has_its_own_entry(self):
        accounts = [["ann", "pw-ann"], ["bob", "pw-bob"]]
        with Server(mode="ftp", root=str(self.root), log=str(self.log), users=accounts) as server:
            for user, password in accounts:
                with self.subTest(user):
                    self.assertEqual(self.ask(server=server.url, STRATOLUME_USER=user, STRATOLUME_PASSWORD=password),
                                     ((0, SYDNEY_XML), ["USER " + user] + FETCHED[1:]))


class Damaged(CacheTest):
    """Entries damaged in place, and folders that must not be used: each call
    answers as without a cache, with the same status and nothing on stderr."""

    def entry(self):
        self.ask()
        (name,) = self.entries()
        return self.cache / name

    def assertUncached(self, **settings):
        self.assertEqual(self.ask(**settings), ((0, SYDNEY_XML), FETCHED))

    def test_damaged_entries_are_absent_and_replaced(self):
        def cut(p): p.write_bytes(p.read_bytes()[:-7])
        def flip(p):
            b = bytearray(p.read_bytes()); b[len(b) // 2] ^= 0x20; p.write_bytes(bytes(b))
        def empty(p): p.write_bytes(b"")
        def version(p):
            b = bytearray(p.read_bytes()); b[17] = 99; p.write_bytes(bytes(b))
        def foreign(p): p.write_bytes(b"stratolume cache\n" + os.urandom(200))
        for damage in (cut, flip, empty, version, foreign):
            with self.subTest(damage.__name__):
                shutil.rmtree(self.cache, True)
                path = self.entry()
                good = path.read_bytes()
                damage(path)
                self.assertUncached()
                # Replaced by the next download: the same entry but for its confirmation time and checksum.
                self.assertEqual(len(path.read_bytes()), len(good), "replaced by the next download")
                self.assertEqual(self.ask()[1], [], "and answered from afterwards")

    def test_no_regular_file_of_the_users_is_followed(self):
        secret = self.scratch / "elsewhere"
        for kind in ("directory", "symlink", "another user's file", "FIFO"):
            with self.subTest(kind):
                shutil.rmtree(self.cache, True)
                path = self.entry()
                secret.write_bytes(path.read_bytes())
                path.unlink()
                before = secret.read_bytes()
                if kind == "directory":
                    path.mkdir()
                elif kind == "symlink":
                    path.symlink_to(secret)
                elif kind == "FIFO":
                    os.mkfifo(path, 0o600)
                else:
                    path.write_bytes(before)
                    os.chown(path, 65534, 65534)
                # Opened for reading as a file is, a FIFO would wait for a writer that never comes.
                self.assertUncached(timeout=20)
                if kind == "directory":
                    self.assertUncached()  # it stays: never answered from, never replaced
                elif kind in ("symlink", "FIFO"):
                    self.assertTrue(path.is_file() and not path.is_symlink(), "replaced by an entry")
                self.assertEqual(secret.read_bytes(), before, "nothing written through the link")

    def test_folders_that_are_not_used(self):
        open_folder = self.scratch / "open"
        open_folder.mkdir(mode=0o777)
        open_folder.chmod(0o777)
        group_folder = self.scratch / "group"
        group_folder.mkdir(mode=0o770)
        group_folder.chmod(0o770)
        others_folder = self.scratch / "others"
        others_folder.mkdir(mode=0o700)
        os.chown(others_folder, 65534, 65534)
        a_file = self.scratch / "a-file"
        a_file.write_text("not a folder")
        # A lock that cannot be taken: no entry is stored, and nothing is made where a link leads.
        lock_folder = self.scratch / "lock-folder"
        (lock_folder / ".lock").mkdir(mode=0o700, parents=True)
        lock_folder.chmod(0o700)
        lock_link = self.scratch / "lock-link"
        lock_link.mkdir(mode=0o700)
        (lock_link / ".lock").symlink_to(self.scratch / "lock-target")
        for name, folder in (("writable by others", open_folder), ("writable by its group", group_folder),
                             ("another user's", others_folder), ("a file in its place", a_file),
                             ("below a file", a_file / "stratolume"), ("its lock a folder", lock_folder),
                             ("its lock a dangling symlink", lock_link)):
            with self.subTest(name):
                self.assertUncached(STRATOLUME_CACHE=str(folder))
                self.assertUncached(STRATOLUME_CACHE=str(folder))
        for folder in (open_folder, group_folder, others_folder):
            self.assertEqual(list(folder.iterdir()), [], folder.name)
        for folder in (lock_folder, lock_link):
            self.assertEqual([p.name for p in folder.iterdir()], [".lock"], folder.name)
        self.assertFalse(os.path.lexists(self.scratch / "lock-target"), "a file made through the lock's link")

    def test_the_way_to_the_folder(self):
        """Every folder on the way is checked, symlinks followed included: another user's folder, or one that
        others may write to, could have been changed to lead elsewhere; a sticky one like /tmp is safe, for
        what is the user's own."""
        nobody = 65534
        target = self.scratch / "target"
        (target / "cache").mkdir(parents=True, mode=0o700)
        old = target / "cache" / ".tmp-1-2"  # an old temporary file of the cache's naming
        old.write_bytes(b"x")
        os.utime(old, (1_600_000_000, 1_600_000_000))
        theirs = self.scratch / "theirs"
        theirs.mkdir(mode=0o755)
        (theirs / "link").symlink_to(target)
        os.lchown(theirs / "link", nobody, nobody)
        os.chown(theirs, nobody, nobody)
        (self.scratch / "mine").symlink_to(target)
        shared = self.scratch / "shared"
        shared.mkdir()
        shared.chmod(0o770)
        sticky = self.scratch / "sticky"
        sticky.mkdir()
        sticky.chmod(0o1777)
        (sticky / "theirs").mkdir(mode=0o700)
        os.chown(sticky / "theirs", nobody, nobody)
        (sticky / "link").symlink_to(target)
        os.lchown(sticky / "link", nobody, nobody)
        refused = {
            "a symlink in another user's folder": theirs / "link" / "cache",
            "another user's folder": theirs / "cache",
            "a group-writable folder on the way": shared / "cache",
            "another user's folder in a sticky one": sticky / "theirs" / "cache",
            "another user's symlink in a sticky one": sticky / "link" / "cache",
        }
        for name, folder in refused.items():
            with self.subTest(name):
                self.assertUncached(STRATOLUME_CACHE=str(folder))
                self.assertUncached(STRATOLUME_CACHE=str(folder))
        self.assertEqual(sorted(p.name for p in (target / "cache").iterdir()), [".tmp-1-2"], "nothing written or removed")
        self.assertFalse((theirs / "cache").exists() or (shared / "cache").exists())
        # ".." after a symlink is the parent of where the link leads, as the kernel walks it: down/.. is deep.
        (self.scratch / "deep" / "inner").mkdir(parents=True)
        (self.scratch / "down").symlink_to(self.scratch / "deep" / "inner")
        used = {  # the setting, the folder that holds the entry
            "the user's own symlink": (self.scratch / "mine" / "cache", target / "cache"),
            "the user's folder in a sticky one, made there": (sticky / "new" / "cache", sticky / "new" / "cache"),
            "a way back up": (self.scratch / "mine" / ".." / "target" / "other", target / "other"),
            "a way back up from a symlink": (self.scratch / "down" / ".." / "c", self.scratch / "deep" / "c"),
        }
        for name, (folder, holder) in used.items():
            with self.subTest(name):
                self.assertUncached(STRATOLUME_CACHE=str(folder))
                self.assertEqual(self.ask(STRATOLUME_CACHE=str(folder))[1], [], "answered from the entry")
                self.assertEqual(len(list(holder.glob("*.entry"))), 1, "the entry where the path leads")
        self.assertFalse((self.scratch / "c").exists(), "the path shortened by hand: down/.. taken for the scratch folder")
        self.assertFalse(old.exists(), "the old temporary file cleared")

    def test_only_the_caches_own_temporary_files_are_cleared(self):
        self.ask()
        names = {".tmp-123-456": False, ".tmp-notours": True, ".tmp-1-2-3": True, "tmp-1-2": True, ".tmp-7-8.entry": True}
        for name in names:
            (self.cache / name).write_bytes(b"x")
        (self.cache / ".tmp-9-9").mkdir()
        theirs = self.cache / ".tmp-5-5"
        theirs.write_bytes(b"x")
        os.chown(theirs, 65534, 65534)
        for p in self.cache.iterdir():
            os.utime(p, (1_600_000_000, 1_600_000_000), follow_symlinks=False)
        self.stale()  # stores again
        for name, stays in names.items():
            self.assertEqual((self.cache / name).exists(), stays, name)
        self.assertTrue((self.cache / ".tmp-9-9").is_dir() and theirs.exists(), "a folder, another user's file")

    def test_no_home(self):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "STRATOLUME_SERVER": self.server.url,
               "STRATOLUME_MAX_AGE": str(DAY)}
        for _ in range(2):
            run = subprocess.run([self.tool_path(), "NSW", "Sydney"], env=env, capture_output=True, timeout=30)
            self.assertEqual((run.returncode, run.stdout, run.stderr), (0, SYDNEY_XML, b""))

    def tool_path(self):
        from harness import TOOL
        return TOOL

    def mounted(self, *options):
        """A small tmpfs of the test's own, or a skip where none can be mounted."""
        point = self.scratch / ("mount%d" % len(list(self.scratch.glob("mount*"))))
        point.mkdir()
        run = subprocess.run(["mount", "-t", "tmpfs", "-o", ",".join(("size=64k",) + options), "tmpfs", str(point)],
                             capture_output=True)
        if run.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: %s" % run.stderr.decode().strip())
        self.addCleanup(subprocess.run, ["umount", "-l", str(point)])
        return point

    def test_a_full_device_and_a_read_only_one(self):
        full = self.mounted()
        (full / "cache").mkdir(mode=0o700)
        filler = os.open(full / "filler", os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(filler, b"x" * 512):
                pass
        except OSError:  # the device is full
            pass
        os.close(filler)
        self.assertUncached(STRATOLUME_CACHE=str(full / "cache"))
        self.assertEqual([p.name for p in (full / "cache").iterdir()], [], "no temporary file left")
        readonly = self.mounted()
        (readonly / "cache").mkdir(mode=0o700)
        subprocess.run(["mount", "-o", "remount,ro", str(readonly)], check=True)
        self.assertUncached(STRATOLUME_CACHE=str(readonly / "cache"))

    def test_a_file_size_limit(self):
        import resource

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024))
        env = self.environment(STRATOLUME_SERVER=self.server.url, STRATOLUME_MAX_AGE=str(DAY),
                               STRATOLUME_CACHE=str(self.cache))
        run = subprocess.run([self.tool_path(), "NSW", "Sydney"], env=env, capture_output=True, timeout=30,
                             preexec_fn=limit)
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, SYDNEY_XML, b""))
        self.assertEqual(self.entries(), [])

    @unittest.skipIf(os.environ.get("STRATOLUME_SANITIZED") == "1",
                     "AddressSanitizer reserves more address space than the cap allows")
    def test_an_entry_larger_than_any_is_not_read(self):
        # A sparse gigabyte in an entry's place costs no memory: under a 128 MB cap the call answers from the server.
        path = self.entry()
        os.truncate(path, 1 << 30)
        self.log.write_text("")
        env = self.environment(STRATOLUME_SERVER=self.server.url, STRATOLUME_MAX_AGE=str(DAY),
                               STRATOLUME_CACHE=str(self.cache))
        run = subprocess.run(["prlimit", "--as=%d" % (128 << 20), "--", self.tool_path(), "NSW", "Sydney"], env=env,
                             capture_output=True, timeout=30)
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, SYDNEY_XML, b""))
        self.assertEqual(self.log.read_text().splitlines(), FETCHED)

    def test_a_product_above_16_mb_is_answered_not_stored(self):
        xml = (SAMPLES / XMLFILE).read_bytes()
        padding = (b"<!--" + b"x" * 1000 + b"-->\n") * 17500
        self.file.write_bytes(xml.replace(b"<forecast>", padding + b"<forecast>", 1))
        self.assertEqual(self.ask(), ((0, SYDNEY_XML), FETCHED))
        self.assertEqual(self.entries(), [])

    def test_invalid_settings(self):
        down = "ftp://127.0.0.1:%d" % closed_port()
        maxage = (95, b'{ errMess: "Invalid max-age setting." }')
        cache = (95, b'{ errMess: "Invalid cache setting." }')
        cases = [({"STRATOLUME_MAX_AGE": v}, maxage)
                 for v in ("-1", "86401", "1e3", " 60", "60s", "0x10", "999999", "99999999999")]
        cases += [({"STRATOLUME_MAX_AGE": "60", "STRATOLUME_CACHE": v}, cache) for v in ("relative", "./x", "~/cache")]
        # An invalid cache is refused even with the cache off: the settings are checked alike.
        cases += [({"STRATOLUME_MAX_AGE": "0", "STRATOLUME_CACHE": "relative"}, cache)]
        for settings, answer in cases:
            with self.subTest(settings=settings):
                self.assertEqual(self.run_tool("NSW", "Sydney", STRATOLUME_SERVER=down, **settings), answer)
        for value in ("", "0", "86400", "00060"):
            with self.subTest(accepted=value):
                self.assertEqual(self.run_tool("NSW", "Sydney", STRATOLUME_SERVER=self.server.url,
                                               STRATOLUME_MAX_AGE=value, STRATOLUME_CACHE=str(self.cache))[0], 0)

    def test_the_default_folder(self):
        for xdg in (None, "relative/xdg"):
            with self.subTest(xdg=xdg):
                env = self.environment(STRATOLUME_SERVER=self.server.url, STRATOLUME_MAX_AGE=str(DAY))
                if xdg:
                    env["XDG_CACHE_HOME"] = xdg
                run = subprocess.run([self.tool_path(), "NSW", "Sydney"], env=env, capture_output=True, timeout=30)
                self.assertEqual(run.stdout, SYDNEY_XML)
                folder = pathlib.Path(env["HOME"], ".cache", "stratolume")
                self.assertEqual(len(list(folder.glob("*.entry"))), 1)
                self.assertEqual(folder.stat().st_mode & 0o777, 0o700)
                self.assertEqual({p.stat().st_mode & 0o777 for p in folder.iterdir()}, {0o600}, "the entry and the lock")
        env = self.environment(STRATOLUME_SERVER=self.server.url, STRATOLUME_MAX_AGE=str(DAY),
                               XDG_CACHE_HOME=str(self.scratch / "xdg"))
        subprocess.run([self.tool_path(), "NSW", "Sydney"], env=env, capture_output=True, timeout=30)
        self.assertEqual(len(list((self.scratch / "xdg" / "stratolume").glob("*.entry"))), 1)


class Concurrent(CacheTest):
    def test_many_calls_while_the_file_is_replaced(self):
        # Versions of other sizes: each call answers one of them whole.
        versions = {b"Mostly sunny.": SYDNEY_XML}
        for text in (b"Version 1.", b"Version 2 is longer.", b"Version 3 is the longest of them all."):
            self.rewrite(text, 1_600_000_000)
            versions[text] = self.uncached()[1]
        melbourne = self.run_tool("VIC", "Melbourne", STRATOLUME_SERVER=self.server.url)
        stop = threading.Event()

        def replace():
            texts = list(versions)
            i = 0
            while not stop.is_set():
                i += 1
                partial = self.fwo / ".partial"
                partial.write_bytes(sydney(texts[i % len(texts)]))
                os.utime(partial, (1_700_000_000 + i, 1_700_000_000 + i))
                partial.rename(self.file)
                time.sleep(0.01)
        writer = threading.Thread(target=replace)
        writer.start()
        try:
            calls = []
            for i in range(32):
                state, town = ("NSW", "Sydney") if i % 2 == 0 else ("VIC", "Melbourne")
                calls.append((state, self.start([state, town], STRATOLUME_SERVER=self.server.url,
                                                STRATOLUME_MAX_AGE="1" if i % 4 < 2 else str(DAY),
                                                STRATOLUME_CACHE=str(self.cache))))
            for state, process in calls:
                status, reply = self.finish(process)
                self.assertEqual(status, 0)
                if state == "NSW":
                    self.assertIn(reply, versions.values())
                else:
                    self.assertEqual((status, reply), melbourne)
        finally:
            stop.set()
            writer.join()
        self.assertEqual([n for n in self.entries() if not n.endswith(".entry")], [], "no temporary file left")
        self.assertEqual(len(self.entries()), 2)

    def test_a_call_killed_while_it_stores_leaves_what_a_later_call_clears(self):
        # A call killed between writing its copy aside and renaming it into
        # place leaves its temporary file; once an hour old, the next call
        # that stores clears it, and the entry in place was never touched.
        strace = shutil.which("strace")
        if strace is None:
            self.skipTest("no strace here")
        first = self.ask()
        from harness import TOOL
        env = self.environment(STRATOLUME_SERVER=self.server.url, STRATOLUME_MAX_AGE="1", STRATOLUME_CACHE=str(self.cache),
                               ASAN_OPTIONS="detect_leaks=0")
        time.sleep(1.05)
        held = subprocess.Popen([strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2",
                                 "-e", "inject=rename,renameat,renameat2:delay_enter=5000000", TOOL, "NSW", "Sydney"],
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not list(self.cache.glob(".tmp-*")):
            self.assertLess(time.monotonic(), deadline, "the store did not begin")
            time.sleep(0.005)
        # The tool itself, strace's child, is killed: strace alone would let it go on.
        children = pathlib.Path("/proc/%d/task/%d/children" % (held.pid, held.pid)).read_text().split()
        for child in children:
            os.kill(int(child), signal.SIGKILL)
        held.communicate()
        (left,) = self.cache.glob(".tmp-*")
        self.assertEqual(self.ask()[0], first[0], "the entry in place answers")
        self.assertTrue(left.exists(), "younger than an hour: perhaps a call storing now")
        os.utime(left, (time.time() - 3601, time.time() - 3601))
        self.stale()  # stores again
        self.assertFalse(left.exists())
        self.assertEqual([n for n in self.entries() if not n.endswith(".entry")], [])

    def test_a_slow_confirmation_never_puts_back_an_older_entry(self):
        # A call confirms version A, but its rename into place is held up;
        # meanwhile another call downloads the newer B and stores it.
        strace = shutil.which("strace")
        if strace is None:
            self.skipTest("no strace here")
        self.ask()
        time.sleep(1.05)
        from harness import TOOL
        # LeakSanitizer cannot run under strace's ptrace: the sanitized build leaves it out here.
        env = self.environment(STRATOLUME_SERVER=self.server.url, STRATOLUME_MAX_AGE="1", STRATOLUME_CACHE=str(self.cache),
                               ASAN_OPTIONS="detect_leaks=0")
        slow = subprocess.Popen([strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2",
                                 "-e", "inject=rename,renameat,renameat2:delay_enter=1500000", TOOL, "NSW", "Sydney"],
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not list(self.cache.glob(".tmp-*")):  # its copy is written aside: the rename comes next
            self.assertLess(time.monotonic(), deadline, "the confirmation did not begin")
            time.sleep(0.005)
        time.sleep(0.2)
        self.rewrite(b"Version B.", 1_700_000_100)
        newer = self.uncached()
        self.assertEqual(self.ask(maxage=1)[0], newer)
        out, err = slow.communicate(timeout=30)
        self.assertEqual((slow.returncode, out, err), (0, SYDNEY_XML, b""), "the confirmed answer")
        self.assertEqual(self.ask(), (newer, []), "the newer entry stayed")


if __name__ == "__main__":
    unittest.main()


class Paced(CacheTest):
    """Max-age auto: each file's entry answers until its next expected issue."""

    def setUp(self):
        super().setUp()
        subprocess.run(["/usr/bin/python3", str(SAMPLES / "observations.py"), str(self.fwo)], check=True)

    def precis(self, nextissue):
        """The sample précis, naming its next routine issue."""
        text = (SAMPLES / XMLFILE).read_text()
        at = text.index("<next-routine-issue-time-local")
        text = text[:at] + "<next-routine-issue-time-utc>%s</next-routine-issue-time-utc>" % nextissue + text[at:]
        self.file.write_text(text)
        self.settime(1_700_000_000)

    def test_each_file_at_its_own_pace(self):
        now = dict(STRATOLUME_NOW="1", STRATOLUME_FORMAT="json")
        cases = [  # the précis's next issue, what the second call asks the server
            ("the next issue to come: nothing asked", "2099-01-01T00:00:00Z", []),
            ("the next issue past: checked by its time", "2020-01-01T00:00:00Z", ["MDTM " + XMLFILE]),
        ]
        for name, nextissue, asked in cases:
            with self.subTest(name):
                shutil.rmtree(self.cache, True)
                self.precis(nextissue)
                (first, commands) = self.ask(maxage="auto", **now)
                self.assertEqual(first[0], 0)
                self.assertIn("RETR IDN60920.xml", commands)
                # The observations came just now: fresh until the next slot and a minute.
                (again, commands) = self.ask(maxage="auto", **now)
                # The same answer, but for the reading's age, which the clock moves on.
                self.assertEqual(re.sub(rb'"age": [0-9]+', b"", again[1]), re.sub(rb'"age": [0-9]+', b"", first[1]))
                self.assertEqual(again[0], first[0])
                self.assertEqual([c for c in commands if c.startswith(("MDTM", "RETR", "NLST"))], asked)

    def test_the_warnings_list_keeps_a_short_age(self):
        settings = dict(STRATOLUME_FORMAT="json", STRATOLUME_WARNINGS="1")
        self.precis("2099-01-01T00:00:00Z")
        self.ask(maxage="auto", **settings)
        (_, commands) = self.ask(maxage="auto", **settings)
        self.assertEqual(commands, [], "all fresh")
        # A minute later by the tool's clock (libfaketime): past the list's own age the list alone is asked
        # again; the précis is still fresh. The server refused the state's pattern in the first call: the
        # whole list at once.
        later = dict(settings, LD_PRELOAD=FAKETIME, FAKETIME="+55", FAKETIME_DONT_FAKE_MONOTONIC="1")
        (_, commands) = self.ask(maxage="auto", **later)
        self.assertEqual([c for c in commands if c.startswith(("NLST", "RETR", "MDTM IDN1"))], ["NLST"])

    def test_auto_without_a_usable_cache_folder_is_no_cache(self):
        self.precis("2099-01-01T00:00:00Z")
        taken = self.scratch / "a-file"
        taken.write_text("")
        for name, settings in (("no folder", dict(HOME=None, STRATOLUME_CACHE=None)),
                               ("a file in its place", dict(STRATOLUME_CACHE=str(taken)))):
            with self.subTest(name):
                for _ in range(2):
                    (result, commands) = self.ask(maxage="auto", **settings)
                    self.assertEqual(result[0], 0)
                    self.assertIn("RETR " + XMLFILE, commands)
