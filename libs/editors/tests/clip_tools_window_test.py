"""The transport's clip tools in the real window: the scissors split a clip where the pointer
is (on the grid, or exactly with Ctrl held), the mute tool mutes and unmutes a clip, the colour
tool paints one, and dragging a clip below the last track shows the row that offers a new track."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shell", "tests"))
from window_driver import Budget, Window  # noqa: E402

SONAVEL, ORVO = sys.argv[1], sys.argv[2]
PICTURES = os.environ.get("EDITORS_PICTURES")


def write_tone(path, seconds):
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", path, "synth", str(seconds), "sine", "220",
                    "vol", "0.3"], check=True)


class ClipTools(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="clip-tools-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        write_tone(os.path.join(self.folder, "a.wav"), 4.0)
        write_tone(os.path.join(self.folder, "b.wav"), 4.0)
        script = os.path.join(self.folder, "make.rhai")
        with open(script, "w", encoding="utf-8") as f:
            f.write('import_files(["a.wav", "b.wav"]);\nsave_project("song.orvo");\n')
        subprocess.run([ORVO, "run", script], check=True, capture_output=True, cwd=self.folder)
        self.w = Window(SONAVEL, ORVO, project=os.path.join(self.folder, "song.orvo"))
        self.w.__enter__()
        self.addCleanup(self.w.close)
        self.w.wait_for(lambda t: t["screen"] == "project" and len([n for n in t["nodes"] if n["role"] == "clip"]) == 2,
                        what="both clips drawn")

    def project(self):
        return self.w.project_state()

    def wait_project(self, condition, what):
        budget = Budget(60)
        last = None
        while not budget.expired():
            last = self.project()
            if condition(last):
                return last
            self.w.wait_frames(2)
        self.fail("timed out waiting for %s; last project:\n%s" % (what, json.dumps(last)[:3000]))

    def clips(self, project=None):
        return [c for t in (project or self.project())["tracks"] for c in t["clips"]]

    def zoom(self):
        return float(self.w.node("label", "Zoom")["value"].split()[0])

    def picture(self, name):
        if PICTURES:
            os.makedirs(PICTURES, exist_ok=True)
            self.w.wait_frames(3)
            self.w.screenshot(copy_to=os.path.join(PICTURES, name))

    def point_at(self, clip_index, seconds):
        """The window point over the clip `seconds` after its start; and the time it really is."""
        x, y, _, h = [n for n in self.w.tree()["nodes"] if n["role"] == "clip"][clip_index]["rect"]
        zoom = self.zoom()
        px = int(round(x + seconds * zoom))
        return (px, int(y + h / 2)), (px - x) / zoom, zoom

    def click_at(self, point, *modifiers):
        self.w.move_to(*point)
        self.w.wait_frames(2)
        for m in modifiers:
            self.w.xdotool("keydown", m)
        self.w.wait_frames(1)
        self.w.xdotool("click", 1)
        self.w.wait_frames(1)
        for m in modifiers:
            self.w.xdotool("keyup", m)

    def test_scissors_split_on_the_grid_and_off_it_with_ctrl(self):
        w = self.w
        w.key("3")  # scissors
        w.wait_frames(2)
        point, exact, zoom = self.point_at(0, 1.13)
        w.move_to(*point)
        w.wait_frames(2)
        self.picture("scissors-preview.png")
        self.click_at(point)
        after = self.wait_project(lambda p: len(self.clips(p)) == 3, "the first clip to be split")
        cut = sorted(c["start_sec"] for c in self.clips(after) if c["start_sec"] > 0)[0]
        # The adaptive grid's steps at 120 BPM are multiples of a 64th note (1/32 s).
        self.assertAlmostEqual(cut / 0.03125, round(cut / 0.03125), places=6)
        self.assertLess(abs(cut - exact), 0.5)
        self.assertNotAlmostEqual(cut, exact, places=4)

        point, exact, zoom = self.point_at(2, 0.77)  # the second track's clip
        self.click_at(point, "ctrl")
        after = self.wait_project(lambda p: len(self.clips(p)) == 4, "the second clip to be split")
        second = [c for c in after["tracks"][1]["clips"] if c["start_sec"] > 0][0]["start_sec"]
        self.assertLess(abs(second - exact), 1.0 / zoom)

    def test_mute_tool_toggles_and_colour_tool_paints(self):
        w = self.w
        first = self.clips()[0]["id"]
        w.key("7")  # mute
        w.wait_frames(2)
        point, _, _ = self.point_at(0, 1.0)
        self.click_at(point)
        self.wait_project(lambda p: self.clips(p)[0].get("muted") is True, "the clip muted")
        self.click_at(point)
        self.wait_project(lambda p: not self.clips(p)[0].get("muted"), "the clip unmuted")
        w.key("8")  # colour
        w.wait_frames(2)
        self.click_at(point)
        painted = self.wait_project(lambda p: any("color" in c for c in self.clips(p)), "the clip painted")
        self.assertEqual([(c["id"], c.get("color")) for c in self.clips(painted)], [(first, "#7fb2e8"), (first + 1, None)])
        self.picture("colour-tool.png")

    def test_drag_below_the_last_track_offers_a_new_track(self):
        w = self.w
        x, y, cw, ch = [n for n in w.tree()["nodes"] if n["role"] == "clip"][1]["rect"]
        start = (int(x + cw / 2), int(y + ch / 2))
        w.move_to(*start)
        w.wait_frames(1)
        w.xdotool("mousedown", 1)
        w.wait_frames(2)
        for i in range(1, 9):
            w.move_to(start[0], start[1] + int(ch * 1.6 * i / 8))
            w.wait_frames(1)
        self.picture("new-track-row.png")
        w.xdotool("mouseup", 1)
        self.wait_project(lambda p: len(p["tracks"]) == 3, "the clip on a new track")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
