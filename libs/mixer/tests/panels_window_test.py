"""The mixer's panels in the real window at its opening size: the "Inspector sections" menu opened
by a right click on the inspector's title and on the top bar's Inspector item, both writing the
settings file; the console's faders in view with the insert and send slots shown; the "Metronome"
window, which neither collapses nor resizes and shows its whole note."""
import os
import sys
import unittest

from window_driver import Window, WindowError

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mixer_window_test import Project, settings_line  # noqa: E402

SONAVEL, ORVO = sys.argv[1], sys.argv[2]


def inside(inner, outer):
    x, y, w, h = inner["rect"]
    ox, oy, ow, oh = outer["rect"]
    return x >= ox - 0.5 and y >= oy - 0.5 and x + w <= ox + ow + 0.5 and y + h <= oy + oh + 0.5


class Panels(unittest.TestCase):
    def setUp(self):
        self.project = Project()
        self.addCleanup(self.project.close)
        self.w = Window(SONAVEL, ORVO, project=self.project.path)
        self.w.__enter__()
        self.addCleanup(self.w.__exit__, None, None, None)
        self.w.wait_for(lambda t: t["screen"] == "project", what="the project screen")

    def right_click_until_menu(self, node):
        w = self.w
        for attempt in range(3):
            w.click(node, button=3)
            try:
                return w.wait_for(lambda t: Window.find(t, "check box", "Project pool") is not None,
                                  what="the Inspector sections menu", limit=10)
            except WindowError:
                if attempt == 2:
                    raise
        return None

    def test_sections_menu_opens_from_the_title_and_from_the_top_bar(self):
        w = self.w
        for opener, section, word in ((lambda: w.node("heading", "INSPECTOR"), "Events", "-events"),
                                      (lambda: w.node("button", "Inspector", within="top-bar"), "Sends", "-sends")):
            self.right_click_until_menu(opener())
            w.click(w.node("check box", section))
            w.wait_for(lambda t: word in (settings_line(w, "inspector") or "").split(","),
                       what="%s hidden in settings.txt" % section)
            w.key("Escape")
            w.wait_for(lambda t: Window.find(t, "check box", "Project pool") is None, what="the menu closed")
        self.assertEqual(settings_line(w, "inspector"), "editor,routing,level,strip,inserts,-sends,note,-events,pool")

    def test_faders_stay_in_view_with_inserts_and_sends_shown(self):
        w = self.w
        self.assertEqual(w.geometry()[2:], (1400, 820))
        w.click(w.node("button", "VodAdovevu"))
        for option in ("Inserts", "Sends"):
            toggle = w.node("toggle", option)
            if toggle["value"] != "on":
                w.click_until(toggle, lambda t: Window.find(t, "toggle", option)["value"] == "on", "%s shown" % option)
        tree = w.wait_for(lambda t: Window.find(t, "label", "Level of tone") is not None
                          and Window.find(t, "button", contains="Insert a plugin") is not None, what="the strip's slots")
        panel = Window.find(tree, "panel", key="mixer")
        faders = [n for n in tree["nodes"] if n["role"] == "fader" and n["id"].startswith(panel["id"] + "/")]
        self.assertEqual(len(faders), 2)  # the track's and the master's
        for node in faders + [Window.find(tree, "label", "Level of tone"), next(n for n in tree["nodes"] if n["role"] == "slider" and n["name"].startswith("Pan: ") and n["name"].endswith("(tone)"))]:
            self.assertTrue(inside(node, panel), "%r at %r leaves the console %r" % (node["name"], node["rect"], panel["rect"]))
        self.assertGreaterEqual(min(f["rect"][3] for f in faders), 70)
        w.screenshot(os.environ.get("MIXER_SLOTS_SCREENSHOT"))

    def test_metronome_window_keeps_its_size_and_its_whole_note(self):
        w = self.w
        w.click(w.node("menu", "View"))
        w.click(w.node("menu item", "Metronome settings"))
        window = w.node("window", "Metronome")
        note = w.node("label", contains="never in renders or exports")
        self.assertTrue(inside(note, window), "the note %r is cut off by %r" % (note["rect"], window["rect"]))
        x, y, width, height = window["rect"]
        # A double click on the title bar would fold the window up; a drag at its corner would resize it.
        w.double_click((x + 60, y + 8), lambda t: Window.find(t, "window", "Metronome") is not None)
        w.drag((x + width - 3, y + height - 3), (x + width + 120, y + height + 90))
        w.wait_frames(3)
        after = w.node("window", "Metronome")
        self.assertEqual(after["rect"][2:], window["rect"][2:])
        self.assertTrue(inside(w.node("label", contains="never in renders or exports"), after))
        w.screenshot(os.environ.get("METRONOME_SCREENSHOT"))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
