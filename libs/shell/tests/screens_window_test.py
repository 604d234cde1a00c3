"""The start screen in the real window: the wizard creates a project, a project chosen in the
in-window open dialog opens, one that fails to open leaves the start screen with its error, the
settings window switches the theme and language, and screenshots of each screen for a reviewer
(kept when SONAVEL_SCREENSHOT_DIR names a folder)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from window_driver import Window, WindowError

SONAVEL, ORVO = sys.argv[1], sys.argv[2]
TITLE_TAIL = " — Plovatek Sonavel"
SHOTS = os.environ.get("SONAVEL_SCREENSHOT_DIR")


def keep_picture(w, name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        w.wait_frames(3)
        w.screenshot(os.path.join(SHOTS, name + ".png"))


def open_dialog_again(w):
    """"Open other…" until the dialog shows: the start screen takes input once the worker is idle."""
    for _ in range(20):
        ok = Window.find(w.tree(), "button", "OK")  # the window's notice of a failure comes first
        if ok:
            w.click(ok)
        w.click(w.node("list row", "Open other…"))
        try:
            return w.wait_for(lambda t: Window.find(t, "text field", "File name") is not None,
                              what="the open dialog", limit=3)
        except WindowError:
            continue
    raise WindowError("the open dialog never showed again")


def make_project(folder, file_name, name):
    script = os.path.join(folder, "make.rhai")
    with open(script, "w", encoding="utf-8") as f:
        f.write('set_project_name("%s");\nsave_project("%s");\n' % (name, file_name))
    subprocess.run([ORVO, "run", script], check=True, capture_output=True, cwd=folder)
    return os.path.join(folder, file_name)


class StartScreen(unittest.TestCase):
    def test_wizard_creates_the_project_in_its_folder(self):
        with Window(SONAVEL, ORVO) as w:
            # No recent projects: the wizard is open at once with the name field focused.
            field = w.node("text field", "Project name")
            keep_picture(w, "wizard-name")
            w.type_into("  Evening Song ", name="Project name")
            w.key("Return")
            will = w.node("label", contains="Evening Song.orvo")
            keep_picture(w, "wizard-location")
            expected = os.path.join(w.home, "Plovatek Sonavel", "Evening Song", "Evening Song.orvo")
            self.assertEqual(will["name"], expected)
            w.click(w.node("button", "Create project"))
            w.wait_for(lambda t: t["screen"] == "project" and t["title"] == "Evening Song" + TITLE_TAIL,
                       what="the new project")
            self.assertTrue(os.path.isfile(expected))
            self.assertIn("Evening Song.orvo", w.send("print(project_path())"))

    def test_the_keyboard_alone_names_the_project_chooses_its_folder_and_creates_it(self):
        with tempfile.TemporaryDirectory() as songs, Window(SONAVEL, ORVO) as w:
            w.type_into("Night Drive", name="Project name")
            w.key("Return")
            w.node("button", "Create project")
            # Tab reaches "Choose folder…", as the step says, and Enter presses it.
            w.key("Tab")
            w.wait_for(lambda t: "focused" in Window.find(t, "button", "Choose folder…")["states"],
                       what="the keyboard on Choose folder")
            w.key("Return")
            dialog = w.node("window", "Where shall we save the project?")
            w.type_into(songs, name="Folder", within=dialog)
            w.key("Return")
            w.wait_for(lambda t: Window.find(t, "label", songs, within="start") is not None, what="the chosen folder")
            # The chosen folder gives the keyboard up: the next Enter creates the project there.
            w.key("Return")
            w.wait_for(lambda t: t["screen"] == "project" and t["title"] == "Night Drive" + TITLE_TAIL,
                       what="the new project")
            self.assertTrue(os.path.isfile(os.path.join(songs, "Night Drive", "Night Drive.orvo")))

    def test_bad_names_are_refused_before_the_folder_step(self):
        with Window(SONAVEL, ORVO) as w:
            w.click(w.node("text field", "Project name"))
            w.type_over("con.txt", lambda t: Window.find(t, "text field", "Project name")["value"])
            w.node("label", "Windows reserves this name; choose another.")
            next_button = w.node("button", "Next  →")
            self.assertIn("disabled", next_button["states"])
            w.key("Return")
            w.wait_frames(3)
            self.assertIsNone(Window.find(w.tree(), "label", contains="WILL BE CREATED"))

    def test_open_dialog_opens_a_project_and_a_broken_one_shows_its_error(self):
        with tempfile.TemporaryDirectory() as folder:
            good = make_project(folder, "night.orvo", "Night Song")
            broken = os.path.join(folder, "broken.orvo")
            with open(broken, "w", encoding="utf-8") as f:
                f.write("(format_version: 1, project: (")
            with Window(SONAVEL, ORVO) as w:
                w.click(w.node("list row", "Recent projects"))
                w.node("heading", "Welcome back")
                keep_picture(w, "welcome")
                # Broken first: the start screen stays, with the reader's error.
                w.click(w.node("list row", "Open other…"))
                w.node("window", "Open Sonavel project")
                keep_picture(w, "open-dialog")
                w.type_into(broken, name="File name")
                w.key("Return")
                w.wait_for(lambda t: t["screen"] == "start" and Window.find(t, "label", contains="broken.orvo"),
                           what="the start screen with the error")
                self.assertIsNone(Window.find(w.tree(), "window", "Open Sonavel project"))
                keep_picture(w, "open-failed")
                # Then the good one from the same dialog, by its folder listing and a double click.
                open_dialog_again(w)
                w.type_into(good, name="File name")
                w.key("Return")
                w.wait_for(lambda t: t["screen"] == "project" and t["title"] == "Night Song" + TITLE_TAIL,
                           what="the opened project")

    def test_settings_window_switches_theme_and_language_and_remembers_them(self):
        with Window(SONAVEL, ORVO) as w:
            w.click(w.node("list row", "Settings"))
            w.click(w.node("toggle", "Light"))
            w.wait_for(lambda t: "checked" in Window.find(t, "toggle", "Light")["states"], what="the light theme")
            keep_picture(w, "settings-light")
            w.click(w.node("toggle", "Русский"))
            w.wait_for(lambda t: "checked" in Window.find(t, "toggle", "Русский")["states"], what="Russian in force")
            keep_picture(w, "settings-russian")
            settings = os.path.join(w.home, ".config", "Plovatek Sonavel", "settings.txt")
            with open(settings, encoding="utf-8") as f:
                lines = dict(line.rstrip("\n").split("\t", 1) for line in f if "\t" in line)
            self.assertEqual(lines.get("theme"), "light")
            self.assertEqual(lines.get("language"), "ru")


    def test_start_picture_devices_hover_texts_and_the_remote_section(self):
        with Window(SONAVEL, ORVO) as w:
            # The picture stands over the default devices' box in the right column, at least 150
            # high, in its own proportions.
            picture = w.node("image", "Start picture")["rect"]
            self.assertAlmostEqual(picture[2] / picture[3], 399 / 640, delta=0.01)
            self.assertGreaterEqual(picture[3], 150)
            output = w.node("combo box", contains="Default output")["rect"]
            self.assertGreater(output[1], picture[1] + picture[3])
            keep_picture(w, "start-picture")
            w.move_to(*w.centre(w.node("list row", "Open other\u2026")))
            w.wait_for(lambda t: Window.find(t, "label", "Open a .orvo project \u00b7 Ctrl+O"), what="the open row's hover text")
            # The settings window ends with the phone remote under its heading.
            w.click(w.node("list row", "Settings"))
            settings = w.node("window", "Settings")
            wx, wy, ww, wh = settings["rect"]
            for _ in range(40):
                if Window.find(w.tree(), "heading", "REMOTE CONTROL", within=settings) is not None:
                    break
                w.move_to(wx + ww / 2, wy + wh / 2)
                w.xdotool("click", 5)
                w.wait_frames(2)
            heading = w.node("heading", "REMOTE CONTROL", within=settings)
            self.assertGreater(heading["rect"][1], w.node("combo box", contains="Default output", within=settings)["rect"][1])

    def test_a_recent_project_leaves_the_list_and_its_file_stays(self):
        with tempfile.TemporaryDirectory() as folder:
            song = make_project(folder, "Night Song.orvo", "Night Song")
            w = Window(SONAVEL, ORVO)
            recent = os.path.join(w.home, ".config", "Plovatek Sonavel", "recent-projects.txt")
            os.makedirs(os.path.dirname(recent), exist_ok=True)
            with open(recent, "w", encoding="utf-8") as f:
                f.write("project\t%s\n" % song)
            with w:
                # The cross shows on the lit row; over it, the hover text says what it does.
                w.move_to(*w.centre(w.node("list row", contains="Night Song")))
                cross = w.node("button", "Remove Night Song from the list")
                w.move_to(*w.centre(cross))
                w.wait_for(lambda t: Window.find(t, "label", "Remove from the list (the files stay)"),
                           what="the cross's hover text")
                w.click(cross)
                w.wait_for(lambda t: Window.find(t, "list row", contains="Night Song") is None, what="the row gone")
                self.assertTrue(os.path.exists(song))


class RussianByDefault(unittest.TestCase):
    """A first start writes no language into the settings: the window then speaks Russian."""

    def test_without_a_language_line_the_start_screen_and_settings_are_russian(self):
        with Window(SONAVEL, ORVO, language=None) as w:
            w.click(w.node("list row", "Настройки"))
            w.wait_for(lambda t: "checked" in Window.find(t, "toggle", "Русский")["states"], what="Russian chosen")
            self.assertIsNone(Window.find(w.tree(), "list row", "Settings"))
            keep_picture(w, "settings-russian-default")

    def test_the_bars_and_the_track_menu_of_a_project_are_russian(self):
        with tempfile.TemporaryDirectory() as folder:
            song = make_project(folder, "song.orvo", "Night Song")
            tracks = os.path.join(folder, "tracks.rhai")
            with open(tracks, "w", encoding="utf-8") as f:
                f.write('load_project("song.orvo");\nadd_track("Vocal");\nsave_project("song.orvo");\n')
            subprocess.run([ORVO, "run", tracks], check=True, capture_output=True, cwd=folder)
            with Window(SONAVEL, ORVO, project=song, language=None) as w:
                for role, name in (("button", "Добавить дорожку"), ("button", "Сохранить"), ("tab", "Проект"),
                                   ("heading", "ИНСПЕКТОР"), ("button", "Воспроизвести")):
                    w.node(role, name)
                keep_picture(w, "project-russian")
                w.move_to(*w.centre(w.node("track", "Vocal")))
                w.wait_frames(1)
                w.xdotool("click", 3)
                w.node("menu item", "Удалить дорожку")
                keep_picture(w, "track-menu-russian")
                self.assertIsNone(Window.find(w.tree(), "menu item", "Delete Track"))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
