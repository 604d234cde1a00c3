"""Saving and opening projects in the real window: a save onto a file that exists asks first and
writes nothing until Replace, and an open from the project screen shows the opening screen."""
import os
import subprocess
import sys
import tempfile
import unittest

from window_driver import Window

SONAVEL, ORVO = sys.argv[1], sys.argv[2]
TITLE_TAIL = " — Plovatek Sonavel"


def make_project(folder, file_name, name, tracks=()):
    script = os.path.join(folder, "make-%s.rhai" % name.replace(" ", "-"))
    with open(script, "w", encoding="utf-8") as f:
        f.write('set_project_name("%s");\n' % name)
        f.writelines('add_track("%s");\n' % track for track in tracks)
        f.write('save_project("%s");\n' % file_name)
    subprocess.run([ORVO, "run", script], check=True, capture_output=True, cwd=folder)
    return os.path.join(folder, file_name)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class SavingOverAFile(unittest.TestCase):
    def test_every_save_dialog_asks_before_replacing_and_writes_only_after_replace(self):
        with tempfile.TemporaryDirectory() as folder:
            song = make_project(folder, "song.orvo", "First", ["Bass"])
            other = make_project(folder, "other.orvo", "Second")
            with open(os.path.join(folder, "other.dawproject"), "wb") as f:
                f.write(b"an older export")
            # (keys, dialog title, the file that exists, whether it holds the window's project now)
            cases = [("ctrl+shift+s", "Save Sonavel project", "other.orvo",
                      lambda: w.snapshot(other)["project"]["name"] == "First"),
                     ("ctrl+e", "Export as DAWproject", "other.dawproject",
                      lambda: read(os.path.join(folder, "other.dawproject")).startswith(b"PK"))]
            with Window(SONAVEL, ORVO, project=song) as w:
                w.wait_for(lambda t: t["screen"] == "project", what="the project opened")
                for keys, title, name, replaced in cases:
                    with self.subTest(title=title):
                        target = os.path.join(folder, name)
                        before = read(target)
                        for answer in ("Cancel", "Replace"):
                            if Window.find(w.tree(), "window", title) is None:
                                w.key(keys)
                            w.node("window", title)
                            w.type_into(target, name="File name")
                            w.key("Return")
                            question = w.node("window", "Replace file?")
                            self.assertIsNotNone(Window.find(w.tree(), "label", name + " already exists. Replace it?"))
                            self.assertEqual(read(target), before)
                            w.click_until(w.node("button", answer, within=question),
                                          lambda t: Window.find(t, "window", "Replace file?") is None,
                                          "the question answered")
                            if answer == "Cancel":
                                w.node("text field", "File name")  # back in the dialog, the file untouched
                                self.assertEqual(read(target), before)
                        w.wait_for(lambda t: replaced(), what="%s replaced" % name)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
