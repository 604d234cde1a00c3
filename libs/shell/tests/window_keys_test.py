"""Keys and menus of the real window: the keys the Edit menu shows undo and redo through the
control worker, and quitting from the File menu with unsaved work stops at the save-session prompt,
whose Discard changes closes the window; a save from that prompt that fails shows its error beside
the question, which stays; Ctrl+C and SIGTERM ask as the close button does, and a second one ends the
window; P sets the locators from the selection, and a chord fires only with
exactly its modifiers: Ctrl+Alt+E is not taken for Ctrl+E, nor Alt+1 for the tool key 1."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from window_driver import Window

SONAVEL, ORVO = sys.argv[1], sys.argv[2]


def brightest(png, rect):
    """The brightest grey level inside a window rectangle of a screenshot (ffmpeg decodes it)."""
    x, y, w, h = (int(v) for v in rect)
    grey = subprocess.run(["ffmpeg", "-loglevel", "error", "-i", png, "-vf", "crop=%d:%d:%d:%d" % (w, h, x, y),
                           "-f", "rawvideo", "-pix_fmt", "gray", "-"], capture_output=True, check=True).stdout
    return max(grey)


def shown_key(w, menu, item):
    """The key a menu shows beside one of its items (empty for none); the menu is closed again."""
    w.click(w.node("menu", menu))
    key = w.node("menu item", item)["value"]
    w.key("Escape")
    w.wait_for(lambda t: Window.find(t, "menu item", item) is None, what="the %s menu closed" % menu)
    return key


def chord(shown):
    """xdotool's name of a key as a menu shows it: "Ctrl+Shift+Z" is "ctrl+shift+z"."""
    names = {",": "comma", ".": "period"}
    return "+".join(names.get(part, part.lower() if len(part) == 1 or part in ("Ctrl", "Shift", "Alt") else part)
                    for part in shown.split("+"))


class WindowKeys(unittest.TestCase):
    def test_the_keys_the_edit_menu_shows_undo_and_redo_in_the_window(self):
        with Window(SONAVEL, ORVO) as w:
            w.wait_for(lambda t: t["screen"] == "start")
            w.send('add_track("Bass");')
            # Unsaved work closes the start screen; the title marks it.
            w.wait_for(lambda t: t["screen"] == "project" and t["title"].startswith("Untitled session *"))
            self.assertEqual(w.send("print(track_ids().len())").splitlines()[0], "1")
            undo, redo = shown_key(w, "Edit", "Undo"), shown_key(w, "Edit", "Redo")
            self.assertEqual(undo, "Ctrl+Z")
            w.key(chord(undo))
            w.wait_for(lambda t: not t["title"].startswith("Untitled session *"), what="the undo taking effect")
            self.assertEqual(w.send("print(track_ids().len())").splitlines()[0], "0")
            w.key(chord(redo))
            w.wait_for(lambda t: t["title"].startswith("Untitled session *"), what="the redo by " + redo)
            self.assertEqual(w.send("print(track_ids().len())").splitlines()[0], "1")

    def test_p_puts_the_locators_around_a_selected_midi_clip_and_the_project_keeps_them(self):
        with Window(SONAVEL, ORVO) as w:
            w.send('let t = add_track("Keys");\nadd_midi_clip(t, 4.0, 2.0);')
            w.click(w.node("clip"))
            w.key("p")
            self.assertEqual(w.send("let l = locators();\nprint(l[0]);\nprint(l[1]);").splitlines()[:2], ["4.0", "6.0"])

    def test_ctrl_alt_e_opens_the_export_window_and_not_the_dawproject_export(self):
        with Window(SONAVEL, ORVO) as w:
            w.send('add_track("Bass");')
            w.wait_for(lambda t: t["screen"] == "project")
            w.key("ctrl+alt+e")
            w.node("window", "Export")
            self.assertIsNone(Window.find(w.tree(), name="Export as DAWproject"))

    def test_alt_1_without_an_ab_set_leaves_the_tool_key_1_alone(self):
        def tool(tree, n):
            return "selected" in next(x for x in tree["nodes"] if x["id"].endswith("edit-tool %d" % n))["states"]
        with Window(SONAVEL, ORVO) as w:
            w.send('add_track("Bass");')
            w.wait_for(lambda t: t["screen"] == "project" and tool(t, 0), what="the project with object selection")
            w.key("alt+1")  # A/B variant 1, which this project has not
            w.wait_frames(3)
            self.assertTrue(tool(w.tree(), 0), "Alt+1 switched the tool as 1 does")
            w.key("1")
            w.wait_for(lambda t: tool(t, 1), what="1 switching to time stretch")

    def test_quit_with_unsaved_work_asks_first(self):
        with Window(SONAVEL, ORVO) as w:
            w.send('add_track("Keys");')
            w.wait_for(lambda t: t["screen"] == "project")
            w.click(w.node("menu", "File"))
            w.click(w.node("menu item", "Quit"))
            prompt = w.node("window", "Save your session?")
            self.assertIsNone(w.process.poll())  # still open
            # The inspector behind it is greyed out: the answer may replace the project it shows.
            self.assertIn("disabled", w.node("text field", "Track name")["states"])
            # The question is seen, not only listed: its text stands out bright on the dimmed window
            # (a dimming that leaked into it once left it all but invisible).
            w.wait_frames(3)
            self.assertGreater(brightest(w.screenshot(), prompt["rect"]), 150)
            w.click(w.node("button", "Discard changes"))
            self.assertEqual(w.process.wait(timeout=w.limit), 0)

    def test_ctrl_c_and_sigterm_ask_as_the_close_button_does_and_a_second_one_ends_the_window(self):
        for number in (signal.SIGINT, signal.SIGTERM):
            with Window(SONAVEL, ORVO) as w:
                w.send('add_track("Keys");')
                w.wait_for(lambda t: " * " in t["title"], what="the unsaved mark")
                w.process.send_signal(number)
                w.node("window", "Save your session?")
                self.assertIsNone(w.process.poll(), number)  # the work is still there
                w.send('add_track("More");')  # and the session still answers
                w.process.send_signal(number)
                self.assertEqual(w.process.wait(timeout=w.limit), -number)
        # With nothing unsaved the signal closes the window as the close button would.
        with Window(SONAVEL, ORVO) as w:
            w.process.send_signal(signal.SIGINT)
            self.assertEqual(w.process.wait(timeout=w.limit), 0)

    def test_a_failed_save_from_the_prompt_shows_its_error_beside_the_question(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "gone", "song.orvo")
        os.makedirs(os.path.dirname(path))
        subprocess.run([ORVO, "new", path], check=True, capture_output=True)
        with Window(SONAVEL, ORVO, project=path) as w:
            w.wait_for(lambda t: t["screen"] == "project")
            w.send('add_track("Keys");')
            w.wait_for(lambda t: " * " in t["title"], what="the unsaved mark")
            # The project's folder goes away, so saving into it fails.
            shutil.rmtree(os.path.dirname(path))
            w.click(w.node("menu", "File"))
            w.click(w.node("menu item", "Quit"))
            w.node("window", "Save your session?")
            w.click(w.node("button", "Save changes"))
            notice = w.node("window", "Sonavel \u00b7 Notice")
            tree = w.wait_for(lambda t: Window.find(t, "window", "Save your session?") is not None
                              and "disabled" not in Window.find(t, "button", "Discard changes")["states"],
                              what="the question back with its buttons")
            self.assertIsNotNone(Window.find(tree, "button", "OK", within=notice))
            w.wait_frames(3)
            w.screenshot(os.environ.get("NOTICE_SCREENSHOT"))
            self.assertIsNone(w.process.poll())  # the quit waits
            w.click(w.node("button", "OK", within=notice))
            w.wait_for(lambda t: Window.find(t, "window", "Sonavel \u00b7 Notice") is None, what="the notice closed")
            w.click(w.node("button", "Cancel", within=w.node("window", "Save your session?")))
            w.wait_for(lambda t: Window.find(t, "window", "Save your session?") is None, what="the question closed")
            self.assertIsNone(w.process.poll())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
