#pragma once
// Listening to sounds the way a musician tries a keyboard: notes or chords played through a track
// or a built-in instrument and measured one by one, a recorded sound file measured, and a sample's
// note played back through an instrument and compared with the sample. The project copy that
// plays the notes exists only for the render; the session's project never changes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "analysis/sound_compare.hpp"
#include "measure/measure_project.hpp"
#include "measure/render_options.hpp"
#include "measure/sound_report.hpp"
#include "model/ids.hpp"
#include "model/midi.hpp"
#include "model/plugin.hpp"
#include "rhai/value.hpp"
#include "script/session.hpp"

namespace daw::tools {

using script::AppResult;
using script::ScriptSession;

// A track of the project, or an instrument named as set_instrument takes it.
using PlayTarget = std::variant<model::TrackId, std::string>;
using Chord = std::vector<std::uint8_t>;

struct ProbePlayOptions {
    double hold = 1.0;
    double tail = 2.0;
    float velocity = 0.8f;
    bool chain = false;
};

struct ProbeRange {
    double start = 0.0;
    std::optional<double> end;
};

// 440 · 2^((key − 69) / 12) Hz.
double key_frequency(std::uint8_t key);

// ---- option readers

// "unknown option {}; the options are {}" for the first key (in map order) not allowed.
AppResult<void> check_option_keys(const rhai::Map& options, std::span<const std::string_view> allowed);
AppResult<PlayTarget> resolve_play_target(const rhai::Value& value);
// The same reader with the drum tools' message.
AppResult<PlayTarget> resolve_probe_target(const rhai::Value& value);
AppResult<ProbePlayOptions> read_probe_play_options(const rhai::Map& options, double default_hold);
AppResult<ProbeRange> read_probe_range(const rhai::Map& options);
AppResult<std::optional<std::filesystem::path>> read_probe_save_path(const rhai::Map& options);
// "C4", 60, "C4+E4+G4" or "C4 E4".
AppResult<Chord> note_or_chord_arg(const rhai::Value& value);

// ---- renders and measurements

struct AuditionSetup {
    std::vector<model::MidiNote> notes;
    std::optional<model::PluginInsert> instrument;  // plays on a new track when present
    model::TrackId track;
    double span = 0.0;
    bool chain = false;
};

// The target track alone playing the notes from 0.1 s, soloed, over the options' range.
AppResult<measure::StereoPair> render_audition(ScriptSession& session, const measure::RenderOptions& options, const AuditionSetup& setup);
// A stereo float WAV written through a temporary file beside the path, replacing the file.
AppResult<void> render_sound_probe(const std::filesystem::path& path, std::span<const float> left,
                                   std::span<const float> right, std::uint32_t sample_rate);

// The instrument an audition plays on its temporary track: a built-in instrument with its preset or
// example patch in its state, or a catalogue plug-in resolved as set_instrument resolves it.
AppResult<model::PluginInsert> make_audition_instrument(ScriptSession& session, model::InsertId id,
                                                        std::string_view reference);

// One measured sound per chord; chord i sounds from 0.1 + i × (hold + tail) s.
AppResult<std::vector<measure::AuditionSound>> audition_notes(ScriptSession& session, const PlayTarget& target,
                                                     const std::vector<Chord>& chords, const ProbePlayOptions& play);

struct SoundHints {
    std::optional<double> key_release;
    std::optional<double> expected_hz;
};
AppResult<analysis::SoundProfile> probe_sound_profile(ScriptSession& session, const std::filesystem::path& path,
                                                      const ProbeRange& range, const SoundHints& hints);

struct SampleProbe {
    measure::AuditionSound sound;
    analysis::SoundDifference difference;
    std::uint8_t key = 0;
    double hold = 0.0;
};
AppResult<SampleProbe> probe_against_sample(ScriptSession& session, const PlayTarget& target,
                                            const analysis::SoundProfile& reference, std::optional<std::uint8_t> note,
                                            ProbePlayOptions play);

}  // namespace daw::tools
