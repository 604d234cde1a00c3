"""Keys and messages in the real window: the script console keeps the keyboard after Ctrl+Enter,
Ctrl+S saves from a torn-off editor window, a note pressed without an output device is refused
once in passing, a phone's failed command reaches the phone and the status line but no notice, and
the loudness of an empty project is answered with the reason it cannot be measured."""
import asyncio
import os
import re
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shell", "tests"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "remote", "tests"))
from window_driver import Window  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editors_window_test import make_project, open_menu_item, tear_off_tab  # noqa: E402
from window_fixtures import tone_project  # noqa: E402

SONAVEL, ORVO = sys.argv[1], sys.argv[2]

NOTICE = "Sonavel \u00b7 Notice"


def toasts(tree):
    return [n["name"] for n in (tree or {}).get("nodes", []) if n["role"] == "toast"]


def field(tree, name):
    node = Window.find(tree, "text field", name)
    return node["value"] if node else None


class KeysAndMessages(unittest.TestCase):
    def test_console_keeps_the_keyboard_after_ctrl_enter(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=make_project(folder, 'add_track("One");')) as w:
                open_menu_item(w, "Window", "Rhai console")
                w.type_into('print("one");', name="Script")
                w.key("ctrl+Return")
                w.wait_for(lambda t: Window.find(t, "label", "one") is not None, what="the first run's line")
                metronome = Window.find(w.tree(), "toggle", "Metronome")["value"]
                # "c" would switch the metronome and "3" pick the scissors, were the keys the window's.
                w.type(' print("c3");')
                w.wait_for(lambda t: field(t, "Script") == 'print("one"); print("c3");', what="the letters in the editor")
                self.assertEqual(Window.find(w.tree(), "toggle", "Metronome")["value"], metronome)
                w.key("ctrl+Return")
                w.wait_for(lambda t: Window.find(t, "label", "c3") is not None, what="the second run with the new line")

    def test_ctrl_s_in_a_torn_off_editor_saves(self):
        with tempfile.TemporaryDirectory() as folder:
            project = make_project(folder, 'let t = add_track("Keys");\nadd_midi_clip(t, 0.0, 4.0);')
            with Window(SONAVEL, ORVO, project=project) as w:
                w.wait_for(lambda t: t["screen"] == "project", what="the project screen")
                w.send('add_track("Later");')
                unsaved = lambda: w.title().split(" \u2014 ")[0].endswith(" *")
                w.wait_for(lambda t: unsaved(), what="the project unsaved")
                tear_off_tab(w, "VodAdovevu")
                w.wait_for(lambda t: t is not None, what="the torn-off editor's window", window="tab-1")
                w.wait_for(lambda t: w.own_window("VodAdovevu \u2014 Plovatek Sonavel"), what="its own window")
                torn = w.own_window("VodAdovevu \u2014 Plovatek Sonavel")
                self.assertTrue(torn)
                w.xdotool("windowfocus", "--sync", torn)
                w.xdotool("key", "ctrl+s")
                w.wait_for(lambda t: not unsaved(), what="the project saved")
                self.assertIn("Later", [t["name"] for t in w.snapshot(project)["tracks"]])

    def test_a_note_without_an_output_device_is_refused_once_in_passing(self):
        with tempfile.TemporaryDirectory() as folder:
            project = make_project(folder, 'let t = add_track("Keys");\nadd_midi_clip(t, 0.0, 4.0);')
            w = Window(SONAVEL, ORVO, project=project)
            settings = os.path.join(w.env["XDG_CONFIG_HOME"], "Plovatek Sonavel")
            os.makedirs(settings, exist_ok=True)
            with open(os.path.join(settings, "settings.txt"), "w", encoding="utf-8") as f:
                f.write("output_device\tNo such device\n")
            with w:
                w.wait_for(lambda t: t["screen"] == "project", what="the project screen")
                open_menu_item(w, "Window", "Note editors")
                keys = w.node("panel", "Keys")
                for _ in range(2):
                    w.click(keys)
                    w.wait_frames(3)
                tree = w.wait_for(lambda t: toasts(t), what="the refusal in passing")
                self.assertEqual(len(toasts(tree)), 1, toasts(tree))
                self.assertIsNone(Window.find(tree, "window", NOTICE))
                # The next click is the user's: it opens the menu it is aimed at.
                w.click(w.node("menu", "Window"))
                w.node("menu item", "Rhai console")

    def test_the_loudness_of_an_empty_project_is_answered(self):
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=make_project(folder, "")) as w:
                w.wait_for(lambda t: t["screen"] == "project", what="the project screen")
                w.key("ctrl+shift+l")
                said = lambda t: [n["name"] for n in t["nodes"] if n["role"] == "status" and "Nothing to measure" in n["name"]]
                tree = w.wait_for(said, what="the spoken answer")
                self.assertEqual(said(tree)[0], "Nothing to measure: the project has no clips")
                self.assertIsNone(Window.find(tree, "window", NOTICE))

    def test_a_phones_failed_command_reaches_the_phone_and_the_status_line(self):
        import phone_client  # noqa: E402  (websockets, which only this test needs)
        with tempfile.TemporaryDirectory() as folder:
            with Window(SONAVEL, ORVO, project=tone_project(ORVO, folder, 1)) as w:
                w.click(w.node("button", "Phone remote"))
                port = int(w.node("label", contains="http://")["name"].rsplit(":", 1)[1])
                code = re.fullmatch(r"Code ([0-9]{4})", w.node("label", contains="Code ")["name"]).group(1)

                async def phone():
                    ws, _reply = await phone_client.pair(port, code)
                    await ws.send('{"t": "mute", "track": 999, "on": true}')
                    message = await phone_client.next_message(
                        ws, lambda m: isinstance(m, str) and "999" in m and '"error"' in m)
                    await ws.close()
                    return message

                self.assertIn("999", asyncio.run(phone()))
                tree = w.wait_for(lambda t: any("999" in s for s in toasts(t)), what="the failure in the status line")
                self.assertIsNone(Window.find(tree, "window", NOTICE))
                w.wait_frames(5)
                self.assertIsNone(Window.find(w.tree(), "window", NOTICE))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
