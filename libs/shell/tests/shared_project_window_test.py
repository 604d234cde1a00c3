"""Two programs on one project never lose each other's saves: the real window beside `orvo run`,
`orvo eq`, `orvo import` and a second window, in both orders. A window never saves over a change
another program saved after the window read the file: it refuses, says why and lets the person
read the change in or keep their edits; a second window on a file another window has open shows
it read-only."""
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest
import wave

from window_driver import Budget, Window

SONAVEL, ORVO, STALL_RENAME = sys.argv[1], sys.argv[2], sys.argv[3]
CHANGED = "Not saved: another program saved this project after the window read it."


def orvo(folder, *args):
    return subprocess.run([ORVO] + list(args), cwd=folder, capture_output=True, text=True, check=True)


def make_project(folder):
    with wave.open(os.path.join(folder, "tone.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(b"\x00\x10" * 48000)
    with open(os.path.join(folder, "make.rhai"), "w", encoding="utf-8") as f:
        f.write('add_track("Lead");\nadd_track("Bass");\nsave_project("p.orvo");\n')
    orvo(folder, "run", "make.rhai")
    return os.path.join(folder, "p.orvo")


def by_script(folder):
    with open(os.path.join(folder, "edit.rhai"), "w", encoding="utf-8") as f:
        f.write('load_project("p.orvo");\nadd_track("Scripted");\nsave_project("p.orvo");\n')
    orvo(folder, "run", "edit.rhai")


def names(snapshot):
    return [t["name"] for t in snapshot["tracks"]]


def bass(snapshot):
    return next(t for t in snapshot["tracks"] if t["name"] == "Bass")


# Each other writer: what it does to p.orvo, and whether a project (a snapshot) holds its change.
OTHERS = [
    ("orvo run", by_script, lambda s: "Scripted" in names(s)),
    ("orvo eq", lambda folder: orvo(folder, "eq", "p.orvo", "2", "1", "200", "-6", "1"), lambda s: bass(s)["eq"]["enabled"]),
    ("orvo import", lambda folder: orvo(folder, "import", "p.orvo", "tone.wav"), lambda s: "tone" in names(s)),
]


def snapshot(path):
    return json.loads(subprocess.run([ORVO, "snapshot", path], capture_output=True, text=True, check=True).stdout)


def saved(folder):
    return snapshot(os.path.join(folder, "p.orvo"))


def wait_saved(folder, condition, what):
    budget = Budget(60)
    while True:
        snapshot = saved(folder)
        if condition(snapshot):
            return snapshot
        if budget.expired():
            raise AssertionError("the file never showed %s: %r" % (what, snapshot))
        time.sleep(0.05)


def opened(w, track="Lead"):
    w.wait_for(lambda t: t["screen"] == "project" and Window.find(t, "track", track), what="the project open")


def edit_in_window(w, name="Windowed"):
    w.send('add_track("%s");' % name)
    w.wait_for(lambda t: Window.find(t, "track", name), what="the window's new track")


def dismiss(w, text):
    """Waits for the notice holding `text` and closes it; returns its text."""
    label = w.node("label", contains=text, within=w.node("window", "Sonavel · Notice"))
    w.click(w.node("button", "OK"))
    w.wait_for(lambda t: Window.find(t, "window", "Sonavel · Notice") is None, what="the notice closed")
    return label["name"]


class AWindowBesideOtherWriters(unittest.TestCase):
    def test_a_save_after_another_writers_is_refused_and_the_change_read_in(self):
        for name, write, holds in OTHERS:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                project = make_project(folder)
                with Window(SONAVEL, ORVO, project) as w:
                    opened(w)
                    edit_in_window(w)
                    write(folder)
                    self.assertTrue(holds(saved(folder)))
                    # The window sees the file change and asks; a save meanwhile, from a script in
                    # the window or from the window itself, refuses and says why.
                    w.node("window", "The project file changed")
                    code, out, err = w.orvo_run("send", "--session", w.process.pid, "-e", "save_project();", check=False)
                    self.assertNotEqual(code, 0)
                    self.assertIn("was saved by another program after this one read it", out + err)
                    w.key("ctrl+s")
                    self.assertEqual(dismiss(w, CHANGED), CHANGED + " Read the file again, or keep your edits and "
                                                                    "save again to replace it.")
                    after = saved(folder)
                    self.assertTrue(holds(after), name)
                    self.assertNotIn("Windowed", names(after))
                    # Read in, the other change is in the window, and the window's edit made again
                    # saves with it.
                    question = w.node("window", "The project file changed")
                    w.click(w.node("button", "Read the file again", within=question))
                    dismiss(w, "changed outside the window and was read again")
                    self.assertNotIn("Windowed", names(w.project_state()))
                    self.assertTrue(holds(w.project_state()), name)
                    edit_in_window(w)
                    w.key("ctrl+s")
                    both = wait_saved(folder, lambda s: "Windowed" in names(s), "the window's track")
                    self.assertTrue(holds(both), name)

    def test_a_writer_after_the_windows_save_keeps_it_and_the_window_reads_it_in(self):
        for name, write, holds in OTHERS:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                project = make_project(folder)
                with Window(SONAVEL, ORVO, project) as w:
                    opened(w)
                    edit_in_window(w)
                    w.key("ctrl+s")
                    wait_saved(folder, lambda s: "Windowed" in names(s), "the window's track")
                    write(folder)
                    after = saved(folder)
                    self.assertTrue(holds(after), name)
                    self.assertIn("Windowed", names(after))
                    # The window had nothing unsaved: it reads the change in on its own, and its
                    # next save keeps it.
                    dismiss(w, "changed outside the window and was read again")
                    self.assertTrue(holds(w.project_state()), name)
                    edit_in_window(w, "Again")
                    w.key("ctrl+s")
                    last = wait_saved(folder, lambda s: "Again" in names(s), "the window's second track")
                    self.assertTrue(holds(last), name)
                    self.assertIn("Windowed", names(last))

    def test_keeping_the_windows_edits_is_the_one_way_over_another_save(self):
        with tempfile.TemporaryDirectory() as folder:
            project = make_project(folder)
            with Window(SONAVEL, ORVO, project) as w:
                opened(w)
                edit_in_window(w)
                by_script(folder)
                question = w.node("window", "The project file changed")
                w.click(w.node("button", "Keep my edits", within=question))
                w.wait_for(lambda t: Window.find(t, "window", "The project file changed") is None, what="the answer")
                w.key("ctrl+s")
                kept = wait_saved(folder, lambda s: "Windowed" in names(s), "the window's track")
                self.assertNotIn("Scripted", names(kept))


class AWindowKilledMidSave(unittest.TestCase):
    def test_leaves_the_previous_file_whole(self):
        with tempfile.TemporaryDirectory() as folder:
            project = make_project(folder)
            with open(project, "rb") as f:
                before = f.read()
            # The preloaded library stops the window where its save would rename the new file over
            # the project: written whole, not yet in place.
            env = {"LD_PRELOAD": STALL_RENAME}
            if "ASAN_OPTIONS" in os.environ:  # the address checker wants its own library first
                env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + ":detect_leaks=0:verify_asan_link_order=0"
            with Window(SONAVEL, ORVO, project, env=env) as w:
                opened(w)
                edit_in_window(w)
                w.key("ctrl+s")
                budget = Budget(60)
                while not stopped(w.process.pid):
                    if budget.expired():
                        raise AssertionError("the window never reached its save's rename")
                    time.sleep(0.05)
                w.process.kill()
                w.process.wait()
            with open(project, "rb") as f:
                self.assertEqual(f.read(), before)


def stopped(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "T"


class TwoWindowsOnOneFile(unittest.TestCase):
    def test_the_second_window_shows_it_read_only_and_saves_elsewhere(self):
        with tempfile.TemporaryDirectory() as folder:
            project = make_project(folder)
            # Both windows are one user's: they share the private folder where windows meet.
            runtime = os.path.join(folder, "run")
            os.makedirs(runtime, mode=0o700)
            shared = {"XDG_RUNTIME_DIR": runtime}
            with Window(SONAVEL, ORVO, project, env=shared) as first:
                opened(first)
                with Window(SONAVEL, ORVO, project, env=shared) as second:
                    opened(second)
                    self.assertEqual(dismiss(second, "is open in another window"),
                                     "p.orvo is open in another window. This window shows it read-only: save your "
                                     "changes under another name.")
                    edit_in_window(second, "Second")
                    before = saved(folder)
                    second.key("ctrl+s")
                    self.assertEqual(dismiss(second, "Not saved: p.orvo"),
                                     "Not saved: p.orvo is open in another window. Save under another name, or close "
                                     "it there first.")
                    self.assertEqual(saved(folder), before)
                    # The first window saves as ever; the second keeps its work under another name.
                    edit_in_window(first, "First")
                    first.key("ctrl+s")
                    wait_saved(folder, lambda s: "First" in names(s), "the first window's track")
                    second.send('save_project("q.orvo");')
                    self.assertIn("Second", names(snapshot(os.path.join(folder, "q.orvo"))))
                    # With the first window gone the file is free, but it holds the first window's
                    # save, which the second never read: the second does not save over it.
                    first.close()
                    code, out, err = second.orvo_run("send", "--session", second.process.pid, "-e",
                                                     'save_project("p.orvo");', check=False)
                    self.assertNotEqual(code, 0)
                    self.assertIn("was saved by another program after this one read it", out + err)
                    self.assertEqual(names(saved(folder)), ["Lead", "Bass", "First"])


if __name__ == "__main__":
    unittest.main()
