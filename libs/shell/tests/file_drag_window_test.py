"""Files dragged over the real window by another X client, through the X drag-and-drop messages:
while they hover the lanes show where they would land ("Drop on this track" over a track's row,
"Drop on new tracks" below the rows) and the window answers that it takes them as a copy, leaving
clears it, a drag of text never lights anything, and
the drop imports the file onto the track under the pointer."""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

from window_driver import Window

SONAVEL, ORVO = sys.argv[1], sys.argv[2]
SOURCE = os.environ.get("DAW_FILE_DRAG_SOURCE")
PICTURES = os.environ.get("SONAVEL_SCREENSHOT_DIR")


def write_tone(path, seconds=2.0, rate=48000):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(9000 * math.sin(i * 0.05))) for i in range(int(seconds * rate))))


class DragSource:
    """The drag source program: one command a line, one answer a line."""

    def __init__(self, w, kind, *paths):
        self.w = w
        self.origin = w.geometry()[:2]
        self.process = subprocess.Popen([SOURCE, w.native_window(), kind] + list(paths), env=w.env, text=True,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def ask(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().strip()
        if not answer:
            raise AssertionError("the drag source gave no answer to %r" % command)
        return answer

    def move(self, x, y):
        """To a point of the window (its own coordinates)."""
        return self.ask("move %d %d" % (self.origin[0] + x, self.origin[1] + y))

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=20)


class FileDrags(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="drag-test-")
        write_tone(os.path.join(cls.folder, "first.wav"))
        cls.dropped = os.path.join(cls.folder, "dropped.wav")
        write_tone(cls.dropped)
        script = os.path.join(cls.folder, "make.rhai")
        with open(script, "w", encoding="utf-8") as f:
            f.write('import_files(["first.wav"]);\nsave_project("song.orvo");\n')
        subprocess.run([ORVO, "run", script], check=True, capture_output=True, cwd=cls.folder)
        cls.project = os.path.join(cls.folder, "song.orvo")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def picture(self, w, name):
        if PICTURES:
            os.makedirs(PICTURES, exist_ok=True)
            w.wait_frames(3)
            w.screenshot(os.path.join(PICTURES, name))

    def test_hover_shows_the_target_and_the_drop_lands_there(self):
        with Window(SONAVEL, ORVO, project=self.project) as w:
            w.wait_for(lambda t: Window.find(t, "track", "first") is not None, what="the track's row")
            row = w.node("track", "first")["rect"]
            lanes = w.node("label", "Zoom")["rect"]
            x, on_row = int(lanes[0] + 150), int(row[1] + row[3] / 2)
            below = int(row[1] + row[3] + 80)
            drag = DragSource(w, "files", self.dropped)
            self.addCleanup(drag.close)
            # Accepted as a copy, so the source shows the drop pointer.
            self.assertEqual(drag.move(x, on_row), "status 1 XdndActionCopy")
            w.wait_for(lambda t: Window.find(t, "label", "Drop on this track") is not None, what="the row lit")
            label = w.node("label", "Drop on this track")
            self.assertAlmostEqual(label["rect"][1], row[1], delta=1)  # the band is the track's row
            self.picture(w, "drop-on-track.png")
            drag.move(x, below)
            w.wait_for(lambda t: Window.find(t, "label", "Drop on new tracks"), what="the space below lit")
            self.picture(w, "drop-on-new-tracks.png")
            drag.ask("leave")
            w.wait_for(lambda t: Window.find(t, "label", contains="Drop on") is None, what="the light gone")

            drag.move(x, on_row)
            w.wait_for(lambda t: Window.find(t, "label", "Drop on this track"), what="the row lit again")
            self.assertEqual(drag.ask("drop"), "finished")
            w.wait_for(lambda t: Window.find(t, "label", contains="Drop on") is None, what="the light gone")
            w.wait_for(lambda t: len(w.project_state()["tracks"][0]["clips"]) == 2, what="the dropped file on the first track")
            self.assertEqual(len(w.project_state()["tracks"]), 1)

    def test_dragged_text_lights_nothing(self):
        with Window(SONAVEL, ORVO, project=self.project) as w:
            w.wait_for(lambda t: Window.find(t, "track", "first") is not None, what="the track's row")
            row = w.node("track", "first")["rect"]
            lanes = w.node("label", "Zoom")["rect"]
            drag = DragSource(w, "text", "just some words")
            self.addCleanup(drag.close)
            self.assertEqual(drag.move(int(lanes[0] + 150), int(row[1] + row[3] / 2)), "status 0 None")
            w.wait_frames(4)
            self.assertIsNone(Window.find(w.tree(), "label", contains="Drop on"))
            drag.ask("leave")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
