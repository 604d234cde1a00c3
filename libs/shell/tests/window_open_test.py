"""The window opens with its size and title, is reachable through its control socket, opens a
project named on the command line, stays on the start screen with the error when that project
cannot be opened, names the plug-in that starts while a project opens, draws its text as glyphs in
their colour and an emoji of a track's name as its glyph (the names in the next start's first frame), takes a picture of itself when a script asks, says why each control-socket folder others can reach was passed over and
listens beyond them, and refuses to start without a display in one line; `orvo gui` is the same
window."""
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

from window_driver import Window, run_without_display

SONAVEL, ORVO, FAKE_PLUGIN_HOST = sys.argv[1], sys.argv[2], sys.argv[3]
TITLE_TAIL = " — Plovatek Sonavel"


class WindowOpens(unittest.TestCase):
    def test_without_display_one_line_and_exit_1(self):
        code, err = run_without_display(SONAVEL)
        self.assertEqual(code, 1)
        lines = err.splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertTrue(lines[0].startswith("Sonavel: cannot open the window: "), err)
        self.assertIn("DISPLAY", lines[0])

    def test_orvo_gui_is_the_window_and_returns_when_it_closes(self):
        code, err = run_without_display(ORVO, ["gui"])
        self.assertEqual(code, 1)
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertTrue(err.startswith("Error: cannot open the window: "), err)
        self.assertIn("DISPLAY", err)
        with tempfile.TemporaryDirectory() as folder:
            project = os.path.join(folder, "dawn.orvo")
            subprocess.run([ORVO, "new", project], check=True, capture_output=True)
            with Window(ORVO, ORVO, args=["gui", project]) as w:
                w.wait_for(lambda t: t["screen"] == "project", what="the project opened")
                self.assertIn("dawn.orvo", w.send("print(project_path())"))
                # The listed window is the process `orvo gui` started as, not a child of it.
                _, out, _ = w.orvo_run("sessions", "--json")
                self.assertEqual([(s["id"], s["path"]) for s in json.loads(out)], [(w.process.pid, project)])
                w.click(w.node("menu", "File"))
                w.click(w.node("menu item", "Quit"))
                self.assertEqual(w.process.wait(timeout=w.limit), 0)

    def test_start_screen_title_size_and_control_socket(self):
        with Window(SONAVEL, ORVO) as w:
            tree = w.wait_for(lambda t: t["screen"] == "start" and t["title"].endswith(TITLE_TAIL))
            self.assertEqual(tree["title"], "Untitled session" + TITLE_TAIL)
            self.assertEqual(w.title(), tree["title"])
            self.assertEqual(w.geometry()[2:], (1400, 820))
            self.assertIsNotNone(w.find(tree, "menu bar"))
            self.assertIsNotNone(w.find(tree, "menu", "File"))
            self.assertEqual(w.send("print(1)").splitlines()[0], "1")
            self.assertTrue(os.path.getsize(w.screenshot()) > 0)

    def test_start_screen_heading_shows_as_glyphs_in_its_colour(self):
        # The font atlas reaches the renderer as one channel read back as white with that channel
        # as alpha: a fault there shows no text, solid boxes or glyphs of one colour channel.
        with Window(SONAVEL, ORVO, keep_screen=True) as w:
            heading = w.wait_for(lambda t: Window.find(t, "heading", "New project"), what="the heading")
            heading = Window.find(heading, "heading", "New project")
            width = w.geometry()[2]
            shown = w.screen()
            left, top, right, bottom = (int(heading["rect"][0]), int(heading["rect"][1]),
                                        int(heading["rect"][0] + heading["rect"][2]),
                                        int(heading["rect"][1] + heading["rect"][3]))
            pixels = [tuple(shown[4 * (row * width + x):4 * (row * width + x) + 3])
                      for row in range(top, bottom) for x in range(left, right)]
            background = max(set(pixels), key=pixels.count)
            ink = [p for p in pixels if sum(abs(a - b) for a, b in zip(p, background)) > 96]
            self.assertTrue(0.03 < len(ink) / len(pixels) < 0.6, "%d of %d pixels inked" % (len(ink), len(pixels)))
            brightest = max(ink, key=sum)
            self.assertGreater(min(brightest), 150, "the heading's brightest pixel %s" % (brightest,))

    def test_a_track_named_with_an_emoji_draws_its_glyph(self):
        # The toolkit reads an emoji as its replacement sign; the window draws it from a font that
        # has it once the atlas that holds it is taken in, while the screen reader hears the emoji.
        with tempfile.TemporaryDirectory() as folder:
            project = os.path.join(folder, "emoji.orvo")
            script = os.path.join(folder, "make.rhai")
            with open(script, "w", encoding="utf-8") as f:
                f.write('add_track("Keys");\nadd_track("\ufffd Bass");\nadd_track("\U0001F3B8 Bass");\n'
                        'save_project("emoji.orvo");\n')
            subprocess.run([ORVO, "run", script], check=True, capture_output=True, cwd=folder)
            with Window(SONAVEL, ORVO, project=project, keep_screen=True) as w:
                tree = w.wait_for(lambda t: Window.find(t, "track", "\U0001F3B8 Bass"), what="the tracks")
                replacement, emoji = (Window.find(tree, "track", name) for name in ("\ufffd Bass", "\U0001F3B8 Bass"))
                width = w.geometry()[2]

                def name_ink(shown, track):
                    # The start of the name, right of the track's number, as inked or not: both
                    # headers are unselected, of the same layout and background.
                    left, top = int(track["rect"][0]) + 34, int(track["rect"][1]) + 8
                    rows = [[tuple(shown[4 * (y * width + x):4 * (y * width + x) + 3]) for x in range(left, left + 24)]
                            for y in range(top, top + 20)]
                    background = max(set(p for row in rows for p in row), key=[p for row in rows for p in row].count)
                    return [[sum(abs(a - b) for a, b in zip(p, background)) > 96 for p in row] for row in rows]

                def drawn_apart():
                    shown = w.screen()
                    ink = name_ink(shown, emoji)
                    return ink if ink != name_ink(shown, replacement) and sum(map(sum, ink)) > 12 else None

                w.wait_for(lambda t: drawn_apart(), what="the guitar drawn otherwise than the replacement sign")
                self.assertEqual(w.node("track", "\U0001F3B8 Bass")["name"], "\U0001F3B8 Bass")
                # Renamed in place, the name keeps its emoji: the field edits it through its stand-in.
                w.move_to(emoji["rect"][0] + 60, emoji["rect"][1] + 20)
                w.wait_frames(1)
                w.xdotool("click", 1)
                w.wait_for(lambda t: "focused" in (Window.find(t, "text field", "Rename track") or {}).get("states", []),
                           what="the name field focused")
                w.key("End")
                w.type(" 2")
                w.wait_for(lambda t: Window.find(t, "text field", "Rename track")["value"] == "\U0001F3B8 Bass 2",
                           what="the typed name")
                w.key("Return")
                w.wait_for(lambda t: [x["name"] for x in w.project_state()["tracks"]][2] == "\U0001F3B8 Bass 2",
                           what="the track renamed with its emoji")

    def test_the_next_start_draws_the_names_it_grew_its_font_by_from_its_first_frame(self):
        # The start bakes the interface's characters alone, and a name in Greek drew as "?????"
        # until the atlas of every range was baked beside the window; that atlas, grown by the
        # emoji too, is kept in the cache folder, and the next start draws both in its first frame.
        def name_pixels(picture, track):
            x, y = int(track["rect"][0]) + 34, int(track["rect"][1]) + 8
            return subprocess.run(["ffmpeg", "-loglevel", "error", "-i", picture, "-vf", "crop=60:20:%d:%d" % (x, y),
                                   "-f", "rawvideo", "-pix_fmt", "gray", "-"], capture_output=True, check=True).stdout

        def drawn_apart(picture, tree):
            # Each name against the one it draws as while its characters are missing: the same
            # place in headers of the same layout and background (unselected).
            pairs = [("\u0391\u03b8\u03ae\u03bd\u03b1", "?????"), ("\U0001F3B8", "\ufffd")]
            return all(name_pixels(picture, Window.find(tree, "track", a)) != name_pixels(picture, Window.find(tree, "track", b))
                       for a, b in pairs)

        with tempfile.TemporaryDirectory() as folder:
            project = os.path.join(folder, "names.orvo")
            script = os.path.join(folder, "make.rhai")
            with open(script, "w", encoding="utf-8") as f:
                f.write('add_track("Keys");\nadd_track("?????");\nadd_track("\u0391\u03b8\u03ae\u03bd\u03b1");\n'
                        'add_track("\ufffd");\nadd_track("\U0001F3B8");\nsave_project("names.orvo");\n')
            subprocess.run([ORVO, "run", script], check=True, capture_output=True, cwd=folder)
            env = {"XDG_CACHE_HOME": os.path.join(folder, "cache")}
            with Window(SONAVEL, ORVO, project=project, env=env) as w:
                tree = w.wait_for(lambda t: Window.find(t, "track", "\U0001F3B8"), what="the tracks")
                picture = os.path.join(folder, "grown.png")
                w.wait_for(lambda t: drawn_apart(w.screenshot(copy_to=picture), tree),
                           what="the names drawn once the atlas grew")
            self.assertTrue(os.path.exists(os.path.join(folder, "cache", "sonavel", "font-atlas")))
            with Window(SONAVEL, ORVO, project=project, env=env, keep_opened_frames=True) as w:
                [(tree, picture)] = w.opened_frames(1)
                self.assertTrue(drawn_apart(picture, tree), picture)
                with open(w.log, encoding="utf-8", errors="replace") as log:
                    self.assertNotIn("font helper", log.read())

    def test_the_fonts_come_from_their_helper_process(self):
        # A helper that fails, or hands over an atlas of other fonts, leaves the window to bake
        # its own, later, and says so.
        with Window(SONAVEL, ORVO) as w:
            w.wait_for(lambda t: t["screen"] == "start", what="the start screen")
            with open(w.log, encoding="utf-8", errors="replace") as log:
                self.assertNotIn("font helper", log.read())

    def test_the_media_libraries_open_beside_the_window_once_it_is_up(self):
        # Nothing here decodes or plays: the window opens them on its own after the first frame,
        # and draws on while they load.
        def media_libraries_mapped(pid):
            with open("/proc/%d/maps" % pid, encoding="utf-8") as maps:
                return "libavformat.so" in maps.read()

        with Window(SONAVEL, ORVO) as w:
            w.wait_for(lambda t: t["screen"] == "start", what="the start screen")
            w.wait_for(lambda t: media_libraries_mapped(w.process.pid), what="the media libraries opened")
            w.wait_frames(2)
            self.assertEqual(w.send("print(1)").splitlines()[0], "1")

    def test_a_script_asks_for_a_picture_of_the_window(self):
        with tempfile.TemporaryDirectory() as folder:
            # No picture after every frame: only the one asked for is written.
            with Window(SONAVEL, ORVO, env={"SONAVEL_SCREENSHOT": ""}) as w:
                w.wait_for(lambda t: t["screen"] == "start")
                picture = os.path.join(folder, "start screen.png")
                self.assertEqual(w.send('screenshot("%s"); print("taken")' % picture).splitlines(), ["taken", "OK"])
                with open(picture, "rb") as f:
                    head = f.read(24)
                self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(struct.unpack(">II", head[16:24]), (1400, 820))
                self.assertFalse(os.path.exists(w.screenshot_file))
                code, out, _ = w.orvo_run("send", "--session", w.process.pid, "-e",
                                          'screenshot("%s")' % os.path.join(folder, "no such folder", "x.png"),
                                          check=False)
                self.assertNotEqual(code, 0)
                self.assertIn("no such folder", out)
                self.assertEqual(os.listdir(folder), ["start screen.png"])

    def test_project_from_the_command_line_shows_its_name(self):
        with tempfile.TemporaryDirectory() as folder:
            project = os.path.join(folder, "night.orvo")
            script = os.path.join(folder, "make.rhai")
            with open(script, "w", encoding="utf-8") as f:
                f.write('set_project_name("Night Song");\nsave_project("night.orvo");\n')
            subprocess.run([ORVO, "run", script], check=True, capture_output=True, cwd=folder)
            with Window(SONAVEL, ORVO, project=project) as w:
                tree = w.wait_for(lambda t: t["screen"] == "project" and t["title"].startswith("Night Song"))
                self.assertEqual(tree["title"], "Night Song" + TITLE_TAIL)
                self.assertIn("night.orvo", w.send("print(project_path())"))

    def test_the_opening_screen_names_the_plugin_that_starts(self):
        # The client's stand-in host holds the plug-in "slow" at its start until told to go on.
        with tempfile.TemporaryDirectory() as folder:
            plugins, release = os.path.join(folder, "plugins"), os.path.join(folder, "release")
            os.makedirs(plugins)
            open(os.path.join(plugins, "slow.clap"), "w").close()
            project = os.path.join(folder, "slow.orvo")
            script = os.path.join(folder, "make.rhai")
            with open(script, "w", encoding="utf-8") as f:
                f.write('let t = add_track("Keys");\nadd_plugin(t, "%s");\nsave_project("slow.orvo");\n'
                        % os.path.join(plugins, "slow.clap"))
            env = {"CLAP_PATH": plugins, "ORVO_PLUGIN_HOST": FAKE_PLUGIN_HOST, "FAKE_HOST_RELEASE": release}
            subprocess.run([ORVO, "run", script], check=True, capture_output=True, cwd=folder,
                           env=dict({k: v for k, v in os.environ.items() if k != "LOCALAPPDATA"}, HOME=folder,
                                    XDG_CONFIG_HOME=folder, XDG_DATA_HOME=folder, CLAP_PATH=plugins,
                                    ORVO_PLUGIN_HOST=FAKE_PLUGIN_HOST))
            with Window(SONAVEL, ORVO, project=project, env=env) as w:
                by_id = lambda t, tail: next((n for n in t["nodes"] if n["id"].endswith(tail)), None)
                tree = w.wait_for(lambda t: by_id(t, "opening plugin") is not None,
                                  what="the plug-in starting on the opening screen")
                self.assertTrue(by_id(tree, "opening plugin")["name"].endswith("  \u00b7  1/1"), by_id(tree, "opening plugin"))
                self.assertEqual(by_id(tree, "opening progress")["name"], "Starting the plugins")
                open(release, "w").close()
                w.wait_for(lambda t: t["screen"] == "project", what="the project opened")

    def test_project_that_fails_to_open_leaves_the_start_screen_with_the_error(self):
        # The start screen shows the error as a label; the window stays open on it.
        cases = [
            (b"missing.orvo", "missing.orvo"),
            (b"bad-\xff-name.orvo", "Path is not valid Unicode"),
        ]
        for name, message in cases:
            with self.subTest(name=name), tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder.encode(), name)
                with Window(SONAVEL, ORVO, project=os.fsdecode(path)) as w:
                    w.wait_for(lambda t: t["screen"] == "start" and Window.find(t, "label", contains=message),
                               what="the start screen with %r" % message)

    def test_socket_folders_others_hold_are_passed_over_each_with_its_reason(self):
        if os.geteuid() != 0:
            self.skipTest("only root can give folders to another user")
        with tempfile.TemporaryDirectory() as shared:
            uid = os.geteuid()
            names = ["sonavel-%d" % uid] + ["sonavel-%d-%d" % (uid, n) for n in range(1, 16)]
            for n, name in enumerate(names):
                path = os.path.join(shared, name)
                if n == 5:
                    os.symlink(shared, path)  # a link, whoever it points at
                    continue
                os.mkdir(path)
                os.chown(path, 12345, 12345)
                os.chmod(path, 0o777)
            runtime = os.path.join(shared, "run")
            os.mkdir(runtime)
            os.chmod(runtime, 0o777)  # the runtime folder open to everyone
            with Window(SONAVEL, ORVO, env={"TMPDIR": shared, "XDG_RUNTIME_DIR": runtime}) as w:
                self.assertEqual(w.send("print(1)").splitlines()[0], "1")
                sockets = os.path.join(w.home, ".local", "state", "sonavel", "sockets")
                self.assertIn("plovatek-sonavel-%d" % w.process.pid, os.listdir(sockets))
                self.assertIn("The control socket folder %s was refused: it is open to other users (mode 0777). "
                              "The control socket folder %s and 14 more were refused: it belongs to user 12345. "
                              "The control socket folder %s was refused: it is a link. "
                              "The window listens in %s." % (runtime, os.path.join(shared, names[0]),
                                                             os.path.join(shared, names[5]), sockets), w.output())

if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
