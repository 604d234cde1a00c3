"""Keys and menus of the real window: Ctrl+Z typed into the window undoes through the control
worker, and quitting from the File menu with unsaved work stops at the save-session prompt,
whose Discard changes closes the window."""
import subprocess
import sys
import unittest

from window_driver import Window

SONAVEL, ORVO = sys.argv[1], sys.argv[2]


def brightest(png, rect):
    """The brightest grey level inside a window rectangle of a screenshot (ffmpeg decodes it)."""
    x, y, w, h = (int(v) for v in rect)
    grey = subprocess.run(["ffmpeg", "-loglevel", "error", "-i", png, "-vf", "crop=%d:%d:%d:%d" % (w, h, x, y),
                           "-f", "rawvideo", "-pix_fmt", "gray", "-"], capture_output=True, check=True).stdout
    return max(grey)


class WindowKeys(unittest.TestCase):
    def test_ctrl_z_in_the_window_undoes(self):
        with Window(SONAVEL, ORVO) as w:
            w.wait_for(lambda t: t["screen"] == "start")
            w.send('add_track("Bass");')
            # Unsaved work closes the start screen; the title marks it.
            w.wait_for(lambda t: t["screen"] == "project" and t["title"].startswith("Untitled session *"))
            self.assertEqual(w.send("print(track_ids().len())").splitlines()[0], "1")
            w.key("ctrl+z")
            w.wait_for(lambda t: not t["title"].startswith("Untitled session *"), what="the undo taking effect")
            self.assertEqual(w.send("print(track_ids().len())").splitlines()[0], "0")

    def test_quit_with_unsaved_work_asks_first(self):
        with Window(SONAVEL, ORVO) as w:
            w.send('add_track("Keys");')
            w.wait_for(lambda t: t["screen"] == "project")
            w.click(w.node("menu", "File"))
            w.click(w.node("menu item", "Quit"))
            prompt = w.node("window", "Save your session?")
            self.assertIsNone(w.process.poll())  # still open
            # The question is seen, not only listed: its text stands out bright on the dimmed window
            # (a dimming that leaked into it once left it all but invisible).
            w.wait_frames(3)
            self.assertGreater(brightest(w.screenshot(), prompt["rect"]), 150)
            w.click(w.node("button", "Discard changes"))
            self.assertEqual(w.process.wait(timeout=w.limit), 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
