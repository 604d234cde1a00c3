#pragma once
// Latin words a Russian text keeps as the user types them: the script language's keywords and
// values, the script functions' option names and values, and names of formats and products that
// the diagnostics of scripts, presets and plug-ins hold.
#include <set>
#include <string>
#include <string_view>

namespace daw::shell {

inline bool typed_word(std::string_view word) {
    static const std::set<std::string, std::less<>> words = {
        // the script language's keywords and values
        "fn", "for", "if", "in", "do", "while", "switch", "catch", "try", "this", "break", "export", "contains", "true",
        "false", "NaN",
        // the script functions' option names and values
        "keep", "clip", "chain", "save", "hold", "tail", "velocity", "onto", "key", "name", "octave", "subdivision",
        "insert", "tolerance", "spectral", "voice", "float32", "pcm24", "pcm16", "strength", "notes", "bend", "names",
        "hz", "db", "q", "shape", "peak", "wav", "flac", "mp3", "m4a", "start", "duration", "time", "controller", "value",
        "seconds", "sustain", "minor", "C4", "amount", "anchors", "apply", "band", "bpm", "bypass", "confirm",
        "controllers", "edit", "enabled", "end", "from", "to", "harmony", "instrument", "integrated", "keys", "left",
        "right", "out", "loudness", "map", "master", "merge", "mix", "model", "mute", "none", "note", "parts", "play",
        "remove", "resonances", "rms", "search", "shift", "smooth", "stem", "threads", "track", "tracks", "tuning",
        "vocals", "write", "snapshot", "import",
        // the values of the sound system's variable
        "null", "alsa",
        // formats, methods and names the diagnostics hold
        "BLOB", "JSON", "NXS", "PORT", "PCM", "RGBA", "LAY", "PROP", "GetPluginFactory", "ModuleEntry", "X", "CC", "DI",
        "deflate", "Pro-L", "Gain", "Windows", "Voice", "ScriptSession", "RenderProcessor", "LOCALAPPDATA", "USERPROFILE", "orvo-plugin-host", "orvo"};
    return words.contains(word);
}

}  // namespace daw::shell
