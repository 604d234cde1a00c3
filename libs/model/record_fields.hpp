/*
 * Describes the layout of the model's records as code that a visitor runs through. Each field
 * block declares a full specialisation of RecordFields and opens the body of its visit, which
 * calls the visitor once per field from top to bottom. The visitor gets the member itself, so a
 * reader can assign to it and a writer can print it. FieldRule tells it how to treat a missing key
 * or a default value, is_default answers whether a member holds that default, and a form tag marks
 * a field with a text of its own. No state is kept between calls.
 */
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

// Required and Defaulted differ only on reading, Defaulted and OmitDefault only on writing.
// Turning Defaulted into OmitDefault therefore changes the written text but not which files can be
// read, while turning either into Required makes files without the key fail.
enum class FieldRule : std::uint8_t {
    Required,     // reading fails without it; always written
    Defaulted,    // missing: the member's default; always written
    // Lossless only if the member's own initial value is one that is_default accepts. A bool
    // member that starts as true would be left out while false and come back as true.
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
    // The order of the tests matters for an optional: it is asked for presence before anything
    // else, so an optional string that holds "" counts as set and is written. Types that match no
    // test, such as enumerators and integers, are compared with T{}, which for an enumerator means
    // the value zero.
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
// Plain functions win over the template on an equal match, so these three records are judged by
// their own notion of neutral and not by comparison with T{}.
inline bool is_default(const SignalPrep& prep) { return prep_is_neutral(prep); }
inline bool is_default(const TimeSignature& signature) { return signature.is_four_four(); }
inline bool is_default(const ProjectView& view) { return view.is_empty(); }

// Declared but not defined, so visiting a type that has no field list fails to compile instead of
// skipping its fields silently.
template <class T>
struct RecordFields;

// The rules by their bare names, for the field lists below.
struct FieldRules {
    // Each specialisation inherits these names from a base that depends on no template parameter,
    // which is why a visit body can say Required without a prefix.
    static constexpr FieldRule Required = FieldRule::Required;
    static constexpr FieldRule Defaulted = FieldRule::Defaulted;
    static constexpr FieldRule OmitDefault = FieldRule::OmitDefault;
};

// Opens a record's field list: `DAW_RECORD_FIELDS(Clip, c) { v("id", c.id, Required); ... }`.
// The record's name is the type's own spelling.
#define DAW_RECORD_FIELDS(Type, record)                                 \
    template <>                                                         \
    struct RecordFields<Type> : FieldRules {                            \
        static constexpr std::string_view kName = #Type;                \
        template <class Visitor, class Record>                          \
        static void visit(Visitor& v, Record& record);                  \
    };                                                                  \
    template <class Visitor, class Record>                              \
    void RecordFields<Type>::visit(Visitor& v, Record& record)

// Asks for kName only, so visit is not instantiated by the question. T must be the bare type:
// RecordFields<const Clip> has no list, and the concept is false for it.
template <class T>
concept FieldRecord = requires { RecordFields<T>::kName; };

// ---- plug-in inserts and automation -----------------------------------------------------------

DAW_RECORD_FIELDS(AutomationPoint, p) {
    v("time_sec", p.time_sec, Required);
    v("value", p.value, Required);
    v("curve", p.curve, OmitDefault);
}

DAW_RECORD_FIELDS(PluginRef, p) {
    v("format", p.format, Required);
    v("path", p.path, Required);
    v("id", p.id, Required);
    v("name", p.name, Required);
}

DAW_RECORD_FIELDS(Sidechain, s) {
    v("source", s.source, Required);
    // Written even at its default, unlike the pre_fader of TrackSend, which is left out then. The
    // rule belongs to the record, not to the key's name.
    v("pre_fader", s.pre_fader, Defaulted);
}

DAW_RECORD_FIELDS(PluginInsert, p) {
    v("id", p.id, Required);
    v("plugin", p.plugin, Required);
    v("bypass", p.bypass, Defaulted);
    v("params", p.params, Defaulted);
    // Being Defaulted, the key is written even when no state is held, and a file without it reads
    // as the member's default.
    v("state", p.state, Defaulted, AsBase64{});
    v("automation", p.automation, OmitDefault);
    v("sidechain", p.sidechain, OmitDefault);
    v("note", p.note, OmitDefault);
}

// ---- effects ----------------------------------------------------------------------------------

DAW_RECORD_FIELDS(EqBand, b) {
    v("frequency_hz", b.frequency_hz, Required);
    v("gain_db", b.gain_db, Required);
    v("q", b.q, Required);
    v("shape", b.shape, OmitDefault);
}

DAW_RECORD_FIELDS(EqualizerSettings, eq) {
    v("enabled", eq.enabled, Required);
    v("bands", eq.bands, Required, AsBandSequence{});
}

DAW_RECORD_FIELDS(CompressorSettings, c) {
    v("enabled", c.enabled, Required);
    v("threshold_db", c.threshold_db, Required);
    v("ratio", c.ratio, Required);
    v("attack_ms", c.attack_ms, Required);
    v("release_ms", c.release_ms, Required);
    v("makeup_db", c.makeup_db, Required);
}

// Both keys are required because leaving a filter out is done one level up, where SignalPrep omits
// high_pass or low_pass as a whole.
DAW_RECORD_FIELDS(CutFilter, f) {
    v("frequency_hz", f.frequency_hz, Required);
    v("slope_db", f.slope_db, Required);
}

// These seven fields are the same seven that prep_is_neutral tests. A field added here but not
// there would be lost on saving: with only that field set, the prep still counts as neutral and
// TrackEffects leaves the whole key out.
DAW_RECORD_FIELDS(SignalPrep, p) {
    v("invert_left", p.invert_left, OmitDefault);
    v("invert_right", p.invert_right, OmitDefault);
    v("delay_samples", p.delay_samples, OmitDefault);
    v("right_delay_samples", p.right_delay_samples, OmitDefault);
    v("mono_below_hz", p.mono_below_hz, OmitDefault);
    v("high_pass", p.high_pass, OmitDefault);
    v("low_pass", p.low_pass, OmitDefault);
}

DAW_RECORD_FIELDS(TrackEffects, e) {
    v("equalizer", e.equalizer, Required);
    v("compressor", e.compressor, Required);
    v("prep", e.prep, OmitDefault);
}

// ---- clips, maps and sources ------------------------------------------------------------------

DAW_RECORD_FIELDS(WarpPoint, p) {
    v("source_sec", p.source_sec, Required);
    v("timeline_sec", p.timeline_sec, Required);
}

DAW_RECORD_FIELDS(WarpMap, m) {
    v("points", m.points, Required);
}

DAW_RECORD_FIELDS(PitchNote, n) {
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

DAW_RECORD_FIELDS(PitchMap, m) {
    v("notes", m.notes, Required);
}

DAW_RECORD_FIELDS(PitchFollow, f) {
    v("guide", f.guide, Required);
    v("strength", f.strength, Required);
}

DAW_RECORD_FIELDS(LevelFollow, f) {
    v("guide", f.guide, Required);
    v("strength", f.strength, Required);
}

DAW_RECORD_FIELDS(AudioSource, s) {
    v("id", s.id, Required);
    v("path", s.path, Required);
    v("sample_rate", s.sample_rate, Required);
    v("channels", s.channels, Required);
    v("duration_frames", s.duration_frames, Required);
    v("content_hash", s.content_hash, Required);
}

// The maps must have their keys in each clip, while the two follow fields may be missing. A clip
// with no transposition, mute or fades is written with twelve keys, ending at level_follow.
DAW_RECORD_FIELDS(Clip, c) {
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

DAW_RECORD_FIELDS(VideoSource, s) {
    v("id", s.id, Required);
    v("path", s.path, Required);
    v("proxy", s.proxy, OmitDefault);
    v("width", s.width, Required);
    v("height", s.height, Required);
    v("frame_rate", s.frame_rate, Required);
    v("duration_sec", s.duration_sec, Required);
}

DAW_RECORD_FIELDS(VideoClip, c) {
    v("id", c.id, Required);
    v("name", c.name, Required);
    v("source_id", c.source_id, Required);
    v("timeline_start_sec", c.timeline_start_sec, Required);
    v("source_offset_sec", c.source_offset_sec, Required);
    v("duration_sec", c.duration_sec, Required);
    v("fade_in_sec", c.fade_in_sec, OmitDefault);
    v("fade_out_sec", c.fade_out_sec, OmitDefault);
    // Comes after the fades here but before them in Clip. The order within each list is the order
    // in the file, so lining the two up would change the written text.
    v("muted", c.muted, OmitDefault);
}

// ---- MIDI -------------------------------------------------------------------------------------

DAW_RECORD_FIELDS(MidiNote, n) {
    v("start_sec", n.start_sec, Required);
    v("duration_sec", n.duration_sec, Required);
    v("key", n.key, Required);
    v("velocity", n.velocity, Required);
    v("channel", n.channel, Defaulted);
}

DAW_RECORD_FIELDS(MidiControl, c) {
    v("time_sec", c.time_sec, Required);
    v("controller", c.controller, Required);
    v("value", c.value, Required);
    v("channel", c.channel, Defaulted);
}

DAW_RECORD_FIELDS(MidiClip, c) {
    v("id", c.id, Required);
    v("name", c.name, Required);
    v("timeline_start_sec", c.timeline_start_sec, Required);
    v("duration_sec", c.duration_sec, Required);
    v("notes", c.notes, Required);
    v("controls", c.controls, OmitDefault);
    v("muted", c.muted, OmitDefault);
}

DAW_RECORD_FIELDS(MidiMapping, m) {
    v("controller", m.controller, Required);
    v("channel", m.channel, Defaulted);
    v("target", m.target, Required);
}

// ---- tracks -----------------------------------------------------------------------------------

DAW_RECORD_FIELDS(TrackRole, t) {
    v("role", t.role, Required);
    // An absent part drops the key, while a part that is present but empty is still written, as
    // is_default looks only at presence.
    v("part", t.part, OmitDefault);
}

DAW_RECORD_FIELDS(TrackSend, s) {
    v("target", s.target, Required);
    v("gain_db", s.gain_db, Required);
    v("pre_fader", s.pre_fader, OmitDefault);
    v("muted", s.muted, OmitDefault);
}

DAW_RECORD_FIELDS(TrackInput, i) {
    v("first", i.first, Required);
    v("channels", i.channels, Required);
}

// A track must carry muted, soloed and clips even when they are false or empty, whereas a Clip may
// lack muted. The four fields from effects to midi_clips may be missing on reading but are still
// written; those after them appear only when they differ from their default.
DAW_RECORD_FIELDS(Track, t) {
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

// ---- the project ------------------------------------------------------------------------------

DAW_RECORD_FIELDS(ProjectView, view) {
    // Project leaves the whole view out when ProjectView::is_empty says so, so a field added to
    // this list has to count there as well.
    v("locators", view.locators, OmitDefault);
    v("pinned", view.pinned, OmitDefault);
    v("automation_off", view.automation_off, OmitDefault);
    v("automation_write", view.automation_write, OmitDefault);
}

// Project omits the signature at 4/4, so these keys appear for others such as 3/4, and then both
// must be present. The range is not tested by this list; check_time_signature does that.
DAW_RECORD_FIELDS(TimeSignature, t) {
    v("numerator", t.numerator, Required);
    v("denominator", t.denominator, Required);
}

DAW_RECORD_FIELDS(SongPart, p) {
    v("name", p.name, Required);
    v("start_sec", p.start_sec, Required);
    v("end_sec", p.end_sec, Required);
}

DAW_RECORD_FIELDS(ReferenceAlignment, a) {
    v("path", a.path, Required);
    v("shift_sec", a.shift_sec, Required);
}

// The first six keys must be present, so a project with no tracks still writes its empty list. The
// rest are left out at their defaults, which keeps the file of a plain project down to those six.
DAW_RECORD_FIELDS(Project, p) {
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

#undef DAW_RECORD_FIELDS

}  // namespace daw::model
