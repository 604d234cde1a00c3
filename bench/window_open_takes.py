"""The window's open of a project keeping distinct takes no clip names, beside the same project
without them, in alternating runs under its own Xvfb (Mesa's software GL): the time from the
process start until its accessibility tree shows the project (the screen, its title and the clip),
and the processor time until then.

- without the takes: one.orvo (one 10 s clip);
- the takes' first open: takes-N.orvo with an empty cache folder, so that every take is read and
  hashed (its content key then recorded there);
- the takes' second open: the same project again with the cache folder the first open filled.

    python3 bench/window_open_takes.py build/apps/sonavel/sonavel FOLDER [runs]

With BEFORE naming the build before's sonavel, its opens of both projects alternate with these.

FOLDER is a folder `bench/compressed_sources.sh` filled (one.orvo, takes-N.orvo and their WAV
files; `takes` in the environment gives N, default 20); the files are read from the page cache,
as a second run of the script finds them. BUSY=N runs N busy loops beside the whole measurement.
The load average is printed with the figures.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "libs", "shell", "tests"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_driver import start_xvfb  # noqa: E402
from shell_startup import cpu_seconds, shows_project, stop  # noqa: E402


def has_clip(dump):
    """Whether the tree shows the project with its clip drawn (the screen alone may show an empty
    session first)."""
    try:
        with open(dump) as f:
            return any(n["role"] == "clip" for n in json.load(f).get("nodes", []))
    except (OSError, ValueError):
        return False


def open_once(sonavel, project, display, cache):
    """Seconds from the start until the project shows, and the processor seconds until then."""
    home = tempfile.mkdtemp(prefix="sonavel-open-")
    try:
        dump = os.path.join(home, "a11y.json")
        env = {k: v for k, v in os.environ.items() if k != "LOCALAPPDATA"}
        env.update({"DISPLAY": display, "HOME": home, "XDG_CONFIG_HOME": home, "XDG_RUNTIME_DIR": home,
                    "XDG_CACHE_HOME": cache, "DAW_AUDIO_HOST": "null", "LIBGL_ALWAYS_SOFTWARE": "1",
                    "SONAVEL_A11Y_DUMP": dump})
        start = time.monotonic()
        process = subprocess.Popen([sonavel, project], env=env, cwd=home, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            while not (shows_project(dump) and has_clip(dump)):
                if process.poll() is not None or time.monotonic() - start > 600:
                    raise SystemExit("%s: the project never showed" % project)
                time.sleep(0.005)
            wall = time.monotonic() - start
            return wall, cpu_seconds(process.pid)
        finally:
            stop(process)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    sonavel, folder = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    takes = int(os.environ.get("takes", "20"))
    busy = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(int(os.environ.get("BUSY", "0")))]
    xvfb, display = start_xvfb()
    caches = tempfile.mkdtemp(prefix="sonavel-open-caches-")
    before = os.environ.get("BEFORE")
    results = {"without the takes": [], "takes, first open": [], "takes, second open": []}
    if before:
        results.update({"before, without the takes": [], "before, takes": []})
    try:
        one, with_takes = os.path.join(folder, "one.orvo"), os.path.join(folder, "takes-%d.orvo" % takes)
        # The window keeps its baked fonts in the same cache folder: baked once here, and given to
        # every fresh cache folder, so that a first open differs only in what it reads.
        warm = os.path.join(caches, "none")
        open_once(sonavel, one, display, warm)
        for run in range(runs):
            cache = os.path.join(caches, str(run))
            shutil.copytree(warm, cache, ignore=shutil.ignore_patterns("content-keys"))
            results["without the takes"].append(open_once(sonavel, one, display, warm))
            results["takes, first open"].append(open_once(sonavel, with_takes, display, cache))
            results["takes, second open"].append(open_once(sonavel, with_takes, display, cache))
            if before:
                results["before, without the takes"].append(open_once(before, one, display, cache))
                results["before, takes"].append(open_once(before, with_takes, display, cache))
        print("load %.1f, %.1f, %.1f" % os.getloadavg())
        base = statistics.median(w for w, _ in results["without the takes"])
        for name, figures in results.items():
            wall = statistics.median(w for w, _ in figures)
            cpu = statistics.median(c for _, c in figures)
            print("%s: %.2f s (processor %.2f s), %.1f times the project without the takes (runs: %s)"
                  % (name, wall, cpu, wall / base, ", ".join("%.2f" % w for w, _ in figures)))
    finally:
        shutil.rmtree(caches, ignore_errors=True)
        xvfb.kill()
        xvfb.wait()
        for loop in busy:
            loop.kill()
            loop.wait()


if __name__ == "__main__":
    main()
