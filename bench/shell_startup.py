"""The desktop window under its own Xvfb (Mesa's software GL), beside the smallest window the same
toolkit makes (bench_shell_minimal_window, drawn only on events):

- start-up: the time from the process start to its first drawn frame (for sonavel, the dump of
  frame 1 of its accessibility tree, written right after the frame is drawn), each run and the
  median;
- idle (with --idle): a project of 100 tracks of 30 s stereo sources opened in the window, then
  the high-water memory (VmHWM) once it shows, and the processor time it takes over 20 s of doing
  nothing, read from /proc/PID/stat, as a share of one core; the peer idles for the same 20 s;
- pointer (with --pointer): the same project once the window has gone quiet, while xdotool moves
  the pointer over the arrange view 60 times a second for 10 s: the processor time of the process
  and all its threads as a share of one core, the frames it swapped a second (counted by
  bench_swap_counter, preloaded into each program alike; the desktop window swaps only frames
  that changed what it shows) and the processor time a swapped frame, beside
  the same motion over bench_shell_imgui_demo (the toolkit's demonstration window) and the minimal
  window, in alternating runs; the ratios are of the medians. The threads that took the most are
  listed by name.

    python3 bench/shell_startup.py build/apps/sonavel/sonavel [runs] [--idle] [--pointer]
        [--paths=clips,headers,ruler,mixer] [--before=OTHER/apps/sonavel/sonavel] [--cached]

--before names another build's sonavel (the tree before a change), whose start-up is measured in
the same alternating runs, so that both are set against the same peer under the same load.

--cached gives each sonavel a cache folder kept over its runs, filled by one start that is not
measured, so that every start reads its font atlas from there (the starts after a user's first).

--paths names where the pointer goes (PATHS; clips alone by default), each path measured in its
own alternating runs; BUSY=N runs N busy loops beside the whole measurement.

The peers are looked for as build/bench/bench_shell_minimal_window and bench_shell_imgui_demo
beside the given sonavel's build (built with -DDAW_BENCH=ON).
"""
import json
import math
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "libs", "shell", "tests"))
from window_driver import start_xvfb  # noqa: E402

IDLE_SECONDS = 20
POINTER_WARMUP = 2  # seconds of motion before the measured span: first hovers make their textures
POINTER_SECONDS = 10
POINTER_RATE = 60  # motion events a second, one a refresh of a 60 Hz display
TRACKS = 100
SOURCE_SECONDS = 30


def window_env(folder, display, dump, preload=None):
    env = {k: v for k, v in os.environ.items() if k != "LOCALAPPDATA"}
    env.update({"DISPLAY": display, "HOME": folder, "XDG_CONFIG_HOME": folder, "XDG_RUNTIME_DIR": folder,
                "DAW_AUDIO_HOST": "null", "LIBGL_ALWAYS_SOFTWARE": "1", "SONAVEL_A11Y_DUMP": dump,
                "MINIMAL_WINDOW_MARK": dump})
    if preload:
        env["LD_PRELOAD"] = preload
        env["SWAP_COUNTER_FILE"] = os.path.join(folder, "swaps")
    return env


def wait_until(process, condition, what, limit=300, step=0.001):
    start = time.monotonic()
    while not condition():
        if process.poll() is not None or time.monotonic() - start > limit:
            raise SystemExit("%s: no %s" % (process.args[0], what))
        time.sleep(step)


def stop(process):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def first_frame(program, display, cache=None):
    folder = tempfile.mkdtemp(prefix="sonavel-startup-")
    try:
        dump = os.path.join(folder, "a11y.json")
        start = time.monotonic()
        env = window_env(folder, display, dump)
        if cache:
            env["XDG_CACHE_HOME"] = cache
        process = subprocess.Popen([program], env=env, cwd=folder,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(process, lambda: os.path.exists(dump), "first frame", 60)
            return time.monotonic() - start
        finally:
            stop(process)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def warm_cache(program, display, cache):
    """One start that is not measured, left up until it has kept its font atlas in `cache` and
    a few seconds more (the atlas grown after the first frame replaces the start's)."""
    folder = tempfile.mkdtemp(prefix="sonavel-warm-")
    try:
        env = window_env(folder, display, os.path.join(folder, "a11y.json"))
        env["XDG_CACHE_HOME"] = cache
        process = subprocess.Popen([program], env=env, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(process, lambda: os.path.exists(os.path.join(cache, "sonavel", "font-atlas")), "kept atlas", 60)
            time.sleep(3)
        finally:
            stop(process)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime, stime


def memory_mib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def idle_share(process):
    before, start = cpu_seconds(process.pid), time.monotonic()
    time.sleep(IDLE_SECONDS)
    return (cpu_seconds(process.pid) - before) / (time.monotonic() - start)


def make_project(orvo, folder):
    audio = os.path.join(folder, "audio")
    os.makedirs(audio)
    lines = []
    for t in range(1, TRACKS + 1):
        path = os.path.join(audio, "take%d.wav" % t)
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", path, "synth", str(SOURCE_SECONDS),
                        "sine", str(110 + 7 * t), "vol", "0.3"], check=True)
        lines.append('import_clip(add_track("Track %d"), "audio/take%d.wav", 0.0);' % (t, t))
    script = os.path.join(folder, "make.rhai")
    with open(script, "w") as f:
        f.write("\n".join(lines) + '\nsave_project("big.orvo");\n')
    subprocess.run([orvo, "run", script], check=True, capture_output=True, cwd=folder)
    return os.path.join(folder, "big.orvo")


def shows_project(dump):
    try:
        with open(dump) as f:
            tree = json.load(f)
    except (OSError, ValueError):
        return False
    return tree.get("screen") == "project"


def idle_run(program, display, project=None):
    folder = tempfile.mkdtemp(prefix="sonavel-idle-")
    try:
        dump = os.path.join(folder, "a11y.json")
        args = [program] + ([project] if project else [])
        process = subprocess.Popen(args, env=window_env(folder, display, dump), cwd=folder,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            shown = (lambda: shows_project(dump)) if project else (lambda: os.path.exists(dump))
            wait_until(process, shown, "window showing its project", step=0.05)
            time.sleep(2)  # what the opening left to finish settles before the measured span
            share = idle_share(process)
            return share, memory_mib(process.pid, "VmHWM"), memory_mib(process.pid, "VmRSS")
        finally:
            stop(process)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def thread_seconds(pid):
    """Processor seconds by thread name (numbers at the end dropped, so a pool counts as one)."""
    names = {}
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, task)) as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")].rstrip("0123456789:-_ ") or "?"
        fields = text.rsplit(")", 1)[1].split()
        names[name] = names.get(name, 0.0) + (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return names


def swaps(folder):
    try:
        with open(os.path.join(folder, "swaps"), "rb") as f:
            data = f.read(8)
    except OSError:
        return 0
    return int.from_bytes(data, "little") if len(data) == 8 else 0


def xdotool(env, *args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], env=env, capture_output=True, text=True,
                          timeout=60).stdout


def window_of(process, env, title=None):
    """The program's native window (by title where given) once it is mapped: (x, y, width, height)."""
    found = []

    def mapped():
        args = ["search", "--onlyvisible"] + (["--name", title] if title else ["--pid", process.pid])
        found[:] = xdotool(env, *args).split()
        return bool(found)
    wait_until(process, mapped, "native window", step=0.05)
    out = xdotool(env, "getwindowgeometry", "--shell", found[-1])
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def wait_quiet(process, share=0.03, span=0.5, limit=300):
    """Waits until the program takes less than this share of a core over a span: opening done."""
    start = time.monotonic()
    while time.monotonic() - start < limit:
        before = cpu_seconds(process.pid)
        time.sleep(span)
        if process.poll() is not None:
            raise SystemExit("%s: ended with status %s before it went quiet" % (process.args[0], process.returncode))
        if (cpu_seconds(process.pid) - before) / span < share:
            return
    raise SystemExit("%s: did not go quiet" % process.args[0])


# Where the pointer goes, as (centre x, centre y, half width, half height) of the window's size: an
# ellipse over the arrange view's clips, a sweep up and down the track headers, one along the
# ruler, and an ellipse over the mixer's strips (opened with F3 before the motion starts).
PATHS = {
    "clips": (0.6, 0.5, 0.25, 0.3),
    "headers": (0.27, 0.56, 0.05, 0.28),
    "ruler": (0.66, 0.245, 0.31, 0.01),
    "mixer": (0.42, 0.64, 0.4, 0.2),
}


def motion_script(geometry, seconds, path="clips"):
    """xdotool's arguments for one process moving the pointer along a path over the window
    (PATHS), POINTER_RATE times a second."""
    x, y, w, h = geometry
    cx, cy, rx, ry = PATHS[path]
    steps = int(seconds * POINTER_RATE)
    args = []
    for i in range(steps):
        a = 2 * math.pi * i / (POINTER_RATE * 2.5)
        px, py = int(x + w * (cx + rx * math.cos(a))), int(y + h * (cy + ry * math.sin(1.7 * a)))
        args += ["mousemove", str(px), str(py), "sleep", "%.4f" % (1.0 / POINTER_RATE)]
    return args


def pointer_run(program, display, preload, project=None, path="clips"):
    """(share of a core, frames a second, share of a core by thread name) over the measured span."""
    folder = tempfile.mkdtemp(prefix="sonavel-pointer-")
    try:
        env = window_env(folder, display, "", preload)
        args = [program] + ([project] if project else [])
        process = subprocess.Popen(args, env=env, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        mover = None
        try:
            title = " — " if project else None  # the project's name goes before the program's once it is open
            geometry = window_of(process, env, title)
            wait_quiet(process)
            if path == "mixer" and project:
                xdotool(env, "mousemove", geometry[0] + geometry[2] // 2, geometry[1] + geometry[3] // 2)
                xdotool(env, "key", "F3")
                wait_quiet(process)
            mover = subprocess.Popen(["xdotool"] + motion_script(geometry, POINTER_WARMUP + POINTER_SECONDS + 1, path),
                                     env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(POINTER_WARMUP)
            cpu, frames, threads = cpu_seconds(process.pid), swaps(folder), thread_seconds(process.pid)
            start = time.monotonic()
            time.sleep(POINTER_SECONDS)
            span = time.monotonic() - start
            used = cpu_seconds(process.pid) - cpu
            drawn = swaps(folder) - frames
            after = thread_seconds(process.pid)
            by_thread = {name: (after[name] - threads.get(name, 0.0)) / span for name in after}
            mover.wait(timeout=60)
            return used / span, drawn / span, by_thread
        finally:
            if mover and mover.poll() is None:
                mover.kill()
                mover.wait()
            stop(process)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def pointer_report(sonavel, peers, project, display, preload, runs, path):
    results = {name: [] for name in ["sonavel"] + [n for n, _ in peers]}
    threads = {}
    for _ in range(runs):  # alternating, so all see the same load
        share, fps, by_thread = pointer_run(sonavel, display, preload, project, path)
        results["sonavel"].append((share, fps))
        for name, seconds in by_thread.items():
            threads.setdefault(name, []).append(seconds)
        for name, peer in peers:
            share, fps, _ = pointer_run(peer, display, preload, path=path)
            results[name].append((share, fps))
    print("pointer path: %s" % path)
    medians = {}
    for name, runs_of in results.items():
        for share, fps in runs_of:
            print("pointer, %s: %.0f%% of one core, %.1f frames swapped a second, %.1f ms of processor a swap" % (
                name, share * 100, fps, share * 1000 / fps if fps else 0.0))
        medians[name] = (statistics.median(s for s, _ in runs_of), statistics.median(f for _, f in runs_of))
    print("pointer, sonavel by thread (median share of one core): " + ", ".join(
        "%s %.0f%%" % (n, statistics.median(v) * 100)
        for n, v in sorted(threads.items(), key=lambda kv: -statistics.median(kv[1]))[:6]))
    share, fps = medians["sonavel"]
    print("pointer, %d tracks of %d s: median %.0f%% of one core at %.1f frames swapped a second over %d runs" % (
        TRACKS, SOURCE_SECONDS, share * 100, fps, runs))
    for name, _ in peers:
        peer_share, peer_fps = medians[name]
        print("peer (%s): median %.0f%% of one core at %.1f frames swapped a second; processor ratio %.2f" % (
            name, peer_share * 100, peer_fps, share / peer_share if peer_share else float("inf")))
    print("load average at the end: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    sonavel = os.path.abspath(args[0])
    runs = int(args[1]) if len(args) > 1 else 7
    build = os.path.dirname(os.path.dirname(os.path.dirname(sonavel)))
    peer = os.path.join(build, "bench", "bench_shell_minimal_window")
    orvo = os.path.join(build, "apps", "orvo", "orvo")
    demo = os.path.join(build, "bench", "bench_shell_imgui_demo")
    preload = os.path.join(build, "bench", "libbench_swap_counter.so")
    has_peer = os.path.exists(peer)
    xvfb, display = start_xvfb()
    try:
        if "--pointer" in sys.argv:
            if not (has_peer and os.path.exists(demo) and os.path.exists(preload)):
                raise SystemExit("--pointer needs the peers and bench_swap_counter (build with -DDAW_BENCH=ON)")
            paths = [a.split("=", 1)[1] for a in sys.argv if a.startswith("--paths=")]
            paths = paths[0].split(",") if paths else ["clips"]
            busy = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(int(os.environ.get("BUSY", "0")))]
            folder = tempfile.mkdtemp(prefix="sonavel-big-")
            try:
                project = make_project(orvo, folder)
                for path in paths:
                    pointer_report(sonavel, [("ImGui demo", demo), ("minimal window", peer)], project, display,
                                   preload, runs, path)
            finally:
                for loop in busy:
                    loop.kill()
                    loop.wait()
                shutil.rmtree(folder, ignore_errors=True)
            return
        before = [os.path.abspath(a.split("=", 1)[1]) for a in sys.argv if a.startswith("--before=")]
        times, peer_times, before_times = [], [], []
        caches = {}
        if "--cached" in sys.argv:
            for program in [sonavel] + before:
                caches[program] = tempfile.mkdtemp(prefix="sonavel-cache-")
                warm_cache(program, display, caches[program])
        for _ in range(runs):  # alternating, so all see the same load
            times.append(first_frame(sonavel, display, caches.get(sonavel)))
            if has_peer:
                peer_times.append(first_frame(peer, display))
            if before:
                before_times.append(first_frame(before[0], display, caches.get(before[0])))
        for cache in caches.values():
            shutil.rmtree(cache, ignore_errors=True)
        for t in times:
            print("first frame after %.0f ms" % (t * 1000))
        print("median %.0f ms over %d runs" % (statistics.median(times) * 1000, runs))
        if has_peer:
            print("peer (minimal window): median %.0f ms; ratio %.2f" % (
                statistics.median(peer_times) * 1000, statistics.median(times) / statistics.median(peer_times)))
        if before:
            line = "before (%s): median %.0f ms" % (before[0], statistics.median(before_times) * 1000)
            if has_peer:
                line += "; ratio %.2f" % (statistics.median(before_times) / statistics.median(peer_times))
            print(line)
        print("load average at the end: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
        if "--idle" in sys.argv:
            folder = tempfile.mkdtemp(prefix="sonavel-big-")
            try:
                project = make_project(orvo, folder)
                share, hwm, rss = idle_run(sonavel, display, project)
                print("idle, %d tracks of %d s: %.2f%% of one core over %d s; high-water memory %.0f MiB, "
                      "resident at the end %.0f MiB" % (TRACKS, SOURCE_SECONDS, share * 100, IDLE_SECONDS, hwm, rss))
            finally:
                shutil.rmtree(folder, ignore_errors=True)
            if has_peer:
                share, hwm, _ = idle_run(peer, display)
                print("peer (minimal window) idle: %.2f%% of one core; high-water memory %.0f MiB" % (share * 100, hwm))
    finally:
        xvfb.kill()
        xvfb.wait()


if __name__ == "__main__":
    main()
