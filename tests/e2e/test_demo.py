"""scripts/demo does not depend on the caller's settings: with hostile ones
exported, every call still gives the status it shows."""
import os
import pathlib
import subprocess
import unittest

from harness import HERE, TOOL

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
        demo = HERE.parents[1] / "scripts" / "demo"
        result = subprocess.run([str(demo), str(pathlib.Path(TOOL).parent)], env={**os.environ, **HOSTILE},
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True, timeout=240)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertNotIn("demo: expected exit status", result.stdout)


if __name__ == "__main__":
    unittest.main()
