"""The phone remote from the window: the transport's switch starts the server and opens its
window, whose address answers curl and whose QR code reads back as the page's address with the
code; the window's switch stops it again."""
import os
import re
import subprocess
import sys
import unittest

from window_driver import Window

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mixer_window_test import Project  # noqa: E402

SONAVEL, ORVO = sys.argv[1], sys.argv[2]


def http_status(url):
    result = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20", url],
                            capture_output=True, text=True)
    return result.stdout.strip()


class Phone(unittest.TestCase):
    def test_start_reach_and_stop(self):
        project = Project()
        self.addCleanup(project.close)
        with Window(SONAVEL, ORVO, project=project.path) as w:
            # The top bar's item starts the remote and opens its window.
            w.click(w.node("button", "Phone remote"))
            address = w.node("label", contains="http://")["name"]
            self.assertRegex(address, r"^http://[0-9.]+:[0-9]+$")
            self.assertEqual(http_status(address + "/"), "200")
            code = re.fullmatch(r"Code ([0-9]{4})", w.node("label", contains="Code ")["name"]).group(1)

            # The QR code on screen holds the page's address with the code.
            shot = os.path.join(w.folder, "phone.png")
            w.wait_for(lambda t: Window.find(t, "image", "QR code of the phone page") is not None)
            w.wait_frames(2)
            w.screenshot(shot)
            decoded = subprocess.run(["zbarimg", "--quiet", "--raw", shot], capture_output=True, text=True)
            self.assertEqual(decoded.stdout.strip(), "%s/#%s" % (address, code))

            w.click(w.node("toggle", "Phone"))
            w.wait_for(lambda t: Window.find(t, "button", "Phone remote")["value"] == "", what="the server off")
            self.assertNotEqual(http_status(address + "/"), "200")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
