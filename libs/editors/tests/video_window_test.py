"""The video window in the real window: it shows the project's picture at the playhead, and the
picture follows the playhead while the transport plays and when it is moved."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shell", "tests"))
from window_driver import Window  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_fixtures import tone_project  # noqa: E402

SONAVEL, ORVO = sys.argv[1], sys.argv[2]
PICTURES = os.environ.get("EDITORS_PICTURES")


def picture(tree):
    """The shown picture's caption (seconds) and its middle pixel, or None."""
    node = Window.find(tree, "image", "Video picture")
    if node is None or node["value"] in ("", "none") or "#" not in node["value"]:
        return None
    caption, colour = node["value"].split(" ")
    minutes, seconds = caption.split(":")
    return int(minutes) * 60 + float(seconds), tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))


def shows(colour):
    def check(tree):
        p = picture(tree)
        if p is None:
            return False
        r, g, b = p[1]
        return (r > 180 and b < 80) if colour == "red" else (b > 180 and r < 80)
    return check


def make_film(folder):
    """Two seconds of red, then two of blue."""
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", "color=c=red:s=320x180:d=2:r=25",
                    "-f", "lavfi", "-i", "color=c=blue:s=320x180:d=2:r=25",
                    "-filter_complex", "[0][1]concat=n=2:v=1:a=0", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                    os.path.join(folder, "film.mp4")], check=True)


class VideoWindow(unittest.TestCase):
    def test_picture_follows_the_playhead(self):
        with tempfile.TemporaryDirectory() as folder:
            make_film(folder)
            # Sound under it, so that the song has a length to play.
            project = tone_project(ORVO, folder, 6, 'import_video("film.mp4", 0.0, false);')
            with Window(SONAVEL, ORVO, project=project) as w:
                w.wait_for(lambda t: t["screen"] == "project", what="the project screen")
                w.key("F8")
                w.wait_for(shows("red"), what="the first picture, red")
                if PICTURES:
                    os.makedirs(PICTURES, exist_ok=True)
                    w.screenshot(copy_to=os.path.join(PICTURES, "video-window.png"))

                w.key("space")  # the video window lies over the transport's buttons
                tree = w.wait_for(shows("blue"), what="the blue half while playing")
                self.assertGreaterEqual(picture(tree)[0], 1.9)
                w.key("space")
                w.send("seek(0.5);")
                tree = w.wait_for(lambda t: shows("red")(t) and abs(picture(t)[0] - 0.5) < 0.01, what="red again at 0.5 s")

                w.key("F8")
                w.wait_for(lambda t: Window.find(t, "image", "Video picture") is None, what="the window closed")

    def test_a_film_without_sound_plays(self):
        with tempfile.TemporaryDirectory() as folder:
            make_film(folder)
            with open(os.path.join(folder, "make.rhai"), "w", encoding="utf-8") as f:
                f.write('import_video("film.mp4", 0.0, false);\nsave_project("song.orvo");\n')
            subprocess.run([ORVO, "run", "make.rhai"], check=True, capture_output=True, cwd=folder)
            with Window(SONAVEL, ORVO, project=os.path.join(folder, "song.orvo")) as w:
                w.wait_for(lambda t: t["screen"] == "project", what="the project screen")
                w.key("F8")
                w.wait_for(shows("red"), what="the first picture, red")
                w.key("space")
                tree = w.wait_for(shows("blue"), what="the blue half: the transport plays the film")
                self.assertGreaterEqual(picture(tree)[0], 1.9)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
