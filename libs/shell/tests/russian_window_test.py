"""A Russian window, as a first start shows it (no language line in the settings): the menu bar and
its menus, the start screen's device box, the export window and the metronome's settings read
through the accessibility tree hold no English word but names, keys and units' symbols."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

from window_driver import Window

SONAVEL, ORVO = sys.argv[1], sys.argv[2]

LATIN_WORD = re.compile(r"[A-Za-z][A-Za-z0-9]*(?:[-+][A-Za-z0-9]+)*")
# Words that read the same in a Russian window: keys, formats and standards, the program's and the
# sound system's names, the names of the null sound host's devices, and the language chooser's
# own word for English.
ALLOWED = {
    "Ctrl", "Shift", "Alt", "Space", "SPACE", "Esc", "Enter", "Home", "Tab", "F3", "F8", "F11", "Ctrl+Shift+S",
    "Ctrl+Shift+Z", "Ctrl+Alt+E", "Ctrl+Z", "Ctrl+S", "Ctrl+O", "Ctrl+Q", "Ctrl+I", "Ctrl+E", "Ctrl+N", "Ctrl+Y",
    "WAV", "FLAC", "MP3", "M4A", "AAC", "MP4", "MIDI", "DAWproject", "Cubase", "CLAP", "VST3", "BPM", "LUFS", "dBTP",
    "dBFS", "LU", "RMS", "OSC", "QR", "Wi-Fi", "ALSA", "PulseAudio", "PipeWire", "ASIO", "Stereo", "Out", "H", "264",
    "Sonavel", "Plovatek", "VodAdovevu", "Rhai", "English", "float", "null", "default",
}
# Groups known to a screen reader by a fixed key that the tests find them by.
KEYS = {"top-bar", "project-bar", "transport-bar", "tab-strip", "arrange", "inspector", "about", "length", "summary"}


def english_words(nodes):
    found = set()
    for node in nodes:
        if node["name"] in KEYS:
            continue
        for text in (node["name"], node["value"]):
            found.update(word for word in LATIN_WORD.findall(text)
                         if word not in ALLOWED and len(word) > 1 and not re.fullmatch(r"[A-Z]\d*", word))
    return found


def within(tree, node):
    return [n for n in tree["nodes"] if n["id"] == node["id"] or n["id"].startswith(node["id"] + "/")]


class RussianWindow(unittest.TestCase):
    def test_menus_device_box_export_and_metronome_hold_no_english(self):
        with tempfile.TemporaryDirectory() as folder:
            script = os.path.join(folder, "make.rhai")
            with open(script, "w", encoding="utf-8") as f:
                f.write('set_project_name("Песня");\nlet t = add_track("Голос");\nadd_midi_clip(t, 0.0, 4.0);\n'
                        'save_project("song.orvo");\n')
            subprocess.run([ORVO, "run", script], check=True, capture_output=True, cwd=folder)
            with Window(SONAVEL, ORVO, language=None) as w:
                start = w.node("panel", "Начальный экран")
                w.wait_for(lambda t: Window.find(t, "label", contains="Это значения по умолчанию") is not None,
                           what="the device box's advice")
                self.assertEqual(english_words(within(w.tree(), start)), set(), "the start screen")
                for menu in ("Файл", "Правка", "Вид", "Окно"):
                    with self.subTest(menu=menu):
                        w.click(w.node("menu", menu))
                        tree = w.wait_for(lambda t: any(n["role"] == "menu item" for n in t["nodes"]),
                                          what="the %s menu open" % menu)
                        items = [n for n in tree["nodes"] if n["role"] in ("menu", "menu item")]
                        self.assertEqual(english_words(items), set())
                        w.key("Escape")
                        w.wait_for(lambda t: not any(n["role"] == "menu item" for n in t["nodes"]), what="the menu shut")
            with Window(SONAVEL, ORVO, project=os.path.join(folder, "song.orvo"), language=None) as w:
                w.wait_for(lambda t: t["screen"] == "project", what="the project")
                w.key("ctrl+alt+e")
                export = w.node("window", "Экспорт")
                self.assertEqual(english_words(within(w.tree(), export)), set(), "the export window")
                w.key("Escape")
                w.click(w.node("button", "Настройки метронома"))
                w.wait_for(lambda t: Window.find(t, "slider", contains="Гц") is not None or
                           any(" Гц" in n["value"] for n in t["nodes"]), what="the metronome's settings")
                transport = w.node("panel", "transport-bar")
                self.assertEqual(english_words(within(w.tree(), transport)), set(), "the transport and metronome")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
