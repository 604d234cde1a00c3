#pragma once
// The text form of the model records, written through any writer with the interface of
// ron::Writer: `record(name)` giving an object with `field(key, value)` and `field(key)`,
// `struct_variant(name)`, `newtype(name, value)`, `newtype_variant(name, value)`,
// `write_unit_variant(name)`, `tuple(members...)`, `value(v)` and `begin_list`/`item`/`end_list`.
// The project file writes them as RON; a compact JSON writer with the same interface shares
// the member names, their order and the rules for leaving members out, so equal records give
// equal text in both forms.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "model/base64.hpp"
#include "model/project.hpp"

namespace daw::model {

namespace record_text {
// Variant names of the model's enumerations, in declaration order.
inline constexpr std::string_view kBusKindNames[] = {"Group", "Effect"};
inline constexpr std::string_view kClipAlgorithmNames[] = {"Spectral", "Voice"};
inline constexpr std::string_view kPluginFormatNames[] = {"Clap", "Vst3"};
inline constexpr std::string_view kBandShapeNames[] = {"Peak", "LowShelf", "HighShelf"};
inline constexpr std::string_view kRoleNames[] = {"LeadVocal", "Double", "Harmony",   "BackingVocal", "AdLib",
                                                  "Di",        "Mic",    "Reference", "Other"};
inline constexpr std::string_view kMixerParamNames[] = {"Volume", "Pan", "Mute", "Send"};
inline constexpr std::string_view kMidiTargetNames[] = {"PluginParam", "Gain", "Pan"};
}  // namespace record_text

template <class W>
void write_value(W& w, const TrackId& id) { w.newtype(TrackId::kTypeName, id.value); }

template <class W>
void write_value(W& w, const ClipId& id) { w.newtype(ClipId::kTypeName, id.value); }

template <class W>
void write_value(W& w, const AudioSourceId& id) { w.newtype(AudioSourceId::kTypeName, id.value); }

template <class W>
void write_value(W& w, const VideoSourceId& id) { w.newtype(VideoSourceId::kTypeName, id.value); }

template <class W>
void write_value(W& w, const InsertId& id) { w.newtype(InsertId::kTypeName, id.value); }

template <class W>
void write_value(W& w, const Color& c) { w.tuple(c.red, c.green, c.blue); }

template <class W, class T>
void write_value(W& w, const CowVec<T>& list) {
    w.value(list.vec());
}

template <class W, class T>
void write_value(W& w, const CowList<T>& list) {
    w.begin_list();
    for (const T& item : list) {
        w.item();
        w.value(item);
    }
    w.end_list();
}

template <class W, class K, class V>
void write_value(W& w, const CowMap<K, V>& map) {
    w.value(map.map());
}

template <class W>
void write_value(W& w, const BusKind& v) { w.write_unit_variant(record_text::kBusKindNames[static_cast<int>(v)]); }

template <class W>
void write_value(W& w, const ClipAlgorithm& v) {
    w.write_unit_variant(record_text::kClipAlgorithmNames[static_cast<int>(v)]);
}

template <class W>
void write_value(W& w, const PluginFormat& v) {
    w.write_unit_variant(record_text::kPluginFormatNames[static_cast<int>(v)]);
}

template <class W>
void write_value(W& w, const BandShape& v) { w.write_unit_variant(record_text::kBandShapeNames[static_cast<int>(v)]); }

template <class W>
void write_value(W& w, const Role& role) {
    if (role.kind == RoleKind::Other)
        w.newtype_variant("Other", role.text);
    else
        w.write_unit_variant(record_text::kRoleNames[static_cast<int>(role.kind)]);
}

template <class W>
void write_value(W& w, const MixerParam& param) {
    if (param.kind == MixerParam::Kind::Send)
        w.newtype_variant("Send", param.send_target);
    else
        w.write_unit_variant(record_text::kMixerParamNames[static_cast<int>(param.kind)]);
}

template <class W>
void write_value(W& w, const MidiTarget& target) {
    if (target.kind == MidiTarget::Kind::PluginParam) {
        auto rec = w.struct_variant("PluginParam");
        rec.field("insert_id", target.insert_id).field("param_id", target.param_id);
    } else {
        w.newtype_variant(record_text::kMidiTargetNames[static_cast<int>(target.kind)], target.track);
    }
}

template <class W>
void write_value(W& w, const AutomationPoint& p) {
    auto rec = w.record("AutomationPoint");
    rec.field("time_sec", p.time_sec).field("value", p.value);
    if (p.curve != 0.0) rec.field("curve", p.curve);
}

template <class W>
void write_value(W& w, const PluginRef& p) {
    auto rec = w.record("PluginRef");
    rec.field("format", p.format).field("path", p.path).field("id", p.id).field("name", p.name);
}

template <class W>
void write_value(W& w, const Sidechain& s) {
    auto rec = w.record("Sidechain");
    rec.field("source", s.source).field("pre_fader", s.pre_fader);
}

template <class W>
void write_value(W& w, const PluginInsert& p) {
    auto rec = w.record("PluginInsert");
    rec.field("id", p.id).field("plugin", p.plugin).field("bypass", p.bypass).field("params", p.params);
    std::optional<std::string> state;
    if (p.state) state = base64_encode(p.state->vec());
    rec.field("state", state);
    if (!p.automation.empty()) rec.field("automation", p.automation);
    if (p.sidechain) rec.field("sidechain", p.sidechain);
    if (!p.note.empty()) rec.field("note", p.note);
}

template <class W>
void write_value(W& w, const EqBand& b) {
    auto rec = w.record("EqBand");
    rec.field("frequency_hz", b.frequency_hz).field("gain_db", b.gain_db).field("q", b.q);
    if (b.shape != BandShape::Peak) rec.field("shape", b.shape);
}

template <class W>
void write_value(W& w, const EqualizerSettings& eq) {
    auto rec = w.record("EqualizerSettings");
    rec.field("enabled", eq.enabled).field("bands", eq.bands);
}

template <class W>
void write_value(W& w, const CompressorSettings& c) {
    auto rec = w.record("CompressorSettings");
    rec.field("enabled", c.enabled).field("threshold_db", c.threshold_db).field("ratio", c.ratio);
    rec.field("attack_ms", c.attack_ms).field("release_ms", c.release_ms).field("makeup_db", c.makeup_db);
}

template <class W>
void write_value(W& w, const CutFilter& f) {
    auto rec = w.record("CutFilter");
    rec.field("frequency_hz", f.frequency_hz).field("slope_db", f.slope_db);
}

template <class W>
void write_value(W& w, const SignalPrep& p) {
    auto rec = w.record("SignalPrep");
    if (p.invert_left) rec.field("invert_left", true);
    if (p.invert_right) rec.field("invert_right", true);
    if (p.delay_samples != 0.0) rec.field("delay_samples", p.delay_samples);
    if (p.right_delay_samples != 0.0) rec.field("right_delay_samples", p.right_delay_samples);
    if (p.mono_below_hz) rec.field("mono_below_hz", p.mono_below_hz);
    if (p.high_pass) rec.field("high_pass", p.high_pass);
    if (p.low_pass) rec.field("low_pass", p.low_pass);
}

template <class W>
void write_value(W& w, const TrackEffects& e) {
    auto rec = w.record("TrackEffects");
    rec.field("equalizer", e.equalizer).field("compressor", e.compressor);
    if (!prep_is_neutral(e.prep)) rec.field("prep", e.prep);
}

template <class W>
void write_value(W& w, const WarpPoint& p) {
    auto rec = w.record("WarpPoint");
    rec.field("source_sec", p.source_sec).field("timeline_sec", p.timeline_sec);
}

template <class W>
void write_value(W& w, const WarpMap& m) { w.record("WarpMap").field("points", m.points); }

template <class W>
void write_value(W& w, const PitchNote& n) {
    auto rec = w.record("PitchNote");
    rec.field("start_sec", n.start_sec).field("end_sec", n.end_sec).field("pitch_midi", n.pitch_midi);
    rec.field("shift_cents", n.shift_cents).field("voice_id", n.voice_id).field("straighten", n.straighten);
    rec.field("vibrato", n.vibrato).field("formant_cents", n.formant_cents).field("tilt", n.tilt);
    rec.field("gain_db", n.gain_db);
    if (!n.drawn.empty()) rec.field("drawn", n.drawn);
}

template <class W>
void write_value(W& w, const PitchMap& m) { w.record("PitchMap").field("notes", m.notes); }

template <class W>
void write_value(W& w, const PitchFollow& f) {
    w.record("PitchFollow").field("guide", f.guide).field("strength", f.strength);
}

template <class W>
void write_value(W& w, const LevelFollow& f) {
    w.record("LevelFollow").field("guide", f.guide).field("strength", f.strength);
}

template <class W>
void write_value(W& w, const AudioSource& s) {
    auto rec = w.record("AudioSource");
    rec.field("id", s.id).field("path", s.path).field("sample_rate", s.sample_rate).field("channels", s.channels);
    rec.field("duration_frames", s.duration_frames).field("content_hash", s.content_hash);
}

template <class W>
void write_value(W& w, const Clip& c) {
    auto rec = w.record("Clip");
    rec.field("id", c.id).field("name", c.name).field("source_id", c.source_id);
    rec.field("timeline_start_sec", c.timeline_start_sec).field("source_offset_sec", c.source_offset_sec);
    rec.field("duration_sec", c.duration_sec).field("gain_db", c.gain_db).field("warp_map", c.warp_map);
    rec.field("pitch_map", c.pitch_map).field("algorithm", c.algorithm).field("pitch_follow", c.pitch_follow);
    rec.field("level_follow", c.level_follow);
    if (c.transpose_cents != 0.0) rec.field("transpose_cents", c.transpose_cents);
    if (c.muted) rec.field("muted", true);
    if (c.fade_in_sec != 0.0) rec.field("fade_in_sec", c.fade_in_sec);
    if (c.fade_out_sec != 0.0) rec.field("fade_out_sec", c.fade_out_sec);
}

template <class W>
void write_value(W& w, const VideoSource& s) {
    auto rec = w.record("VideoSource");
    rec.field("id", s.id).field("path", s.path);
    if (s.proxy) rec.field("proxy", s.proxy);
    rec.field("width", s.width).field("height", s.height).field("frame_rate", s.frame_rate);
    rec.field("duration_sec", s.duration_sec);
}

template <class W>
void write_value(W& w, const VideoClip& c) {
    auto rec = w.record("VideoClip");
    rec.field("id", c.id).field("name", c.name).field("source_id", c.source_id);
    rec.field("timeline_start_sec", c.timeline_start_sec).field("source_offset_sec", c.source_offset_sec);
    rec.field("duration_sec", c.duration_sec);
    if (c.fade_in_sec != 0.0) rec.field("fade_in_sec", c.fade_in_sec);
    if (c.fade_out_sec != 0.0) rec.field("fade_out_sec", c.fade_out_sec);
    if (c.muted) rec.field("muted", true);
}

template <class W>
void write_value(W& w, const MidiNote& n) {
    auto rec = w.record("MidiNote");
    rec.field("start_sec", n.start_sec).field("duration_sec", n.duration_sec).field("key", n.key);
    rec.field("velocity", n.velocity).field("channel", n.channel);
}

template <class W>
void write_value(W& w, const MidiControl& c) {
    auto rec = w.record("MidiControl");
    rec.field("time_sec", c.time_sec).field("controller", c.controller).field("value", c.value);
    rec.field("channel", c.channel);
}

template <class W>
void write_value(W& w, const MidiClip& c) {
    auto rec = w.record("MidiClip");
    rec.field("id", c.id).field("name", c.name).field("timeline_start_sec", c.timeline_start_sec);
    rec.field("duration_sec", c.duration_sec).field("notes", c.notes);
    if (!c.controls.empty()) rec.field("controls", c.controls);
    if (c.muted) rec.field("muted", true);
}

template <class W>
void write_value(W& w, const MidiMapping& m) {
    auto rec = w.record("MidiMapping");
    rec.field("controller", m.controller).field("channel", m.channel).field("target", m.target);
}

template <class W>
void write_value(W& w, const TrackRole& t) {
    auto rec = w.record("TrackRole");
    rec.field("role", t.role);
    if (t.part) rec.field("part", t.part);
}

template <class W>
void write_value(W& w, const TrackSend& s) {
    auto rec = w.record("TrackSend");
    rec.field("target", s.target).field("gain_db", s.gain_db);
    if (s.pre_fader) rec.field("pre_fader", true);
    if (s.muted) rec.field("muted", true);
}

template <class W>
void write_value(W& w, const TrackInput& i) {
    w.record("TrackInput").field("first", i.first).field("channels", i.channels);
}

template <class W>
void write_value(W& w, const Track& t) {
    auto rec = w.record("Track");
    rec.field("id", t.id).field("name", t.name).field("gain_db", t.gain_db).field("pan", t.pan);
    rec.field("muted", t.muted).field("soloed", t.soloed).field("clips", t.clips).field("effects", t.effects);
    rec.field("inserts", t.inserts).field("instrument", t.instrument).field("midi_clips", t.midi_clips);
    if (t.folder) rec.field("folder", true);
    if (t.parent) rec.field("parent", t.parent);
    if (t.color) rec.field("color", t.color);
    if (t.bus) rec.field("bus", t.bus);
    if (t.output) rec.field("output", t.output);
    if (t.input) rec.field("input", t.input);
    if (!t.sends.empty()) rec.field("sends", t.sends);
    if (!t.automation.empty()) rec.field("automation", t.automation);
    if (!t.roles.empty()) rec.field("roles", t.roles);
    if (!t.part_levels.empty()) rec.field("part_levels", t.part_levels);
    if (!t.note.empty()) rec.field("note", t.note);
    if (t.mono) rec.field("mono", true);
    if (t.video) rec.field("video", true);
    if (!t.video_clips.empty()) rec.field("video_clips", t.video_clips);
}

template <class W>
void write_value(W& w, const ProjectView& v) {
    auto rec = w.record("ProjectView");
    if (v.locators) rec.field("locators", v.locators);
    if (!v.pinned.empty()) rec.field("pinned", v.pinned);
    if (!v.automation_off.empty()) rec.field("automation_off", v.automation_off);
    if (!v.automation_write.empty()) rec.field("automation_write", v.automation_write);
}

template <class W>
void write_value(W& w, const TimeSignature& t) {
    w.record("TimeSignature").field("numerator", t.numerator).field("denominator", t.denominator);
}

template <class W>
void write_value(W& w, const SongPart& p) {
    w.record("SongPart").field("name", p.name).field("start_sec", p.start_sec).field("end_sec", p.end_sec);
}

template <class W>
void write_value(W& w, const ReferenceAlignment& a) {
    w.record("ReferenceAlignment").field("path", a.path).field("shift_sec", a.shift_sec);
}

template <class W>
void write_value(W& w, const Project& p) {
    auto rec = w.record("Project");
    rec.field("name", p.name).field("sample_rate", p.sample_rate).field("tempo_bpm", p.tempo_bpm);
    rec.field("master_gain_db", p.master_gain_db).field("audio_sources", p.audio_sources).field("tracks", p.tracks);
    if (!p.midi_mappings.empty()) rec.field("midi_mappings", p.midi_mappings);
    if (!p.clip_colors.empty()) rec.field("clip_colors", p.clip_colors);
    if (!p.master_inserts.empty()) rec.field("master_inserts", p.master_inserts);
    if (!p.master_automation.empty()) rec.field("master_automation", p.master_automation);
    if (!p.parts.empty()) rec.field("parts", p.parts);
    if (!p.clip_roles.empty()) rec.field("clip_roles", p.clip_roles);
    if (!p.references.empty()) rec.field("references", p.references);
    if (p.grid_offset_sec != 0.0) rec.field("grid_offset_sec", p.grid_offset_sec);
    if (!p.time_signature.is_four_four()) rec.field("time_signature", p.time_signature);
    if (!p.view.is_empty()) rec.field("view", p.view);
    if (!p.video_sources.empty()) rec.field("video_sources", p.video_sources);
}

}  // namespace daw::model
