"""Small projects the editors' window tests open."""
import os
import subprocess


def tone_project(orvo, folder, seconds, script=""):
    """A project with one track holding `seconds` of a quiet sine ("tone.wav"), then `script`."""
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", os.path.join(folder, "tone.wav"), "synth",
                    str(seconds), "sine", "330", "vol", "0.2"], check=True)
    with open(os.path.join(folder, "make.rhai"), "w", encoding="utf-8") as f:
        f.write('import_files(["tone.wav"]);\n%s\nsave_project("song.orvo");\n' % script)
    subprocess.run([orvo, "run", "make.rhai"], check=True, capture_output=True, cwd=folder)
    return os.path.join(folder, "song.orvo")
