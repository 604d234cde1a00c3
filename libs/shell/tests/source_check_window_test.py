"""Opening a project checks every audio source against its file, in English and in Russian: while
it reads, the opening screen names the file being read and how many of the sources are checked,
and the window goes on drawing. The content keys it computed are kept in the user's cache folder,
where the next window (another process) finds them; a take replaced since by other bytes is still
named as replaced."""
import hashlib
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from window_driver import Budget, Window, write_tone

SONAVEL, ORVO = sys.argv[1], sys.argv[2]
TITLE_TAIL = " — Plovatek Sonavel"

# A silent take no clip names, long enough that hashing it keeps the opening screen up for a while.
BIG_FRAMES = 1_000_000_000

# Per language: the reading phase's label, the notice's title and the replaced take's line.
TEXTS = {
    "en": ("Reading the audio", "Sonavel · Notice", "\n• source 3 (take-2.wav): another file is at its path"),
    "ru": ("Чтение аудио", "Sonavel · Уведомление", "\n• источник 3 (take-2.wav): по этому пути лежит другой файл"),
}


def orvo(folder, *args):
    return subprocess.run([ORVO] + list(args), cwd=folder, capture_output=True, text=True, check=True)


def big_silent_take(path):
    """A mono 16-bit WAV of BIG_FRAMES frames of silence (as the tone it stands in for), its data a
    hole in the file; its content key."""
    data = BIG_FRAMES * 2
    header = (b"RIFF" + struct.pack("<I", 36 + data) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, 48000, 96000, 2, 16)
              + b"data" + struct.pack("<I", data))
    with open(path, "wb") as f:
        f.write(header)
        f.truncate(len(header) + data)
    digest = hashlib.sha256(header)
    zeros = bytes(1 << 20)
    left = data
    while left:
        digest.update(zeros[:min(left, len(zeros))])
        left -= min(left, len(zeros))
    return "sha256:" + digest.hexdigest()


def make_projects(folder):
    """first.orvo (one clip) and takes.orvo: the clip of kept.wav, and the takes take-1.wav,
    take-2.wav and big.wav that no clip names."""
    write_tone(os.path.join(folder, "kept.wav"), 440)
    for i, frequency in ((1, 550), (2, 660)):
        write_tone(os.path.join(folder, "take-%d.wav" % i), frequency)
    write_tone(os.path.join(folder, "big.wav"), 330)  # stands in while the project is made
    orvo(folder, "new", "first.orvo")
    orvo(folder, "import", "first.orvo", "kept.wav")
    with open(os.path.join(folder, "takes.rhai"), "w") as f:
        f.write('load_project("first.orvo"); set_project_name("Takes"); import_audio("take-1.wav"); import_audio("take-2.wav"); '
                'import_audio("big.wav"); save_project("takes.orvo");')
    orvo(folder, "run", "takes.rhai")
    key = big_silent_take(os.path.join(folder, "big.wav"))
    project = os.path.join(folder, "takes.orvo")
    with open(project, encoding="utf-8") as f:
        text = f.read()
    found = re.search(r'path: "big\.wav",\n(.*?)duration_frames: \d+,\n(\s*)content_hash: "[^"]*"', text, re.S)
    text = (text[:found.start()] + 'path: "big.wav",\n' + found.group(1) + "duration_frames: %d,\n" % BIG_FRAMES
            + found.group(2) + 'content_hash: "%s"' % key + text[found.end():])
    with open(project, "w", encoding="utf-8") as f:
        f.write(text)
    return os.path.join(folder, "first.orvo"), project, key


def wait_until_settled(paths):
    """A file changed less than two seconds before it is hashed is not recorded (its times may not
    show a write in the same step): the takes are left to settle first."""
    budget = Budget(30)
    while any(time.time() - max(os.stat(p).st_mtime, os.stat(p).st_ctime) <= 2.2 for p in paths):
        if budget.expired():
            raise AssertionError("the files did not settle")
        time.sleep(0.1)


def recorded(cache):
    """The record's lines, by path: (size, content key)."""
    path = os.path.join(cache, "sonavel", "content-keys")
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().splitlines()
    assert lines[0] == "orvo content keys 1" and lines[-1].startswith("sum "), lines[:1] + lines[-1:]
    found = {}
    for line in lines[1:-1]:
        fields = line.split(" ", 7)
        found[fields[7]] = (int(fields[0]), fields[6])
    return found


def open_with_ctrl_o(w, project):
    w.key("ctrl+o")
    title = "Open Sonavel project" if w.language == "en" else "Открыть проект Sonavel"
    w.node("window", title)
    w.type_into(project, name="File name" if w.language == "en" else "Имя файла")
    w.key("Return")


class OpeningAProjectOfTakes(unittest.TestCase):
    def test_shows_what_it_reads_keeps_the_keys_and_still_finds_a_replaced_take(self):
        for language, (reading, notice_title, replaced_line) in TEXTS.items():
            with self.subTest(language), tempfile.TemporaryDirectory() as folder:
                cache = os.path.join(folder, "cache")
                first, project, big_key = make_projects(folder)
                takes = [os.path.join(folder, name) for name in ("kept.wav", "take-1.wav", "take-2.wav", "big.wav")]
                wait_until_settled(takes)
                with Window(SONAVEL, ORVO, first, language=language, env={"XDG_CACHE_HOME": cache}) as w:
                    w.wait_for(lambda t: t["screen"] == "project", what="the first project")
                    open_with_ctrl_o(w, project)
                    # The reading phase names the big take and counts the sources, frame after frame.
                    frames = set()

                    def reading_big(tree):
                        line = Window.find(tree, key="opening audio")
                        progress = Window.find(tree, key="opening progress")
                        if line and progress and progress["name"] == reading and line["name"].startswith("big.wav"):
                            frames.add(tree["frame"])
                            return line, progress
                        return None
                    line, progress = reading_big(w.wait_for(reading_big, what="the opening screen reading big.wav"))
                    self.assertRegex(line["name"], r"^big\.wav  ·  [1-4]/4$")
                    percent = int(progress["value"].rstrip(" %"))
                    self.assertTrue(62 <= percent < 90, progress["value"])
                    if os.environ.get("SONAVEL_SCREENSHOT_DIR"):
                        w.screenshot(copy_to=os.path.join(os.environ["SONAVEL_SCREENSHOT_DIR"],
                                                          "reading-audio-%s.png" % language))
                    w.wait_for(lambda t: reading_big(t) is not None and len(frames) >= 2,
                               what="another frame while the take is read")
                    w.wait_for(lambda t: t["title"] == "Takes" + TITLE_TAIL and Window.find(t, key="opening") is None,
                               what="the project of takes open")
                    self.assertIsNone(Window.find(w.tree(), "window", notice_title))
                keys = recorded(cache)
                for path in takes:
                    self.assertIn(path, keys)
                self.assertEqual(keys[os.path.join(folder, "big.wav")], (os.path.getsize(takes[3]), big_key))

                # Another window over the same cache: a take replaced by other bytes since is named.
                write_tone(takes[2], 770)
                with Window(SONAVEL, ORVO, project, language=language, env={"XDG_CACHE_HOME": cache}) as w:
                    w.wait_for(lambda t: t["screen"] == "project" and Window.find(t, "window", notice_title),
                               what="the project open with its notice")
                    notice = w.node("label", contains=replaced_line.strip("\n• "), within=w.node("window", notice_title))
                    self.assertIn(replaced_line, notice["name"])
                    self.assertNotIn("big.wav", notice["name"])
                    self.assertNotIn("take-1.wav", notice["name"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
