"""The desktop window under its own Xvfb (Mesa's software GL), beside the smallest window the same
toolkit makes (bench_shell_minimal_window, drawn only on events):

- start-up: the time from the process start to its first drawn frame (for sonavel, the dump of
  frame 1 of its accessibility tree, written right after the frame is drawn), each run and the
  median;
- idle (with --idle): a project of 100 tracks of 30 s stereo sources opened in the window, then
  the high-water memory (VmHWM) once it shows, and the processor time it takes over 20 s of doing
  nothing, read from /proc/PID/stat, as a share of one core; the peer idles for the same 20 s.

    python3 bench/shell_startup.py build/apps/sonavel/sonavel [runs] [--idle]

The peer is looked for as build/bench/bench_shell_minimal_window beside the given sonavel's build
(built with -DDAW_BENCH=ON).
"""
import json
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
TRACKS = 100
SOURCE_SECONDS = 30


def window_env(folder, display, dump):
    env = {k: v for k, v in os.environ.items() if k != "LOCALAPPDATA"}
    env.update({"DISPLAY": display, "HOME": folder, "XDG_CONFIG_HOME": folder, "XDG_RUNTIME_DIR": folder,
                "DAW_AUDIO_HOST": "null", "LIBGL_ALWAYS_SOFTWARE": "1", "SONAVEL_A11Y_DUMP": dump,
                "MINIMAL_WINDOW_MARK": dump})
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


def first_frame(program, display):
    folder = tempfile.mkdtemp(prefix="sonavel-startup-")
    try:
        dump = os.path.join(folder, "a11y.json")
        start = time.monotonic()
        process = subprocess.Popen([program], env=window_env(folder, display, dump), cwd=folder,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(process, lambda: os.path.exists(dump), "first frame", 60)
            return time.monotonic() - start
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


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    sonavel = os.path.abspath(args[0])
    runs = int(args[1]) if len(args) > 1 else 7
    build = os.path.dirname(os.path.dirname(os.path.dirname(sonavel)))
    peer = os.path.join(build, "bench", "bench_shell_minimal_window")
    orvo = os.path.join(build, "apps", "orvo", "orvo")
    has_peer = os.path.exists(peer)
    xvfb, display = start_xvfb()
    try:
        times, peer_times = [], []
        for _ in range(runs):  # alternating, so both see the same load
            times.append(first_frame(sonavel, display))
            if has_peer:
                peer_times.append(first_frame(peer, display))
        for t in times:
            print("first frame after %.0f ms" % (t * 1000))
        print("median %.0f ms over %d runs" % (statistics.median(times) * 1000, runs))
        if has_peer:
            print("peer (minimal window): median %.0f ms; ratio %.2f" % (
                statistics.median(peer_times) * 1000, statistics.median(times) / statistics.median(peer_times)))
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
