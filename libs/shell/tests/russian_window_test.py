"""A Russian window, as a first start shows it (no language line in the settings), read through
the accessibility tree: the start screen with its device box, the wizard and its folder dialog,
the menus, every tool window of the Window menu and the video window, the file dialogs, the
export window, the metronome, the mixer, the track and clip menus, the editors (Pitch Tune with
its notes, Time Warp, the MIDI editor and its quantize window), the questions and prompts, the
spoken menu and the track's spoken lists, a failed model download, the DAWproject export's
report and import's notice, the insert picker without plug-ins, Space without a sound device,
every parameter of the built-in synthesizer and a settings line not understood hold no English word in
any node's name or value but names, keys and units' symbols. Every finding of a test is listed
at once, with the node it was found in. The inspector's Pitch Tune rows fit its width.

With SONAVEL_SCREENSHOT_DIR naming a folder, a picture of each step is kept there."""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest
import zipfile

from screens_window_test import keep_picture
from window_driver import Window, WindowError, bound_by_permissions

SONAVEL, ORVO = sys.argv[1], sys.argv[2]

LATIN_WORD = re.compile(r"[A-Za-z][A-Za-z0-9]*(?:[-+'][A-Za-z0-9]+)*")
# Words that read the same in a Russian window: formats and standards, the program's, the script
# language's and the sound systems' names, and the language chooser's own word for English.
ALLOWED = {
    "WAV", "FLAC", "MP3", "M4A", "AAC", "MP4", "OGG", "Ogg", "Vorbis", "Matroska", "WebM", "MID", "MIDI", "DAWproject", "Cubase", "Bitwig",
    "Studio", "One", "CLAP", "VST3", "BPM", "LUFS", "dBTP", "dBFS", "LU", "RMS", "OSC", "QR", "Wi-Fi", "ALSA",
    "PulseAudio", "PipeWire", "ASIO", "JACK", "ELF", "H", "264", "SDR", "ID", "RPN", "F0", "MIT",
    "Sonavel", "SONAVEL", "Plovatek", "VodAdovevu", "VODADOVEVU", "Rhai", "English", "float", "null", "default",
    "orvo", "UTF-8",
}
# Key names, alone or in chords ("Ctrl+Shift+S"), as the keys themselves show them: the arrows, the
# space bar and the signs are said by their signs or their Russian names.
KEY_NAMES = {"Ctrl", "Shift", "Alt", "Esc", "Enter", "Home", "End", "Tab", "Del", "Backspace", "PgUp", "PgDn",
             "Insert"} | {"F%d" % i for i in range(1, 36)}
# Texts that are names wherever they stand: the trade's term for learning a controller, a preset
# format, the built-in instruments, addresses, paths, file names, colours' codes.
NAMES = re.compile(r"\bMIDI Learn\b|\bNexus FXP\b|\bPlovatek (?:Synth|Patch|Drums)\b|https?://\S+|(?<![\w.])[/~][^\s,;()«»\"]*|#[0-9A-Fa-f]{6,8}\b|`[^`]*`|\b[A-Z][A-Z0-9_]+=\w+|"
                   r"[\w.+-]+\.(?:orvo|wav|mp3|flac|ogg|mid|midi|mp4|mkv|webm|m4a|dawproject|rhai|qzvideo|ckpt|yaml|"
                   r"json|txt|exe)\b", re.I)
# The titles of the models the stems window offers for download: names, like a plug-in's.
MODEL_TITLES = ("6 stems - BS-RoFormer SW (jarredou)", "Vocals - Mel-Band RoFormer (KimberleyJSN)")
# Every node is named in the window's language: the tests find panels and labels by their ids.
KEYS = set()


def table_pairs():
    """The translation table's pairs, English to Russian, read from its source."""
    one = r'"(?:[^"\\]|\\.)*"'
    rows = []
    for table in ("translation_table.cpp", "refusal_table.cpp", "diagnostic_table.cpp"):
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", table), encoding="utf-8") as f:
            rows += re.findall(r'^\s*\{(' + one + r'), (' + one + r')\},$', f.read(), re.M)
    return {json.loads(english): json.loads(russian) for english, russian in rows}


PAIRS = table_pairs()


def ru(english):
    """The Russian text the window shows for an English text of the table."""
    return PAIRS[english]


def is_allowed(word):
    if word in ALLOWED or len(word) == 1 or re.fullmatch(r"[A-Z]\d*", word):
        return True
    return all(part in KEY_NAMES or len(part) == 1 for part in word.split("+"))


class Findings:
    """The English words found so far, each with a node it was found in."""

    def __init__(self):
        self.found = {}
        self.names = set(MODEL_TITLES)
        self.paths = set()  # paths, and lines of the user's files, a text may show among its words
        self.file_words = set()  # words of a file's own language (its keys and values), as a text names them

    def add_names_under(self, folder):
        """The names of the files and folders under `folder` are the user's: a row or label that
        shows one of them (or a file's name without its extension, as a project's) stands as it is."""
        for _, folders, files in os.walk(folder):
            self.names.update(folders + files + [os.path.splitext(f)[0] for f in files])

    def words(self, text):
        if text.strip().lstrip("▸").strip() in self.names:
            return set()
        for path in self.paths:
            text = text.replace(path, " ")
        return {word for word in LATIN_WORD.findall(NAMES.sub(" ", text))
                if not is_allowed(word) and word not in self.file_words}

    def read(self, nodes, where):
        for node in nodes:
            texts = [] if node["name"] in KEYS else [node["name"]]
            # What a text field holds is the user's (a name, a path, a script); its name is not.
            if node["role"] != "text field":
                texts.append(node["value"])
            for text in texts:
                for word in self.words(text):
                    self.found.setdefault((word, node["role"], text[:160]), "%s: %s" % (where, node["id"][-70:]))

    def listed(self):
        return sorted("%r in %s %r (%s)" % (word, role, text, where) for (word, role, text), where in self.found.items())


def write_sung_line(path):
    """A sung-like line in stereo: A3 for 1 s, a glide up, C4 for 1 s."""
    parts = []
    folder = os.path.dirname(path)
    for name, args in (("a.wav", ["1", "sine", "220"]), ("g.wav", ["0.2", "sine", "220-261.63"]),
                       ("c.wav", ["1", "sine", "261.63"])):
        parts.append(os.path.join(folder, name))
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", parts[-1], "synth"] + args + ["vol", "0.4"], check=True)
    subprocess.run(["sox"] + parts + [path], check=True)
    for part in parts:
        os.remove(part)


def scripted_project(folder, lines):
    """The project "песня.orvo" named "Песня" that a script makes from a sung line "тон.wav" on
    its first track and the script's `lines`."""
    write_sung_line(os.path.join(folder, "тон.wav"))
    script = os.path.join(folder, "make.rhai")
    with open(script, "w", encoding="utf-8") as f:
        f.write('set_project_name("Песня");\nimport_files(["тон.wav"]);\n' + lines + 'save_project("песня.orvo");\n')
    subprocess.run([ORVO, "run", script], check=True, capture_output=True, cwd=folder)
    os.remove(script)
    return os.path.join(folder, "песня.orvo")


def russian_project(folder):
    """A project whose every name is Russian: a sung line on its own track and a MIDI clip with
    two notes."""
    return scripted_project(folder, 'let t = add_track("Голос");\nlet c = add_midi_clip(t, 0.0, 4.0);\n'
                                    'add_midi_note(c, 0.26, 0.5, 60, 100);\nadd_midi_note(c, 1.07, 0.5, 64, 100);\n'
                                    'add_fx_track("Эхо");\nadd_group_track("Хор");\n')


def file_dialog(w):
    """The id of the in-window file dialog, whatever its title."""
    def dialog(tree):
        return next((n["id"] for n in tree["nodes"] if n["role"] == "window" and n["id"].endswith("###file-dialog")), None)
    return dialog(w.wait_for(dialog, what="the file dialog"))


def cancel_file_dialog(w):
    w.click(w.node("button", ru("Cancel"), within=file_dialog(w)))
    w.wait_for(lambda t: not any(n["id"].endswith("###file-dialog") for n in t["nodes"]), what="the file dialog shut")


def dawproject_source(folder):
    """A project whose DAWproject export changes things (a fader above +6 dB, a transposed clip
    rendered)."""
    return scripted_project(folder, 'let t = track_ids()[0];\nset_gain(t, 9.0);\nlet c = clip_ids(t)[0];\n'
                                    'set_clip_fades(c, 0.2, 0.3);\nset_clip_transpose(c, 2.0);\n')


def without_audio(archive, copy):
    """A copy of a DAWproject archive that has lost its one audio file, which an import notes
    missing by its path in the archive; returns that path."""
    with zipfile.ZipFile(archive) as source, zipfile.ZipFile(copy, "w") as target:
        audio = [e.filename for e in source.infolist() if e.filename.lower().endswith(".wav")]
        for entry in source.infolist():
            if entry.filename not in audio:
                target.writestr(entry, source.read(entry))
    assert len(audio) == 1, audio
    return audio[0]


def first_node(w, prefix, what):
    """The first node whose id starts with `prefix`, once there is one."""
    def found(tree):
        return next((n for n in tree["nodes"] if n["id"].startswith(prefix)), None)
    return found(w.wait_for(found, what=what))


def dismiss_notice(w):
    box = w.node("window", ru("Sonavel · Notice"))
    w.click_until(w.node("button", ru("OK"), within=box), lambda t: Window.find(t, "window", ru("Sonavel · Notice")) is None,
                  "the notice shut")


def notice(w):
    """The text of the window's notice, once one is up."""
    def found(tree):
        box = Window.find(tree, "window", ru("Sonavel · Notice"))
        if not box:
            return None
        return next((n for n in tree["nodes"] if n["role"] == "label" and n["id"].startswith(box["id"])), None)
    return found(w.wait_for(found, what="the notice"))["name"]


class RussianWindow(unittest.TestCase):
    def setUp(self):
        self.findings = Findings()
        self.folder = tempfile.mkdtemp(prefix="russian-window-")
        self.findings.add_names_under(self.folder)

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def window(self, project=None, env=None, sonavel=SONAVEL):
        w = Window(sonavel, ORVO, project=project, env=env, language=None)
        self.findings.add_names_under(self.folder)
        self.findings.add_names_under(w.folder)
        return w

    def check(self, w, where, window=None):
        """Reads the whole tree of the main window (or of a window of its own) as it is now."""
        w.wait_frames(2)
        self.findings.read(w.tree(window)["nodes"], where)
        keep_picture(w, re.sub(r"[^\w-]+", "-", where))

    def assert_no_english(self):
        listed = self.findings.listed()
        self.assertEqual(listed, [], "English in the Russian window:\n" + "\n".join(listed))

    def open_from_menu(self, w, menu, item):
        for _ in range(3):
            w.click(w.node("menu", menu))
            try:
                w.wait_for(lambda t: Window.find(t, "menu item", item) is not None, what="the %s menu" % menu, limit=10)
                break
            except WindowError:
                continue
        w.click(w.node("menu item", item))

    def switch_on(self, w, role, name):
        w.click_until(w.node(role, name), lambda t: "checked" in Window.find(t, role, name)["states"], name + " on")

    def test_start_screen_wizard_and_its_folder_dialog(self):
        with self.window() as w:
            w.node("text field", ru("Project name"))
            self.check(w, "wizard")
            w.type_into("2025", name=ru("Project name"))  # the test's keyboard types Latin letters only
            w.key("Return")
            w.node("label", contains="2025.orvo")
            self.check(w, "wizard location")
            w.click(w.node("button", contains=ru("Choose folder…")))
            w.node("window", ru("Where shall we save the project?"))
            self.check(w, "folder dialog")
            w.click(w.node("button", ru("Cancel"), within=w.node("window", ru("Where shall we save the project?"))))
            w.wait_for(lambda t: Window.find(t, "window", ru("Where shall we save the project?")) is None,
                       what="the folder dialog shut")
            w.key("Escape")
            w.wait_for(lambda t: Window.find(t, "label", contains="Это значения по умолчанию") is not None,
                       what="the device box's advice")
            self.check(w, "start screen")
            w.click(w.node("list row", ru("Open other…")))
            dialog = w.node("window", ru("Open Sonavel project"))
            self.check(w, "open dialog")
            w.click(w.node("button", ru("Cancel"), within=dialog))
            w.click(w.node("list row", ru("Settings")))
            w.node("window", ru("Settings"))
            self.check(w, "settings")
        self.assert_no_english()

    def test_tool_windows_file_dialogs_and_menus_of_a_project(self):
        with self.window(russian_project(self.folder)) as w:
            w.wait_for(lambda t: t["screen"] == "project", what="the project")
            self.check(w, "project")
            for menu in ("File", "Edit", "View", "Window"):
                w.click(w.node("menu", ru(menu)))
                w.wait_for(lambda t: any(n["role"] == "menu item" for n in t["nodes"]), what="the %s menu" % menu)
                self.check(w, "menu " + menu)
                items = [n["name"] for n in w.tree()["nodes"] if n["role"] == "menu item"]
                w.key("Escape")
                w.wait_for(lambda t: not any(n["role"] == "menu item" for n in t["nodes"]), what="the menu shut")
            w.click(w.node("clip", "тон"))  # the clip and stems windows show a clip
            for item in items:  # the Window menu's
                self.open_from_menu(w, ru("Window"), item)
                self.check(w, "window " + item)
                if item == ru("Video"):
                    w.wait_for(lambda t: t is not None, what="the video window", window="video")
                    self.check(w, "video window", window="video")
            for keys in ("ctrl+o", "ctrl+i", "ctrl+shift+s"):
                w.key(keys)
                w.node("text field", ru("File name"))
                self.check(w, "dialog " + keys)
                cancel_file_dialog(w)
            w.key("ctrl+alt+e")
            w.node("window", ru("Export"))
            self.check(w, "export")
            w.key("Escape")
            w.click(w.node("button", ru("Metronome settings")))
            w.wait_for(lambda t: any(" Гц" in n["value"] for n in t["nodes"]), what="the metronome's settings")
            self.check(w, "metronome")
            w.key("Escape")
            w.key("F3")
            w.node("panel", key="mixer")
            self.check(w, "mixer")
        self.assert_no_english()

    def test_editors_menus_and_the_inspector(self):
        with self.window(russian_project(self.folder)) as w:
            w.move_to(*w.centre(w.node("track", "Голос")))
            w.wait_frames(1)
            w.xdotool("click", 3)
            w.node("menu item", ru("Delete Track"))
            self.check(w, "track menu")
            w.key("Escape")
            clip = w.node("clip", "тон")
            w.move_to(*w.centre(clip))
            w.wait_frames(1)
            w.xdotool("click", 3)
            w.wait_for(lambda t: any(n["role"] == "menu item" for n in t["nodes"]), what="the clip menu")
            self.check(w, "clip menu")
            w.key("Escape")
            w.click(clip)
            self.check(w, "clip selected")
            w.double_click(w.centre(clip), lambda t: Window.find(t, "tab", ru("Pitch Tune")) is not None)
            self.check(w, "pitch tune")
            w.click(w.node("button", ru("Detect notes")))
            w.wait_for(lambda t: Window.find(t, "clip", contains="0") is not None and
                       any(n["role"] == "clip" and n["id"].startswith("editors") for n in t["nodes"]),
                       what="the detected notes", limit=120)
            self.check(w, "pitch tune notes")
            # The inspector's Pitch Tune rows wrap where the Russian texts are longer: no control
            # reaches past its edge.
            tree = w.tree()
            inspector = Window.find(tree, "panel", key="inspector")
            right = inspector["rect"][0] + inspector["rect"][2]
            cut = [n["name"] for n in tree["nodes"] if n["id"].startswith("inspector/")
                   and n["role"] in ("button", "toggle") and n["rect"][0] + n["rect"][2] > right + 0.5]
            self.assertEqual(cut, [], "cut off at the inspector's edge")
            self.switch_on(w, "toggle", ru("Time Warp mode"))
            self.check(w, "time warp")
            w.click(w.node("tab", ru("Project")))
            midi = [n for n in w.tree()["nodes"] if n["role"] == "clip" and n["name"] != "тон"][0]
            w.double_click(w.centre(midi), lambda t: Window.find(t, "tab", ru("MIDI editor")) is not None)
            self.check(w, "midi editor")
            self.switch_on(w, "toggle", ru("Quantize…"))
            w.node("window", ru("Quantize notes"))
            self.check(w, "quantize")
        self.assert_no_english()

    def test_a_download_that_fails_says_why_in_russian(self):
        # Every address the download tries goes through a proxy on this machine that refuses it,
        # so nothing is fetched, whether or not the machine has a network.
        proxy = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        proxy.bind(("127.0.0.1", 0))
        address = "http://127.0.0.1:%d" % proxy.getsockname()[1]
        proxy.close()
        offline = {"PLOVATEK_MODELS": os.path.join(self.folder, "models"), "https_proxy": address,
                   "HTTPS_PROXY": address, "all_proxy": address, "no_proxy": "", "NO_PROXY": ""}
        with self.window(russian_project(self.folder), env=offline) as w:
            self.open_from_menu(w, ru("Window"), ru("Split into stems"))
            stems = w.node("window", ru("Split into stems"))
            self.check(w, "stems")
            w.click(w.node("button", ru("Download"), within=stems))
            notice = w.node("label", contains="Не удалось скачать модель: ", within=w.node("window", ru("Sonavel · Notice")))
            self.assertTrue(notice["name"].endswith(": сервер недоступен"), notice["name"])
            self.check(w, "failed download")
        self.assert_no_english()

    def test_questions_and_prompts(self):
        project = russian_project(self.folder)
        shutil.copyfile(project, os.path.join(self.folder, "x.orvo"))
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=blue:s=64x36:d=1", "-pix_fmt", "yuv420p",
                        os.path.join(self.folder, "v.mp4")], check=True)
        with self.window(project) as w:
            w.wait_for(lambda t: t["screen"] == "project", what="the project")
            # A save over a file that is there asks first.
            w.key("ctrl+shift+s")
            dialog = file_dialog(w)
            w.type_into(os.path.join(self.folder, "x.orvo"), name=ru("File name"), within=dialog)
            w.key("Return")
            w.node("window", ru("Replace file?"))
            self.check(w, "replace question")
            w.click(w.node("button", ru("Cancel"), within=w.node("window", ru("Replace file?"))))
            w.wait_for(lambda t: Window.find(t, "window", ru("Replace file?")) is None, what="the question gone")
            cancel_file_dialog(w)
            # The DAWproject export's own dialog.
            w.click(w.node("button", ru("Export for Cubase")))
            self.check(w, "dawproject dialog")
            cancel_file_dialog(w)
            # A video brought in asks how.
            w.key("ctrl+i")
            w.type_into(os.path.join(self.folder, "v.mp4"), name=ru("File name"), within=file_dialog(w))
            w.key("Return")
            w.node("window", ru("Bring in video"))
            self.check(w, "video prompt")
            w.key("Escape")
            w.wait_for(lambda t: Window.find(t, "window", ru("Bring in video")) is None, what="the video prompt shut")
            # Quitting with unsaved changes asks to save them.
            w.send('add_track("Ещё");')
            w.wait_for(lambda t: " * " in t["title"], what="the unsaved mark")
            self.open_from_menu(w, ru("File"), ru("Quit"))
            w.node("window", ru("Save your session?"))
            self.check(w, "save prompt")
        self.assert_no_english()

    def test_reports_and_notices_of_libraries(self):
        # The DAWproject export's report and the import's notice, line by line.
        project = dawproject_source(self.folder)
        archive = os.path.join(self.folder, "obmen.dawproject")  # typed: Latin letters
        with self.window(project) as w:
            w.wait_for(lambda t: t["screen"] == "project", what="the project")
            w.click(w.node("button", ru("Export for Cubase")))
            w.type_into(archive, name=ru("File name"), within=file_dialog(w))
            w.key("Return")
            report = notice(w)
            self.assertIn(ru("{}: fader above +6 dB, set to +6 dB").replace("{}", "тон"), report)
            self.assertIn(ru("{} clip(s) with note edits, transposition or event volume, as rendered audio")
                          .replace("{}", "1"), report)
            self.check(w, "dawproject export report")
            dismiss_notice(w)
            lost = os.path.join(self.folder, "bez-zvuka.dawproject")
            missing = without_audio(archive, lost)
            self.findings.add_names_under(self.folder)
            self.findings.paths.add(missing)
            w.key("ctrl+o")
            w.type_into(lost, name=ru("File name"), within=file_dialog(w))
            w.key("Return")
            self.assertIn(ru("audio file {} is missing").replace("{}", missing), notice(w))
            self.check(w, "dawproject import notice")
            dismiss_notice(w)
            # The insert picker of a machine without plug-ins.
            w.key("F3")
            w.click(first_node(w, "mixer/empty-insert", "an empty insert slot"))
            w.node("label", ru("No plug-ins found in the CLAP and VST3 folders"))
            self.check(w, "empty insert picker")
            w.key("Escape")
        self.assert_no_english()

    def test_play_without_a_sound_device_and_the_built_in_synth(self):
        # No sound device: Space says why and what to do, in the notice and in speech.
        empty = os.path.join(self.folder, "no-devices.conf")
        open(empty, "w").close()
        project = scripted_project(self.folder, 'set_instrument(add_track("Синт"), "builtin:synth");\n')
        with self.window(project, env={"DAW_AUDIO_HOST": "alsa", "ALSA_CONFIG_PATH": empty}) as w:
            w.wait_for(lambda t: t["screen"] == "project", what="the project")
            w.key("space")
            said = ru("Playback did not start or pause: {}").replace("{}", ru(
                "no default audio output device (`orvo devices` lists none); set DAW_AUDIO_HOST=null to play without sound"))
            self.assertEqual(notice(w), said)
            w.wait_for(lambda t: any(n["role"] == "status" and n["name"] == ru("Error: {}").replace("{}", said)
                                     for n in t["nodes"]), what="the spoken error")
            self.check(w, "no sound device")
            dismiss_notice(w)
            # The built-in synthesizer's parameters, groups and values.
            w.key("F3")
            w.click(first_node(w, "mixer/slot-edit", "the instrument's window button"))
            w.wait_for(lambda t: Window.find(t, "slider", ru("Cutoff")) is not None, what="the synth's parameters")
            self.assertEqual(Window.find(w.tree(), "check box", ru("Filter Type"))["value"], ru("Low-pass"))
            self.check(w, "built-in synth")
            # The window shows some of the parameters at a time: the wheel brings on the rest.
            box = Window.find(w.tree(), "window", contains="Plovatek Synth")
            w.move_to(box["rect"][0] + box["rect"][2] / 2, box["rect"][1] + box["rect"][3] * 0.75)
            seen, turns = set(), 0
            while turns < 20:
                shown = {n["name"] for n in w.tree()["nodes"] if n["id"].startswith(box["id"] + "/")
                         and n["role"] in ("slider", "check box")}
                if shown <= seen:
                    break
                seen |= shown
                w.xdotool("click", "--repeat", 3, 5)
                w.wait_frames(3)
                self.check(w, "built-in synth %d" % turns)
                turns += 1
            self.assertGreaterEqual(len(seen), 30, sorted(seen))
        self.assert_no_english()

    def test_refusals_from_below_the_window_say_what_did_not_happen(self):
        # An import the audio reader refuses and a marker the session refuses: the window says
        # what did not happen, then the library's reason, in Russian, in the notice and in what
        # the screen reader hears.
        project = russian_project(self.folder)
        damaged = os.path.join(self.folder, "shum.wav")
        with open(damaged, "wb") as f:
            f.write(b"these bytes are no audio\n" * 8)
        with self.window(project) as w:
            w.wait_for(lambda t: t["screen"] == "project", what="the project")
            w.key("ctrl+i")
            w.type_into(damaged, name=ru("File name"), within=file_dialog(w))
            w.key("Return")
            why = ru("unrecognised audio file: {}").replace("{}", ru("not audio that imports ({})").replace(
                "{}", ru("WAV, MP3, FLAC, Ogg Vorbis and Matroska/WebM, mono or stereo")))
            said = ru("Some files were not imported:\n{}").replace("{}", "shum.wav: " + why)
            self.assertEqual(notice(w), said)
            w.wait_for(lambda t: any(n["role"] == "status" and n["name"] == ru("Error: {}").replace("{}", said)
                                     for n in t["nodes"]), what="the spoken refusal of the import")
            self.check(w, "import refused")
            dismiss_notice(w)
            # A second marker where a part already starts: the session's own refusal.
            w.click(w.node("button", ru("+ Marker")))
            w.wait_for(lambda t: len(w.project_state()["project"]["parts"]) == 1, what="the first marker")
            w.click(w.node("button", ru("+ Marker")))
            said = ru("No marker was added: {}").replace("{}", ru("a part already starts here"))
            self.assertEqual(notice(w), said)
            w.wait_for(lambda t: any(n["role"] == "status" and n["name"] == ru("Error: {}").replace("{}", said)
                                     for n in t["nodes"]), what="the spoken refusal of the marker")
            self.check(w, "marker refused")
            dismiss_notice(w)
        self.assert_no_english()

    def test_a_sound_system_setting_no_host_answers_to(self):
        # DAW_AUDIO_HOST set to a value that names no sound system: Space says so with the values
        # there are, as typed.
        self.findings.paths.update({"DAW_AUDIO_HOST", '"Bogus"'})
        self.findings.file_words.update({"null", "alsa"})
        with self.window(russian_project(self.folder), env={"DAW_AUDIO_HOST": "Bogus"}) as w:
            w.wait_for(lambda t: t["screen"] == "project", what="the project")
            w.key("space")
            why = ru('DAW_AUDIO_HOST is "{}", which names no audio host; the values are null (plays without a sound '
                     'device) and alsa (the sound devices, as when it is not set)').replace("{}", "Bogus")
            self.assertEqual(notice(w), ru("Playback did not start or pause: {}").replace(
                "{}", ru("no default audio output device") + ": " + why))
            self.check(w, "sound system not named")
        self.assert_no_english()

    def test_plugin_bundles_that_fail_to_scan_say_why(self):
        # A bundle that is no library: the plug-in window lists it with the host's and the system
        # loader's reasons, in Russian, for the eye and the screen reader.
        w = self.window(russian_project(self.folder))
        os.makedirs(os.path.join(w.home, ".clap"))
        with open(os.path.join(w.home, ".clap", "sloman.clap"), "wb") as f:
            f.write(b"\x7fELF")
        self.findings.add_names_under(w.home)
        with w:
            w.wait_for(lambda t: t["screen"] == "project", what="the project")
            self.open_from_menu(w, ru("Window"), ru("Plug-ins"))
            header = ru("{} bundles failed to scan").replace("{}", "1")
            w.click_until(w.node("button", header), lambda t: "expanded" in Window.find(t, "button", header)["states"],
                          "the failures listed")
            line = w.node("label", contains="sloman.clap — ")["name"]
            self.assertIn(ru("cannot load {}: {}").split("{}")[0], line)
            self.assertTrue(line.endswith(": " + ru("file too short")), line)
            self.check(w, "plugin scan failures")
        self.assert_no_english()

    def test_a_save_as_the_folder_refuses_says_why_and_not_saved(self):
        # A folder this user may not write in: the notice says what did not happen, why, and what
        # to do; "Saved" comes only once a save is done.
        sonavel = bound_by_permissions(SONAVEL, self.folder)
        if sonavel is None:
            self.skipTest("root writes in every folder here")
        project = russian_project(self.folder)
        locked = os.path.join(self.folder, "ro")
        os.makedirs(locked)
        os.chmod(locked, 0o555)

        def saved(tree):
            return any(n["role"] == "toast" and n["name"] == ru("Saved") for n in tree["nodes"])
        with self.window(project, sonavel=sonavel) as w:
            w.wait_for(lambda t: t["screen"] == "project", what="the project")
            for target in (os.path.join(locked, "x.orvo"), os.path.join(self.folder, "kopiya.orvo")):
                w.key("ctrl+shift+s")
                w.type_into(target, name=ru("File name"), within=file_dialog(w))
                w.key("Return")
                if target.startswith(locked):
                    self.assertEqual(notice(w), ru("The project was not saved: {}").replace("{}", ru(
                        "cannot create file: {}: {}").replace("{}", target, 1).replace("{}", ru("Permission denied")))
                        + ". " + ru("Save it elsewhere with Save as (Ctrl+Shift+S)."))
                    self.assertFalse(saved(w.wait_frames(3)))
                    self.check(w, "save as refused")
                    dismiss_notice(w)
                else:
                    w.wait_for(saved, what="the toast of the save")
                    self.assertTrue(os.path.exists(target))
        self.assert_no_english()

    def test_a_scripts_errors_and_a_presets_refusal_in_the_console(self):
        # The console's script meets the language's parse error, a run error inside a call, a
        # function's refusal of its argument and the preset reader's refusal of a preset cut short:
        # the console, the notice and the screen reader say each in Russian, the script's names kept.
        script = os.path.join(self.folder, "make.rhai")
        with open(script, "w", encoding="utf-8") as f:
            f.write('set_project_name("Песня");\nset_instrument(add_track("Синт"), "builtin:synth");\n'
                    'save_project("песня.orvo");\n')
        subprocess.run([ORVO, "run", script], check=True, capture_output=True, cwd=self.folder)
        os.remove(script)
        # A Nexus preset plays in a 44.1 kHz project only.
        project = os.path.join(self.folder, "песня.orvo")
        with open(project, encoding="utf-8") as f:
            text = f.read()
        with open(project, "w", encoding="utf-8") as f:
            f.write(re.sub(r"sample_rate: \d+", "sample_rate: 44100", text, count=1))
        with open(os.path.join(self.folder, "cut.fxp"), "wb") as f:
            f.write(b"CcnK")
        cases = [
            ("let x = ;", "Неожиданное ';' (строка 1, позиция 9)"),
            ("fn f(x) { x / 0 } f(1);", "Деление на ноль: 1 / 0\nв вызове функции 'f' (строка 1, позиция 19)"),
            ('set_gain(1, "x");', 'ожидалось число (целое или дробное), а не текст "x"'),
            ('load_nexus_preset(1, "cut.fxp", ".");', "заголовок обрезан"),
            # a call of a function the engine lacks, with the host's hint after it
            ("add_trak(1);", "Функция не найдена: add_trak (i64) (строка 1, позиция 1); может быть, имелась в виду add_track?"),
        ]
        self.findings.paths.update({"add_trak", "add_track", "(i64)"})  # the names and the types of the call
        with self.window(project) as w:
            w.wait_for(lambda t: t["screen"] == "project", what="the project")
            self.open_from_menu(w, ru("Window"), ru("Rhai console"))
            console = w.node("window", ru("Rhai console"))
            for number, (line, said) in enumerate(cases):
                w.type_into(line, name=ru("Script"), within=console)
                w.click(w.node("button", ru("Run · Ctrl+Enter"), within=console))
                self.assertEqual(notice(w), ru("The script did not finish: {}").replace("{}", said))
                error = ru("Error: {}").replace("{}", said)
                w.wait_for(lambda t: Window.find(t, "label", error, within=console) is not None,
                           what="the console's error line")
                self.check(w, "console error %d" % number)
                dismiss_notice(w)
        self.assert_no_english()

    def test_a_project_whose_files_were_replaced_or_damaged(self):
        # One file replaced by another of its name, one damaged, one gone: the project opens, each
        # named with what is wrong, and its clips say so.
        project = russian_project(self.folder)
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "1", os.path.join(self.folder, "тон.wav"), "synth", "1",
                        "sine", "300"], check=True)
        with self.window(project) as w:
            text = notice(w)
            self.assertIn(ru("source {} ({})").replace("{}", "1", 1).replace("{}", "тон.wav") + ": "
                          + ru("another file is at its path, not the one the project recorded"), text)
            self.check(w, "replaced file notice")
            dismiss_notice(w)
            w.wait_for(lambda t: any(n["role"] == "clip" and n["value"].endswith(ru("{:.3f} s, {:.3f} s, audio file replaced")
                                                                              .split(", ")[-1]) for n in t["nodes"]),
                       what="the replaced clip")
            self.check(w, "replaced file clip")
        with open(os.path.join(self.folder, "тон.wav"), "wb") as f:
            f.write(b"RIFF\x10\x00\x00\x00WAVEjunk" + bytes(64))
        with self.window(project) as w:
            self.assertIn(": " + ru("the file is damaged or is not audio that imports"), notice(w))
            self.check(w, "damaged file notice")
        self.assert_no_english()

    def test_a_settings_line_not_understood_is_named(self):
        # A space for the tab is read as the tab; a theme there is not is named with the themes.
        w = self.window()
        os.makedirs(os.path.dirname(w.settings_path()), exist_ok=True)
        with open(w.settings_path(), "w", encoding="utf-8") as f:
            f.write("language ru\ntheme\tneon\n")
        # The notice quotes the line as written and names what the key takes, in the file's words.
        self.findings.paths.add("theme\u21e5neon")
        self.findings.file_words.update({"theme", "plovatek", "midnight", "mint", "amethyst", "light"})
        with w:
            shown = notice(w)
            self.assertIn(ru('settings.txt, line {}: "{}" is not understood; {} takes {}').split("{}")[0] + "2", shown)
            self.check(w, "settings line not understood")
        self.assert_no_english()

    def test_the_lists_of_inputs_and_outputs(self):
        # The program's own devices (the null sound system's, what a loopback of it records, the
        # computer's sound) read in Russian in the transport's list of inputs, the track's and
        # the list of outputs of the mixer; the screen reader hears them so.
        with self.window(russian_project(self.folder)) as w:
            w.wait_for(lambda t: t["screen"] == "project", what="the project")
            null = ru("Null audio device")
            w.click_until(w.node("combo box", key="transport-bar/audio-input"),
                          lambda t: Window.find(t, "list row", null) is not None, "the list of inputs")
            self.assertIsNotNone(Window.find(w.tree(), "list row", ru("All that plays on {}").replace("{}", null)))
            self.check(w, "audio inputs")
            w.click(w.node("list row", null))
            w.wait_for(lambda t: Window.find(t, "combo box", key="transport-bar/audio-input")["value"] == null,
                       what="the null device open")
            self.check(w, "audio input open")
            w.key("F3")
            w.click_until(w.node("combo box", key="session-output"),
                          lambda t: Window.find(t, "list row", null) is not None, "the list of outputs")
            self.check(w, "outputs")
        self.assert_no_english()

    def test_the_spoken_menu_and_its_lists(self):
        def spoken(tree):
            return next((n for n in tree["nodes"] if n["role"] == "dialog" and n["id"].startswith("hearing")), None)

        with self.window(russian_project(self.folder)) as w:
            w.wait_for(lambda t: t["screen"] == "project", what="the project")
            w.key("alt")
            menu = spoken(w.wait_for(spoken, what="the spoken menu"))
            self.check(w, "spoken menu")
            rows = [n["name"] for n in w.tree()["nodes"] if n["role"] == "list row" and n["id"].startswith(menu["id"])]
            # The lists the menu leads to (the other rows act at once).
            for english in ("Recent projects", "Action list"):
                row = next(r for r in rows if r.startswith(ru(english)))
                w.click(w.node("list row", row))
                w.wait_for(lambda t: spoken(t) is not None and spoken(t)["name"] != menu["name"], what="the " + english)
                self.check(w, "spoken " + english)
                w.key("Escape")  # back to the menu, or out of the spoken lists for a list of their own
                tree = w.wait_for(lambda t: spoken(t) is None or spoken(t)["name"] == menu["name"], what="the list left")
                if spoken(tree) is None:
                    w.key("alt")
                    w.wait_for(lambda t: spoken(t) is not None and spoken(t)["name"] == menu["name"], what="the menu")
            w.key("Escape")
            w.wait_for(lambda t: spoken(t) is None, what="the spoken menu shut")
            # The track's own spoken lists: its inserts and sends, and its menu.
            w.click(w.node("track", "тон"))
            for keys in ("ctrl+shift+f", "shift+F10"):
                w.key(keys)
                w.wait_for(lambda t: spoken(t) is not None, what="the list of " + keys)
                self.check(w, "spoken " + keys)
                w.key("Escape")
                w.wait_for(lambda t: spoken(t) is None, what="the list shut")
        self.assert_no_english()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
