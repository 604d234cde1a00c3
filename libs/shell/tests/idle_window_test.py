"""An idle window draws only when something changes, and nothing it should show is lost for it: a
project file rewritten by another program appears without any input reaching the window, and
playback started from a script moves the playhead frame after frame on its own."""
import os
import subprocess
import sys
import tempfile
import unittest
import wave

from window_driver import Window

SONAVEL, ORVO = sys.argv[1], sys.argv[2]


def write_tone(path, seconds=6.0, rate=48000):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"\x00\x10" * int(seconds * rate))


def save_project(folder, lines):
    script = os.path.join(folder, "make.rhai")
    with open(script, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + '\nsave_project("song.orvo");\n')
    subprocess.run([ORVO, "run", script], check=True, capture_output=True, cwd=folder)
    return os.path.join(folder, "song.orvo")


class IdleWindow(unittest.TestCase):
    def test_a_project_file_rewritten_outside_appears_without_input(self):
        with tempfile.TemporaryDirectory() as folder:
            project = save_project(folder, ['add_track("Drums");'])
            with Window(SONAVEL, ORVO, project) as w:
                w.wait_for(lambda t: t["screen"] == "project" and Window.find(t, "track", "Drums"),
                           what="the project with its one track")
                # Nothing but the file changes: no key, no pointer, no request on the window's socket.
                save_project(folder, ['add_track("Drums");', 'add_track("Bass");'])
                w.wait_for(lambda t: Window.find(t, "track", "Bass"), what="the track the other program added")

    def test_playback_moves_the_playhead_on_its_own(self):
        with tempfile.TemporaryDirectory() as folder:
            write_tone(os.path.join(folder, "tone.wav"))
            project = save_project(folder, ['import_clip(add_track("Tone"), "tone.wav", 0.0);'])
            with Window(SONAVEL, ORVO, project) as w:
                w.wait_for(lambda t: t["screen"] == "project" and Window.find(t, "track", "Tone"),
                           what="the project with its clip")
                w.send("open_playback(); play();")
                playhead = lambda t: float(Window.find(t, "label", "Playhead")["value"])  # noqa: E731
                first = playhead(w.wait_for(lambda t: playhead(t) > 0.2, what="the playhead moving"))
                w.wait_for(lambda t: playhead(t) > first + 1.0, what="the playhead a second further on")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
