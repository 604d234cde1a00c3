"""The bars' menus in the real window: the video button's menu opens the video window, adds a
video track after the selected one and offers the video export once a clip holds video; the menu
of a free part of a bar pins and unpins, floats and docks the top bar, puts items back in their
order and resets; an item's menu puts it away; a narrow window gathers what its bar has no room for
behind the bar's more button; a tab in its own window docks again when its chip
is dragged onto the main window's tabs."""
import os
import subprocess
import sys
import tempfile
import unittest

from window_driver import Window, WindowError

SONAVEL, ORVO = sys.argv[1], sys.argv[2]


def make_project(folder):
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", os.path.join(folder, "tone.wav"), "synth", "2",
                    "sine", "440", "vol", "0.3"], check=True)
    with open(os.path.join(folder, "make.rhai"), "w", encoding="utf-8") as f:
        f.write('let a = add_track("A");\nimport_clip(a, "tone.wav", 0.0);\nadd_track("B");\nsave_project("song.orvo");\n')
    subprocess.run([ORVO, "run", "make.rhai"], check=True, capture_output=True, cwd=folder)
    return os.path.join(folder, "song.orvo")


def make_film(folder):
    path = os.path.join(folder, "film.mp4")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "color=c=red:s=160x90:d=1:r=25", "-c:v", "libx264", "-pix_fmt", "yuv420p", path], check=True)
    return path


def states(tree, role, name, within=None):
    node = Window.find(tree, role, name, within=within)
    return None if node is None else node["states"]


class BarMenus(unittest.TestCase):
    def open(self, w):
        w.wait_for(lambda t: t["screen"] == "project", what="the project")
        w.xdotool("windowsize", w.native_window(), 1900, 1000)  # every item in its bar
        w.wait_for(lambda t: Window.find(t, "panel", key="top-bar")["rect"][2] >= 1800, what="the wide window")
        w.wait_frames(2)

    def right_click(self, w, x, y):
        w.move_to(x, y)
        w.wait_frames(1)
        w.xdotool("click", 3)

    def choose(self, w, item):
        w.click(w.node("menu item", item))
        w.wait_for(lambda t: Window.find(t, "menu item", item) is None, what="the menu closed after %s" % item)

    def press_drag(self, w, start, end, steps=20, screen=False):
        """Drags with the left button, a frame between every step (window points, or screen points)."""
        move = (lambda x, y: w.xdotool("mousemove", int(x), int(y))) if screen else w.move_to
        move(*start)
        w.wait_frames(2)
        w.xdotool("mousedown", 1)
        w.wait_frames(1)
        for i in range(1, steps + 1):
            move(start[0] + (end[0] - start[0]) * i / steps, start[1] + (end[1] - start[1]) * i / steps)
            w.wait_frames(1)
        w.xdotool("mouseup", 1)

    def video_menu(self, w):
        self.right_click(w, *w.centre(w.node("button", "Video", within="project-bar")))
        return w.wait_for(lambda t: Window.find(t, "menu item", "Add Video Track") is not None, what="the video menu")

    def saved(self, w, folder):
        out = os.path.join(folder, "saved.orvo")
        w.send('save_project("%s");' % out)
        return w.snapshot(out)

    def test_a_narrow_window_spills_the_bar_into_its_more_button(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=make_project(folder)) as w:
                w.wait_for(lambda t: t["screen"] == "project", what="the project")
                w.xdotool("windowsize", w.native_window(), 900, 700)
                narrow = w.wait_for(lambda t: Window.find(t, "panel", key="top-bar")["rect"][2] <= 900
                                    and Window.find(t, "button", "\u00bb", within="top-bar"), what="the narrow bar's more button")
                w.move_to(*w.centre(Window.find(narrow, "button", "\u00bb", within="top-bar")))
                w.wait_for(lambda t: Window.find(t, "label", "More: what this bar has no room for in the window"),
                           what="the more button's hover text")

    def test_video_button_menu(self):
        with tempfile.TemporaryDirectory() as folder:
            project = make_project(folder)
            with Window(SONAVEL, ORVO, project=project) as w:
                self.open(w)
                video_item = lambda t: Window.find(t, "button", "Video", within="project-bar")

                # Without video clips there is nothing to export; the window item toggles, twice.
                tree = self.video_menu(w)
                self.assertIn("disabled", states(tree, "menu item", "Export video\u2026"))
                self.choose(w, "Video window (F8)")
                w.wait_for(lambda t: video_item(t)["value"] == "on", what="the video window open")
                # A window of its own, moved out of the way of the button.
                w.wait_for(lambda t: w.own_window("Video \u2014 Plovatek Sonavel"), what="the video window's own window")
                video = w.own_window("Video \u2014 Plovatek Sonavel")
                w.xdotool("windowmove", "--sync", video, 700, 400)
                self.video_menu(w)
                self.choose(w, "Video window (F8)")
                w.wait_for(lambda t: video_item(t)["value"] == "", what="the video window closed again")

                # A video track lands after the selected track.
                w.click(w.node("track", "A"))
                self.video_menu(w)
                self.choose(w, "Add Video Track")
                w.wait_for(lambda t: Window.find(t, "track", "Video 01") is not None, what="the video track")
                self.assertEqual([t["name"] for t in self.saved(w, folder)["tracks"]], ["A", "Video 01", "B"])

                # One video clip enables the export, which opens set to MP4 over the video.
                w.send('import_video("%s", 0.0, false);' % make_film(folder))
                w.wait_for(lambda t: any(n["role"] == "clip" and n["name"].startswith("film") for n in t["nodes"]),
                           what="the video clip")
                tree = self.video_menu(w)
                self.assertNotIn("disabled", states(tree, "menu item", "Export video\u2026"))
                self.choose(w, "Export video\u2026")
                export = w.wait_for(lambda t: Window.find(t, "window", "Export") is not None, what="the export window")
                window = Window.find(export, "window", "Export")
                self.assertIn("checked", states(export, "toggle", "MP4 (video)", within=window))
                self.assertIn("checked", states(export, "toggle", "Video", within=window))

    def free_point(self, w, bar):
        """The middle of the widest gap between the bar's items."""
        tree = w.tree()
        panel = Window.find(tree, "panel", key=bar)
        items = sorted((n["rect"][0], n["rect"][0] + n["rect"][2]) for n in tree["nodes"]
                       if n["id"].startswith(panel["id"] + "/") and n["rect"][2] > 0)
        gaps = [(b[0] - a[1], (a[1] + b[0]) / 2) for a, b in zip(items, items[1:])]
        width, x = max(gaps)
        self.assertGreater(width, 40)
        return x, panel["rect"][1] + panel["rect"][3] / 2

    def bar_menu(self, w, bar="top-bar"):
        self.right_click(w, *self.free_point(w, bar))
        return w.wait_for(lambda t: Window.find(t, "menu item", "Reset the bars") is not None, what="the bar menu")

    def settings_line(self, w, key):
        path = os.path.join(w.home, ".config", "Plovatek Sonavel", "settings.txt")
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.startswith(key + "\t"):
                    return line.rstrip("\n").split("\t", 1)[1]
        return None

    def test_bar_menus_arrange_the_bars(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=make_project(folder)) as w:
                self.open(w)
                top_item = lambda t, name: Window.find(t, "button", name, within="top-bar")
                docked_at = w.node("panel", key="top-bar")["rect"][1]
                tree = self.bar_menu(w)
                names = [n["name"] for n in tree["nodes"] if n["role"] in ("menu item", "menu")
                         and n["name"] not in ("File", "Edit", "View", "Window")]
                self.assertEqual(names, ["Unpin the bars to move controls", "Float the top bar over the window",
                                         "Full screen \u00b7 F11", "Reset the bars"])
                self.choose(w, "Unpin the bars to move controls")
                w.wait_for(lambda t: self.settings_line(w, "bar_pinned") == "false", what="the bars unpinned")

                # An item's own menu puts it away, then offers the bar menu.
                for item in ("Settings", "Phone remote"):
                    self.right_click(w, *w.centre(w.node("button", item, within="top-bar")))
                    w.wait_for(lambda t: Window.find(t, "menu item", "Put away") is not None
                               and Window.find(t, "menu item", "Pin the bars") is not None, what="the item menu")
                    self.choose(w, "Put away")
                    w.wait_for(lambda t: top_item(t, item) is None, what="%s put away" % item)
                self.assertNotIn("settings", self.settings_line(w, "bar_top").split(","))

                # Put back lists them in the bars' own order. On a loaded machine the pointer's way into
                # the submenu can close the menu before the click; like a person, open it again.
                for attempt in range(3):
                    self.bar_menu(w)
                    w.click(w.node("menu", "Put back"))
                    tree = w.wait_for(lambda t: Window.find(t, "menu item", "Settings") is not None, what="the put-back list")
                    listed = [n["name"] for n in tree["nodes"] if n["role"] == "menu item" and n["name"] in ("Settings", "Phone remote")]
                    self.assertEqual(listed, ["Phone remote", "Settings"])
                    self.choose(w, "Settings")
                    try:
                        w.wait_for(lambda t: top_item(t, "Settings") is not None, what="Settings back in the top bar", limit=10)
                        break
                    except WindowError:
                        if attempt == 2:
                            raise

                # Floating: the top bar leaves the top edge; docked again from another bar's menu.
                self.bar_menu(w)
                self.choose(w, "Float the top bar over the window")
                w.wait_for(lambda t: Window.find(t, "panel", key="top-bar")["rect"][1] >= docked_at + 60, what="the top bar floating")
                self.assertEqual(self.settings_line(w, "bar_float"), "160,90")
                self.bar_menu(w, "project-bar")
                self.choose(w, "Dock the top bar")
                w.wait_for(lambda t: Window.find(t, "panel", key="top-bar")["rect"][1] == docked_at, what="the top bar docked")

                self.bar_menu(w)
                self.choose(w, "Reset the bars")
                w.wait_for(lambda t: top_item(t, "Phone remote") is not None and self.settings_line(w, "bar_pinned") == "true",
                           what="the bars reset and pinned")

    def test_unpinned_grip_floats_the_top_bar_and_items_drag(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=make_project(folder)) as w:
                self.open(w)
                self.bar_menu(w)
                self.choose(w, "Unpin the bars to move controls")
                w.wait_for(lambda t: Window.find(t, "button", "Drag the bar off the top to float it over the window") is not None, what="the top bar's grip")
                grip = w.node("button", "Drag the bar off the top to float it over the window")
                w.move_to(*w.centre(grip))
                w.wait_for(lambda t: Window.find(t, "label", "Drag the bar off the top to float it over the window"),
                           what="the grip's hover text")
                undo = w.node("button", "Undo", within="top-bar")
                w.move_to(*w.centre(undo))
                w.wait_for(lambda t: Window.find(t, "label", "Undo\nDrag along the bar, onto the other bar or off it to put away"),
                           what="the overlay's hover text")

                # The grip floats the bar where it is let go (moved as far as the pointer), and docks
                # it at the window's top.
                docked_top = w.node("panel", key="top-bar")["rect"][1]
                start = w.centre(grip)
                self.press_drag(w, start, (start[0] + 300, start[1] + 300))
                w.wait_for(lambda t: self.settings_line(w, "bar_float") is not None, what="the top bar floating")
                x, y = (float(v) for v in self.settings_line(w, "bar_float").split(","))
                self.assertAlmostEqual(y, docked_top + 300, delta=12)
                w.wait_for(lambda t: Window.find(t, "button", "Drag the bar; drop it at the window's top edge to dock it") is not None, what="the floating bar's grip")
                grip = w.node("button", "Drag the bar; drop it at the window's top edge to dock it")
                self.press_drag(w, w.centre(grip), (400, 10))
                w.wait_for(lambda t: self.settings_line(w, "bar_float") is None, what="the top bar docked again")

                # An item dragged onto the transport bar moves there.
                redo = w.node("button", "Redo", within="top-bar")
                transport = w.node("panel", key="transport-bar")["rect"]
                self.press_drag(w, w.centre(redo), (transport[0] + transport[2] * 0.3, transport[1] + transport[3] / 2))
                w.wait_for(lambda t: "redo" in self.settings_line(w, "bar_transport").split(","), what="Redo in the transport bar")
                self.assertNotIn("redo", self.settings_line(w, "bar_top").split(","))

    def test_detached_tab_docks_when_its_chip_is_dragged_onto_the_tabs(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=make_project(folder)) as w:
                self.open(w)
                chip = w.node("tab", "VodAdovevu")["rect"]
                x, y = w.centre(w.node("tab", "VodAdovevu"))
                self.press_drag(w, (x - 20, y), (x + 180, y + 300))
                w.wait_for(lambda t: Window.find(t, "tab", "VodAdovevu") is None, what="the tab torn off")

                def own_window(_tree):
                    return subprocess.run(["xdotool", "search", "--name", "VodAdovevu \u2014"], env=w.env,
                                          capture_output=True, text=True).stdout.split()

                w.wait_for(own_window, what="the tab's own window")
                torn = own_window(None)[-1]
                # F3 from the main window gives the torn-off VodAdovevu the keyboard and leaves the tabs be.
                w.key("F3")
                w.wait_for(lambda t: w.xdotool("getwindowfocus") == torn, what="the torn-off window focused")
                self.assertIn("selected", w.node("tab", "Project")["states"])
                out = w.xdotool("getwindowgeometry", "--shell", torn)
                at = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
                mx, my, _, _ = w.geometry()
                # It opened where the chip was let go (its bar's chip under the pointer), 1100 by 460.
                self.assertLess(abs(int(at["X"]) - (mx + chip[0] + 200)), 40, at)
                self.assertLess(abs(int(at["Y"]) - (my + chip[1] + 270)), 40, at)
                self.assertEqual((int(at["WIDTH"]), int(at["HEIGHT"])), (1100, 460))
                strip = w.node("tab", "Project")
                # From the chip (its window's top-left corner) to just right of the Project tab.
                start = (int(at["X"]) + 40, int(at["Y"]) + 15)
                end = (mx + strip["rect"][0] + strip["rect"][2] + 40, my + strip["rect"][1] + strip["rect"][3] // 2)
                self.press_drag(w, start, end, screen=True)
                w.wait_for(lambda t: Window.find(t, "tab", "VodAdovevu") is not None
                           and "selected" in Window.find(t, "tab", "VodAdovevu")["states"], what="the tab docked and current")
                w.wait_for(lambda t: not own_window(t), what="the tab's window closed")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
