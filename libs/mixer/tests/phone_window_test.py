"""The phone remote from the window: the transport's switch starts the server and opens its
window, whose address answers curl and whose QR code, a white square with rounded corners, reads
back as the page's address with its secret and shows that address under the pointer; the OSC
senders sit in the theme's group frame; a phone that pairs with it is told on the desktop and
welcomed in the window's language of that moment; twenty
wrong codes from twenty addresses refuse typed codes, which the panel says, across a restart, until
"New code"; the window's switch stops it again."""
import asyncio
import json
import os
import re
import subprocess
import sys
import unittest

import websockets

from window_driver import Window

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mixer_window_test import Project  # noqa: E402

SONAVEL, ORVO = sys.argv[1], sys.argv[2]


def http_status(url):
    result = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20", url],
                            capture_output=True, text=True)
    return result.stdout.strip()


def rgb_at(png, x, y):
    """The red, green and blue of one pixel of a screenshot (ffmpeg decodes it)."""
    return tuple(subprocess.run(["ffmpeg", "-loglevel", "error", "-i", png, "-vf", "crop=1:1:%d:%d" % (x, y),
                                 "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout)


async def pair_with(address, secret, **kw):
    """Pairs as the page does after a scan (or with a typed code); the server's answer."""
    async with websockets.connect(address.replace("http://", "ws://") + "/ws", origin=address, **kw) as ws:
        await ws.send(json.dumps({"t": "hello", "code": secret}))
        return json.loads(await asyncio.wait_for(ws.recv(), 60))


async def wrong_codes(port, count):
    """`count` wrong codes at once, each from a loopback address of its own; their answers."""
    local = "http://127.0.0.1:%d" % port
    return await asyncio.gather(*(pair_with(local, "0000", local_addr=("127.0.3.%d" % (n + 1), 0)) for n in range(count)))


REFUSED = "Typed codes are refused after 20 wrong ones."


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
            self.assertRegex(decoded.stdout.strip(), "^%s/#[0-9a-f]{32}$" % re.escape(address))
            # White to its edges but for the rounded corners.
            x, y, side, _ = (int(v) for v in Window.find(w.tree(), "image", "QR code of the phone page")["rect"])
            self.assertEqual(rgb_at(shot, x + side // 2, y), (255, 255, 255))
            self.assertLess(max(rgb_at(shot, x, y)), 128)
            self.assertLess(max(rgb_at(shot, x + side - 1, y + side - 1)), 128)
            # Under the pointer the square shows the address it holds.
            w.move_to(x + side // 2, y + side // 2)
            w.node("label", decoded.stdout.strip())

            # A phone that pairs is seen on the desktop.
            secret = decoded.stdout.strip().rpartition("#")[2]
            self.assertEqual(asyncio.run(pair_with(address, secret))["t"], "welcome")
            ip = address[len("http://"):].rpartition(":")[0]
            w.node("toast", "A phone paired from " + ip)

            # Twenty wrong codes in all, none locking its own address out: the panel says why typed
            # codes are refused, and the QR code still pairs.
            port = int(address.rpartition(":")[2])
            self.assertEqual(asyncio.run(wrong_codes(port, 20)), [{"t": "denied"}] * 20)
            w.node("label", contains=REFUSED)
            self.assertEqual(asyncio.run(pair_with(address, code))["t"], "denied")
            self.assertEqual(asyncio.run(pair_with(address, secret))["t"], "welcome")

            # With OSC on (the server starts anew), its senders' field and switch sit in the group
            # frame: the theme's deepest colour inside its outline.
            w.click(w.node("toggle", "OSC"))
            group = w.node("group", "OSC")
            gx, gy, gw, gh = group["rect"]
            for inside in (w.node("text field", "Senders"), w.node("check box", "Let OSC record and undo")):
                cx, cy = w.centre(inside)
                self.assertTrue(gx < cx < gx + gw and gy < cy < gy + gh, inside)
            w.move_to(gx + gw - 4, gy + gh - 3)  # off the switches, whose hover texts would cover it
            w.wait_frames(2)
            self.assertEqual(rgb_at(w.screenshot(), int(gx) + 3, int(gy + gh / 2)), (0x09, 0x0a, 0x0d))

            # The restart for OSC kept the address the phone knows and the count; a new code ends the
            # refusal, on that address still.
            w.node("label", address)
            w.node("label", contains=REFUSED)
            w.click(w.node("button", "New code"))
            fresh = w.wait_for(lambda t: Window.find(t, "label", contains="Code ")["name"] != "Code " + code
                               and Window.find(t, "label", contains=REFUSED) is None, what="a new code")
            new_code = Window.find(fresh, "label", contains="Code ")["name"].split()[1]
            self.assertEqual(asyncio.run(pair_with(address, new_code))["t"], "welcome")

            w.click(w.node("toggle", "Phone"))
            w.wait_for(lambda t: Window.find(t, "button", "Phone remote")["value"] == "", what="the server off")
            self.assertNotEqual(http_status(address + "/"), "200")

    def test_a_phone_is_welcomed_in_the_language_the_window_speaks_when_it_pairs(self):
        project = Project()
        self.addCleanup(project.close)
        with Window(SONAVEL, ORVO, project=project.path) as w:
            w.click(w.node("button", "Phone remote"))
            address = w.node("label", contains="http://")["name"]
            code = re.fullmatch(r"Code ([0-9]{4})", w.node("label", contains="Code ")["name"]).group(1)
            self.assertEqual(asyncio.run(pair_with(address, code))["lang"], "en")
            # The server runs on while the window turns Russian: the next phone hears Russian.
            w.click(w.node("menu", "Window"))
            w.click(w.node("menu item", "Settings"))
            w.click(w.node("toggle", "Русский"))
            w.wait_for(lambda t: "checked" in Window.find(t, "toggle", "Русский")["states"], what="Russian in force")
            self.assertEqual(asyncio.run(pair_with(address, code))["lang"], "ru")
            w.click(w.node("toggle", "English"))
            w.wait_for(lambda t: "checked" in Window.find(t, "toggle", "English")["states"], what="English in force")
            self.assertEqual(asyncio.run(pair_with(address, code))["lang"], "en")

    def test_wrong_codes_are_kept_with_the_phone_window_closed(self):
        """The server goes on with its window closed, and so does the count of wrong codes in the
        settings: a new start of the window must not give a guesser twenty more."""
        project = Project()
        self.addCleanup(project.close)
        with Window(SONAVEL, ORVO, project=project.path) as w:
            w.click(w.node("button", "Phone remote"))
            port = int(w.node("label", contains="http://")["name"].rpartition(":")[2])
            x, y, width, _ = w.node("window", contains="Phone remote")["rect"]
            for _ in range(3):  # the close button at the right of the title bar, again if a click slipped
                w.move_to(int(x + width - 12), int(y + 10))
                w.wait_frames(1)
                w.xdotool("click", 1)
                if Window.find(w.wait_frames(2), "window", contains="Phone remote") is None:
                    break
            w.wait_for(lambda t: Window.find(t, "window", contains="Phone remote") is None, what="its window closed")
            self.assertEqual(asyncio.run(wrong_codes(port, 20)), [{"t": "denied"}] * 20)

            def count_kept():
                with open(w.settings_path(), encoding="utf-8") as f:
                    return "phone_wrong_codes\t20" in f.read().splitlines()
            w.wait_for(lambda t: count_kept(), what="the count in the settings")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
