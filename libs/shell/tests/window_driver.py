"""Drives a real sonavel window for tests: its own Xvfb, a private home, the accessibility-tree
dump and the screenshot hook, xdotool for input and `orvo send` for scripts.

    with Window(sonavel, orvo, project=None) as w:
        w.wait_for(lambda tree: tree["screen"] == "start")
        w.click(w.node("button", "Open"))
        print(w.send("print(1)"))

Every wait is for a condition with a generous limit, stretched by the machine's load (Budget);
nothing sleeps and then asserts. Everything
started is stopped on exit, also when the test fails.

With DAW_WINDOW_TEST_OUTPUT naming a folder (the build sets one per test), each window's log, last
screenshot and last accessibility tree are copied there when it closes; the folder is removed
again when every test of the run passed, and listed at the end when one failed. With
DAW_WINDOW_TEST_ONLY naming one test ("Class.test_method"), unittest.main runs only that test.
"""
import atexit
import inspect
import json
import math
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import sys
import time
import unittest
import wave

DEFAULT_LIMIT = 60.0


def load_factor():
    """How many times longer things take now than on an idle machine, at least 1: the run queue
    per core, from the load averages (the one-minute figure follows a burst, the five-minute one
    stays up while the load lasts)."""
    try:
        one, five, _ = os.getloadavg()
    except OSError:
        return 1.0
    return max(1.0, max(one, five) / (os.cpu_count() or 1))


class Budget:
    """A time limit that holds under load: `seconds` on an idle machine, stretched by the largest
    load factor met while it runs, so a machine busy with other work slows the wait down instead
    of failing it."""

    def __init__(self, seconds):
        self.seconds = seconds
        self.start = time.monotonic()
        self.factor = load_factor()

    def left(self):
        self.factor = max(self.factor, load_factor())
        return self.start + self.seconds * self.factor - time.monotonic()

    def expired(self):
        return self.left() <= 0

    def stretched(self):
        """The whole budget as it stands, for a message."""
        return self.seconds * self.factor


def budget_seconds(seconds):
    """A limit for one call that cannot be stretched while it runs (a child process's time-out)."""
    return seconds * load_factor()


class WindowError(AssertionError):
    pass


class _KeptOutput:
    """The logs, screenshots and trees of the windows a test run opened, kept for a failed run."""

    def __init__(self, folder):
        self.folder = folder
        self.failed = False
        self.windows = 0
        shutil.rmtree(folder, ignore_errors=True)  # what an earlier run of the same test kept
        self._watch_results()
        atexit.register(self._finish)

    def _watch_results(self):
        kept = self
        for name in ("addError", "addFailure", "addUnexpectedSuccess"):
            original = getattr(unittest.TestResult, name)

            def marked(result, *args, _original=original):
                kept.failed = True
                return _original(result, *args)
            setattr(unittest.TestResult, name, marked)
        previous_hook = sys.excepthook

        def hook(*args):
            kept.failed = True
            previous_hook(*args)
        sys.excepthook = hook

    def keep(self, window):
        self.windows += 1
        target = os.path.join(self.folder, "%02d-%s" % (self.windows, _running_test_name()))
        os.makedirs(target, exist_ok=True)
        for source in (window.log, window.screenshot_file, window.dump):
            if os.path.exists(source):
                shutil.copyfile(source, os.path.join(target, os.path.basename(source)))
        if window.opened_folder and os.path.isdir(window.opened_folder):
            shutil.copytree(window.opened_folder, os.path.join(target, "opened"), dirs_exist_ok=True)

    def _finish(self):
        if not self.failed:
            shutil.rmtree(self.folder, ignore_errors=True)
            return
        files = sorted(os.path.join(root, f) for root, _, names in os.walk(self.folder) for f in names)
        if files:
            sys.stderr.write("window logs and screenshots of this run:\n%s\n" % "\n".join("  " + f for f in files))


_kept_output = None


def _run_only(selected):
    """unittest.main made to run one test, whatever the script hands it as its own arguments."""
    program = unittest.main

    def main(*args, argv=None, **kwargs):
        return program(*args, argv=list(argv or sys.argv)[:1] + [selected], **kwargs)
    unittest.main = main


if os.environ.get("DAW_WINDOW_TEST_ONLY"):
    _run_only(os.environ["DAW_WINDOW_TEST_ONLY"])


def _kept():
    global _kept_output
    folder = os.environ.get("DAW_WINDOW_TEST_OUTPUT")
    if folder and _kept_output is None:
        _kept_output = _KeptOutput(folder)
    return _kept_output


def _running_test_name():
    """The test method that opened the window, for the name of its kept files."""
    for frame in inspect.stack(context=0):
        if frame.function.startswith("test"):
            return frame.function
    return "window"


def _call_site():
    """Where in the test the current wait was asked for (the first frame outside this file)."""
    for frame in inspect.stack(context=1)[1:]:
        if os.path.abspath(frame.filename) != os.path.abspath(__file__):
            line = (frame.code_context or [""])[0].strip()
            return "%s:%d (%s)" % (os.path.basename(frame.filename), frame.lineno, line)
    return "an unknown place"


def start_xvfb(limit=DEFAULT_LIMIT, screen_folder=None):
    """Starts Xvfb on a display number it picks itself (-displayfd) and returns (process, ":N").
    With a folder, Xvfb keeps its screen there as an XWD file (read_screen)."""
    read_end, write_end = os.pipe()
    kept = ["-fbdir", screen_folder] if screen_folder else []
    process = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"] + kept,
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    budget = Budget(limit)
    try:
        while not number.endswith(b"\n"):
            left = budget.left()
            if left <= 0 or not select.select([read_end], [], [], min(left, 1.0))[0]:
                if budget.left() > 0:
                    continue
                raise WindowError("Xvfb did not report its display")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise WindowError("Xvfb ended before reporting its display")
            number += chunk
    except BaseException:
        process.kill()
        process.wait()
        raise
    finally:
        os.close(read_end)
    return process, ":" + number.decode().strip()


def read_screen(folder, box):
    """The pixels (rows of 32-bit BGRX) of a box (x, y, width, height) of the screen Xvfb keeps in
    `folder`: what the display shows, where a window's screenshot shows what it drew."""
    with open(os.path.join(folder, "Xvfb_screen0"), "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, bits_per_pixel, bytes_per_line, colours = fields[0], fields[11], fields[12], fields[19]
    if bits_per_pixel != 32:
        raise WindowError("the screen has %d bits a pixel" % bits_per_pixel)
    start = header_size + 12 * colours
    x, y, width, height = box
    return b"".join(data[start + row * bytes_per_line + 4 * x:start + row * bytes_per_line + 4 * (x + width)]
                    for row in range(y, y + height))


class Window:
    def __init__(self, sonavel, orvo, project=None, args=None, env=None, limit=DEFAULT_LIMIT, language="en",
                 keep_screen=False, keep_opened_frames=False):
        self.sonavel = sonavel
        # The window starts in Russian unless its settings say otherwise; the tests read its English
        # texts, so each window is given a language line unless the test asks for none (None).
        self.language = language
        self.orvo = orvo
        self.limit = limit
        self.folder = tempfile.mkdtemp(prefix="sonavel-test-")
        self.home = os.path.join(self.folder, "home")
        os.makedirs(os.path.join(self.home, ".config"))
        runtime = os.path.join(self.folder, "run")
        os.makedirs(runtime, mode=0o700)
        # The window rewrites its tree file every frame through a synced write; on a disk busy with
        # other work each sync can stall a frame past the double-click time, so the trees live in
        # memory where the system has a memory file system.
        shm = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
        self.trees = tempfile.mkdtemp(prefix="sonavel-trees-", dir=shm)
        self.dump = os.path.join(self.trees, "a11y.json")
        self.screenshot_file = os.path.join(self.folder, "screen.png")
        self.log = os.path.join(self.folder, "sonavel.log")
        self.env = {k: v for k, v in os.environ.items() if k not in ("LOCALAPPDATA", "DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_RUNTIME_DIR": runtime,
            "DAW_AUDIO_HOST": "null",
            "LIBGL_ALWAYS_SOFTWARE": "1",
            # The software renderer starts a drawing thread per core in every window: a dozen test
            # windows side by side on a loaded machine then fight over every core and each starves
            # of frames. Two per window keep to the two cores the build gives a window test.
            "LP_NUM_THREADS": "2",
            "SONAVEL_A11Y_DUMP": self.dump,
            "SONAVEL_SCREENSHOT": self.screenshot_file,
        })
        if "ASAN_OPTIONS" in self.env:
            # Under the address sanitizer, the leak check at exit would run after the software GL
            # driver has been unloaded, and what the driver keeps can then not be told from a leak
            # of ours; the unit tests check for leaks, the window tests for faults.
            self.env["ASAN_OPTIONS"] += ":detect_leaks=0"
        # With keep_opened_frames the window keeps the tree and the picture of the first frame of
        # every project it opens (opened_frames), which the live dump and screenshot pass over.
        self.opened_folder = os.path.join(self.folder, "opened") if keep_opened_frames else None
        if self.opened_folder:
            os.makedirs(self.opened_folder)
            self.env["SONAVEL_OPENED_FRAMES"] = self.opened_folder
        if env:
            self.env.update(env)
        self.args = list(args or [])
        if project is not None:
            self.args.insert(0, project)
        self.screen_folder = os.path.join(self.folder, "screen") if keep_screen else None
        self.xvfb = None
        self.process = None
        self.window_id = None
        self.kept = _kept()

    # ---- lifetime
    def settings_path(self):
        return os.path.join(self.home, ".config", "Plovatek Sonavel", "settings.txt")

    def _write_language(self):
        """Adds the chosen language to the settings file a test may have written, keeping its lines."""
        if self.language is None:
            return
        path = self.settings_path()
        os.makedirs(os.path.dirname(path), exist_ok=True)
        lines = []
        if os.path.exists(path):
            with open(path, encoding="utf-8", errors="surrogateescape") as f:
                lines = f.read().splitlines()
        if any(line.split("\t", 1)[0] == "language" for line in lines):
            return
        with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write("".join(line + "\n" for line in lines + ["language\t" + self.language]))

    def __enter__(self):
        try:
            self._write_language()
            if self.screen_folder:
                os.makedirs(self.screen_folder)
            self.xvfb, display = start_xvfb(self.limit, self.screen_folder)
            self.env["DISPLAY"] = display
            with open(self.log, "wb") as log:
                self.process = subprocess.Popen([self.sonavel] + self.args, env=self.env, cwd=self.folder,
                                                stdout=log, stderr=subprocess.STDOUT)
            self.wait_for(lambda tree: tree is not None, what="the first frame")
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        nudging = getattr(self, "_nudging", None)
        if nudging is not None and nudging.poll() is None:
            nudging.kill()
            nudging.wait()
        if self.process and self.process.poll() is None:
            # The first SIGTERM asks to close as the close button does, which unsaved work answers
            # with the save-session prompt; the next one ends the window. Signals sent while one is
            # pending merge into it, so it is sent again until the window is gone.
            budget = Budget(20)
            while self.process.poll() is None and not budget.expired():
                self.process.send_signal(signal.SIGTERM)
                try:
                    self.process.wait(timeout=0.2)
                except subprocess.TimeoutExpired:
                    pass
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
        if self.xvfb and self.xvfb.poll() is None:
            self.xvfb.kill()
            self.xvfb.wait()
        if self.kept is not None:
            self.kept.keep(self)
            self.kept = None  # a second close keeps nothing more
        if os.environ.get("SONAVEL_KEEP_TEST_FILES"):
            print("test files kept in", self.folder)
        else:
            shutil.rmtree(self.folder, ignore_errors=True)
            shutil.rmtree(self.trees, ignore_errors=True)

    def output(self):
        """What sonavel printed so far."""
        try:
            with open(self.log, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    # ---- the accessibility tree
    def tree(self, window=None):
        """The main window's tree, or with `window` (a view's id: "video", "tab-1") the tree of
        that view's own native window; None while it is not open."""
        path = self.dump if window is None else os.path.join(self.trees, "a11y-%s.json" % window)
        try:
            with open(path, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None  # not written yet (the writer renames, so a file is never half written)

    def wait_for(self, condition, what=None, limit=None, window=None):
        """Waits until condition(tree) holds for a fresh tree (of `window`, as in tree()) and
        returns that tree. Without `what`, a time-out names the wait by the test line that asked."""
        budget = Budget(limit or self.limit)
        last = None
        while not budget.expired():
            if self.process and self.process.poll() is not None:
                raise WindowError("sonavel ended (exit code %s) while waiting for %s:\n%s"
                                  % (self.process.returncode, what or _call_site(), self.output()))
            tree = self.tree(window)
            if tree is not None:
                last = tree
            try:
                if condition(tree):
                    return tree
            except (KeyError, TypeError, IndexError):
                pass
            time.sleep(0.05)
        raise WindowError("timed out after %.0f s waiting for %s; last tree:\n%s" % (
            budget.stretched(), what or "the condition at " + _call_site(), json.dumps(last, indent=1)[:int(os.environ.get("DAW_TREE_DUMP", "4000"))]))

    def wait_frames(self, count=2):
        """Waits until `count` more frames have been drawn wholly after this call (so input sent
        before it has been taken in). The frame after the last one dumped may already have read
        its input when the call comes, so it does not count."""
        start = (self.tree() or {}).get("frame", 0)
        nudge = self._nudger()
        return self.wait_for(lambda t: t["frame"] >= start + count + 1 or nudge(t), what="%d more frames" % count)

    def _nudger(self):
        """A condition that never holds but has an idle window draw: a request on its control
        socket makes it draw a frame, and that frame has taken in every event the window system
        queued before the request. Asked again only while no frame follows."""
        state = {"frame": None, "since": time.monotonic()}

        def nudge(tree):
            if tree["frame"] != state["frame"]:
                state.update(frame=tree["frame"], since=time.monotonic())
            elif time.monotonic() - state["since"] > 0.2:
                self._nudge()
                state["since"] = time.monotonic()
            return False
        return nudge

    def _nudge(self):
        """Asks the window for a frame without waiting for the answer: the worker that answers may
        be busy with a long task, and the wait that asked goes on reading the tree meanwhile. One
        request at a time."""
        pending = getattr(self, "_nudging", None)
        if pending is not None and pending.poll() is None:
            return
        self._nudging = subprocess.Popen([self.orvo, "send", "--session", str(self.process.pid), "-e", "0"],
                                         env=self.env, cwd=self.folder, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @staticmethod
    def find(tree, role=None, name=None, contains=None, within=None, key=None):
        """The first node of that role and name; `within` (a node or its id) keeps the search inside
        one window or panel, where the bars hold controls of the same name; `key` is a node's id, the
        same in every language (a panel's, "top-bar")."""
        prefix = None if within is None else (within["id"] if isinstance(within, dict) else within) + "/"
        for node in (tree or {}).get("nodes", []):
            if prefix is not None and not node["id"].startswith(prefix):
                continue
            if key is not None and node["id"] != key and not node["id"].endswith("/" + key):
                continue
            if role is not None and node["role"] != role:
                continue
            if name is not None and node["name"] != name:
                continue
            if contains is not None and contains not in node["name"]:
                continue
            return node
        return None

    def node(self, role=None, name=None, contains=None, within=None, key=None):
        """Waits until a node with this role and name is drawn in the same place in two frames in
        a row (a window that has just appeared may still move) and returns it."""
        seen = {}
        nudge = self._nudger()  # an idle window draws the second frame only when asked
        self.wait_for(lambda t: self._settled(t, role, name, contains, within, key, seen) or nudge(t),
                      what="a %s named %r" % (role, name if name is not None else contains or key))
        return seen["node"]

    def _settled(self, tree, role, name, contains, within, key, seen):
        node = self.find(tree, role, name, contains, within, key)
        if node is None:
            seen.clear()
            return False
        if seen.get("frame") == tree["frame"]:
            return False  # the same frame read again
        stable = "node" in seen and seen["node"]["rect"] == node["rect"]
        seen["node"], seen["frame"] = node, tree["frame"]
        return stable

    # ---- input through xdotool
    def xdotool(self, *args):
        result = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, capture_output=True, text=True,
                                timeout=budget_seconds(self.limit))
        if result.returncode != 0:
            raise WindowError("xdotool %s failed: %s" % (" ".join(map(str, args)), result.stderr))
        return result.stdout.strip()

    def native_window(self):
        if self.window_id is None:
            budget = Budget(self.limit)
            while not budget.expired():
                found = subprocess.run(["xdotool", "search", "--pid", str(self.process.pid)], env=self.env,
                                       capture_output=True, text=True, timeout=budget_seconds(self.limit))
                ids = found.stdout.split()
                if ids:
                    self.window_id = ids[-1]
                    break
                time.sleep(0.05)
            else:
                raise WindowError("no native window of sonavel was found")
        return self.window_id

    def own_window(self, title):
        """The id of the program's other native window with this exact title, or None."""
        found = subprocess.run(["xdotool", "search", "--name", "^%s$" % re.escape(title)], env=self.env,
                               capture_output=True, text=True, timeout=budget_seconds(self.limit))
        ids = found.stdout.split()
        return ids[-1] if ids else None

    def title(self):
        return self.xdotool("getwindowname", self.native_window())

    def geometry(self):
        """(x, y, width, height) of the native window."""
        out = self.xdotool("getwindowgeometry", "--shell", self.native_window())
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def centre(self, node):
        x, y, w, h = node["rect"]
        return int(x + w / 2), int(y + h / 2)

    def move_to(self, x, y):
        self.xdotool("mousemove", "--window", self.native_window(), int(x), int(y))

    def pointer_image(self):
        """What the X server shows as the pointer now: (width, height, hot x, hot y, checksum)."""
        probe = os.environ.get("DAW_POINTER_PROBE")
        if not probe:
            raise WindowError("DAW_POINTER_PROBE names no pointer probe")
        result = subprocess.run([probe], env=self.env, capture_output=True, text=True,
                                timeout=budget_seconds(self.limit))
        if result.returncode != 0:
            raise WindowError("pointer probe failed: " + result.stderr.strip())
        w, h, x, y, sum_ = result.stdout.split()
        return int(w), int(h), int(x), int(y), sum_

    def wait_for_pointer(self, test, what):
        """Waits until the pointer image passes `test` (it changes a frame after the hover)."""
        budget = Budget(self.limit)
        while True:
            image = self.pointer_image()
            if test(image):
                return image
            if budget.expired():
                raise WindowError("the pointer never became %s (it is %r)" % (what, image))
            self.wait_frames(1)

    def click(self, node, button=1):
        self.move_to(*self.centre(node))
        self.wait_frames(1)  # the toolkit sees the pointer over the control before the press
        self.xdotool("click", button)

    def click_until(self, node, done, what, attempts=3):
        """Clicks the node until `done` holds for the tree, and returns that tree. A click that a
        loaded machine lets slip leaves its button as it was: a person clicks it again."""
        for attempt in range(attempts):
            self.click(node)
            try:
                return self.wait_for(done, what=what, limit=10)
            except WindowError:
                if attempt == attempts - 1:
                    raise
        return None

    def double_click(self, point, shown, what="the double-click's result", window=None):
        """Double-clicks at a window point until `shown` holds, and returns the tree that showed it.
        A loaded machine can still stretch the two presses past the double-click time; then, like a
        person, it clicks twice again."""
        self.move_to(*point)
        self.wait_frames(1)
        for attempt in range(5):
            self.xdotool("click", "--repeat", "2", "--delay", "20", 1)
            try:
                return self.wait_for(shown, what=what, limit=8, window=window)
            except WindowError:
                if attempt == 4:
                    raise
        return None

    def drag(self, start, end, steps=8):
        """Drags with the left button from one window point to another."""
        self.move_to(*start)
        self.wait_frames(1)
        self.xdotool("mousedown", 1)
        for i in range(1, steps + 1):
            self.move_to(start[0] + (end[0] - start[0]) * i / steps, start[1] + (end[1] - start[1]) * i / steps)
            self.wait_frames(1)
        self.xdotool("mouseup", 1)

    def focus(self):
        # xdotool's own wait for the focus (--sync) gives up after a fixed count of tries, which a
        # loaded machine outlasts, and then reports success all the same: this one waits for the
        # focus with a budget of its own.
        window = self.native_window()
        budget = Budget(self.limit)
        while True:
            self.xdotool("windowfocus", window)
            if self.xdotool("getwindowfocus") == window:
                return
            if budget.expired():
                raise WindowError("the window %s never took the focus" % window)
            time.sleep(0.05)

    def key(self, *keys):
        """Presses keys by xdotool name ("ctrl+z", "F5", "space")."""
        self.focus()
        self.xdotool("key", "--delay", 30, *keys)

    def type(self, text):
        self.focus()
        self.xdotool("type", "--delay", 30, text)

    def select_all_and_type(self, text):
        """Replaces the text of the focused field by typing."""
        self.xdotool("keydown", "ctrl+a")  # held over frames: the toolkit reads held keys once a frame
        self.wait_frames(2)
        self.xdotool("keyup", "ctrl+a")
        self.type(text)

    def type_over(self, text, value_of, what="the typed text", tries=3, shows=None):
        """Types `text` over the focused field until value_of(tree) shows it (or `shows`, where the
        field shows the typed text its own way: a number field "90.0" for "90"): under load a key
        can be lost, and like a person the test then selects all and types again."""
        shown = text if shows is None else shows
        for attempt in range(tries):
            self.select_all_and_type(text)
            try:
                return self.wait_for(lambda t: value_of(t) == shown, what=what, limit=10)
            except WindowError:
                if attempt == tries - 1:
                    tree = self.tree()
                    focused = [n["id"] for n in (tree or {}).get("nodes", []) if "focused" in n["states"]]
                    try:
                        value = value_of(tree)
                    except (KeyError, TypeError):
                        value = None
                    raise WindowError("%s: the field shows %r, not %r, after %d tries; focused: %r"
                                      % (what, value, shown, tries, focused))
        return None

    def type_into(self, text, role="text field", name=None, contains=None, within=None, tries=3):
        """Clicks a text field, replaces its text and looks that every key arrived: under load a key
        can be lost, and like a person the test then types it again. Returns the field's node."""
        shown = []
        for _ in range(tries):
            self.click(self.node(role, name, contains, within))
            self.focus()
            # The click is taken in before the keys: a Ctrl+A that came while the field was still
            # becoming active was seen lost under load, the text then going in at the click's caret.
            self.wait_frames(2)
            self.select_all_and_type(text)
            self.wait_frames(2)
            field = self.find(self.tree(), role, name, contains, within)
            if field is not None and field["value"] == text:
                return field
            shown.append(None if field is None else field["value"])
        raise WindowError("the %s %r does not show %r after %d tries; it showed %r"
                          % (role, name or contains, text, tries, shown))

    # ---- the control socket and the project
    def orvo_run(self, *args, check=True):
        result = subprocess.run([self.orvo] + [str(a) for a in args], env=self.env, capture_output=True,
                                timeout=budget_seconds(self.limit), cwd=self.folder)
        out = result.stdout.decode("utf-8", "replace")
        err = result.stderr.decode("utf-8", "replace")
        if check and result.returncode != 0:
            raise WindowError("orvo %s failed (%d): %s%s" % (" ".join(map(str, args)), result.returncode, out, err))
        return result.returncode, out, err

    def send(self, script):
        """Runs a script in the window through its own control socket; returns what it printed.
        Input sent before is taken in first, so the commands it made are queued at the worker
        ahead of the script, which then sees their effect."""
        self.wait_frames(2)
        return self.orvo_run("send", "--session", self.process.pid, "-e", script)[1]

    def project_state(self):
        """The project the window holds now, as the script host's snapshot of it."""
        # The reply ends with the script's value after the printed text.
        return json.JSONDecoder().raw_decode(self.send("print(project_snapshot())"))[0]

    def pick_instrument(self, filter_text, name):
        """Puts an instrument on the first track through the plug-in picker of the Window menu (a
        MIDI clip on the track first, so that the picker offers instruments)."""
        self.send('add_midi_clip(track_ids()[0], 4.0, 1.0);')
        self.click(self.node("menu", "Window"))
        self.click(self.node("menu item", "Plug-ins"))
        window = self.node("window", "Plugins")
        self.type_into(filter_text, role="text field", name="Filter by name, vendor or ID", within=window)
        self.click(self.node("button", name, within=window))

    def snapshot(self, project):
        """The saved project as `orvo snapshot` reads it back (a dict)."""
        out = self.orvo_run("snapshot", project)[1]
        return json.loads(out)

    # ---- pictures
    def screen(self):
        """What the display shows of the window (made with keep_screen), once two reads a few
        frames apart agree: a frame's picture reaches the display after its dump."""
        box = self.geometry()
        last = None
        for _ in range(50):
            self.wait_frames(2)
            shown = read_screen(self.screen_folder, box)
            if shown == last:
                return shown
            last = shown
        raise WindowError("the display kept changing")

    def opened_frames(self, count=1):
        """Waits until the window kept the first frames of `count` opened projects (made with
        keep_opened_frames) and returns them in order as (tree, picture path)."""
        def kept():
            frames = sorted(int(name[6:-5]) for name in os.listdir(self.opened_folder)
                            if name.startswith("frame-") and name.endswith(".json"))
            return frames if len(frames) >= count else None
        self.wait_for(lambda t: kept(), what="the first frame of %d opened project(s)" % count)
        found = []
        for frame in kept():
            base = os.path.join(self.opened_folder, "frame-%d" % frame)
            with open(base + ".json", encoding="utf-8") as f:
                found.append((json.load(f), base + ".png"))
        return found

    def screenshot(self, copy_to=None):
        """Waits for the latest picture and returns its path (copied when asked)."""
        self.wait_for(lambda t: os.path.exists(self.screenshot_file), what="a screenshot")
        if copy_to:
            shutil.copyfile(self.screenshot_file, copy_to)
            return copy_to
        return self.screenshot_file


def write_tone(path, frequency, frames=48000):
    """A mono 16-bit 48 kHz WAV file of a sine, for a project a test makes."""
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * frequency * i / 48000)))
                               for i in range(frames)))


def run_without_display(sonavel, args=(), limit=DEFAULT_LIMIT):
    """Runs sonavel with no display; returns (exit code, standard error text)."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    folder = tempfile.mkdtemp(prefix="sonavel-nodisplay-")
    try:
        env.update({"HOME": folder, "XDG_RUNTIME_DIR": folder, "DAW_AUDIO_HOST": "null"})
        result = subprocess.run([sonavel] + list(args), env=env, capture_output=True, timeout=budget_seconds(limit),
                                cwd=folder)
        return result.returncode, result.stderr.decode("utf-8", "replace")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def bound_by_permissions(program, folder):
    """A program file that runs `program` (same process, same arguments) bound by files' permissions:
    as root, without the capabilities that let root read and write any file, so that a file or a
    folder made unreadable or read-only refuses the program as it refuses a user. None where that
    cannot be done here (root without setpriv)."""
    if os.geteuid() != 0:
        return program
    if not shutil.which("setpriv"):
        return None
    wrapper = os.path.join(folder, "bound-" + os.path.basename(program))
    with open(wrapper, "w") as f:
        f.write('#!/bin/sh\nexec setpriv --bounding-set=-all --inh-caps=-all -- "%s" "$@"\n' % program)
    os.chmod(wrapper, 0o755)
    return wrapper
