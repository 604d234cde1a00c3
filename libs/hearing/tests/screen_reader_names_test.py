"""What a screen reader hears of the window's panels and controls through the real accessibility
bus, in English and in Russian: the main panels by their names in the window's language (their
ids, the same in both, as an attribute a tool can find them by), a folder's open/closed button by
a word of that language, and no name, description or value of the Russian window's whole tree a
word of English but names, keys and units' symbols, nor any of its views and notices (the notice a
project opens with, the arrangement, the mixer, the MIDI editor).

Run under bus_session.py. Usage: screen_reader_names_test.py <sonavel> <orvo>
"""
import os
import sys
import tempfile
import unittest

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shell", "tests"))
from russian_window_test import Findings, dismiss_notice, notice, ru, russian_project  # noqa: E402
from screen_reader_test import walk, wait_for  # noqa: E402
from window_driver import Window  # noqa: E402

SONAVEL, ORVO = sys.argv[1], sys.argv[2]

PROJECT = """(
    format_version: 30,
    project: (
        name: "Песня",
        sample_rate: 48000,
        tempo_bpm: 120.0,
        master_gain_db: 0.0,
        audio_sources: [],
        tracks: [
            (id: (1), name: "Ансамбль", gain_db: 0.0, pan: 0.0, muted: false, soloed: false, clips: [], folder: true),
            (id: (2), name: "Барабаны", gain_db: 0.0, pan: 0.0, muted: false, soloed: false, clips: [], parent: Some((1))),
        ],
    ),
)
"""

# Each panel's id, and its name in each language.
PANELS = {
    "top-bar": ("Top bar", "Верхняя панель"),
    "project-bar": ("Project bar", "Панель проекта"),
    "transport-bar": ("Transport bar", "Панель транспорта"),
    "tab-strip": ("Tabs", "Вкладки"),
    "arrange": ("Arrange", "Аранжировка"),
    "inspector": ("Inspector", "Инспектор"),
}
# The folder's button and what it says of an open folder.
FOLDER = {"en": ("Open / close the folder", "open"), "ru": (ru("Open / close the folder"), "открыта")}


def attributes(node):
    return dict(a.split(":", 1) for a in node.getAttributes() or [] if ":" in a)


def bus_frame(w):
    """The window's frame on the accessibility bus, once it is there."""
    def frame():
        desktop = pyatspi.Registry.getDesktop(0)
        for app in (desktop.getChildAtIndex(i) for i in range(desktop.childCount)):
            if app is not None and app.name == "sonavel" and app.get_process_id() == w.process.pid:
                return app.childCount > 0 and app.getChildAtIndex(0)
        return None
    return wait_for("the window on the bus", frame)


def read_from_bus(findings, window, where):
    """Every name and value (a node's description on the bus) of the window's tree as a screen reader
    gets it."""
    nodes = [{"name": n.name or "", "value": n.description or "", "role": n.getRoleName(),
              "id": attributes(n).get("id", "")} for n in walk(window)]
    findings.read(nodes, where)
    return nodes


class PanelsAndValuesSpeakTheWindowsLanguage(unittest.TestCase):
    def test_in_each_language(self):
        for index, language in enumerate(("en", "ru")):
            with self.subTest(language), tempfile.TemporaryDirectory() as folder:
                # One window at a time on the bus: the last one's registration is gone first.
                project = os.path.join(folder, "song.orvo")
                with open(project, "w") as f:
                    f.write(PROJECT)
                with Window(SONAVEL, ORVO, project=project, language=language) as w:
                    w.wait_for(lambda t: t["screen"] == "project" and w.find(t, "track", contains="Барабаны"),
                               what="the project's tracks")

                    window = bus_frame(w)
                    wait_for("the window's title", lambda: "Песня" in window.name)

                    def panels():
                        found = {attributes(n).get("id"): n.name for n in walk(window)
                                 if n.getRole() == pyatspi.ROLE_PANEL and attributes(n).get("id") in PANELS}
                        return found if len(found) == len(PANELS) else None

                    named = wait_for("the six panels by their ids", panels)
                    self.assertEqual(named, {key: names[index] for key, names in PANELS.items()})
                    # The folder's button says whether the folder is open, in the window's words.
                    # (a node's value is its description on the bus).
                    button = wait_for("the folder's button", lambda: next(
                        (n for n in walk(window) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == FOLDER[language][0]),
                        None))
                    self.assertEqual(button.description, FOLDER[language][1])
                    if language == "ru":
                        findings = Findings()
                        findings.add_names_under(folder)
                        read_from_bus(findings, window, "the screen reader's tree")
                        self.assertEqual(findings.listed(), [], "English through the accessibility bus")

    def test_every_view_and_notice_of_the_russian_window(self):
        # The notice a project opens with, the arrangement, the mixer and the MIDI editor, as the
        # screen reader gets them from the bus.
        with tempfile.TemporaryDirectory() as folder:
            project = russian_project(folder)
            os.remove(os.path.join(folder, "тон.wav"))  # the project opens with a notice naming it
            findings = Findings()
            findings.add_names_under(folder)
            with Window(SONAVEL, ORVO, project=project, language="ru") as w:
                window = bus_frame(w)
                said = notice(w)
                heard = wait_for("the notice on the bus", lambda: any(
                    n["name"] == said for n in read_from_bus(findings, window, "the notice")))
                self.assertTrue(heard)
                dismiss_notice(w)
                w.wait_frames(2)
                read_from_bus(findings, window, "the arrangement")
                w.key("F3")
                w.node("panel", key="mixer")
                w.wait_frames(2)
                read_from_bus(findings, window, "the mixer")
                w.key("F3")
                midi = w.wait_for(lambda t: next((n for n in t["nodes"] if n["role"] == "clip" and n["name"] != "тон"), None),
                                  what="the MIDI clip")
                clip = next(n for n in midi["nodes"] if n["role"] == "clip" and n["name"] != "тон")
                w.double_click(w.centre(clip), lambda t: Window.find(t, "tab", ru("MIDI editor")) is not None)
                w.wait_frames(2)
                read_from_bus(findings, window, "the MIDI editor")
            self.assertEqual(findings.listed(), [], "English through the accessibility bus")


if __name__ == "__main__":
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        raise SystemExit("run this under bus_session.py")
    unittest.main(argv=[sys.argv[0]], verbosity=2)
