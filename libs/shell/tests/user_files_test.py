"""The window's per-user files: the settings and recent projects are read from the XDG config
folder; a hostile settings file or recent list does not stop the window, and reading them
rewrites nothing; a project opened from the command line goes to the front of the recent list."""
import os
import subprocess
import sys
import tempfile
import unittest

from window_driver import Window

SONAVEL, ORVO = sys.argv[1], sys.argv[2]


def user_folder(window):
    folder = os.path.join(window.home, ".config", "Plovatek Sonavel")
    os.makedirs(folder, exist_ok=True)
    return folder


def read(path):
    with open(path, "rb") as f:
        return f.read()


class UserFiles(unittest.TestCase):
    def test_hostile_files_leave_a_working_window(self):
        w = Window(SONAVEL, ORVO, language=None)  # the file is the test's own, byte for byte
        folder = user_folder(w)
        settings = os.path.join(folder, "settings.txt")
        hostile = (b"theme\tlight\n\xff\xfe\x00garbage\tline\n" + b"x" * 70000 + b"\ttoo long\n"
                   b"phone\t99999999999999999999\t\xc3\x28\t1\nmetronome\t,,,,,,,,\ninspector\t" + b"-" * 5000 + b"\n"
                   b"input_device\t\t\t\nquantize\t1/8\tnan\tinf\n")
        with open(settings, "wb") as f:
            f.write(hostile)
        with open(os.path.join(folder, "recent-projects.txt"), "wb") as f:
            f.write(b"project\t\nfolder\nproject\t/nowhere/\xff.orvo\n" + b"\x00" * 1000)
        with w:
            w.wait_for(lambda t: t["screen"] == "start", what="the start screen")
            self.assertEqual(w.send("print(1)").splitlines()[0], "1")
            self.assertEqual(read(settings), hostile, "reading never rewrites the file")

    def test_opened_project_goes_to_the_front_of_the_recent_list(self):
        with tempfile.TemporaryDirectory() as work:
            project = os.path.join(work, "night.orvo")
            script = os.path.join(work, "make.rhai")
            with open(script, "w", encoding="utf-8") as f:
                f.write('save_project("night.orvo");\n')
            subprocess.run([ORVO, "run", script], check=True, capture_output=True, cwd=work)
            w = Window(SONAVEL, ORVO, project=project)
            recent = os.path.join(user_folder(w), "recent-projects.txt")
            with open(recent, "w", encoding="utf-8") as f:
                f.write("folder\t/music\nproject\t/older/a.orvo\nproject\t%s\n" % project)
            with w:
                w.wait_for(lambda t: t["screen"] == "project", what="the project screen")
                w.wait_for(lambda t: read(recent).decode().startswith("folder\t/music\nproject\t%s\n" % project),
                           what="the project first in the recent list")
                self.assertEqual(read(recent).decode(),
                                 "folder\t/music\nproject\t%s\nproject\t/older/a.orvo\n" % project)
                # A first start writes keys.json beside it once its first frame is up; looked at
                # mid-write, its temporary file is no leftover.
                keys = os.path.join(os.path.dirname(recent), "keys.json")
                w.wait_for(lambda t: os.path.exists(keys), what="keys.json written")
                leftovers = [n for n in os.listdir(os.path.dirname(recent)) if ".tmp-" in n]
                self.assertEqual(leftovers, [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
