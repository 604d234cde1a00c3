"""The bars at the window's first size, 1400 × 820, pinned and unpinned: no control of a bar is
drawn over another one or over the transport's inputs panel; what does not fit waits behind "»".
So it is in the very first frame of a project opened from the command line or the start screen."""
import os
import subprocess
import sys
import tempfile
import unittest

from window_driver import Window

SONAVEL, ORVO = sys.argv[1], sys.argv[2]


def make_project(folder):
    script = os.path.join(folder, "make.rhai")
    with open(script, "w", encoding="utf-8") as f:
        f.write('set_project_name("Layout");\nlet t = add_track("Keys");\nadd_midi_clip(t, 0.0, 4.0);\n'
                'add_track("Bass");\nsave_project("layout.orvo");\n')
    subprocess.run([ORVO, "run", script], check=True, capture_output=True, cwd=folder)
    return os.path.join(folder, "layout.orvo")


def overlap(a, b):
    """The area two rectangles share, in square pixels (a shared edge is none)."""
    w = min(a[0] + a[2], b[0] + b[2]) - max(a[0], b[0])
    h = min(a[1] + a[3], b[1] + b[3]) - max(a[1], b[1])
    return w * h if w > 0.5 and h > 0.5 else 0


BARS = ("top-bar", "project-bar", "transport-bar")


def clashes(tree):
    """Every pair of controls of one bar (the inputs panel of the transport among them) that share
    more than an edge."""
    found = []
    for bar in BARS:
        controls = [n for n in tree["nodes"] if n["id"].startswith(bar + "/") and n["rect"][2] >= 2 and n["rect"][3] >= 2]
        for i, a in enumerate(controls):
            for b in controls[i + 1:]:
                if a["parent"] != b["id"] and b["parent"] != a["id"] and overlap(a["rect"], b["rect"]) > 0:
                    found.append("%s %r over %s %r" % (a["id"], a["rect"], b["id"], b["rect"]))
    return found


class BarsAtTheFirstSize(unittest.TestCase):
    def test_no_two_bar_controls_overlap_pinned_or_unpinned(self):
        with tempfile.TemporaryDirectory() as folder:
            project = make_project(folder)
            with Window(SONAVEL, ORVO, project=project) as w:
                w.wait_for(lambda t: t["screen"] == "project", what="the project")
                self.assertEqual(w.geometry()[2:], (1400, 820))
                for pinned in (True, False):
                    with self.subTest(pinned=pinned):
                        if not pinned:
                            pin = next(n for n in w.tree()["nodes"] if n["id"] == "top-bar/bar pin")
                            w.click_until(pin, lambda t: any(n["id"] == "top-bar/bar grip" for n in t["nodes"]),
                                          "the bars unpinned")
                        w.wait_frames(3)  # the items' widths are measured as they are drawn
                        tree = w.tree()
                        for bar in BARS:
                            self.assertIsNotNone(Window.find(tree, "panel", key=bar), bar)
                        self.assertEqual(clashes(tree), [])


class TheFirstFrameOfAnOpen(unittest.TestCase):
    def test_places_no_bar_control_over_another(self):
        with tempfile.TemporaryDirectory() as folder:
            project = make_project(folder)
            for how, language in (("command line", "en"), ("start screen", "ru")):
                with self.subTest(how, language=language):
                    w = Window(SONAVEL, ORVO, project=project if how == "command line" else None, language=language,
                               keep_opened_frames=True)
                    recent = os.path.join(w.home, ".config", "Plovatek Sonavel", "recent-projects.txt")
                    os.makedirs(os.path.dirname(recent), exist_ok=True)
                    with open(recent, "w", encoding="utf-8") as f:
                        f.write("project\t%s\n" % project)
                    with w:
                        if how == "start screen":
                            w.click(w.node("list row", contains="layout"))
                        tree, picture = w.opened_frames()[0]
                        self.assertEqual(tree["screen"], "project")
                        for bar in BARS:
                            self.assertIsNotNone(Window.find(tree, "panel", key=bar), bar)
                        self.assertEqual(clashes(tree), [], picture)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
