"""The inspector in the real window: the test gain plug-in inserted from an empty insert slot's
picker, its own editor opened once it runs, bypassed from its slot, the built-in synthesizer's Nexus row held back at 48 kHz, the picker's format filter and target channel, both seen in the saved project; the track's note and the
channel strip's switches reach the project too; the input row opens the session's input for the track."""
import json
import os
import sys
import unittest

from window_driver import Window, WindowError

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mixer_window_test import Project, printed, saved  # noqa: E402

SONAVEL, ORVO, HOST, PLUGINS = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]


def node_with_id(tree, role, suffix):
    """The first node of the role whose id ends so."""
    return next((n for n in tree["nodes"] if n["role"] == role and n["id"].endswith(suffix)), None)


def slot_status(tree, plugin):
    """The status text an insert slot's name area publishes as its value."""
    node = next((n for n in tree["nodes"] if "slot-name" in n["id"] and n["name"] == plugin), None)
    return (node or {}).get("value") or ""


class Inspector(unittest.TestCase):
    def setUp(self):
        self.project = Project()
        self.addCleanup(self.project.close)
        w = Window(SONAVEL, ORVO, project=self.project.path,
                   env={"CLAP_PATH": os.path.join(PLUGINS, "clap"), "ORVO_PLUGIN_HOST": HOST})
        w.__enter__()
        self.addCleanup(w.__exit__, None, None, None)
        self.w = w
        # Select the imported track from its mixer strip.
        w.click(w.node("button", "VodAdovevu"))
        tree = w.wait_for(lambda t: node_with_id(t, "list row", "strip-name 1") is not None)
        w.click(node_with_id(tree, "list row", "strip-name 1"))
        w.wait_for(lambda t: Window.find(t, "text field", "Track name") is not None, what="the header card")
        # The console away, the inspector has the window's height.
        w.click(w.node("button", "VodAdovevu"))
        w.wait_for(lambda t: Window.find(t, "fader", contains="Volume") is None, what="the console closed")

    def visible(self, role, name=None, contains=None):
        """The node, once the inspector is scrolled so that the whole of it shows."""
        w = self.w
        panel = w.node("panel", key="inspector")
        px, py, pw, ph = panel["rect"]
        for _ in range(40):
            tree = w.tree()
            node = Window.find(tree, role, name, contains)
            if node is not None:
                x, y, nw, nh = node["rect"]
                if y >= py and y + nh <= py + ph:
                    return w.node(role, name, contains)
            w.move_to(px + pw / 2, py + ph / 2)
            w.xdotool("click", 5 if node is None or node["rect"][1] > py else 4)
            w.wait_frames(2)
        raise AssertionError("%s %r never scrolled into view" % (role, name or contains))

    def first_track(self):
        return saved(self.w, self.project)["tracks"][0]

    def test_insert_from_the_picker_then_bypass(self):
        w = self.w
        w.click(self.visible("button", contains="Insert a plugin"))
        w.click(w.node("button", "Test Gain"))
        w.wait_for(lambda t: [i["name"] for i in self.first_track().get("inserts", [])] == ["Test Gain"],
                   what="the test gain insert in the saved project")
        # The slot tells the run state the worker publishes.
        w.wait_for(lambda t: slot_status(t, "Test Gain").startswith("Running"), what="the slot showing the plug-in running")
        # As from the picker window, the pick opens the plug-in's own editor once it runs, beside
        # the main window rather than over its menus and tabs.
        w.wait_for(lambda t: w.own_window("orvo test gain editor") is not None, what="the test gain's editor opened")
        out = w.xdotool("getwindowgeometry", "--shell", w.own_window("orvo test gain editor"))
        e = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        ex, ey, ew, eh = int(e["X"]), int(e["Y"]), int(e["WIDTH"]), int(e["HEIGHT"])
        mx, my, mw, mh = w.geometry()
        self.assertTrue(ex >= mx + mw or ex + ew <= mx or ey >= my + mh or ey + eh <= my,
                        "the editor at %r covers the main window at %r" % ((ex, ey, ew, eh), (mx, my, mw, mh)))
        # The window around the plug-in's view has a class that tells it from the program's own windows.
        classed = w.xdotool("search", "--class", "^PlovatekPluginEditor$").split()
        self.assertEqual([w.xdotool("getwindowname", i) for i in classed], ["Test Gain \u2014 tone"])
        w.click(self.visible("check box", "Test Gain on"))
        w.wait_for(lambda t: self.first_track()["inserts"][0]["bypass"] is True, what="the insert bypassed")
        w.wait_for(lambda t: "checked" not in Window.find(t, "check box", "Test Gain on")["states"]
                   and slot_status(t, "Test Gain") == "Bypassed", what="the slot showing the bypass")
        w.screenshot(os.environ.get("INSPECTOR_SCREENSHOT"))

    def test_plugin_window_reads_the_status_and_sets_a_parameter_and_the_bypass(self):
        w = self.w
        w.click(self.visible("button", contains="Insert a plugin"))
        w.click(w.node("button", "Test Gain"))
        w.wait_for(lambda t: slot_status(t, "Test Gain").startswith("Running"), what="the plug-in running")
        w.click(self.visible("button", "Test Gain"), button=3)
        w.click(w.node("menu item", "Parameters\u2026"))
        window = w.node("window", contains="Test Gain \u00b7 ")
        tree = w.wait_for(lambda t: Window.find(t, "slider", "Gain") is not None, what="the Gain row")
        self.assertTrue(Window.find(tree, "label", contains="Running", within=window)["name"].startswith("Running"))
        # A drag past the slider's right end sets the range's top, sent once on release.
        x, y, width, height = w.node("slider", "Gain")["rect"]
        w.move_to(x + width / 2, y + height / 2)
        w.wait_frames(1)
        w.xdotool("mousedown", 1)
        w.wait_frames(1)
        for i in range(1, 9):
            w.move_to(x + width / 2 + width * i / 8, y + height / 2)
            w.wait_frames(1)
        w.xdotool("mouseup", 1)
        w.wait_for(lambda t: self.saved_params() == [(1, 4.0)],
                   what="the dragged gain in the saved project")
        # The project now holds its own value, which the reset button forgets.
        w.wait_for(lambda t: Window.find(t, "button", "Forget the DAW value Gain") is not None, what="the reset button")
        w.click(w.node("toggle", "Bypass", within=window))
        w.wait_for(lambda t: self.first_track()["inserts"][0]["bypass"] is True, what="the insert bypassed")
        w.wait_for(lambda t: Window.find(t, "label", "Bypassed", within=window) is not None, what="the window saying so")
        w.screenshot(os.environ.get("PLUGIN_WINDOW_SCREENSHOT"))
        w.click(w.node("button", "Forget the DAW value Gain"))
        w.wait_for(lambda t: Window.find(t, "button", "Forget the DAW value Gain") is None, what="the gain forgotten")

    def test_plugin_picker_window_folders_filter_and_pick(self):
        w = self.w
        # An audio track takes effects only; one with MIDI clips is offered every plug-in.
        w.click(w.node("menu", "Window"))
        w.click(w.node("menu item", "Plug-ins"))
        window = w.node("window", "Effects")
        tree = w.wait_for(lambda t: Window.find(t, "list row", "Other", within=window) is not None, what="the folders")
        self.assertIsNone(Window.find(tree, "list row", "Instruments", within=window))
        w.send('add_midi_clip(track_ids()[0], 4.0, 1.0);')
        window = w.node("window", "Plugins")
        # Every folder starts closed with its count; instruments come first by purpose.
        tree = w.wait_for(lambda t: Window.find(t, "list row", "Other", within=window) is not None, what="the folders")
        prefix = window["id"] + "/"
        folders = [(n["name"], n["value"]) for n in tree["nodes"] if n["role"] == "list row" and n["id"].startswith(prefix)]
        # (the built-in instruments come in the catalog beside the test sine)
        self.assertEqual([name for name, count in folders], ["Instruments", "Other"])
        self.assertEqual(folders[1], ("Other", "3"))
        self.assertIsNone(Window.find(tree, "button", "Test Gain", within=window))
        self.assertIsNotNone(Window.find(tree, "combo box", "Track: tone", within=window))
        # A filter opens every folder that keeps a match. An instrument without an editor of its
        # own gets its plug-in window once it runs.
        w.type_into("sine", role="text field", name="Filter by name, vendor or ID", within=window)
        w.wait_for(lambda t: Window.find(t, "button", "Test Sine", within=window) is not None
                   and Window.find(t, "list row", "Other", within=window) is None, what="the filtered list")
        w.screenshot(os.environ.get("PICKER_WINDOW_SCREENSHOT"))
        w.click(w.node("button", "Test Sine", within=window))
        w.wait_for(lambda t: (self.first_track().get("instrument") or {}).get("name") == "Test Sine",
                   what="the instrument on the track")
        w.wait_for(lambda t: Window.find(t, "window", "Test Sine \u00b7 tone") is not None
                   and Window.find(t, "window", "Plugins") is None, what="the instrument's plug-in window")
        w.screenshot(os.environ.get("PICKER_AFTER_SCREENSHOT"))
        # An effect with its own editor: the editor opens.
        w.click(w.node("menu", "Window"))
        w.click(w.node("menu item", "Plug-ins"))
        window = w.node("window", "Plugins")
        w.type_into("GAIN", role="text field", name="Filter by name, vendor or ID", within=window)
        w.wait_for(lambda t: Window.find(t, "button", "Test Gain", within=window) is not None
                   and Window.find(t, "list row", "Instruments", within=window) is None, what="the filtered list")
        w.click(w.node("button", "Test Gain", within=window))
        w.wait_for(lambda t: [i["name"] for i in self.first_track().get("inserts", [])] == ["Test Gain"],
                   what="the pick on the track")
        w.wait_for(lambda t: Window.find(t, "window", "Plugins") is None, what="the picker closed after the pick")
        w.wait_for(lambda t: w.own_window("orvo test gain editor") is not None, what="the test gain's editor opened")

    def test_a_new_instrument_track_opens_the_picker_on_its_instruments(self):
        w = self.w
        w.move_to(*w.centre(w.node("track", "tone")))
        w.wait_frames(1)
        w.xdotool("click", 3)
        w.click(w.node("menu item", "Add Instrument Track"))
        window = w.node("window", "Instruments")
        tree = w.wait_for(lambda t: Window.find(t, "list row", "Instruments", within=window) is not None,
                          what="the instruments folder")
        self.assertIsNone(Window.find(tree, "list row", "Other", within=window))
        self.assertIsNotNone(Window.find(tree, "label", "Instrument for", within=window))
        names = [t["name"] for t in saved(w, self.project)["tracks"]]
        self.assertEqual(len(names), 2)
        new_track = next(n for n in names if n != "tone")
        self.assertIsNotNone(Window.find(w.tree(), "combo box", "Track: " + new_track, within=window))

    def test_the_synth_window_offers_nexus_presets_only_at_44_1_khz(self):
        w = self.w
        w.pick_instrument("plovatek synth", "Plovatek Synth")
        # The synthesizer has no editor of its own: its plug-in window opens once it runs.
        w.wait_for(lambda t: Window.find(t, "window", "Plovatek Synth \u00b7 tone"), what="the synth's window")
        synth = w.node("window", "Plovatek Synth \u00b7 tone")
        load = w.node("button", "Load Nexus FXP\u2026", within=synth)
        self.assertIn("disabled", load["states"])  # the project plays at 48 kHz
        self.assertIsNone(Window.find(w.tree(), "button", "Return to Synth"))
        w.move_to(*w.centre(load))  # its hover text says why
        w.wait_frames(3)
        w.screenshot(os.environ.get("NEXUS_ROW_SCREENSHOT"))

    def saved_params(self):
        """The first insert's parameters in the saved project, as (id, value) pairs."""
        saved(self.w, self.project)
        snapshot = json.loads(self.w.orvo_run("snapshot", self.project.path, "--plugin-params")[1])
        return [(p["id"], p["value"]) for p in snapshot["tracks"][0]["inserts"][0].get("params", [])]

    def test_picker_format_filter_and_target(self):
        w = self.w
        w.click(self.visible("button", contains="Insert a plugin"))
        w.node("button", "Test Gain")
        # The test plug-ins are found through the CLAP folder only: the VST3 filter leaves nothing.
        w.click(w.node("combo box", "Format: All"))
        w.click_until(w.node("list row", "VST3"), lambda t: Window.find(t, "button", "Test Gain") is None,
                      "the CLAP plug-in filtered out")
        w.click(w.node("combo box", "Format: VST3"))
        w.click_until(w.node("list row", "All"), lambda t: Window.find(t, "combo box", "Format: All") is not None,
                      "every format shown again")
        # The pick goes to the channel chosen in the header, not the slot's track.
        # On a loaded machine the combo can miss the click that opens it; like a person, click again.
        for attempt in range(4):
            w.click(w.node("combo box", contains="Track: "))
            try:
                w.wait_for(lambda t: Window.find(t, "list row", "Stereo Out") is not None, what="the target list", limit=10)
                break
            except WindowError:
                if attempt == 3:
                    raise
        w.click(w.node("list row", "Stereo Out"))
        w.wait_for(lambda t: Window.find(t, "combo box", "Track: Stereo Out") is not None, what="the master as target")
        w.click(w.node("button", "Plug-in picker menu"))
        w.node("menu item", "From file\u2026")
        w.screenshot(os.environ.get("PICKER_SCREENSHOT"))
        w.key("Escape")
        w.wait_for(lambda t: Window.find(t, "menu item", "Rescan") is None, what="the picker's menu closed")
        w.click(w.node("button", "Test Gain"))
        w.wait_for(lambda t: [i["name"] for i in saved(w, self.project)["master"]["inserts"]] == ["Test Gain"],
                   what="the insert on the master")
        self.assertEqual(self.first_track().get("inserts", []), [])

    def test_note_and_channel_strip_switches(self):
        w = self.w
        w.click(self.visible("toggle", "Compressor"))
        w.wait_for(lambda t: self.first_track()["compressor"]["enabled"] is True,
                   what="the compressor switched on")
        self.visible("text field", "Note")  # scrolls the panel to it
        w.type_into("Warm it up", name="Note")
        w.click(self.visible("text field", "Track name"))
        w.wait_for(lambda t: self.first_track().get("note") == "Warm it up", what="the note in the saved project")

    def test_input_row_opens_the_session_input_for_this_track(self):
        w = self.w
        panel = w.node("panel", key="inspector")
        w.click(w.node("combo box", "Audio input: None", within=panel))
        w.click(w.node("list row", "Null audio device"))
        # Open, the row chooses the channels this track records, and the track is the live one.
        w.wait_for(lambda t: Window.find(t, "combo box", contains="Input: As in the transport (In 1",
                                         within=panel) is not None, what="the track's channels")
        w.wait_for(lambda t: Window.find(t, "combo box", "Audio input: Null audio device") is not None,
                   what="the transport showing the input")
        w.wait_for(lambda t: Window.find(t, "label", "Live track")["value"].endswith("tone"), what="the live track")


    def test_a_parameter_dragged_while_playing_moves_the_plugin_as_it_goes_in_one_undo_step(self):
        w = self.w
        state = w.project_state()["tracks"][0]
        w.send("move_clip(%d, %d, 120.0);" % (state["clips"][0]["id"], state["id"]))  # a long song keeps playing
        w.click(self.visible("button", contains="Insert a plugin"))
        w.click(w.node("button", "Test Gain"))
        w.wait_for(lambda t: slot_status(t, "Test Gain").startswith("Running"), what="the plug-in running")
        insert = w.project_state()["tracks"][0]["inserts"][0]["id"]

        def gain():
            """The running plug-in's own value."""
            return float(printed(w, "print(plugin_param(%d, 1).value);" % insert))
        self.assertEqual(gain(), 1.0)
        w.click(w.node("button", "Play"))
        w.wait_for(lambda t: float(Window.find(t, "label", "Playhead")["value"]) > 0.3, what="the playhead moving")
        w.click(self.visible("button", "Test Gain"), button=3)
        w.click(w.node("menu item", "Parameters\u2026"))
        w.node("window", contains="Test Gain \u00b7 ")
        x, y = w.centre(w.node("slider", "Gain"))
        w.move_to(x, y)
        w.wait_frames(1)
        w.xdotool("mousedown", 1)
        w.wait_frames(2)
        # The press sets the value under the pointer, the middle of the range (2.0); the drag takes it
        # well below where it started (1.0).
        for i in range(1, 9):
            w.move_to(x - 16 * i, y)
            w.wait_frames(1)
        # The plug-in follows the held slider before it is let go.
        w.wait_for(lambda t: gain() < 1.0, what="the gain to move while held")
        w.xdotool("mouseup", 1)
        # The window's own undo comes after the value let go: the whole drag is one step.
        w.click(w.node("button", "Undo"))
        w.wait_for(lambda t: gain() == 1.0, what="one undo to take the whole drag back")

if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
