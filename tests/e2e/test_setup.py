"""scripts/install-packages on a busy machine, with a stand-in apt-get and
dpkg-query on PATH that log what they are asked: apt-get waits for dpkg's
lock, and a package-list update refused for a held lock is tried again,
while any other failure ends the script at once."""
import os
import subprocess
import unittest

from harness import HERE, ToolTest

SCRIPT = HERE.parents[1] / "scripts" / "install-packages"
# apt-get: each call logged; "update" fails as the first FAILS calls say,
# read one a line from the file "fails" (a message, or "ok").
APT_GET = """#!/bin/sh
echo "$*" >>"$LOG"
case " $* " in
  *" update "*)
    message=$(head -n 1 "$FAILS"); sed -i 1d "$FAILS"
    [ -z "$message" ] || [ "$message" = ok ] && exit 0
    echo "E: $message" >&2; exit 100 ;;
esac
exit 0
"""
LOCKED = "Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)"


class InstallPackages(ToolTest):
    def run_script(self, fails):
        bindir = self.scratch / "bin"
        bindir.mkdir()
        (bindir / "apt-get").write_text(APT_GET)
        (bindir / "dpkg-query").write_text("#!/bin/sh\nexit 1\n")  # nothing is installed
        for name in ("apt-get", "dpkg-query"):
            (bindir / name).chmod(0o755)
        (self.scratch / "fails").write_text("".join(f + "\n" for f in fails))
        log = self.scratch / "log"
        env = {"PATH": "%s:/usr/bin:/bin" % bindir, "LOG": str(log), "FAILS": str(self.scratch / "fails")}
        result = subprocess.run([str(SCRIPT), "some-package"], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
        return result, log.read_text().splitlines()

    @unittest.skipUnless(os.geteuid() == 0, "the script calls apt-get through sudo when not root")
    def test_waits_for_the_locks(self):
        wait = "-o DPkg::Lock::Timeout=600"
        update, install = wait + " update -qq", wait + " install -y -qq --no-install-recommends some-package"
        cases = [
            ("free", ["ok"], 0, [update, install]),
            ("lists locked once", [LOCKED, "ok"], 0, [update, update, install]),
            ("no network", ["Failed to fetch http://deb.debian.org/debian"], 1, [update]),
        ]
        for name, fails, status, calls in cases:
            with self.subTest(name):
                for path in self.scratch.iterdir():
                    subprocess.run(["rm", "-rf", str(path)], check=True)
                result, log = self.run_script(fails)
                self.assertEqual((result.returncode, log), (status, calls), result.stderr)


if __name__ == "__main__":
    unittest.main()
