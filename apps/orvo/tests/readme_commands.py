#!/usr/bin/env python3
"""Runs the README's "Using orvo" commands as written, in a fresh folder holding only what `make demo`
leaves a newcomer (demo-output/tone.wav) and the build, so that what the README shows keeps working.

Usage: readme_commands.py <README.md> <build folder>
"""
import os
import re
import subprocess
import sys
import tempfile


def section(text, heading):
    start = text.index(heading)
    rest = text[start + len(heading):]
    end = re.search(r"^## ", rest, re.MULTILINE)
    return rest[: end.start()] if end else rest


def blocks(text, language):
    return re.findall(r"^```" + language + r"\n(.*?)^```", text, re.MULTILINE | re.DOTALL)


def run(line, folder, env):
    done = subprocess.run(["bash", "-c", line], cwd=folder, env=env, capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        print(f"FAILED ({done.returncode}): {line}\n--- stdout\n{done.stdout}\n--- stderr\n{done.stderr}")
        return False
    return True


def main():
    readme_path, build = sys.argv[1], os.path.abspath(sys.argv[2])
    with open(readme_path, encoding="utf-8") as f:
        usage = section(f.read(), "## Using orvo")
    # The commands of the section's opening, before its sub-sections (which need a model file or a
    # window), and the first script of its Scripts part.
    opening = usage[: usage.index("\n### ")]
    commands = [line for block in blocks(opening, "sh") for line in block.splitlines() if line.strip()]
    scripts = blocks(usage[usage.index("### Scripts"):], "rhai")
    if not commands or not scripts:
        print("the README's Using orvo section shows no commands or no script")
        return 1
    env = dict(os.environ, DAW_AUDIO_NULL_PACE="fast")
    failures = 0
    with tempfile.TemporaryDirectory(prefix="readme-") as folder:
        os.symlink(build, os.path.join(folder, "build"))
        os.mkdir(os.path.join(folder, "demo-output"))
        # What scripts/demo makes.
        subprocess.run(["sox", "-q", "-n", "-r", "44100", "-c", "2", "demo-output/tone.wav", "synth", "4", "sine", "440",
                        "vol", "0.3"], cwd=folder, check=True)
        for line in commands:
            failures += not run(line, folder, env)
        # The first script, saved as the README names it.
        with open(os.path.join(folder, "mix.rhai"), "w", encoding="utf-8") as f:
            f.write(scripts[0])
        failures += not run("build/apps/orvo/orvo run mix.rhai", folder, env)
        if not os.path.exists(os.path.join(folder, "mix.json")):
            print("mix.rhai wrote no mix.json")
            failures += 1
    print(f"{len(commands) + 1} README commands, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
