"""A project whose audio file is gone opens in the window, in English and in Russian: a notice names
the file and says how to bring it back, its clip stays in place drawn as missing and plays silent,
the other track is edited as ever, and a save keeps the missing file's source. A file replaced by
another of the same name, or damaged, opens the same way, each named with what is wrong and what to
do; one this user may not read says so and how to let it. A render or an export, from the window as
from the command line, refuses such a project, naming the file, also one spoilt after the project
opened."""
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

from window_driver import Window, bound_by_permissions, write_tone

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


def project_without_one_file(folder):
    """p.orvo with the tracks "kept" and "gone", each playing its own file; gone.wav then removed."""
    write_tone(os.path.join(folder, "kept.wav"), 440)
    write_tone(os.path.join(folder, "gone.wav"), 660)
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


def refused(w, script):
    """What a script the window refuses to run says (the script is expected to fail)."""
    w.wait_frames(2)
    code, out, err = w.orvo_run("send", "--session", w.process.pid, "-e", script, check=False)
    assert code != 0, "the window ran " + script + ": " + out
    return out + err


def assert_refuses_renders(test, w, folder, named, advice=None):
    """The window's render and its export both refuse, naming the file (with what to do, in the
    command line's words), and write nothing."""
    for script, made in (('render_wav("mix.wav")', "mix.wav"), ('export_mix("mix.flac")', "mix.flac")):
        said = refused(w, script)
        test.assertIn(named, said, script)
        if advice:
            test.assertIn(advice, said, script)
        test.assertFalse(os.path.exists(os.path.join(folder, made)), script)


def clips_of(tree):
    return {n["name"]: n for n in tree["nodes"] if n["role"] == "clip"}


def notice_then_clips(w, language, contains, count, picture):
    """The notice the project opened with (its label holding `contains`), and the tree once it is
    dismissed and `count` clips are drawn; with SONAVEL_SCREENSHOT_DIR its picture is kept."""
    title = TEXTS[language][0]
    w.wait_for(lambda t: t["screen"] == "project" and Window.find(t, "window", title),
               what="the project open with its notice")
    notice = w.node("label", contains=contains, within=w.node("window", title))
    if os.environ.get("SONAVEL_SCREENSHOT_DIR"):
        w.screenshot(copy_to=os.path.join(os.environ["SONAVEL_SCREENSHOT_DIR"], "%s-%s.png" % (picture, language)))
    w.click(w.node("button", "OK" if language == "en" else "ОК", within=w.node("window", title)))
    w.wait_for(lambda t: Window.find(t, "window", title) is None, what="the notice closed")
    return notice, w.wait_for(lambda t: len(clips_of(t)) == count, what="%d clips" % count)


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
                    # A render would lack the missing track: it refuses; an edit goes on as ever.
                    assert_refuses_renders(self, w, folder, "gone.wav")
                    self.assertIn("done", w.send('set_gain(1, -3.0); print("done");'))
                    w.key("ctrl+s")
                    w.wait_for(lambda t: snapshot(project)["tracks"][0]["volume_db"] == -3.0, what="the save")
                self.assertEqual(snapshot(project)["sources"], before)


# Per language: the notice's opening, the replaced and the damaged file's lines, the clips' values.
UNUSABLE = {
    "en": ("3 audio file(s) of the project cannot be played: their clips are silent and marked",
           "\n• source 2 (swapped.wav): another file is at its path",
           "\n• source 3 (broken.wav): the file is damaged or is not audio that imports",
           "\n• source 4 (cut.wav): the file is damaged or is not audio that imports",
           "0.000 s, 1.000 s, audio file replaced", "0.000 s, 1.000 s, audio file damaged", "import it as a new clip"),
    "ru": ("Невозможно воспроизвести аудиофайлов проекта: 3. Их клипы молчат и отмечены",
           "\n• источник 2 (swapped.wav): по этому пути лежит другой файл",
           "\n• источник 3 (broken.wav): файл повреждён или не является аудио, которое можно импортировать",
           "\n• источник 4 (cut.wav): файл повреждён или не является аудио, которое можно импортировать",
           "0.000 с, 1.000 с, аудиофайл заменён", "0.000 с, 1.000 с, аудиофайл повреждён", "импортируйте его как новый клип"),
}


# Per language: what a render refused for a replaced and for a damaged file says to do.
RENDER_ADVICE = {
    "en": ("to use the file that is there now, import it as a new clip",
           "the file is damaged or is not audio that imports: put the project's own file back at that path"),
    "ru": ("чтобы использовать файл, который лежит там сейчас, импортируйте его как новый клип",
           "файл повреждён или не является аудио, которое можно импортировать: верните по этому пути"),
}


def project_with_unusable_files(folder):
    """p.orvo with the tracks "kept", "swapped", "broken" and "cut", each playing its own file; then
    swapped.wav is replaced by another tone of the same name, broken.wav by bytes that are no audio
    at all, and cut.wav loses its second half."""
    for name, frequency in (("kept", 440), ("swapped", 660), ("broken", 880), ("cut", 990)):
        write_tone(os.path.join(folder, name + ".wav"), frequency)
    orvo(folder, "new", "p.orvo")
    for name in ("kept", "swapped", "broken", "cut"):
        orvo(folder, "import", "p.orvo", name + ".wav")
    write_tone(os.path.join(folder, "swapped.wav"), 330)
    with open(os.path.join(folder, "broken.wav"), "wb") as f:
        f.write(b"RIFF\x10\x00\x00\x00WAVEjunk" + bytes(200))
    # Cut short, as a copy that stopped half way leaves it: its header still gives the whole length.
    with open(os.path.join(folder, "cut.wav"), "r+b") as f:
        f.truncate(48044)
    return os.path.join(folder, "p.orvo")


class AProjectWithAReplacedOrDamagedFile(unittest.TestCase):
    def test_opens_names_each_file_with_what_is_wrong_and_the_render_refuses(self):
        for language, (opening, swapped, broken, cut, replaced_value, damaged_value, advice) in UNUSABLE.items():
            with self.subTest(language), tempfile.TemporaryDirectory() as folder:
                project = project_with_unusable_files(folder)
                with Window(SONAVEL, ORVO, project, language=language) as w:
                    notice, tree = notice_then_clips(w, language, opening, 4, "unusable-notice")
                    for line in (swapped, broken, cut, advice):
                        self.assertIn(line, notice["name"])
                    self.assertEqual(clips_of(tree)["swapped"]["value"], replaced_value)
                    self.assertEqual(clips_of(tree)["broken"]["value"], damaged_value)
                    self.assertEqual(clips_of(tree)["cut"]["value"], damaged_value)
                    if os.environ.get("SONAVEL_SCREENSHOT_DIR"):
                        w.screenshot(copy_to=os.path.join(os.environ["SONAVEL_SCREENSHOT_DIR"],
                                                          "unusable-clips-%s.png" % language))
                    replaced_advice, damaged_advice = RENDER_ADVICE[language]
                    assert_refuses_renders(self, w, folder, "swapped.wav", replaced_advice)
                    # With the replaced file's track gone, the damaged one still refuses.
                    w.send('remove_track(track_ids()[1]);')
                    assert_refuses_renders(self, w, folder, "broken.wav", damaged_advice)
                refused = subprocess.run([ORVO, "render", project, os.path.join(folder, "mix.wav")], cwd=folder,
                                         capture_output=True, text=True)
                self.assertNotEqual(refused.returncode, 0)
                self.assertIn("swapped.wav", refused.stderr + refused.stdout)


# Per language: the notice's opening of the files not found and of those that cannot be played,
# and the words a cut-short file's line ends with.
MANY = {
    "en": ("40 audio file(s) of the project cannot be found", "4 audio file(s) of the project cannot be played",
           ": the file is damaged or is not audio that imports", ": another file is at its path"),
    "ru": ("Не найдено аудиофайлов проекта: 40", "Невозможно воспроизвести аудиофайлов проекта: 4",
           ": файл повреждён или не является аудио, которое можно импортировать", ": по этому пути лежит другой файл"),
}


def project_with_many_bad_files(folder):
    """p.orvo playing "good.wav" and 44 more files: forty then removed, two replaced by other tones,
    one damaged and one cut short (its header still giving the whole length)."""
    names = ["good.wav"] + ["take%02d.wav" % i for i in range(1, 45)]
    orvo(folder, "new", "p.orvo")
    for number, name in enumerate(names):
        write_tone(os.path.join(folder, name), 300 + 10 * number, frames=4800)
        orvo(folder, "import", "p.orvo", name)
    for name in names[1:41]:
        os.remove(os.path.join(folder, name))
    for name in names[41:43]:
        write_tone(os.path.join(folder, name), 1000, frames=4800)
    with open(os.path.join(folder, names[43]), "wb") as f:
        f.write(b"RIFF\x10\x00\x00\x00WAVEjunk" + bytes(64))
    with open(os.path.join(folder, names[44]), "r+b") as f:
        f.truncate(4000)
    return os.path.join(folder, "p.orvo"), names


class AProjectWithManyBadFiles(unittest.TestCase):
    def test_the_notice_names_every_one_and_scrolls_to_the_last(self):
        for language, (not_found, not_played, damaged, replaced) in MANY.items():
            with self.subTest(language), tempfile.TemporaryDirectory() as folder:
                project, names = project_with_many_bad_files(folder)
                title = TEXTS[language][0]
                source = "source" if language == "en" else "источник"
                with Window(SONAVEL, ORVO, project, language=language) as w:
                    w.wait_for(lambda t: t["screen"] == "project" and Window.find(t, "window", title),
                               what="the project open with its notice")
                    window = w.node("window", title)
                    notice = w.node("label", contains=not_found, within=window)
                    text = notice["name"]
                    self.assertIn(not_played, text)
                    # Every file is named, the last as well as the first: none is left to "… and N more".
                    for number, name in enumerate(names[1:], start=2):
                        self.assertIn("\n• %s %d (%s)" % (source, number, name), text)
                    self.assertNotIn("…", text)
                    for name in names[41:43]:
                        self.assertIn("(%s)%s" % (name, replaced), text)
                    for name in names[43:45]:
                        self.assertIn("(%s)%s" % (name, damaged), text)
                    # The list is taller than the notice keeps on screen: Page Down brings the end
                    # into view, and the notice stays on the screen.
                    screen = w.geometry()
                    self.assertLessEqual(window["rect"][1] + window["rect"][3], screen[3])
                    self.assertGreater(notice["rect"][3], window["rect"][3])
                    top = notice["rect"][1]
                    if os.environ.get("SONAVEL_SCREENSHOT_DIR"):
                        w.screenshot(copy_to=os.path.join(os.environ["SONAVEL_SCREENSHOT_DIR"],
                                                          "many-bad-files-top-%s.png" % language))
                    w.key("Next", "Next", "Next")
                    w.wait_for(lambda t: Window.find(t, "label", contains=not_found)["rect"][1] < top,
                               what="the notice's list scrolled")
                    if os.environ.get("SONAVEL_SCREENSHOT_DIR"):
                        w.screenshot(copy_to=os.path.join(os.environ["SONAVEL_SCREENSHOT_DIR"],
                                                          "many-bad-files-end-%s.png" % language))
                    w.click(w.node("button", "OK" if language == "en" else "ОК", within=window))
                    w.wait_for(lambda t: Window.find(t, "window", title) is None, what="the notice closed")
                    if language == "en":
                        said = refused(w, 'render_wav("mix.wav")')
                        self.assertIn("take01.wav", said)
                        self.assertIn("put it back at that path", said)


# Per language: the notice's line of a file this user may not read (what is wrong and what to do, as
# no other file is to be put back), its clip's value, and what a render refused for it says to do.
DENIED = {
    "en": ("1 audio file(s) of the project may not be read by this user: their clips are silent and marked, and the "
           "project keeps their paths. Give this user permission to read each file and to enter its folder, then open "
           "the project again.\n• source 2 (locked.wav)", "0.000 s, 1.000 s, audio file not readable",
           "(the file may not be read by this user: give this user permission to read it"),
    "ru": ("Этому пользователю нельзя читать аудиофайлы проекта: 1. Их клипы молчат и отмечены, а проект хранит их "
           "пути. Дайте ему право читать каждый файл и входить в его папку, затем откройте проект заново.\n"
           "• источник 2 (locked.wav)", "0.000 с, 1.000 с, аудиофайл недоступен для чтения",
           "(этому пользователю нельзя читать файл: дайте ему право читать файл"),
}


class AFileThisUserMayNotRead(unittest.TestCase):
    def test_opens_says_it_may_not_be_read_and_the_render_refuses(self):
        for language, (line, value, advice) in DENIED.items():
            with self.subTest(language), tempfile.TemporaryDirectory() as folder:
                sonavel = bound_by_permissions(SONAVEL, folder)
                if sonavel is None:
                    self.skipTest("root reads every file here")
                for name, frequency in (("kept", 440), ("locked", 660)):
                    write_tone(os.path.join(folder, name + ".wav"), frequency)
                orvo(folder, "new", "p.orvo")
                for name in ("kept", "locked"):
                    orvo(folder, "import", "p.orvo", name + ".wav")
                os.chmod(os.path.join(folder, "locked.wav"), 0)
                with Window(sonavel, ORVO, os.path.join(folder, "p.orvo"), language=language) as w:
                    notice, tree = notice_then_clips(w, language, line, 2, "not-readable-notice")
                    self.assertEqual(notice["name"].count("\n"), 1, notice["name"])  # no other group's advice
                    self.assertEqual(clips_of(tree)["locked"]["value"], value)
                    assert_refuses_renders(self, w, folder, "locked.wav", advice)


class AFileSpoiltWhileTheProjectIsOpen(unittest.TestCase):
    def test_refuses_the_render_and_the_export_naming_the_file(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, frequency in (("kept", 440), ("later", 660)):
                write_tone(os.path.join(folder, name + ".wav"), frequency)
            orvo(folder, "new", "p.orvo")
            for name in ("kept", "later"):
                orvo(folder, "import", "p.orvo", name + ".wav")
            project = os.path.join(folder, "p.orvo")
            with Window(SONAVEL, ORVO, project) as w:
                w.wait_for(lambda t: t["screen"] == "project" and len(clips_of(t)) == 2, what="the project open")
                self.assertIn("done", w.send('render_wav("before.wav"); print("done");'))
                self.assertGreater(peak(os.path.join(folder, "before.wav")), 0.1)
                # Another tone put in its place, as a copy over it does.
                write_tone(os.path.join(folder, "new.wav"), 330)
                os.replace(os.path.join(folder, "new.wav"), os.path.join(folder, "later.wav"))
                assert_refuses_renders(self, w, folder, "later.wav")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
