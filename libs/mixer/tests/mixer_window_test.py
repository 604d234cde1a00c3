"""The mixer in the real window (and the window start row over a long timeline): a fader drag changes the saved volume by the fader law's amount,
a dragged and centred pan, solo, a new send and its menu, a strip's colour from its menu, the colour tool's swatches, a level typed into and reset in the levels-by-part grid, the
console torn off into its own window and docked back, the transport on the null device, the metronome settings kept in settings.txt, and a take recorded
from the record panel's clicks that stays when recording stops."""
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

from window_driver import Window, WindowError

SONAVEL, ORVO = sys.argv[1], sys.argv[2]

# The fader law's breakpoints (position, dB) from the top; the test computes the level a drag
# must give from the distance it moved.
LAW = [(1.0, 12.0), (0.88, 6.0), (0.75, 0.0), (0.62, -6.0), (0.5, -12.0), (0.36, -20.0), (0.24, -30.0),
       (0.12, -42.0), (0.0, -60.0)]


def db_from_position(p):
    p = min(max(p, 0.0), 1.0)
    for i in range(1, len(LAW)):
        if LAW[i][0] <= p:
            lo, hi = LAW[i], LAW[i - 1]
            return lo[1] + (p - lo[0]) / (hi[0] - lo[0]) * (hi[1] - lo[1])
    return -60.0


def write_tone(path, seconds=2.0, rate=48000):
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(rate)
        f.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / rate)))
                               for i in range(int(seconds * rate))))


class Project:
    """A project with one imported clip (so playback can start) in a folder of its own."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory()
        self.folder = self.dir.name
        self.path = os.path.join(self.folder, "mix.orvo")
        tone = os.path.join(self.folder, "tone.wav")
        write_tone(tone)
        subprocess.run([ORVO, "new", self.path], check=True, capture_output=True)
        subprocess.run([ORVO, "import", self.path, tone], check=True, capture_output=True)

    def close(self):
        self.dir.cleanup()


def saved(w, project):
    w.send('save_project("%s");' % project.path)
    return w.snapshot(project.path)


def printed(w, script):
    """The first line a script run in the window printed (the reply ends with its own status)."""
    return w.send(script).splitlines()[0].strip()


def settings_line(w, key):
    """The value of a settings.txt line of the window's private home, or None."""
    for root, _dirs, files in os.walk(w.home):
        if "settings.txt" in files:
            with open(os.path.join(root, "settings.txt"), encoding="utf-8") as f:
                for line in f.read().splitlines():
                    if line.startswith(key + "\t"):
                        return line.split("\t", 1)[1]
    return None


def ctrl_click(w, node):
    """Ctrl+click on a drag field, which starts typing into it."""
    w.move_to(*w.centre(node))
    w.wait_frames(1)
    w.xdotool("keydown", "ctrl")
    w.wait_frames(1)
    w.xdotool("click", 1)
    w.wait_frames(1)
    w.xdotool("keyup", "ctrl")


def scrolled_into_view(w, window, role, name):
    """The node, once the window is scrolled so that the whole of it shows."""
    wx, wy, ww, wh = window["rect"]
    for _ in range(40):
        node = Window.find(w.tree(), role, name, within=window)
        if node is not None and node["rect"][1] >= wy and node["rect"][1] + node["rect"][3] <= wy + wh:
            return w.node(role, name, within=window)
        w.move_to(wx + ww / 2, wy + wh / 2)
        w.xdotool("click", 5 if node is None or node["rect"][1] > wy else 4)
        w.wait_frames(2)
    raise AssertionError("%s %r never scrolled into view" % (role, name))


def node_with_id(tree, suffix):
    """The first node whose id ends so (controls of the same name elsewhere in the window differ in id)."""
    return next((n for n in (tree or {}).get("nodes", []) if n["id"].endswith(suffix)), None)


def track_named(snapshot, name):
    for t in snapshot["tracks"]:
        if t["name"] == name:
            return t
    raise AssertionError("no track %r in %s" % (name, [t["name"] for t in snapshot["tracks"]]))


class Mixer(unittest.TestCase):
    def setUp(self):
        self.project = Project()

    def tearDown(self):
        self.project.close()

    def open(self):
        w = Window(SONAVEL, ORVO, project=self.project.path)
        w.__enter__()
        self.addCleanup(w.__exit__, None, None, None)
        w.click(w.node("button", "VodAdovevu"))
        w.wait_for(lambda t: t["screen"] == "project" and Window.find(t, "fader", contains="Volume"))
        return w

    def test_fader_drag_pan_solo_and_send(self):
        w = self.open()
        # The master's level readout stands inside the console, under the options above the strip.
        console, readout = w.node("panel", key="mixer")["rect"], w.node("label", "Master level")["rect"]
        self.assertLessEqual(readout[1] + readout[3], console[1] + console[3])
        w.send('add_track("Bass"); add_fx_track("Verb");')
        tree = w.wait_for(lambda t: Window.find(t, "list row", "Verb") is not None)
        # The Bass strip's fader: 0 dB sits at three quarters of its travel.
        node = next(n for n in tree["nodes"] if n["role"] == "fader" and n["id"].endswith("TrackGainDb 2"))
        x, y, _w, h = node["rect"]
        travel = h - 14
        x += 13
        top = y + 7
        start_y = top + (1 - 0.75) * travel
        moved = 40
        w.drag((x, start_y), (x, start_y + moved))
        expected = db_from_position(0.75 - moved / travel)
        w.wait_for(lambda t: abs(track_named(saved(w, self.project), "Bass")["volume_db"] - expected) < 0.25,
                   what="the dragged volume in the saved project")

        # The pan control, 160 × 16 across the strip: a drag sideways pans, the whole width from
        # left to right, and is one edit at the release; a double-click centres it again.
        pan = node_with_id(w.tree(), "pan 2")
        self.assertEqual(pan["rect"][2:], [160, 16])
        w.move_to(*w.centre(pan))
        w.wait_for(lambda t: Window.find(t, "label", "Pan: drag sideways; double-click: centre"), what="the pan's hover text")
        px, py = w.centre(pan)
        w.drag((px, py), (px - 40, py))
        w.wait_for(lambda t: abs(track_named(saved(w, self.project), "Bass")["pan"] + 0.5) < 0.05,
                   what="the dragged pan in the saved project")
        w.double_click(w.centre(pan), lambda t: abs(track_named(saved(w, self.project), "Bass")["pan"]) < 1e-6,
                       what="the pan centred by a double-click")
        self.assertEqual(node_with_id(w.tree(), "pan 2")["value"], "center")

        # Solo.
        w.click(w.node("toggle", "Solo: Bass"))
        w.wait_for(lambda t: track_named(saved(w, self.project), "Bass")["soloed"], what="Bass soloed")

        # A send to the effect bus from an empty send slot.
        w.click(w.node("button", "Send to a group or FX channel (Bass)"))
        w.click(w.node("button", "Verb \u00b7 FX"))
        w.wait_for(lambda t: len(track_named(saved(w, self.project), "Bass").get("sends", [])) == 1,
                   what="a send from Bass")
        # A click on its level opens the send's menu below it; its tap entry reaches the project.
        w.click(w.node("slider", "Send to Verb: 0.0 dB (Bass)"))
        w.click(w.node("menu item", "Pre-fader"))
        w.wait_for(lambda t: track_named(saved(w, self.project), "Bass")["sends"][0].get("pre_fader") is True,
                   what="the send made pre-fader")
        w.screenshot(os.environ.get("MIXER_SCREENSHOT"))

    def test_colour_tool_swatch_popup(self):
        w = self.open()
        w.click(w.node("button", "The Color tool's colour"))
        w.click(w.node("list row", "Ocean"))
        # The swatch becomes the tool's colour and the colour tool the current one.
        w.wait_for(lambda t: Window.find(t, "button", "The Color tool's colour")["value"] == "#5682e6",
                   what="the tool's colour")
        w.wait_for(lambda t: "selected" in node_with_id(t, "edit-tool 4")["states"], what="the colour tool chosen")
        self.assertIsNone(Window.find(w.tree(), "list row", "Ocean"))

    def test_strip_colour_from_its_menu(self):
        w = self.open()
        name = node_with_id(w.wait_for(lambda t: node_with_id(t, "strip-name 1")), "strip-name 1")
        w.click(name, button=3)
        w.click(w.node("menu", "Track Color"))
        w.click(w.node("menu item", "Ocean"))
        w.wait_for(lambda t: track_named(saved(w, self.project), "tone").get("color", "").lower() == "#5682e6",
                   what="the strip's colour in the saved project")
        w.wait_for(lambda t: Window.find(t, "menu item", "Ocean") is None, what="the menu closed")
        # "Automatic colour" gives the colour back.
        w.click(node_with_id(w.tree(), "strip-name 1"), button=3)
        w.click(w.node("menu", "Track Color"))
        automatic = w.node("button", "Automatic colour")
        w.wait_frames(2)
        w.screenshot(os.environ.get("COLOUR_MENU_SCREENSHOT"))
        w.click(automatic)
        w.wait_for(lambda t: "color" not in track_named(saved(w, self.project), "tone"), what="the colour cleared")

    def test_window_start_row_over_a_long_timeline(self):
        w = self.open()
        self.assertIsNone(Window.find(w.tree(), "slider", "Window start (s)"))
        # At the closest zoom the 26 s timeline no longer fits the scroll area: the row shows.
        zoom = w.node("slider", "Zoom")
        x, y, zw, zh = zoom["rect"]
        w.click({"rect": [x + zw - 3, y, 3, zh]})
        start = lambda t: Window.find(t, "slider", "Window start (s)")  # noqa: E731
        w.wait_for(lambda t: start(t) is not None and start(t)["value"] == "0.000", what="the window start row")
        w.send("open_playback(); seek(1.5);")
        # The playhead reaches the window once the worker has moved it: ask again until it has.
        for _ in range(20):
            w.click(w.node("button", "At cursor"))
            try:
                w.wait_for(lambda t: start(t)["value"] == "1.500", what="the window at the cursor", limit=5)
                break
            except WindowError:
                pass
        self.assertEqual(start(w.tree())["value"], "1.500")
        w.screenshot(os.environ.get("WINDOW_START_SCREENSHOT"))

    def test_midi_learn_from_the_controls_menus(self):
        w = self.open()
        w.send('add_track("Bass"); map_midi_pan(7, 2);')
        fader = node_with_id(w.wait_for(lambda t: node_with_id(t, "TrackGainDb 2")), "TrackGainDb 2")
        learning = lambda: printed(w, "print(midi_learning());")  # noqa: E731
        w.click(fader, button=3)
        w.click(w.node("menu item", "MIDI learn \u2014 move a controller"))
        w.wait_for(lambda t: learning() == "true", what="the learn armed for the fader")
        w.click(fader, button=3)
        w.click(w.node("menu item", "Cancel MIDI learn"))
        w.wait_for(lambda t: learning() == "false", what="the learn cancelled")
        # The pan's mapping, made by a script, is named in the pan's menu and forgotten there.
        w.click(node_with_id(w.tree(), "pan 2"), button=3)
        w.click(w.node("menu item", "Forget MIDI (CC 7)"))
        w.wait_for(lambda t: printed(w, "print(midi_mappings().len());") == "0", what="the mapping forgotten")

    def test_default_devices_in_the_settings_window(self):
        w = self.open()
        w.click(w.node("menu", "Window"))
        w.click(w.node("menu item", "Settings"))
        settings = w.node("window", "Settings")
        output = scrolled_into_view(w, settings, "combo box", "Default output: System default")
        w.click(output)
        # The worker lists the null host's output once the box opens.
        tree = w.wait_for(lambda t: any(n["role"] == "list row" and n["id"].startswith(settings["id"] + "/")
                                        and n["name"] != "System default" for n in t["nodes"]), what="an output device")
        name = next(n["name"] for n in tree["nodes"] if n["role"] == "list row"
                    and n["id"].startswith(settings["id"] + "/") and n["name"] != "System default")
        w.click(w.node("list row", name, within=settings))
        w.wait_for(lambda t: Window.find(t, "combo box", "Default output: " + name) is not None, what="the default output")
        w.wait_for(lambda t: settings_line(w, "output_device") == name, what="the output device in settings.txt")
        # A default input opens at once for the session; its channel box follows.
        w.click(scrolled_into_view(w, settings, "combo box", "Default input: None"))
        w.click(w.node("list row", "Null audio device", within=settings))
        w.wait_for(lambda t: Window.find(t, "combo box", "Audio input: Null audio device") is not None,
                   what="the session's input opened")
        w.wait_for(lambda t: Window.find(t, "combo box", contains="Input channels: In 1", within=settings) is not None,
                   what="the default input's channels")
        self.assertEqual(settings_line(w, "input_device"), "Null audio device\t0\t0")

    def test_header_row_and_the_session_output(self):
        w = self.open()
        w.node("heading", "VODADOVEVU")
        w.node("label", "1 channels")
        # Without song parts there is no levels-by-part toggle.
        self.assertIsNone(Window.find(w.tree(), "toggle", "Levels by part"))
        # The insert and send slots show from the start.
        self.assertIn("checked", w.node("toggle", "Inserts")["states"])
        self.assertIn("checked", w.node("toggle", "Sends")["states"])
        w.click(w.node("toggle", "Inserts"))
        w.wait_for(lambda t: "checked" not in Window.find(t, "toggle", "Inserts")["states"], what="the insert slots hidden")
        row = lambda t, pick: next((n for n in t["nodes"] if n["role"] == "list row" and "session-output" in n["id"]
                                    and pick(n["name"])), None)
        w.click(w.node("combo box", "Stereo out \u2192 Default device"))
        # The box lists the devices again when it opens; the null host's output arrives with an update.
        w.wait_for(lambda t: row(t, lambda n: n == "Default (System default)"), what="the default entry")
        is_device = lambda n: not n.startswith("Default") and n != "System default"
        w.wait_for(lambda t: row(t, is_device), what="an output device")
        # The list grows with the devices; its rows are read again once it has settled.
        w.wait_frames(3)
        device = row(w.tree(), is_device)
        name = device["name"]
        w.screenshot(os.environ.get("MIXER_HEADER_SCREENSHOT"))
        w.click(device)
        w.wait_for(lambda t: Window.find(t, "combo box", "Stereo out \u2192 " + name) is not None, what="the session's output")
        w.click(w.node("combo box", "Stereo out \u2192 " + name))
        system = lambda n: n == "System default"
        w.wait_for(lambda t: row(t, system), what="the System default entry")
        w.wait_frames(3)
        w.click(row(w.tree(), system))
        w.wait_for(lambda t: Window.find(t, "combo box", "Stereo out \u2192 Default device") is not None,
                   what="the session back on the default device")

    def test_tempo_typed_and_a_time_signature_preset(self):
        w = self.open()
        # Ctrl+click types into the tempo field; leaving it sends the one change.
        ctrl_click(w, node_with_id(w.tree(), "transport-bar/tempo"))
        w.wait_for(lambda t: "focused" in node_with_id(t, "transport-bar/tempo")["states"], what="the tempo field typing")
        w.type_over("90", lambda t: node_with_id(t, "transport-bar/tempo")["value"], shows="90.0", what="the typed tempo shown")
        w.click({"rect": [700, 500, 10, 10]})
        w.wait_for(lambda t: abs(saved(w, self.project)["project"]["tempo_bpm"] - 90.0) < 1e-9, what="the typed tempo saved")
        # The time signature's menu: a preset is sent and comes back from the project.
        w.click(node_with_id(w.tree(), "transport-bar/time-signature"))
        w.click(w.node("list row", "6/8"))
        w.wait_for(lambda t: node_with_id(t, "transport-bar/time-signature")["value"] == "6/8", what="6/8 in the project")

    def test_levels_by_part_typed_and_reset(self):
        w = self.open()
        w.send('add_part("Verse", 0.0, 1.0); add_part("Chorus", 1.0, 2.0); add_fx_track("Verb");')
        w.click(w.node("toggle", "Levels by part"))
        # A bus has its row with every part at 0 dB; the imported track has no levels and no row.
        cell = lambda t: Window.find(t, "slider", "Verb \u00b7 Chorus")
        w.wait_for(lambda t: cell(t) is not None and cell(t)["value"] == "0.0", what="the bus's row")
        self.assertIsNone(Window.find(w.tree(), "slider", contains="tone \u00b7"))
        chorus = lambda: track_named(saved(w, self.project), "Verb").get("part_levels", {}).get("Chorus")

        # Ctrl+click types into the cell; 40 is held to the limit and sent once the field lets go.
        ctrl_click(w, w.node("slider", "Verb \u00b7 Chorus"))
        w.type_over("40", lambda t: cell(t)["value"], shows="24.0", what="the typed 40 held to the limit")
        w.key("Return")
        w.wait_for(lambda t: chorus() == 24.0, what="the typed level saved at the limit")
        w.wait_for(lambda t: cell(t)["value"] == "24.0", what="the cell showing the saved level")

        # A double click resets the cell to 0 dB, which the project keeps as no level at all.
        w.double_click(w.centre(w.node("slider", "Verb \u00b7 Chorus")), lambda t: cell(t)["value"] == "0.0",
                       what="the cell reset to 0 dB")
        w.wait_for(lambda t: chorus() is None, what="the level reset")

    def test_console_torn_off_and_docked_back(self):
        w = self.open()
        # Dragging the tab far below the strip opens the console in a window of its own.
        x, y = w.centre(w.node("tab", "VodAdovevu"))
        x -= 20
        w.move_to(x, y)
        w.wait_frames(2)
        w.xdotool("mousedown", 1)
        w.wait_frames(1)
        for i in range(1, 21):
            w.move_to(x + 10 * i, y + 15 * i)
            w.wait_frames(1)
        w.xdotool("mouseup", 1)
        w.wait_for(lambda t: Window.find(t, "fader", contains="Volume") is None, what="the console gone from the main window")
        def own_window(_tree):
            # xdotool fails while no window has the name yet.
            return subprocess.run(["xdotool", "search", "--name", "VodAdovevu \u2014"], env=w.env, capture_output=True,
                                  text=True).stdout.split()

        w.wait_for(own_window, what="the console's own window")
        torn = own_window(None)[-1]
        out = w.xdotool("getwindowgeometry", "--shell", torn)
        width = int(dict(line.split("=", 1) for line in out.splitlines() if "=" in line)["WIDTH"])
        # Back to tabs, at the right end of the window's bar, docks it again. A new window on a
        # loaded machine may not have drawn its bar when the click comes: then, like a person, the
        # test clicks again.
        for attempt in range(5):
            w.xdotool("mousemove", "--window", torn, width - 50, 25)
            w.wait_frames(2)
            w.xdotool("click", 1)
            try:
                w.wait_for(lambda t: Window.find(t, "fader", contains="Volume") is not None, what="the console docked back",
                           limit=8)
                break
            except WindowError:
                if attempt == 4 or torn not in own_window(None):  # gone: docked, only slowly
                    break
        w.wait_for(lambda t: Window.find(t, "fader", contains="Volume") is not None, what="the console docked back")

    def test_transport_starts_and_stops_playback_on_the_null_device(self):
        w = self.open()
        w.click(w.node("button", "Play"))
        w.wait_for(lambda t: Window.find(t, "button", "Pause") is not None, what="playback running")
        w.click(w.node("button", "Stop"))
        w.wait_for(lambda t: Window.find(t, "button", "Play") is not None, what="playback stopped")

    def test_metronome_settings_persist_in_settings_txt(self):
        w = self.open()
        w.click(w.node("button", "Metronome settings"))
        w.node("window", "Metronome")
        w.wait_frames(3)  # the window settles where it opens
        for name, checked in (("Accent the first beat of a bar", False), ("Count-in before recording", True)):
            w.click(w.node("check box", name))
            w.wait_for(lambda t: ("checked" in Window.find(t, "check box", name)["states"]) == checked,
                       what="%s %s" % (name, "ticked" if checked else "unticked"))
        settings = None

        def written(_tree):
            nonlocal settings
            for root, _dirs, files in os.walk(w.home):
                if "settings.txt" in files:
                    with open(os.path.join(root, "settings.txt"), encoding="utf-8") as f:
                        settings = f.read()
                    line = next((l for l in settings.splitlines() if l.startswith("metronome\t")), "")
                    # on, while playing, while recording, level, accent, accent Hz, beat Hz, clicks,
                    # count-in, count-in bars
                    fields = line.split("\t", 1)[-1].split(",")
                    return len(fields) == 10 and fields[4] == "0" and fields[8] == "1"
            return False

        w.wait_for(written, what="the metronome line in settings.txt")
        # The switch beside it says each new state in a toast and writes it at once.
        for state, toast in (("1", "Metronome on"), ("0", "Metronome off")):
            w.click(w.node("toggle", "Metronome"))
            w.wait_for(lambda t: any(n["role"] == "toast" and n["name"] == toast for n in t["nodes"]), what=toast)
            w.wait_for(lambda t: written(t) and settings.split("metronome\t", 1)[1].split(",")[0] == state,
                       what="the metronome %s in settings.txt" % toast[-3:].strip())

    def test_recording_from_the_record_panel_keeps_the_take(self):
        w = self.open()
        # The selected track becomes the live track when the input opens.
        w.click(node_with_id(w.wait_for(lambda t: node_with_id(t, "strip-name 1")), "strip-name 1"))
        w.click(w.node("combo box", contains="Audio input"))
        w.click(w.node("list row", "Null audio device"))
        w.wait_for(lambda t: Window.find(t, "combo box", "Audio input: Null audio device") is not None,
                   what="the input open")
        w.wait_for(lambda t: Window.find(t, "label", "Live track")["value"].endswith("tone"), what="the live track")
        channels = Window.find(w.wait_for(lambda t: Window.find(t, "combo box", contains="Channels: In 1"),
                                          what="the channel box"), "combo box", contains="Channels: In 1")
        self.assertEqual(channels["rect"][2], 58)
        record = node_with_id(w.wait_for(lambda t: node_with_id(t, "transport-bar/record")), "transport-bar/record")
        self.assertEqual(record["name"], "Record")
        w.click(record)
        w.wait_for(lambda t: node_with_id(t, "transport-bar/record")["name"] == "Stop recording", what="recording running")
        folder = os.path.join(self.project.folder, "Recordings")
        w.wait_for(lambda t: os.path.isdir(folder) and any(
            os.path.getsize(os.path.join(folder, f)) > 100000 for f in os.listdir(folder)), what="a take being written")
        w.click(node_with_id(w.tree(), "transport-bar/record"))
        w.wait_for(lambda t: node_with_id(t, "transport-bar/record")["name"] == "Record", what="recording stopped")
        w.screenshot(os.environ.get("RECORD_SCREENSHOT"))
        # Stopped mid-recording, the take stays on the live track beside the imported clip.
        self.assertEqual(len(track_named(saved(w, self.project), "tone")["clips"]), 2)
        self.assertEqual([f for f in os.listdir(folder) if not f.endswith(".wav")], [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
