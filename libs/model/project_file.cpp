#include "model/project_file.hpp"

#include "model/base64.hpp"
#include "model/project_file_text.hpp"
#include "model/validate.hpp"
#include "ron/reader.hpp"
#include "ron/writer.hpp"

// Reading every record of the project: its keys in file order (the order of the record's
// fields) and which of them are required; the writers are in model/project_file_text.hpp. The
// readers are found by argument lookup from ron::Reader::read, so they live in daw::model
// (with internal linkage).
namespace daw::model {

using namespace record_text;
using ron::kRequired;
using Keys = std::span<const ron::Key>;

// ---- identifiers, colours and copy-on-write containers -------------------------------------

static bool read_value(ron::Reader& r, TrackId& id) { return r.newtype(TrackId::kTypeName, id.value); }
static bool read_value(ron::Reader& r, ClipId& id) { return r.newtype(ClipId::kTypeName, id.value); }
static bool read_value(ron::Reader& r, AudioSourceId& id) { return r.newtype(AudioSourceId::kTypeName, id.value); }
static bool read_value(ron::Reader& r, VideoSourceId& id) { return r.newtype(VideoSourceId::kTypeName, id.value); }
static bool read_value(ron::Reader& r, InsertId& id) { return r.newtype(InsertId::kTypeName, id.value); }

static bool read_value(ron::Reader& r, Color& c) { return r.tuple(c.red, c.green, c.blue); }

template <class T>
static bool read_value(ron::Reader& r, CowVec<T>& list) {
    std::vector<T> items;
    if (!r.read(items)) return false;
    list = CowVec<T>(std::move(items));
    return true;
}
template <class T>
static bool read_value(ron::Reader& r, CowList<T>& list) {
    std::vector<T> items;
    if (!r.read(items)) return false;
    list = CowList<T>(std::move(items));
    return true;
}
template <class K, class V>
static bool read_value(ron::Reader& r, CowMap<K, V>& map) {
    std::map<K, V> items;
    if (!r.read(items)) return false;
    map = CowMap<K, V>(std::move(items));
    return true;
}

// ---- enumerations ---------------------------------------------------------------------------

template <class E, std::size_t N>
static bool read_unit(ron::Reader& r, E& out, const std::string_view (&names)[N]) {
    std::size_t index = 0;
    if (!r.variant(names, index)) return false;
    out = static_cast<E>(index);
    return true;
}

static bool read_value(ron::Reader& r, BusKind& v) { return read_unit(r, v, kBusKindNames); }
static bool read_value(ron::Reader& r, ClipAlgorithm& v) { return read_unit(r, v, kClipAlgorithmNames); }
static bool read_value(ron::Reader& r, PluginFormat& v) { return read_unit(r, v, kPluginFormatNames); }
static bool read_value(ron::Reader& r, BandShape& v) { return read_unit(r, v, kBandShapeNames); }

static bool read_value(ron::Reader& r, Role& role) {
    std::size_t index = 0;
    if (!r.variant(kRoleNames, index)) return false;
    role.kind = static_cast<RoleKind>(index);
    role.text.clear();
    if (role.kind == RoleKind::Other) return r.open_payload() && r.read(role.text) && r.close_payload();
    return true;
}

static bool read_value(ron::Reader& r, MixerParam& param) {
    std::size_t index = 0;
    if (!r.variant(kMixerParamNames, index)) return false;
    param.kind = static_cast<MixerParam::Kind>(index);
    param.send_target = {};
    if (param.kind == MixerParam::Kind::Send) return r.open_payload() && r.read(param.send_target) && r.close_payload();
    return true;
}

constexpr ron::Key kPluginParamKeys[] = {{"insert_id", kRequired}, {"param_id", kRequired}};
static bool read_value(ron::Reader& r, MidiTarget& target) {
    std::size_t index = 0;
    if (!r.variant(kMidiTargetNames, index)) return false;
    target = MidiTarget{};
    target.kind = static_cast<MidiTarget::Kind>(index);
    if (target.kind == MidiTarget::Kind::PluginParam) {
        return r.struct_variant("PluginParam", kPluginParamKeys, [&](std::size_t k) {
            return k == 0 ? r.read(target.insert_id) : r.read(target.param_id);
        });
    }
    return r.open_payload() && r.read(target.track) && r.close_payload();
}

// ---- plug-in inserts and automation -----------------------------------------------------------

constexpr ron::Key kAutomationPointKeys[] = {{"time_sec", kRequired}, {"value", kRequired}, {"curve"}};
static bool read_value(ron::Reader& r, AutomationPoint& p) {
    return r.record("AutomationPoint", kAutomationPointKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(p.time_sec);
            case 1: return r.read(p.value);
            default: return r.read(p.curve);
        }
    });
}

constexpr ron::Key kPluginRefKeys[] = {{"format", kRequired}, {"path", kRequired}, {"id", kRequired}, {"name", kRequired}};
static bool read_value(ron::Reader& r, PluginRef& p) {
    return r.record("PluginRef", kPluginRefKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(p.format);
            case 1: return r.read(p.path);
            case 2: return r.read(p.id);
            default: return r.read(p.name);
        }
    });
}

constexpr ron::Key kSidechainKeys[] = {{"source", kRequired}, {"pre_fader"}};
static bool read_value(ron::Reader& r, Sidechain& s) {
    s.pre_fader = true;
    return r.record("Sidechain", kSidechainKeys,
                    [&](std::size_t k) { return k == 0 ? r.read(s.source) : r.read(s.pre_fader); });
}

constexpr ron::Key kPluginInsertKeys[] = {{"id", kRequired}, {"plugin", kRequired}, {"bypass"}, {"params"},
                                          {"state"},         {"automation"},        {"sidechain"}, {"note"}};
static bool read_value(ron::Reader& r, PluginInsert& p) {
    return r.record("PluginInsert", kPluginInsertKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(p.id);
            case 1: return r.read(p.plugin);
            case 2: return r.read(p.bypass);
            case 3: return r.read(p.params);
            case 4: {
                std::optional<std::string> text;
                const std::size_t at = r.position();
                if (!r.read(text)) return false;
                p.state.reset();
                if (!text) return true;
                auto bytes = base64_decode(*text);
                if (!bytes) return r.fail_at(at, "invalid base64 plugin state");
                p.state = PluginState(std::move(*bytes));
                return true;
            }
            case 5: return r.read(p.automation);
            case 6: return r.read(p.sidechain);
            default: return r.read(p.note);
        }
    });
}

// ---- effects ----------------------------------------------------------------------------------

constexpr ron::Key kEqBandKeys[] = {{"frequency_hz", kRequired}, {"gain_db", kRequired}, {"q", kRequired}, {"shape"}};
static bool read_value(ron::Reader& r, EqBand& b) {
    return r.record("EqBand", kEqBandKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(b.frequency_hz);
            case 1: return r.read(b.gain_db);
            case 2: return r.read(b.q);
            default: return r.read(b.shape);
        }
    });
}

constexpr ron::Key kEqualizerKeys[] = {{"enabled", kRequired}, {"bands", kRequired}};
static bool read_value(ron::Reader& r, EqualizerSettings& eq) {
    return r.record("EqualizerSettings", kEqualizerKeys, [&](std::size_t k) {
        if (k == 0) return r.read(eq.enabled);
        eq.bands.clear();
        auto band = [&] { return r.read(eq.bands.emplace_back()); };
        constexpr std::string_view kExpected = "invalid type, expected a list of EQ bands";
        const char c = r.peek();
        if (c == '[') return r.sequence('[', ']', band);
        // Also a parenthesised sequence of bands, but not a record-like value with keys.
        if (c == '(') return r.sequence('(', ')', [&] { return r.at_key() ? r.fail(kExpected) : band(); });
        return r.ok() && r.fail(kExpected);
    });
}

constexpr ron::Key kCompressorKeys[] = {{"enabled", kRequired},    {"threshold_db", kRequired},
                                        {"ratio", kRequired},      {"attack_ms", kRequired},
                                        {"release_ms", kRequired}, {"makeup_db", kRequired}};
static bool read_value(ron::Reader& r, CompressorSettings& c) {
    return r.record("CompressorSettings", kCompressorKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(c.enabled);
            case 1: return r.read(c.threshold_db);
            case 2: return r.read(c.ratio);
            case 3: return r.read(c.attack_ms);
            case 4: return r.read(c.release_ms);
            default: return r.read(c.makeup_db);
        }
    });
}

constexpr ron::Key kCutFilterKeys[] = {{"frequency_hz", kRequired}, {"slope_db", kRequired}};
static bool read_value(ron::Reader& r, CutFilter& f) {
    return r.record("CutFilter", kCutFilterKeys,
                    [&](std::size_t k) { return k == 0 ? r.read(f.frequency_hz) : r.read(f.slope_db); });
}

constexpr ron::Key kSignalPrepKeys[] = {{"invert_left"},   {"invert_right"}, {"delay_samples"}, {"right_delay_samples"},
                                        {"mono_below_hz"}, {"high_pass"},    {"low_pass"}};
static bool read_value(ron::Reader& r, SignalPrep& p) {
    return r.record("SignalPrep", kSignalPrepKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(p.invert_left);
            case 1: return r.read(p.invert_right);
            case 2: return r.read(p.delay_samples);
            case 3: return r.read(p.right_delay_samples);
            case 4: return r.read(p.mono_below_hz);
            case 5: return r.read(p.high_pass);
            default: return r.read(p.low_pass);
        }
    });
}

constexpr ron::Key kTrackEffectsKeys[] = {{"equalizer", kRequired}, {"compressor", kRequired}, {"prep"}};
static bool read_value(ron::Reader& r, TrackEffects& e) {
    return r.record("TrackEffects", kTrackEffectsKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(e.equalizer);
            case 1: return r.read(e.compressor);
            default: return r.read(e.prep);
        }
    });
}

// ---- clips, maps and sources ------------------------------------------------------------------

constexpr ron::Key kWarpPointKeys[] = {{"source_sec", kRequired}, {"timeline_sec", kRequired}};
static bool read_value(ron::Reader& r, WarpPoint& p) {
    return r.record("WarpPoint", kWarpPointKeys,
                    [&](std::size_t k) { return k == 0 ? r.read(p.source_sec) : r.read(p.timeline_sec); });
}

constexpr ron::Key kWarpMapKeys[] = {{"points", kRequired}};
static bool read_value(ron::Reader& r, WarpMap& m) {
    return r.record("WarpMap", kWarpMapKeys, [&](std::size_t) { return r.read(m.points); });
}

constexpr ron::Key kPitchNoteKeys[] = {{"start_sec", kRequired}, {"end_sec", kRequired}, {"pitch_midi", kRequired},
                                       {"shift_cents", kRequired}, {"voice_id"}, {"straighten"}, {"vibrato"},
                                       {"formant_cents"}, {"tilt"}, {"gain_db"}, {"drawn"}};
static bool read_value(ron::Reader& r, PitchNote& n) {
    return r.record("PitchNote", kPitchNoteKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(n.start_sec);
            case 1: return r.read(n.end_sec);
            case 2: return r.read(n.pitch_midi);
            case 3: return r.read(n.shift_cents);
            case 4: return r.read(n.voice_id);
            case 5: return r.read(n.straighten);
            case 6: return r.read(n.vibrato);
            case 7: return r.read(n.formant_cents);
            case 8: return r.read(n.tilt);
            case 9: return r.read(n.gain_db);
            default: return r.read(n.drawn);
        }
    });
}

constexpr ron::Key kPitchMapKeys[] = {{"notes", kRequired}};
static bool read_value(ron::Reader& r, PitchMap& m) {
    return r.record("PitchMap", kPitchMapKeys, [&](std::size_t) { return r.read(m.notes); });
}

constexpr ron::Key kFollowKeys[] = {{"guide", kRequired}, {"strength", kRequired}};
static bool read_value(ron::Reader& r, PitchFollow& f) {
    return r.record("PitchFollow", kFollowKeys,
                    [&](std::size_t k) { return k == 0 ? r.read(f.guide) : r.read(f.strength); });
}
static bool read_value(ron::Reader& r, LevelFollow& f) {
    return r.record("LevelFollow", kFollowKeys,
                    [&](std::size_t k) { return k == 0 ? r.read(f.guide) : r.read(f.strength); });
}

constexpr ron::Key kAudioSourceKeys[] = {{"id", kRequired},       {"path", kRequired},
                                         {"sample_rate", kRequired}, {"channels", kRequired},
                                         {"duration_frames", kRequired}, {"content_hash", kRequired}};
static bool read_value(ron::Reader& r, AudioSource& s) {
    return r.record("AudioSource", kAudioSourceKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(s.id);
            case 1: return r.read(s.path);
            case 2: return r.read(s.sample_rate);
            case 3: return r.read(s.channels);
            case 4: return r.read(s.duration_frames);
            default: return r.read(s.content_hash);
        }
    });
}

constexpr ron::Key kClipKeys[] = {{"id", kRequired},           {"name", kRequired},          {"source_id", kRequired},
                                  {"timeline_start_sec", kRequired}, {"source_offset_sec", kRequired},
                                  {"duration_sec", kRequired}, {"gain_db", kRequired},       {"warp_map", kRequired},
                                  {"pitch_map", kRequired},    {"algorithm"},                {"pitch_follow"},
                                  {"level_follow"},            {"transpose_cents"},          {"muted"},
                                  {"fade_in_sec"},             {"fade_out_sec"}};
static bool read_value(ron::Reader& r, Clip& c) {
    return r.record("Clip", kClipKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(c.id);
            case 1: return r.read(c.name);
            case 2: return r.read(c.source_id);
            case 3: return r.read(c.timeline_start_sec);
            case 4: return r.read(c.source_offset_sec);
            case 5: return r.read(c.duration_sec);
            case 6: return r.read(c.gain_db);
            case 7: return r.read(c.warp_map);
            case 8: return r.read(c.pitch_map);
            case 9: return r.read(c.algorithm);
            case 10: return r.read(c.pitch_follow);
            case 11: return r.read(c.level_follow);
            case 12: return r.read(c.transpose_cents);
            case 13: return r.read(c.muted);
            case 14: return r.read(c.fade_in_sec);
            default: return r.read(c.fade_out_sec);
        }
    });
}

constexpr ron::Key kVideoSourceKeys[] = {{"id", kRequired},    {"path", kRequired},       {"proxy"},
                                         {"width", kRequired}, {"height", kRequired},     {"frame_rate", kRequired},
                                         {"duration_sec", kRequired}};
static bool read_value(ron::Reader& r, VideoSource& s) {
    return r.record("VideoSource", kVideoSourceKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(s.id);
            case 1: return r.read(s.path);
            case 2: return r.read(s.proxy);
            case 3: return r.read(s.width);
            case 4: return r.read(s.height);
            case 5: return r.read(s.frame_rate);
            default: return r.read(s.duration_sec);
        }
    });
}

constexpr ron::Key kVideoClipKeys[] = {{"id", kRequired},           {"name", kRequired},
                                       {"source_id", kRequired},    {"timeline_start_sec", kRequired},
                                       {"source_offset_sec", kRequired}, {"duration_sec", kRequired},
                                       {"fade_in_sec"},             {"fade_out_sec"},
                                       {"muted"}};
static bool read_value(ron::Reader& r, VideoClip& c) {
    return r.record("VideoClip", kVideoClipKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(c.id);
            case 1: return r.read(c.name);
            case 2: return r.read(c.source_id);
            case 3: return r.read(c.timeline_start_sec);
            case 4: return r.read(c.source_offset_sec);
            case 5: return r.read(c.duration_sec);
            case 6: return r.read(c.fade_in_sec);
            case 7: return r.read(c.fade_out_sec);
            default: return r.read(c.muted);
        }
    });
}

// ---- MIDI -------------------------------------------------------------------------------------

constexpr ron::Key kMidiNoteKeys[] = {{"start_sec", kRequired}, {"duration_sec", kRequired}, {"key", kRequired},
                                      {"velocity", kRequired},  {"channel"}};
static bool read_value(ron::Reader& r, MidiNote& n) {
    return r.record("MidiNote", kMidiNoteKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(n.start_sec);
            case 1: return r.read(n.duration_sec);
            case 2: return r.read(n.key);
            case 3: return r.read(n.velocity);
            default: return r.read(n.channel);
        }
    });
}

constexpr ron::Key kMidiControlKeys[] = {{"time_sec", kRequired}, {"controller", kRequired}, {"value", kRequired}, {"channel"}};
static bool read_value(ron::Reader& r, MidiControl& c) {
    return r.record("MidiControl", kMidiControlKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(c.time_sec);
            case 1: return r.read(c.controller);
            case 2: return r.read(c.value);
            default: return r.read(c.channel);
        }
    });
}

constexpr ron::Key kMidiClipKeys[] = {{"id", kRequired},           {"name", kRequired}, {"timeline_start_sec", kRequired},
                                      {"duration_sec", kRequired}, {"notes", kRequired}, {"controls"}, {"muted"}};
static bool read_value(ron::Reader& r, MidiClip& c) {
    return r.record("MidiClip", kMidiClipKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(c.id);
            case 1: return r.read(c.name);
            case 2: return r.read(c.timeline_start_sec);
            case 3: return r.read(c.duration_sec);
            case 4: return r.read(c.notes);
            case 5: return r.read(c.controls);
            default: return r.read(c.muted);
        }
    });
}

constexpr ron::Key kMidiMappingKeys[] = {{"controller", kRequired}, {"channel"}, {"target", kRequired}};
static bool read_value(ron::Reader& r, MidiMapping& m) {
    return r.record("MidiMapping", kMidiMappingKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(m.controller);
            case 1: return r.read(m.channel);
            default: return r.read(m.target);
        }
    });
}

// ---- tracks -----------------------------------------------------------------------------------

constexpr ron::Key kTrackRoleKeys[] = {{"role", kRequired}, {"part"}};
static bool read_value(ron::Reader& r, TrackRole& t) {
    return r.record("TrackRole", kTrackRoleKeys, [&](std::size_t k) { return k == 0 ? r.read(t.role) : r.read(t.part); });
}

constexpr ron::Key kTrackSendKeys[] = {{"target", kRequired}, {"gain_db", kRequired}, {"pre_fader"}, {"muted"}};
static bool read_value(ron::Reader& r, TrackSend& s) {
    return r.record("TrackSend", kTrackSendKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(s.target);
            case 1: return r.read(s.gain_db);
            case 2: return r.read(s.pre_fader);
            default: return r.read(s.muted);
        }
    });
}

constexpr ron::Key kTrackInputKeys[] = {{"first", kRequired}, {"channels", kRequired}};
static bool read_value(ron::Reader& r, TrackInput& i) {
    return r.record("TrackInput", kTrackInputKeys,
                    [&](std::size_t k) { return k == 0 ? r.read(i.first) : r.read(i.channels); });
}

constexpr ron::Key kTrackKeys[] = {
    {"id", kRequired},    {"name", kRequired},  {"gain_db", kRequired}, {"pan", kRequired}, {"muted", kRequired},
    {"soloed", kRequired}, {"clips", kRequired}, {"effects"},           {"inserts"},        {"instrument"},
    {"midi_clips"},       {"folder"},           {"parent"},            {"color"},          {"bus"},
    {"output"},           {"input"},            {"sends"},             {"automation"},     {"roles"},
    {"part_levels"},      {"note"},             {"mono"},              {"video"},          {"video_clips"}};
static bool read_value(ron::Reader& r, Track& t) {
    return r.record("Track", kTrackKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(t.id);
            case 1: return r.read(t.name);
            case 2: return r.read(t.gain_db);
            case 3: return r.read(t.pan);
            case 4: return r.read(t.muted);
            case 5: return r.read(t.soloed);
            case 6: return r.read(t.clips);
            case 7: return r.read(t.effects);
            case 8: return r.read(t.inserts);
            case 9: return r.read(t.instrument);
            case 10: return r.read(t.midi_clips);
            case 11: return r.read(t.folder);
            case 12: return r.read(t.parent);
            case 13: return r.read(t.color);
            case 14: return r.read(t.bus);
            case 15: return r.read(t.output);
            case 16: return r.read(t.input);
            case 17: return r.read(t.sends);
            case 18: return r.read(t.automation);
            case 19: return r.read(t.roles);
            case 20: return r.read(t.part_levels);
            case 21: return r.read(t.note);
            case 22: return r.read(t.mono);
            case 23: return r.read(t.video);
            default: return r.read(t.video_clips);
        }
    });
}

// ---- the project ------------------------------------------------------------------------------

constexpr ron::Key kViewKeys[] = {{"locators"}, {"pinned"}, {"automation_off"}, {"automation_write"}};
static bool read_value(ron::Reader& r, ProjectView& v) {
    return r.record("ProjectView", kViewKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(v.locators);
            case 1: return r.read(v.pinned);
            case 2: return r.read(v.automation_off);
            default: return r.read(v.automation_write);
        }
    });
}

constexpr ron::Key kTimeSignatureKeys[] = {{"numerator", kRequired}, {"denominator", kRequired}};
static bool read_value(ron::Reader& r, TimeSignature& t) {
    return r.record("TimeSignature", kTimeSignatureKeys,
                    [&](std::size_t k) { return k == 0 ? r.read(t.numerator) : r.read(t.denominator); });
}

constexpr ron::Key kSongPartKeys[] = {{"name", kRequired}, {"start_sec", kRequired}, {"end_sec", kRequired}};
static bool read_value(ron::Reader& r, SongPart& p) {
    return r.record("SongPart", kSongPartKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(p.name);
            case 1: return r.read(p.start_sec);
            default: return r.read(p.end_sec);
        }
    });
}

constexpr ron::Key kReferenceKeys[] = {{"path", kRequired}, {"shift_sec", kRequired}};
static bool read_value(ron::Reader& r, ReferenceAlignment& a) {
    return r.record("ReferenceAlignment", kReferenceKeys,
                    [&](std::size_t k) { return k == 0 ? r.read(a.path) : r.read(a.shift_sec); });
}

constexpr ron::Key kProjectKeys[] = {
    {"name", kRequired},        {"sample_rate", kRequired}, {"tempo_bpm", kRequired},   {"master_gain_db", kRequired},
    {"audio_sources", kRequired}, {"tracks", kRequired},    {"midi_mappings"},          {"clip_colors"},
    {"master_inserts"},         {"master_automation"},      {"parts"},                  {"clip_roles"},
    {"references"},             {"grid_offset_sec"},        {"time_signature"},         {"view"},
    {"video_sources"}};
static bool read_value(ron::Reader& r, Project& p) {
    return r.record("Project", kProjectKeys, [&](std::size_t k) {
        switch (k) {
            case 0: return r.read(p.name);
            case 1: return r.read(p.sample_rate);
            case 2: return r.read(p.tempo_bpm);
            case 3: return r.read(p.master_gain_db);
            case 4: return r.read(p.audio_sources);
            case 5: return r.read(p.tracks);
            case 6: return r.read(p.midi_mappings);
            case 7: return r.read(p.clip_colors);
            case 8: return r.read(p.master_inserts);
            case 9: return r.read(p.master_automation);
            case 10: return r.read(p.parts);
            case 11: return r.read(p.clip_roles);
            case 12: return r.read(p.references);
            case 13: return r.read(p.grid_offset_sec);
            case 14: return r.read(p.time_signature);
            case 15: return r.read(p.view);
            default: return r.read(p.video_sources);
        }
    });
}

// ---- the file envelope ------------------------------------------------------------------------

namespace {

constexpr ron::Key kProjectFileKeys[] = {{"format_version", kRequired}, {"project", kRequired}};
constexpr ron::Key kVersionHeaderKeys[] = {{"format_version", kRequired}};

ProjectModelError decode_error(const ron::Reader& r) {
    ron::Error e = r.error();
    return ProjectModelError::decode(std::move(e.message), e.line, e.column);
}

}  // namespace

Result<std::string> write_project_file(const Project& project) {
    if (auto valid = validate_project(project); !valid) return std::unexpected(valid.error());
    ron::Writer w(ron::Layout::pretty());
    {
        auto rec = w.record("ProjectFile");
        rec.field("format_version", kProjectFormatVersion).field("project", project);
    }
    auto text = std::move(w).finish();
    if (!text) return std::unexpected(ProjectModelError::encode(std::move(text.error().message)));
    return std::move(*text);
}

Result<Project> read_project_file(std::string_view text) {
    // Header pass: the version alone, every other key skipped but still checked for its syntax.
    std::uint32_t version = 0;
    {
        ron::Reader r(text);
        const bool read = r.begin() && r.record("VersionHeader", kVersionHeaderKeys, [&](std::size_t) {
            return r.read(version);
        }) && r.end();
        if (!read) return std::unexpected(decode_error(r));
    }
    if (version < kOldestProjectFormatVersion || version > kProjectFormatVersion)
        return std::unexpected(ProjectModelError::unsupported_version(version));

    // Full pass. Every version is read by the same record readers; keys a version lacks take
    // their defaults.
    Project project;
    {
        ron::Reader r(text);
        std::uint32_t again = 0;
        const bool read = r.begin() && r.record("ProjectFile", kProjectFileKeys, [&](std::size_t k) {
            return k == 0 ? r.read(again) : r.read(project);
        }) && r.end();
        if (!read) return std::unexpected(decode_error(r));
    }
    if (auto valid = validate_project(project); !valid) return std::unexpected(valid.error());
    return project;
}

}  // namespace daw::model
