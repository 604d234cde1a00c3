"""Saving and opening projects in the real window: a save onto a file that exists asks first and
writes nothing until Replace, and an open from the project screen shows the opening screen."""
import os
import subprocess
import sys
import tempfile
import unittest

from window_driver import Window

SONAVEL, ORVO, FAKE_PLUGIN_HOST = sys.argv[1], sys.argv[2], sys.argv[3]
TITLE_TAIL = " — Plovatek Sonavel"


def make_project(folder, file_name, name, tracks=(), lines=(), env=None):
    script = os.path.join(folder, "make-%s.rhai" % name.replace(" ", "-"))
    with open(script, "w", encoding="utf-8") as f:
        f.write('set_project_name("%s");\n' % name)
        f.writelines('add_track("%s");\n' % track for track in tracks)
        f.writelines(line + "\n" for line in lines)
        f.write('save_project("%s");\n' % file_name)
    subprocess.run([ORVO, "run", script], check=True, capture_output=True, cwd=folder, env=env)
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


class OpeningFromAProject(unittest.TestCase):
    def test_ctrl_o_from_a_project_covers_it_with_the_opening_screen_until_the_new_one_is_open(self):
        # The stand-in plug-in host holds the plug-in "slow" at its start until told to go on, so
        # the opening screen stays up for as long as the test looks at it.
        with tempfile.TemporaryDirectory() as folder:
            plugins, release = os.path.join(folder, "plugins"), os.path.join(folder, "release")
            os.makedirs(plugins)
            open(os.path.join(plugins, "slow.clap"), "w").close()
            env = {"CLAP_PATH": plugins, "ORVO_PLUGIN_HOST": FAKE_PLUGIN_HOST, "FAKE_HOST_RELEASE": release}
            first = make_project(folder, "first.orvo", "First", ["Bass"])
            second = make_project(folder, "second.orvo", "Second", lines=[
                'let t = add_track("Keys");', 'add_plugin(t, "%s");' % os.path.join(plugins, "slow.clap")],
                env=dict({k: v for k, v in os.environ.items() if k != "LOCALAPPDATA"}, HOME=folder,
                         XDG_CONFIG_HOME=folder, XDG_DATA_HOME=folder, CLAP_PATH=plugins,
                         ORVO_PLUGIN_HOST=FAKE_PLUGIN_HOST))
            with Window(SONAVEL, ORVO, project=first, env=env) as w:
                w.wait_for(lambda t: t["screen"] == "project" and t["title"] == "First" + TITLE_TAIL,
                           what="the first project")
                w.key("ctrl+o")
                w.node("window", "Open Sonavel project")
                w.type_into(second, name="File name")
                w.key("Return")
                tree = w.wait_for(lambda t: Window.find(t, "heading", "Second") is not None,
                                  what="the opening screen naming the project")
                self.assertEqual(tree["title"], "First" + TITLE_TAIL)  # the old project is still the worker's
                progress = next(n for n in tree["nodes"] if n["id"].endswith("opening progress"))
                self.assertIn(progress["name"], ("Reading the project", "Starting the plugins"))
                open(release, "w").close()
                w.wait_for(lambda t: t["title"] == "Second" + TITLE_TAIL and Window.find(t, "heading", "Second") is None,
                           what="the second project open and the opening screen gone")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
