/*
 * Registers the sound functions audition, sound_profile and sound_compare, which play notes,
 * measure a sample, or set a played note against a sample. Each checks its option names first,
 * then reads the values and runs the probe, and returns the measurements as a script value.
 * audition takes the session lock itself once its arguments are read, while the other two run with
 * the session already locked. A failed step returns its error at once, so later steps can rely on
 * the earlier values.
 */
#include "tools/fn_sound.hpp"

#include <array>
#include <cmath>
#include <fmt/format.h>

#include "analysis/measurement_json.hpp"
#include "measure/assistant_lists.hpp"
#include "measure/fn_measure.hpp"
#include "tools/sound_probes.hpp"
#include "measure/report_frame.hpp"
#include "script/midi_args.hpp"
#include "script/script_args.hpp"
#include "script/session.hpp"
#include "core/start_up.hpp"

namespace daw::tools {

namespace {

using rhai::Kind;
using rhai::Value;
using script::ScriptArgs;
using nlohmann::json;

// The option names each function accepts, handed to check_option_keys before a value is read. An
// option read in a body has to be named in that function's list too.
constexpr std::array<std::string_view, 5> kAuditionKeys{"velocity", "hold", "tail", "chain", "save"};
constexpr std::array<std::string_view, 5> kProfileKeys{"start", "end", "length", "note", "note_off"};
constexpr std::array<std::string_view, 9> kCompareKeys{"start", "end",  "length", "note", "velocity",
                                                       "hold",  "tail", "chain",  "save"};

// The map is static because callers keep a reference to it for the length of the call; a local one
// would be gone by then.
const rhai::Map& no_options() {
    static const rhai::Map empty;
    return empty;
}

// Three outcomes: an error for a note that cannot be read, an empty optional when the option is
// absent, and otherwise the key number. Callers therefore test the result first and the optional
// inside it second.
AppResult<std::optional<std::uint8_t>> note_option(const rhai::Map& options) {
    auto it = options.find("note");
    if (it == options.end()) return std::optional<std::uint8_t>{};
    auto key = script::note_key_arg(it->second);
    if (!key) return std::unexpected(key.error());
    return std::optional<std::uint8_t>{*key};
}

// Resolves the path against the session and writes at the project's sample rate, so the samples
// passed in have to be at that rate.
AppResult<void> save_probe(ScriptSession& s, const std::filesystem::path& path, const std::vector<float>& left,
                           const std::vector<float>& right) {
    return render_sound_probe(script::resolve_session_path(s, path), left, right, s.project().sample_rate);
}

AppResult<Value> audition_fn(script::SharedSession& shared, ScriptArgs a, const rhai::Map& options) {
    if (auto ok = check_option_keys(options, kAuditionKeys); !ok) return std::unexpected(ok.error());
    auto target = resolve_play_target(a[0]);
    if (!target) return std::unexpected(target.error());
    std::vector<Chord> chords;
    // Remembers whether the script passed a list, because that decides the shape of the answer and
    // not only how the notes are read. [60] gives a map with "sounds" and "text", while 60 gives
    // the map of the one sound.
    const bool list = a[1].flat().is_array();
    if (list) {
        for (const Value& item : a[1].flat().as_array()) {
            auto chord = note_or_chord_arg(item);
            if (!chord) return std::unexpected(chord.error());
            chords.push_back(std::move(*chord));
        }
    } else {
        auto chord = note_or_chord_arg(a[1]);
        if (!chord) return std::unexpected(chord.error());
        chords.push_back(std::move(*chord));
    }
    auto play = read_probe_play_options(options, 1.0);
    if (!play) return std::unexpected(play.error());
    auto save = read_probe_save_path(options);
    if (!save) return std::unexpected(save.error());

    // From here until the function returns the guard is held, so playing, saving and building the
    // answer all see the same session state.
    auto guard = shared.lock();
    if (!guard) return std::unexpected(script::AppError::invalid(measure::kReportLockPoisoned));
    ScriptSession& s = **guard;
    auto sounds = audition_notes(s, *target, chords, *play);
    if (!sounds) return std::unexpected(sounds.error());
    // The outer result was checked above, so this tests the optional path inside it. The sounds
    // are joined end to end in one file without a gap: sounds of 1000 and 500 samples make 1500
    // samples per channel.
    if (*save) {
        std::vector<float> left, right;
        for (const measure::AuditionSound& sound : *sounds) {
            left.insert(left.end(), sound.left.begin(), sound.left.end());
            right.insert(right.end(), sound.right.begin(), sound.right.end());
        }
        if (auto ok = save_probe(s, **save, left, right); !ok) return std::unexpected(ok.error());
    }
    // Only a call with a single note or chord comes this way, so an empty list never reaches
    // front().
    if (!list) return measure::json_to_dynamic(measure::audition_sound_map(sounds->front()));
    json maps = json::array();
    for (const measure::AuditionSound& sound : *sounds) maps.push_back(measure::audition_sound_map(sound));
    std::string text;
    for (const std::string& line : measure::audition_lines(*sounds)) text += (text.empty() ? "" : "\n") + line;
    return measure::json_to_dynamic(json{{"sounds", std::move(maps)}, {"text", text}});
}

AppResult<Value> profile_fn(ScriptSession& s, ScriptArgs a, const rhai::Map& options) {
    if (auto ok = check_option_keys(options, kProfileKeys); !ok) return std::unexpected(ok.error());
    auto range = read_probe_range(options);
    if (!range) return std::unexpected(range.error());
    auto note = note_option(options);
    if (!note) return std::unexpected(note.error());
    SoundHints hints;
    // The note gives the pitch that the measurement should expect. Without it the hint stays
    // unset.
    if (*note) hints.expected_hz = key_frequency(**note);
    if (auto it = options.find("note_off"); it != options.end()) {
        auto at = script::number_arg(it->second);
        if (!at) return std::unexpected(at.error());
        hints.key_release = *at;
    }
    auto profile = probe_sound_profile(s, a[0].flat().as_string(), *range, hints);
    if (!profile) return std::unexpected(profile.error());
    return measure::json_to_dynamic(measure::sound_probe_op(*profile));
}

AppResult<Value> compare_fn(ScriptSession& s, ScriptArgs a, const rhai::Map& options) {
    if (auto ok = check_option_keys(options, kCompareKeys); !ok) return std::unexpected(ok.error());
    auto target = resolve_play_target(a[0]);
    if (!target) return std::unexpected(target.error());
    auto range = read_probe_range(options);
    if (!range) return std::unexpected(range.error());
    auto note = note_option(options);
    if (!note) return std::unexpected(note.error());
    auto save = read_probe_save_path(options);
    if (!save) return std::unexpected(save.error());
    SoundHints hints;
    if (*note) hints.expected_hz = key_frequency(**note);
    // The sample is measured before anything is played, because its length sets the default tail
    // below and the probe needs its profile.
    auto reference = probe_sound_profile(s, a[1].flat().as_string(), *range, hints);
    if (!reference) return std::unexpected(reference.error());
    auto play = read_probe_play_options(options, 0.0);
    if (!play) return std::unexpected(play.error());
    // Applies only when the script gave no tail. The sample's length is turned into seconds with a
    // floor of two: 3500 ms gives 3.5, and 800 ms gives 2.0.
    if (!options.contains("tail")) play->tail = std::max(reference->length_ms / 1000.0, 2.0);
    auto probe = probe_against_sample(s, *target, *reference, *note, *play);
    if (!probe) return std::unexpected(probe.error());
    if (*save)
        if (auto ok = save_probe(s, **save, probe->sound.left, probe->sound.right); !ok)
            return std::unexpected(ok.error());
    json sound = measure::sound_probe_op(probe->sound.profile);
    // The name comes from the key the probe reports and not from the option, which may be absent.
    const std::string note_name = measure::midi_note_name(probe->key);
    sound["note"] = note_name;
    sound["hold_sec"] = std::round(probe->hold * 1000.0) / 1000.0;
    std::string words;
    for (const std::string& w : probe->difference.notes) words += (words.empty() ? "" : "; ") + w;
    // The sign is turned round so the value can be applied as a gain to the played sound: a
    // difference of -4.2 dB becomes 4.2. With no loudness difference measured, the gain stays
    // empty instead of becoming 0.
    const std::optional<double> gain =
        probe->difference.loudness_db ? std::optional<double>(-*probe->difference.loudness_db) : std::nullopt;
    json result{{"sound", std::move(sound)},
                {"reference", measure::sound_probe_op(*reference)},
                {"difference", measure::sound_difference_map(probe->difference)},
                {"gain_db", analysis::rounded_number(gain, 1)},
                {"text", fmt::format("sound ({}): {}\nsample: {}\ndifferences: {}", note_name,
                                     measure::sound_profile_text(probe->sound.profile), measure::sound_profile_text(*reference),
                                     words.empty() ? "no large differences" : words)}};
    return measure::json_to_dynamic(result);
}

}  // namespace

DAW_START_UP void register_sound_functions(script::Registrar& r) {
    // The arguments are read before the session lock is taken: a bad option refuses at once.
    const auto audition = [shared = r.session](std::size_t options_at) {
        // The session handle is copied into the closure, since it is called after registration has
        // ended, and mutable lets audition_fn lock that copy. An options_at of 0 can mean no
        // options because argument 0 is the play target. This function is registered on the engine
        // directly, so it converts its own errors to the runtime's form.
        return [shared, options_at](rhai::CallContext&, ScriptArgs a) mutable -> rhai::Result<Value> {
            const rhai::Map& options = options_at ? a[options_at].flat().as_map() : no_options();
            auto result = audition_fn(shared, a, options);
            if (!result) return std::unexpected(script::script_error_to_runtime(result.error()));
            return std::move(*result);
        };
    };
    r.engine.register_fn("audition", {Kind::Any, Kind::Any}, audition(0));
    r.engine.register_fn("audition", {Kind::Any, Kind::Any, Kind::Map}, audition(2));
    r.locked("sound_profile", {Kind::String},
             [](ScriptSession& s, ScriptArgs a) { return profile_fn(s, a, no_options()); }, measure::kReportLockPoisoned);
    r.locked("sound_profile", {Kind::String, Kind::Map},
             [](ScriptSession& s, ScriptArgs a) { return profile_fn(s, a, a[1].flat().as_map()); },
             measure::kReportLockPoisoned);
    r.locked("sound_compare", {Kind::Any, Kind::String},
             [](ScriptSession& s, ScriptArgs a) { return compare_fn(s, a, no_options()); }, measure::kReportLockPoisoned);
    r.locked("sound_compare", {Kind::Any, Kind::String, Kind::Map},
             [](ScriptSession& s, ScriptArgs a) { return compare_fn(s, a, a[2].flat().as_map()); },
             measure::kReportLockPoisoned);
}

}  // namespace daw::tools
