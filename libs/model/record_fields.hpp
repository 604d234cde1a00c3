#pragma once
// Each model record's fields, listed once: the key, the member and its rule, in file order. The
// project file's reader and its writers (RON, and the compact JSON of model records) all walk
// these lists, so a key, its order and its omission rule cannot differ between them.
//
// RecordFields<T>::visit(v, record) calls v(key, member, rule) for every field, or
// v(key, member, rule, form) where the field's text is not the member's own form. `record` is
// const for writers and not for the reader.
#include <optional>
#include <string_view>
#include <type_traits>

#include "model/project.hpp"

namespace daw::model {

enum class FieldRule : std::uint8_t {
    Required,     // reading fails without it; always written
    Defaulted,    // missing: the member's default; always written
    OmitDefault,  // missing: the member's default; left out while it holds it (see is_default)
};

// Field forms: the member's own, and the others.
struct AsValue {};
struct AsBase64 {};         // an optional saved state, as base64 text
struct AsBandSequence {};   // EQ bands; the reader also takes them as a parenthesised sequence

// Whether a member holds the value its field leaves out: false, zero (-0 too; NaN is written),
// absent, empty, the first enumerator, or the record-specific neutral values below.
template <class T>
bool is_default(const T& value) {
    if constexpr (std::is_same_v<T, bool>)
        return !value;
    else if constexpr (std::is_floating_point_v<T>)
        return value == 0;
    else if constexpr (requires { value.has_value(); })
        return !value.has_value();
    else if constexpr (requires { value.empty(); })
        return value.empty();
    else
        return value == T{};
}
inline bool is_default(const SignalPrep& prep) { return prep_is_neutral(prep); }
inline bool is_default(const TimeSignature& signature) { return signature.is_four_four(); }
inline bool is_default(const ProjectView& view) { return view.is_empty(); }

template <class T>
struct RecordFields;

template <class T>
concept FieldRecord = requires { RecordFields<T>::kName; };

// ---- plug-in inserts and automation -----------------------------------------------------------

template <>
struct RecordFields<AutomationPoint> {
    static constexpr std::string_view kName = "AutomationPoint";
    static void visit(auto& v, auto& p) {
        using enum FieldRule;
        v("time_sec", p.time_sec, Required);
        v("value", p.value, Required);
        v("curve", p.curve, OmitDefault);
    }
};

template <>
struct RecordFields<PluginRef> {
    static constexpr std::string_view kName = "PluginRef";
    static void visit(auto& v, auto& p) {
        using enum FieldRule;
        v("format", p.format, Required);
        v("path", p.path, Required);
        v("id", p.id, Required);
        v("name", p.name, Required);
    }
};

template <>
struct RecordFields<Sidechain> {
    static constexpr std::string_view kName = "Sidechain";
    static void visit(auto& v, auto& s) {
        using enum FieldRule;
        v("source", s.source, Required);
        v("pre_fader", s.pre_fader, Defaulted);
    }
};

template <>
struct RecordFields<PluginInsert> {
    static constexpr std::string_view kName = "PluginInsert";
    static void visit(auto& v, auto& p) {
        using enum FieldRule;
        v("id", p.id, Required);
        v("plugin", p.plugin, Required);
        v("bypass", p.bypass, Defaulted);
        v("params", p.params, Defaulted);
        v("state", p.state, Defaulted, AsBase64{});
        v("automation", p.automation, OmitDefault);
        v("sidechain", p.sidechain, OmitDefault);
        v("note", p.note, OmitDefault);
    }
};

// ---- effects ----------------------------------------------------------------------------------

template <>
struct RecordFields<EqBand> {
    static constexpr std::string_view kName = "EqBand";
    static void visit(auto& v, auto& b) {
        using enum FieldRule;
        v("frequency_hz", b.frequency_hz, Required);
        v("gain_db", b.gain_db, Required);
        v("q", b.q, Required);
        v("shape", b.shape, OmitDefault);
    }
};

template <>
struct RecordFields<EqualizerSettings> {
    static constexpr std::string_view kName = "EqualizerSettings";
    static void visit(auto& v, auto& eq) {
        using enum FieldRule;
        v("enabled", eq.enabled, Required);
        v("bands", eq.bands, Required, AsBandSequence{});
    }
};

template <>
struct RecordFields<CompressorSettings> {
    static constexpr std::string_view kName = "CompressorSettings";
    static void visit(auto& v, auto& c) {
        using enum FieldRule;
        v("enabled", c.enabled, Required);
        v("threshold_db", c.threshold_db, Required);
        v("ratio", c.ratio, Required);
        v("attack_ms", c.attack_ms, Required);
        v("release_ms", c.release_ms, Required);
        v("makeup_db", c.makeup_db, Required);
    }
};

template <>
struct RecordFields<CutFilter> {
    static constexpr std::string_view kName = "CutFilter";
    static void visit(auto& v, auto& f) {
        using enum FieldRule;
        v("frequency_hz", f.frequency_hz, Required);
        v("slope_db", f.slope_db, Required);
    }
};

template <>
struct RecordFields<SignalPrep> {
    static constexpr std::string_view kName = "SignalPrep";
    static void visit(auto& v, auto& p) {
        using enum FieldRule;
        v("invert_left", p.invert_left, OmitDefault);
        v("invert_right", p.invert_right, OmitDefault);
        v("delay_samples", p.delay_samples, OmitDefault);
        v("right_delay_samples", p.right_delay_samples, OmitDefault);
        v("mono_below_hz", p.mono_below_hz, OmitDefault);
        v("high_pass", p.high_pass, OmitDefault);
        v("low_pass", p.low_pass, OmitDefault);
    }
};

template <>
struct RecordFields<TrackEffects> {
    static constexpr std::string_view kName = "TrackEffects";
    static void visit(auto& v, auto& e) {
        using enum FieldRule;
        v("equalizer", e.equalizer, Required);
        v("compressor", e.compressor, Required);
        v("prep", e.prep, OmitDefault);
    }
};

// ---- clips, maps and sources ------------------------------------------------------------------

template <>
struct RecordFields<WarpPoint> {
    static constexpr std::string_view kName = "WarpPoint";
    static void visit(auto& v, auto& p) {
        using enum FieldRule;
        v("source_sec", p.source_sec, Required);
        v("timeline_sec", p.timeline_sec, Required);
    }
};

template <>
struct RecordFields<WarpMap> {
    static constexpr std::string_view kName = "WarpMap";
    static void visit(auto& v, auto& m) { v("points", m.points, FieldRule::Required); }
};

template <>
struct RecordFields<PitchNote> {
    static constexpr std::string_view kName = "PitchNote";
    static void visit(auto& v, auto& n) {
        using enum FieldRule;
        v("start_sec", n.start_sec, Required);
        v("end_sec", n.end_sec, Required);
        v("pitch_midi", n.pitch_midi, Required);
        v("shift_cents", n.shift_cents, Required);
        v("voice_id", n.voice_id, Defaulted);
        v("straighten", n.straighten, Defaulted);
        v("vibrato", n.vibrato, Defaulted);
        v("formant_cents", n.formant_cents, Defaulted);
        v("tilt", n.tilt, Defaulted);
        v("gain_db", n.gain_db, Defaulted);
        v("drawn", n.drawn, OmitDefault);
    }
};

template <>
struct RecordFields<PitchMap> {
    static constexpr std::string_view kName = "PitchMap";
    static void visit(auto& v, auto& m) { v("notes", m.notes, FieldRule::Required); }
};

template <>
struct RecordFields<PitchFollow> {
    static constexpr std::string_view kName = "PitchFollow";
    static void visit(auto& v, auto& f) {
        v("guide", f.guide, FieldRule::Required);
        v("strength", f.strength, FieldRule::Required);
    }
};

template <>
struct RecordFields<LevelFollow> {
    static constexpr std::string_view kName = "LevelFollow";
    static void visit(auto& v, auto& f) {
        v("guide", f.guide, FieldRule::Required);
        v("strength", f.strength, FieldRule::Required);
    }
};

template <>
struct RecordFields<AudioSource> {
    static constexpr std::string_view kName = "AudioSource";
    static void visit(auto& v, auto& s) {
        using enum FieldRule;
        v("id", s.id, Required);
        v("path", s.path, Required);
        v("sample_rate", s.sample_rate, Required);
        v("channels", s.channels, Required);
        v("duration_frames", s.duration_frames, Required);
        v("content_hash", s.content_hash, Required);
    }
};

template <>
struct RecordFields<Clip> {
    static constexpr std::string_view kName = "Clip";
    static void visit(auto& v, auto& c) {
        using enum FieldRule;
        v("id", c.id, Required);
        v("name", c.name, Required);
        v("source_id", c.source_id, Required);
        v("timeline_start_sec", c.timeline_start_sec, Required);
        v("source_offset_sec", c.source_offset_sec, Required);
        v("duration_sec", c.duration_sec, Required);
        v("gain_db", c.gain_db, Required);
        v("warp_map", c.warp_map, Required);
        v("pitch_map", c.pitch_map, Required);
        v("algorithm", c.algorithm, Defaulted);
        v("pitch_follow", c.pitch_follow, Defaulted);
        v("level_follow", c.level_follow, Defaulted);
        v("transpose_cents", c.transpose_cents, OmitDefault);
        v("muted", c.muted, OmitDefault);
        v("fade_in_sec", c.fade_in_sec, OmitDefault);
        v("fade_out_sec", c.fade_out_sec, OmitDefault);
    }
};

template <>
struct RecordFields<VideoSource> {
    static constexpr std::string_view kName = "VideoSource";
    static void visit(auto& v, auto& s) {
        using enum FieldRule;
        v("id", s.id, Required);
        v("path", s.path, Required);
        v("proxy", s.proxy, OmitDefault);
        v("width", s.width, Required);
        v("height", s.height, Required);
        v("frame_rate", s.frame_rate, Required);
        v("duration_sec", s.duration_sec, Required);
    }
};

template <>
struct RecordFields<VideoClip> {
    static constexpr std::string_view kName = "VideoClip";
    static void visit(auto& v, auto& c) {
        using enum FieldRule;
        v("id", c.id, Required);
        v("name", c.name, Required);
        v("source_id", c.source_id, Required);
        v("timeline_start_sec", c.timeline_start_sec, Required);
        v("source_offset_sec", c.source_offset_sec, Required);
        v("duration_sec", c.duration_sec, Required);
        v("fade_in_sec", c.fade_in_sec, OmitDefault);
        v("fade_out_sec", c.fade_out_sec, OmitDefault);
        v("muted", c.muted, OmitDefault);
    }
};

// ---- MIDI -------------------------------------------------------------------------------------

template <>
struct RecordFields<MidiNote> {
    static constexpr std::string_view kName = "MidiNote";
    static void visit(auto& v, auto& n) {
        using enum FieldRule;
        v("start_sec", n.start_sec, Required);
        v("duration_sec", n.duration_sec, Required);
        v("key", n.key, Required);
        v("velocity", n.velocity, Required);
        v("channel", n.channel, Defaulted);
    }
};

template <>
struct RecordFields<MidiControl> {
    static constexpr std::string_view kName = "MidiControl";
    static void visit(auto& v, auto& c) {
        using enum FieldRule;
        v("time_sec", c.time_sec, Required);
        v("controller", c.controller, Required);
        v("value", c.value, Required);
        v("channel", c.channel, Defaulted);
    }
};

template <>
struct RecordFields<MidiClip> {
    static constexpr std::string_view kName = "MidiClip";
    static void visit(auto& v, auto& c) {
        using enum FieldRule;
        v("id", c.id, Required);
        v("name", c.name, Required);
        v("timeline_start_sec", c.timeline_start_sec, Required);
        v("duration_sec", c.duration_sec, Required);
        v("notes", c.notes, Required);
        v("controls", c.controls, OmitDefault);
        v("muted", c.muted, OmitDefault);
    }
};

template <>
struct RecordFields<MidiMapping> {
    static constexpr std::string_view kName = "MidiMapping";
    static void visit(auto& v, auto& m) {
        using enum FieldRule;
        v("controller", m.controller, Required);
        v("channel", m.channel, Defaulted);
        v("target", m.target, Required);
    }
};

// ---- tracks -----------------------------------------------------------------------------------

template <>
struct RecordFields<TrackRole> {
    static constexpr std::string_view kName = "TrackRole";
    static void visit(auto& v, auto& t) {
        v("role", t.role, FieldRule::Required);
        v("part", t.part, FieldRule::OmitDefault);
    }
};

template <>
struct RecordFields<TrackSend> {
    static constexpr std::string_view kName = "TrackSend";
    static void visit(auto& v, auto& s) {
        using enum FieldRule;
        v("target", s.target, Required);
        v("gain_db", s.gain_db, Required);
        v("pre_fader", s.pre_fader, OmitDefault);
        v("muted", s.muted, OmitDefault);
    }
};

template <>
struct RecordFields<TrackInput> {
    static constexpr std::string_view kName = "TrackInput";
    static void visit(auto& v, auto& i) {
        v("first", i.first, FieldRule::Required);
        v("channels", i.channels, FieldRule::Required);
    }
};

template <>
struct RecordFields<Track> {
    static constexpr std::string_view kName = "Track";
    static void visit(auto& v, auto& t) {
        using enum FieldRule;
        v("id", t.id, Required);
        v("name", t.name, Required);
        v("gain_db", t.gain_db, Required);
        v("pan", t.pan, Required);
        v("muted", t.muted, Required);
        v("soloed", t.soloed, Required);
        v("clips", t.clips, Required);
        v("effects", t.effects, Defaulted);
        v("inserts", t.inserts, Defaulted);
        v("instrument", t.instrument, Defaulted);
        v("midi_clips", t.midi_clips, Defaulted);
        v("folder", t.folder, OmitDefault);
        v("parent", t.parent, OmitDefault);
        v("color", t.color, OmitDefault);
        v("bus", t.bus, OmitDefault);
        v("output", t.output, OmitDefault);
        v("input", t.input, OmitDefault);
        v("sends", t.sends, OmitDefault);
        v("automation", t.automation, OmitDefault);
        v("roles", t.roles, OmitDefault);
        v("part_levels", t.part_levels, OmitDefault);
        v("note", t.note, OmitDefault);
        v("mono", t.mono, OmitDefault);
        v("video", t.video, OmitDefault);
        v("video_clips", t.video_clips, OmitDefault);
    }
};

// ---- the project ------------------------------------------------------------------------------

template <>
struct RecordFields<ProjectView> {
    static constexpr std::string_view kName = "ProjectView";
    static void visit(auto& v, auto& view) {
        using enum FieldRule;
        v("locators", view.locators, OmitDefault);
        v("pinned", view.pinned, OmitDefault);
        v("automation_off", view.automation_off, OmitDefault);
        v("automation_write", view.automation_write, OmitDefault);
    }
};

template <>
struct RecordFields<TimeSignature> {
    static constexpr std::string_view kName = "TimeSignature";
    static void visit(auto& v, auto& t) {
        v("numerator", t.numerator, FieldRule::Required);
        v("denominator", t.denominator, FieldRule::Required);
    }
};

template <>
struct RecordFields<SongPart> {
    static constexpr std::string_view kName = "SongPart";
    static void visit(auto& v, auto& p) {
        using enum FieldRule;
        v("name", p.name, Required);
        v("start_sec", p.start_sec, Required);
        v("end_sec", p.end_sec, Required);
    }
};

template <>
struct RecordFields<ReferenceAlignment> {
    static constexpr std::string_view kName = "ReferenceAlignment";
    static void visit(auto& v, auto& a) {
        v("path", a.path, FieldRule::Required);
        v("shift_sec", a.shift_sec, FieldRule::Required);
    }
};

template <>
struct RecordFields<Project> {
    static constexpr std::string_view kName = "Project";
    static void visit(auto& v, auto& p) {
        using enum FieldRule;
        v("name", p.name, Required);
        v("sample_rate", p.sample_rate, Required);
        v("tempo_bpm", p.tempo_bpm, Required);
        v("master_gain_db", p.master_gain_db, Required);
        v("audio_sources", p.audio_sources, Required);
        v("tracks", p.tracks, Required);
        v("midi_mappings", p.midi_mappings, OmitDefault);
        v("clip_colors", p.clip_colors, OmitDefault);
        v("master_inserts", p.master_inserts, OmitDefault);
        v("master_automation", p.master_automation, OmitDefault);
        v("parts", p.parts, OmitDefault);
        v("clip_roles", p.clip_roles, OmitDefault);
        v("references", p.references, OmitDefault);
        v("grid_offset_sec", p.grid_offset_sec, OmitDefault);
        v("time_signature", p.time_signature, OmitDefault);
        v("view", p.view, OmitDefault);
        v("video_sources", p.video_sources, OmitDefault);
    }
};

}  // namespace daw::model
