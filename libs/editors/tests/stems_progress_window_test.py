"""The "Splitting into stems" progress window in the real window, with a model of random weights
installed in the models folder so that the separation really runs: a split started from a clip's
context menu shows the model's name, its clock advancing without input, the estimate of the time
left and Cancel; while it runs the stems window's Split stays disabled and Esc closes the stems
window but not the progress window; Cancel ends it with nothing added. A split started by a script
shows the same window and is cancelled from it. A short clip outside the selection is split alone,
to its end, and its stems are in the saved project.

The long clip takes minutes to separate, so the cancels always come while it runs; the test waits
for what the window shows and never for a time."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shell", "tests"))
from window_driver import Window, budget_seconds  # noqa: E402
from window_fixtures import open_menu, write_tone  # noqa: E402

SONAVEL, ORVO, MAKE_MODEL = sys.argv[1], sys.argv[2], sys.argv[3]
PICTURES = os.environ.get("STEMS_SHOTS", tempfile.gettempdir())
PROGRESS = "Splitting into stems"


class StemsProgressWindow(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="stems-progress-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.folder]))
        write_tone(os.path.join(self.folder, "long.wav"), 120)
        write_tone(os.path.join(self.folder, "short.wav"), 1)
        with open(os.path.join(self.folder, "make.rhai"), "w", encoding="utf-8") as f:
            f.write('let a = add_track("Long");\nimport_clip(a, "long.wav", 0.0);\n'
                    'let b = add_track("Short");\nimport_clip(b, "short.wav", 0.0);\nsave_project("song.orvo");\n')
        subprocess.run([ORVO, "run", "make.rhai"], check=True, capture_output=True, cwd=self.folder)
        self.project = os.path.join(self.folder, "song.orvo")
        self.models = os.path.join(self.folder, "models")
        subprocess.run([MAKE_MODEL, os.path.join(self.models, "test-stems"), "Test stems"], check=True)

    def split_from_menu(self, w, clip):
        """Right-clicks the clip, chooses "Split into stems…" and returns the stems window."""
        x, y, width, height = w.node("clip", clip)["rect"]

        def right_click():
            w.move_to(x + min(30, width / 2), y + height / 2)  # near its start, clear of the progress window
            w.wait_frames(1)
            w.xdotool("click", 3)
        open_menu(w, right_click, "Split into stems\u2026")
        win = w.node("window", "Split into stems")
        w.node("label", clip, within=win)
        return win

    def stems_from_window_menu(self, w):
        open_menu(w, lambda: w.click(w.node("menu", "Window")), "Split into stems")
        return w.node("window", "Split into stems")

    def split_disabled_and_esc(self, w, win):
        """Split is disabled in the stems window while a separation runs; Esc closes the stems
        window, and the progress window stays."""
        w.node("toggle", "Test stems", within=win)
        self.assertIn("disabled", w.node("button", "Split", within=win)["states"])
        w.key("Escape")
        tree = w.wait_for(lambda t: Window.find(t, "window", "Split into stems") is None,
                          what="Esc to close the stems window")
        self.assertIsNotNone(Window.find(tree, "window", PROGRESS))
        self.assertIsNotNone(Window.find(w.wait_frames(2), "window", PROGRESS))

    def progress_window(self, w):
        """Waits for the progress window with its model line, a clock that has passed 0:01 (it
        advances with no input: the window repaints itself) and Cancel; returns the window."""
        win = w.node("window", PROGRESS)
        w.node("label", "Model: Test stems", within=win)
        w.wait_for(lambda t: any(n["role"] == "label" and n["id"].startswith(win["id"] + "/")
                                 and " so far" in n["name"] and not n["name"].startswith("0:00")
                                 for n in t["nodes"]), what="the clock past 0:00")
        w.node("button", "Cancel", within=win)
        return win

    def cancel(self, w, win):
        w.click(w.node("button", "Cancel", within=win))
        w.wait_for(lambda t: Window.find(t, "window", PROGRESS) is None, what="the progress window gone")

    def saved(self, w):
        w.send('save_project();')
        return w.snapshot(self.project)

    def test_progress_window_cancel_and_finish(self):
        with Window(SONAVEL, ORVO, project=self.project,
                    env={"PLOVATEK_MODELS": self.models}) as w:
            before = self.saved(w)
            long_id = next(c["id"] for t in before["tracks"] if t["name"] == "Long" for c in t["clips"])

            # From the clip's menu: the installed model is listed and chosen, and Split starts it.
            win = self.split_from_menu(w, "long")
            tree = w.wait_for(lambda t: Window.find(t, "toggle", "Test stems", within=win)["value"] == "on",
                              what="the installed model chosen")
            self.assertNotIn("disabled", Window.find(tree, "button", "Split", within=win)["states"])
            w.click(w.node("button", "Split", within=win))
            w.wait_for(lambda t: Window.find(t, "window", "Split into stems") is None, what="the stems window closed")
            progress = self.progress_window(w)
            # Past 2 % the time text adds an estimate of the time left.
            w.wait_for(lambda t: Window.find(t, "label", contains=" so far \u00b7 about ", within=progress) is not None
                       and Window.find(t, "label", contains="Separating: ", within=progress) is not None,
                       what="the separation's estimate")
            w.screenshot(copy_to=os.path.join(PICTURES, "stems-progress.png"))

            # While it runs (the clips take no clicks until the worker has caught up) the stems window
            # opens from the Window menu with Split disabled; Esc closes it and leaves the progress window.
            self.split_disabled_and_esc(w, self.stems_from_window_menu(w))

            # Cancel: no stems, no muted clip and no notice.
            self.cancel(w, progress)
            self.assertEqual(self.saved(w), before)  # the worker has finished with the split by now
            self.assertIsNone(Window.find(w.wait_frames(2), "window", "Sonavel \u00b7 Notice"))

            # A separation that a script starts shows the same window, and its Cancel stops the script.
            script = subprocess.Popen([ORVO, "send", "--session", str(w.process.pid), "-e",
                                       'separate(%d, #{model: "test-stems"});' % long_id],
                                      env=w.env, cwd=w.folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                progress = self.progress_window(w)
                self.split_disabled_and_esc(w, self.split_from_menu(w, "long"))
                self.cancel(w, progress)
                out, err = script.communicate(timeout=budget_seconds(60))
            finally:
                if script.poll() is None:
                    script.kill()
                    script.wait()
            self.assertNotEqual(script.returncode, 0)
            self.assertIn("cancelled", (out + err).decode("utf-8", "replace"))
            self.assertEqual(self.saved(w), before)

            # The menu of a clip outside the selection splits that clip alone; it runs to its end:
            # its stems on tracks of their own, the clip muted, the selected clip untouched.
            w.click(w.node("clip", "long"))
            w.wait_for(lambda t: "selected" in Window.find(t, "clip", "long")["states"], what="the long clip selected")
            win = self.split_from_menu(w, "short")
            self.assertIsNone(Window.find(w.tree(), "label", "long, short", within=win))
            w.click(w.node("button", "Split", within=win))
            notice = w.node("window", "Sonavel \u00b7 Notice")
            w.node("label", contains="short \u2192 vocals, other (test-stems, cpu,", within=notice)
            w.screenshot(copy_to=os.path.join(PICTURES, "stems-done.png"))
            after = self.saved(w)
            tracks = {t["name"]: t["clips"] for t in after["tracks"]}
            self.assertEqual(list(tracks), ["Long", "Short", "Short - vocals", "Short - other"])
            self.assertEqual([c["name"] for c in tracks["Short - vocals"] + tracks["Short - other"]],
                             ["short - vocals", "short - other"])
            self.assertEqual([c["muted"] for c in tracks["Long"] + tracks["Short"]], [False, True])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
