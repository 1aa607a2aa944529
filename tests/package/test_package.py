#!/usr/bin/python3
"""The Debian packages that scripts/package built, as a user gets them:
each file in its package; installed with apt-get, the program answers from
the text and from the XML product over a local FTP server, man finds its
page, the installed status-bar recipes pass their tests, a caller's project
and the README's calendar program build against the installed calendar
package alone, with CMake and with pkg-config, and purging both packages
leaves nothing of theirs behind.

    tests/package/test_package.py [DEBDIR]    (default build-package)

It installs into the system itself, so it runs as root only (as CI does);
elsewhere it is skipped.
"""
import gzip
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = "/usr/share/doc/stratolume/examples"
DEBDIR = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build-package").resolve()
PACKAGES = ("stratolume", "libstratolume-calendar-dev")
# The end-to-end harness runs the installed program; no __pycache__ in the tree.
sys.dont_write_bytecode = True
os.environ["STRATOLUME_BIN"] = "/usr/bin/stratolume"
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import Server, ToolTest, serve_samples  # noqa: E402
from test_tool import SYDNEY  # noqa: E402
from test_xml import SYDNEY_XML  # noqa: E402

# Only the system's own paths: nothing from /usr/local or a caller's settings.
PLAIN = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": "C.UTF-8"}


def run(*command, **options):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **options)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s" % (" ".join(command), result.returncode, result.stdout))
    return result.stdout


def apt(*args):
    # Waits for the dpkg lock rather than failing when another apt-get holds it.
    run("apt-get", "-y", "-qq", "-o", "DPkg::Lock::Timeout=300", *args,
        env={**PLAIN, "DEBIAN_FRONTEND": "noninteractive"}, cwd=DEBDIR)


def status(package):
    """dpkg's state of the package: 'installed', 'config-files', 'not-installed'..."""
    result = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status}", package],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return result.stdout or "not-installed"


def named():
    """The system's paths that carry the project's name: a package's own
    files, dpkg's records of it, anything its scripts made."""
    found = subprocess.run(["find", "/etc", "/opt", "/usr", "/var", "-xdev", "-iname", "*stratolume*"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    return set(found.splitlines())


def contents(deb):
    """The paths that the package puts on the system, directories included."""
    names = run("sh", "-c", 'dpkg-deb --fsys-tarfile "$1" | tar -t', "sh", str(deb))
    return {"/" + name.removeprefix("./").rstrip("/") for name in names.splitlines() if name != "./"}


@unittest.skipUnless(os.geteuid() == 0, "not root: the package test installs and purges Debian packages, "
                                        "so it runs as root only (as CI does)")
class Package(ToolTest):
    def test_install_use_purge(self):
        debs = [next(DEBDIR.glob("%s_*.deb" % package), None) for package in PACKAGES]
        self.assertNotIn(None, debs, "both packages in %s (scripts/package builds them)" % DEBDIR)
        for package in PACKAGES:
            if status(package) != "not-installed":  # left by an earlier run
                apt("purge", package)
        self.files_in_their_packages(*(contents(deb) for deb in debs))
        paths = set().union(*(contents(deb) for deb in debs))
        there_before = {path for path in paths if os.path.lexists(path)} | named()

        try:
            apt("install", *("./" + deb.name for deb in debs))
            for package in PACKAGES:
                self.assertEqual(status(package), "installed", package)
            # Linked with the system's shared libraries, curl for the downloads: one that writes the
            # headers and exit codes that the tool asks of --write-out (7.84).
            depends = run("dpkg-query", "-W", "-f=${Depends}", "stratolume")
            self.assertRegex(depends, r"(^|, )curl \(>= 7\.84\)(,|$)")
            self.assertRegex(depends, r"(^|, )libexpat1 ")
            self.installed_program()
            page = run("man", "-w", "stratolume", env=PLAIN)
            self.assertEqual(page, "/usr/share/man/man1/stratolume.1.gz\n")
            # The page's header names the package's version.
            with gzip.open(page.strip()) as text:
                header = re.search(rb'^\.TH .*"stratolume ([^"]*)"', text.read(), re.M)
            self.assertEqual(header.group(1).decode(), self.upstream())
            self.recipes()
            self.licence()
            self.completion()
            self.consumer(contents(debs[1]))
            self.pkgconfig(contents(debs[1]))
        finally:
            for package in PACKAGES:
                if status(package) != "not-installed":
                    apt("purge", package)

        for package in PACKAGES:
            self.assertEqual(status(package), "not-installed", package)
        left = sorted(path for path in (paths | named()) - there_before if os.path.lexists(path))
        self.assertEqual(left, [], "left behind by the purge")

    def files_in_their_packages(self, program, calendar):
        """The status-bar recipes and their page, and the JSON schema, in the
        program's package, the pkg-config file in the calendar's."""
        recipes = ROOT / "docs" / "examples"
        wanted = {"%s/%s" % (EXAMPLES, p.relative_to(recipes)) for p in recipes.rglob("*")}
        self.assertEqual({p for p in program if p.startswith(EXAMPLES + "/")}, wanted | {EXAMPLES + "/status-bars.md"})
        self.assertIn("/usr/share/doc/stratolume/stratolume.schema.json", program)  # the JSON replies' schema
        pc = {p for p in calendar if p.endswith(".pc")}
        self.assertRegex(" ".join(pc), r"^/usr/lib/[^/]+/pkgconfig/stratolume-calendar\.pc$")
        self.assertFalse({p for p in program if p.endswith(".pc")} | {p for p in calendar if "/examples" in p})

    def licence(self):
        """The package's copyright file is machine-readable, names the Expat
        licence for the whole source, and holds the text of LICENSE."""
        text = pathlib.Path("/usr/share/doc/stratolume/copyright").read_text(encoding="utf-8")
        self.assertTrue(text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertRegex(text, r"\nFiles: \*\nCopyright: [^\n]+\nLicense: Expat\n")
        body = re.search(r"^License: Expat\n((?: .*\n)+)", text, re.M).group(1)
        body = "\n".join("" if l == " ." else l[1:] for l in body.splitlines())
        words = lambda t: " ".join(t.split())
        licence = (ROOT / "LICENSE").read_text(encoding="utf-8")
        self.assertIn(words(body), words(licence))
        self.assertTrue(words(licence).endswith(words(body)))

    def completion(self):
        """bash finds the installed completion by the command's name, as
        bash-completion loads it."""
        script = "/usr/share/bash-completion/completions/stratolume"
        self.assertEqual(run("bash", "-c", 'source "$1" && complete -p stratolume', "bash", script, env=PLAIN),
                         "complete -F _stratolume stratolume\n")

    def recipes(self):
        """tests/e2e/test_statusbars.py on the installed recipes, with the installed program."""
        blocklet = pathlib.Path(EXAMPLES) / "i3blocks" / "stratolume"
        self.assertEqual(blocklet.stat().st_mode & 0o777, 0o755)
        env = {**PLAIN, "STRATOLUME_BIN": "/usr/bin/stratolume", "STRATOLUME_EXAMPLES": EXAMPLES,
               "STRATOLUME_SAMPLES": str(ROOT / "samples"), "PYTHONDONTWRITEBYTECODE": "1"}
        out = run("/usr/bin/python3", "-m", "unittest", "-v", "test_statusbars", env=env, cwd=ROOT / "tests" / "e2e")
        for line in out.splitlines():  # the real bars, where they are not installed
            if " ... skipped " in line:
                print("\n    test_statusbars:", line, file=sys.stderr, end="")

    def pkgconfig(self, files):
        """The README's calendar program, built with its pkg-config command,
        from the package's own .pc file: an install under /usr/local, which
        pkg-config searches first, must not stand in for it."""
        pc = next(p for p in files if p.endswith("/stratolume-calendar.pc"))
        folder = os.path.dirname(pc)
        # Where pkg-config looks by default, so a user finds the package with no setting.
        self.assertIn(folder, run("pkg-config", "--variable", "pc_path", "pkg-config", env=PLAIN).strip().split(":"))
        own = {**PLAIN, "PKG_CONFIG_LIBDIR": folder}
        self.assertEqual(run("pkg-config", "--variable", "pcfiledir", "stratolume-calendar", env=own).strip(), folder)
        flags = run("pkg-config", "--cflags", "--libs", "stratolume-calendar", env=own).split()
        self.assertEqual(flags, ["-I/usr/include/stratolume", "-lstratolume-calendar"])
        # The paths that the flags name are the package's: its header, its library.
        self.assertIn("/usr/include/stratolume/calendar/calendar.hpp", files)
        libdir = run("pkg-config", "--variable", "libdir", "stratolume-calendar", env=own).strip()
        self.assertIn(libdir + "/libstratolume-calendar.a", files)
        self.assertEqual(run("pkg-config", "--modversion", "stratolume-calendar", env=own).strip(), self.upstream())
        readme = (ROOT / "README.md").read_text(encoding="utf-8")
        prints, program = re.search(r"^<!-- readme-test: program, prints: (.*) -->\n```cpp\n(.*?)^```$",
                                    readme, re.M | re.S).groups()
        build = re.search(r"^g\+\+ .*\$\(pkg-config --cflags --libs stratolume-calendar\)$", readme, re.M).group(0)
        work = pathlib.Path(tempfile.mkdtemp(dir=self.scratch, prefix="pkgconfig-"))
        (work / "app.cpp").write_text(program)
        run("sh", "-c", build + " -o app", env=own, cwd=work)
        self.assertEqual(run(str(work / "app"), env=PLAIN), prints + "\n")
        # The consumer's program too, which the CMake way builds.
        run("sh", "-c", 'g++ -std=c++20 "$1" $(pkg-config --cflags --libs stratolume-calendar) -o consumer', "sh",
            str(ROOT / "tests" / "install" / "consumer" / "main.cpp"), env=own, cwd=work)
        self.assertEqual(run(str(work / "consumer"), env=PLAIN), "Sunday 331 19\n")
        shutil.rmtree(work)

    @staticmethod
    def upstream():
        """The installed package's upstream version: 1.0.0 of 1.0.0-1."""
        return run("dpkg-query", "-W", "-f=${Version}", "stratolume").rsplit("-", 1)[0]

    def installed_program(self):
        """/usr/bin/stratolume against a local FTP server, one product at a time."""
        root = self.scratch / "files"
        serve_samples(root / "text", text=True, xml=False)
        serve_samples(root / "xml", text=False, xml=True)
        with Server(mode="ftp", root=str(root)) as server:
            for product, reply in (("text", SYDNEY), ("xml", SYDNEY_XML)):
                with self.subTest(product=product):
                    self.assertEqual(self.run_tool("NSW", "Sydney", STRATOLUME_PRODUCT=product,
                                                   STRATOLUME_SERVER="%s/%s" % (server.url, product)), (0, reply))

    def consumer(self, files):
        """tests/install/consumer, configured with no hint of where the package
        is, but that /usr/local, which find_package searches first, is not
        the package's."""
        work = pathlib.Path(tempfile.mkdtemp(dir=self.scratch, prefix="consumer-"))
        env = {**PLAIN, "HOME": str(work)}  # no CMAKE_PREFIX_PATH, no user package registry
        run("cmake", "-S", str(ROOT / "tests" / "install" / "consumer"), "-B", str(work / "build"),
            "-DCMAKE_IGNORE_PREFIX_PATH=/usr/local", env=env)
        cache = (work / "build" / "CMakeCache.txt").read_text()
        found = re.search(r"^stratolume_DIR:PATH=(.*)$", cache, re.M).group(1)
        self.assertRegex(found, r"^/usr/lib/[^/]+/cmake/stratolume$")
        self.assertIn(found + "/stratolumeConfig.cmake", files)
        run("cmake", "--build", str(work / "build"), env=env)
        self.assertEqual(run(str(work / "build" / "app"), env=env), "Sunday 331 19\n")
        # The CMake package's version is the package's own, from the one project version.
        config = (pathlib.Path(found) / "stratolumeConfigVersion.cmake").read_text()
        version = re.search(r'set\(PACKAGE_VERSION "([^"]*)"\)', config).group(1)
        self.assertEqual(version, self.upstream())
        shutil.rmtree(work)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
