"""The window keeps its last picture and repaints only where a frame changed. What it shows must be
the picture of the whole frame: the same pointer visits over a project (hovers lit and put out,
a clip, a track's buttons, the ruler) leave the same screenshot, pixel for pixel, as a window that
paints every frame whole (SONAVEL_WHOLE_FRAMES), and the display shows that picture too."""
import os
import subprocess
import sys
import tempfile
import unittest
import wave

from window_driver import Window

SONAVEL, ORVO = sys.argv[1], sys.argv[2]

VISITS = [(0.55, 0.35), (0.3, 0.32), (0.7, 0.45), (0.45, 0.25), (0.3, 0.4), (0.9, 0.9), (0.55, 0.36)]


def write_tone(path, seconds=4.0, rate=48000):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"\x00\x10\x00\xf0" * int(seconds * rate / 2))


def save_project(folder):
    write_tone(os.path.join(folder, "tone.wav"))
    script = os.path.join(folder, "make.rhai")
    with open(script, "w", encoding="utf-8") as f:
        f.write('import_clip(add_track("Drums"), "tone.wav", 0.0);\n'
                'import_clip(add_track("Bass"), "tone.wav", 1.0);\n'
                'save_project("song.orvo");\n')
    subprocess.run([ORVO, "run", script], check=True, capture_output=True, cwd=folder)
    return os.path.join(folder, "song.orvo")


class KeptPicture(unittest.TestCase):
    def test_repainted_frames_show_what_whole_frames_show(self):
        with tempfile.TemporaryDirectory() as folder:
            project = save_project(folder)
            pictures = []
            for env in ({}, {"SONAVEL_WHOLE_FRAMES": "1"}):
                with Window(SONAVEL, ORVO, project, env=env) as w:
                    w.wait_for(lambda t: t["screen"] == "project" and Window.find(t, "track", "Bass"),
                               what="the project with its two tracks")
                    _, _, width, height = w.geometry()
                    for fx, fy in VISITS:
                        w.move_to(width * fx, height * fy)
                        w.wait_frames(3)
                    with open(w.screenshot(), "rb") as f:
                        pictures.append(f.read())
            self.assertTrue(pictures[0] == pictures[1], "the repainted window differs from the whole one")

    def test_display_shows_the_last_change_of_frames_not_put_on_screen(self):
        # A window that writes no picture each frame leaves unchanged frames off the display; the
        # display must still end showing what the window that puts every frame there shows.
        with tempfile.TemporaryDirectory() as folder:
            project = save_project(folder)
            screens = []
            for env in ({"SONAVEL_SCREENSHOT": ""}, {"SONAVEL_WHOLE_FRAMES": "1"}):
                with Window(SONAVEL, ORVO, project, env=env, keep_screen=True) as w:
                    w.wait_for(lambda t: t["screen"] == "project" and Window.find(t, "track", "Bass"),
                               what="the project with its two tracks")
                    x, y, width, height = w.geometry()
                    for fx, fy in VISITS + [(0.55, 0.36), (0.55, 0.37)]:
                        w.move_to(width * fx, height * fy)
                        w.wait_frames(3)
                    w.move_to(width + 20, height + 20)  # off the window: the display draws the pointer
                    screens.append(w.screen())
            self.assertTrue(screens[0] == screens[1], "the display differs from the window's last picture")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
