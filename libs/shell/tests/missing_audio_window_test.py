"""A project whose audio file is gone opens in the window, in English and in Russian: a notice names
the file and says how to bring it back, its clip stays in place drawn as missing and plays silent,
the other track plays and is edited as ever, and a save keeps the missing file's source."""
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

from window_driver import Window

SONAVEL, ORVO = sys.argv[1], sys.argv[2]

# The window's texts per language: the notice's title, its opening, the missing file's line, the
# missing clip's description and the label drawn on it.
TEXTS = {
    "en": ("Sonavel · Notice", "1 audio file(s) of the project cannot be found: their clips are silent",
           "\n• source 2 (gone.wav)", "0.000 s, 1.000 s, audio file missing", "Audio file missing"),
    "ru": ("Sonavel · Уведомление", "Не найдено аудиофайлов проекта: 1. Их клипы молчат",
           "\n• источник 2 (gone.wav)", "0.000 с, 1.000 с, аудиофайл не найден", "Аудиофайл не найден"),
}


def orvo(folder, *args):
    return subprocess.run([ORVO] + list(args), cwd=folder, capture_output=True, text=True, check=True)


def tone(path, frequency):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * frequency * i / 48000)))
                               for i in range(48000)))


def project_without_one_file(folder):
    """p.orvo with the tracks "kept" and "gone", each playing its own file; gone.wav then removed."""
    tone(os.path.join(folder, "kept.wav"), 440)
    tone(os.path.join(folder, "gone.wav"), 660)
    orvo(folder, "new", "p.orvo")
    orvo(folder, "import", "p.orvo", "kept.wav")
    orvo(folder, "import", "p.orvo", "gone.wav")
    os.remove(os.path.join(folder, "gone.wav"))
    return os.path.join(folder, "p.orvo")


def snapshot(project):
    return json.loads(subprocess.run([ORVO, "snapshot", project], capture_output=True, text=True, check=True).stdout)


def peak(path):
    """The largest magnitude in a render: 32-bit float samples in its data chunk."""
    with open(path, "rb") as f:
        data = f.read()
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if tag == b"data":
            return max(abs(v) for v in struct.unpack("<%df" % (size // 4), data[at + 8:at + 8 + size // 4 * 4]))
        at += 8 + size + (size & 1)
    raise AssertionError("no data chunk in " + path)


def clips_of(tree):
    return {n["name"]: n for n in tree["nodes"] if n["role"] == "clip"}


class AProjectWithAMissingFile(unittest.TestCase):
    def test_opens_names_the_file_and_keeps_the_rest_working(self):
        for language, (title, opening, line, described, drawn) in TEXTS.items():
            with self.subTest(language), tempfile.TemporaryDirectory() as folder:
                project = project_without_one_file(folder)
                before = snapshot(project)["sources"]
                with Window(SONAVEL, ORVO, project, language=language) as w:
                    w.wait_for(lambda t: t["screen"] == "project" and Window.find(t, "window", title),
                               what="the project open with its notice")
                    notice = w.node("label", contains=opening, within=w.node("window", title))
                    self.assertIn(line, notice["name"])
                    self.assertIn("orvo collect", notice["name"])
                    w.click(w.node("button", "OK" if language == "en" else "ОК", within=w.node("window", title)))
                    w.wait_for(lambda t: Window.find(t, "window", title) is None, what="the notice closed")
                    tree = w.wait_for(lambda t: len(clips_of(t)) == 2, what="both clips")
                    self.assertEqual(clips_of(tree)["gone"]["value"], described)
                    self.assertNotIn(described.split(", ")[-1], clips_of(tree)["kept"]["value"])
                    # The other track plays; the missing one is silent, and an edit goes on as ever.
                    out = w.send('render_wav("both.wav"); set_mute(1, true); render_wav("rest.wav"); '
                                 'set_mute(1, false); set_gain(1, -3.0); print("done");')
                    self.assertIn("done", out)
                    self.assertGreater(peak(os.path.join(folder, "both.wav")), 0.1)
                    self.assertEqual(peak(os.path.join(folder, "rest.wav")), 0)
                    w.key("ctrl+s")
                    w.wait_for(lambda t: snapshot(project)["tracks"][0]["volume_db"] == -3.0, what="the save")
                self.assertEqual(snapshot(project)["sources"], before)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
