"""The video window, a native window of its own: it shows the project's picture at the playhead,
the picture follows the playhead while the transport plays and when it is moved, and a double
click on the picture makes the window full screen until Escape; where no second window can be opened
it shows inside the main window."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shell", "tests"))
from window_driver import Window, WindowError  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_fixtures import tone_project  # noqa: E402

SONAVEL, ORVO = sys.argv[1], sys.argv[2]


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


def film_project(folder):
    """The film on a video track, with sound under it so that the song has a length to play."""
    make_film(folder)
    return tone_project(ORVO, folder, 6, 'import_video("film.mp4", 0.0, false);')


class VideoWindow(unittest.TestCase):
    def test_picture_follows_the_playhead_and_goes_full_screen(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=film_project(folder)) as w:
                w.wait_for(lambda t: t["screen"] == "project", what="the project screen")
                w.native_window()  # the main window's id, before the second one opens
                w.key("F8")
                w.wait_for(shows("red"), what="the first picture, red", window="video")
                self.assertIsNone(Window.find(w.tree(), "image", "Video picture"), "not inside the main window")

                w.key("space")
                tree = w.wait_for(shows("blue"), what="the blue half while playing", window="video")
                self.assertGreaterEqual(picture(tree)[0], 1.9)
                w.key("space")
                w.send("seek(0.5);")
                tree = w.wait_for(lambda t: shows("red")(t) and abs(picture(t)[0] - 0.5) < 0.01, what="red again at 0.5 s",
                                  window="video")

                title = "Video \u2014 Plovatek Sonavel"
                w.wait_for(lambda t: w.own_window(title), what="the video window's own window")
                video = w.own_window(title)

                def size():
                    out = w.xdotool("getwindowgeometry", "--shell", video)
                    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
                    return int(values["WIDTH"]), int(values["HEIGHT"])

                screen = tuple(int(v) for v in w.xdotool("getdisplaygeometry").split())
                self.assertEqual(size(), (480, 270))
                # No window manager places it here: it opens beside the main window, not over its menu bar.
                out = w.xdotool("getwindowgeometry", "--shell", video)
                at = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
                mx, my, mw, mh = w.geometry()
                self.assertGreaterEqual(int(at["X"]), mx + mw, "the video window at %r" % at)
                w.xdotool("windowfocus", "--sync", video)
                # Escape outside full screen does nothing.
                w.xdotool("key", "Escape")
                w.wait_frames(3)
                self.assertEqual(size(), (480, 270))
                w.xdotool("mousemove", "--window", video, 240, 135)
                w.wait_frames(2)
                # A loaded machine can take the two clicks in one frame: try the double click again.
                for _ in range(5):
                    w.xdotool("click", "--repeat", "2", "--delay", "20", 1)
                    try:
                        w.wait_for(lambda t: size() == screen, what="full screen", limit=10)
                        break
                    except WindowError:
                        pass
                self.assertEqual(size(), screen)
                w.xdotool("windowfocus", "--sync", video)
                w.xdotool("key", "Escape")
                w.wait_for(lambda t: size() == (480, 270), what="the window size again")
                # F8 in the video window closes it.
                w.xdotool("windowfocus", "--sync", video)
                w.xdotool("key", "F8")
                w.wait_for(lambda t: t is None, what="the video window closed", window="video")
                self.assertFalse(w.own_window(title))

    def test_without_a_second_window_the_picture_shows_inside_the_main_window(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=film_project(folder), env={"SONAVEL_WINDOW_LIMIT": "0"}) as w:
                w.wait_for(lambda t: t["screen"] == "project", what="the project screen")
                w.key("F8")
                tree = w.wait_for(shows("red"), what="the first picture, red, in the main window")
                window = Window.find(tree, "window", "Video")
                self.assertIsNotNone(window)
                inside = Window.find(tree, "image", "Video picture", within=window)
                self.assertIsNotNone(inside)
                self.assertIsNone(w.tree(window="video"))
                self.assertFalse(w.own_window("Video \u2014 Plovatek Sonavel"))
                self.assertIsNone(Window.find(tree, "button", "OK"), "no notice")
                # The picture follows the playhead here too; a double click leaves full screen alone.
                w.key("space")
                w.wait_for(shows("blue"), what="the blue half while playing")
                w.key("space")
                geometry = w.geometry()
                w.double_click(w.centre(inside), lambda t: Window.find(t, "image", "Video picture") is not None)
                w.wait_frames(3)
                self.assertEqual(w.geometry(), geometry)
                w.screenshot(os.environ.get("VIDEO_EMBEDDED_SCREENSHOT"))
                w.key("F8")
                w.wait_for(lambda t: Window.find(t, "window", "Video") is None, what="the embedded video window closed")

    def test_a_film_without_sound_plays(self):
        with tempfile.TemporaryDirectory() as folder:
            make_film(folder)
            with open(os.path.join(folder, "make.rhai"), "w", encoding="utf-8") as f:
                f.write('import_video("film.mp4", 0.0, false);\nsave_project("song.orvo");\n')
            subprocess.run([ORVO, "run", "make.rhai"], check=True, capture_output=True, cwd=folder)
            with Window(SONAVEL, ORVO, project=os.path.join(folder, "song.orvo")) as w:
                w.wait_for(lambda t: t["screen"] == "project", what="the project screen")
                w.key("F8")
                w.wait_for(shows("red"), what="the first picture, red", window="video")
                w.key("space")
                tree = w.wait_for(shows("blue"), what="the blue half: the transport plays the film", window="video")
                self.assertGreaterEqual(picture(tree)[0], 1.9)

    def test_export_window_offers_the_videos_own_picture_and_other_rates(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=film_project(folder)) as w:
                w.wait_for(lambda t: t["screen"] == "project", what="the project screen")
                w.click(w.node("menu", "File"))
                w.click(w.node("menu item", "Export mixdown\u2026"))
                window = w.node("window", "Export")
                w.click(w.node("toggle", "MP4 (video)", within=window))
                tree = w.wait_for(lambda t: Window.find(t, "toggle", contains="As the video", within=window) is not None,
                                  what="the picture rows")
                prefix = window["id"] + "/"
                toggles = [n["name"] for n in tree["nodes"] if n["role"] == "toggle" and n["id"].startswith(prefix)]
                # A 320×180 picture has no smaller standard size; its own 25 fps is not offered twice.
                self.assertIn("320×180", toggles)
                self.assertNotIn("480p", toggles)
                self.assertIn("As the video · 25", toggles)
                self.assertEqual([t for t in toggles if t in ("24", "25", "30", "50", "60")], ["24", "30", "50", "60"])
                w.click(w.node("toggle", "30", within=window))
                w.wait_for(lambda t: Window.find(t, "label", key="summary", within=window)["value"]
                           == "320×180 · 30 fps · AAC 192 kbit/s", what="the summary at 30 fps")
                w.click(w.node("toggle", "Auto", within=window))
                w.wait_for(lambda t: Window.find(t, "slider", "Picture bitrate", within=window) is not None,
                           what="the bitrate to drag")
                w.screenshot(os.environ.get("EDITORS_SHOT_EXPORT_VIDEO"))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
