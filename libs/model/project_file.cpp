#include "model/project_file.hpp"

#include "model/base64.hpp"
#include "model/validate.hpp"
#include "ron/reader.hpp"
#include "ron/writer.hpp"

// Text form of every record of the project. Each record has its keys in file order (the order
// of the record's fields), which required ones are, and when a key is left out on writing.
// The readers and writers below are found by argument lookup from ron::Reader::read and
// ron::Writer::value, so they live in daw::model (with internal linkage).
namespace daw::model {

using ron::kRequired;
using Keys = std::span<const ron::Key>;

// ---- identifiers, colours and copy-on-write containers -------------------------------------

static bool read_value(ron::Reader& r, TrackId& id) { return r.newtype(TrackId::kTypeName, id.value); }
static bool read_value(ron::Reader& r, ClipId& id) { return r.newtype(ClipId::kTypeName, id.value); }
static bool read_value(ron::Reader& r, AudioSourceId& id) { return r.newtype(AudioSourceId::kTypeName, id.value); }
static bool read_value(ron::Reader& r, VideoSourceId& id) { return r.newtype(VideoSourceId::kTypeName, id.value); }
static bool read_value(ron::Reader& r, InsertId& id) { return r.newtype(InsertId::kTypeName, id.value); }
static void write_value(ron::Writer& w, const TrackId& id) { w.newtype(TrackId::kTypeName, id.value); }
static void write_value(ron::Writer& w, const ClipId& id) { w.newtype(ClipId::kTypeName, id.value); }
static void write_value(ron::Writer& w, const AudioSourceId& id) { w.newtype(AudioSourceId::kTypeName, id.value); }
static void write_value(ron::Writer& w, const VideoSourceId& id) { w.newtype(VideoSourceId::kTypeName, id.value); }
static void write_value(ron::Writer& w, const InsertId& id) { w.newtype(InsertId::kTypeName, id.value); }

static bool read_value(ron::Reader& r, Color& c) { return r.tuple(c.red, c.green, c.blue); }
static void write_value(ron::Writer& w, const Color& c) { w.tuple(c.red, c.green, c.blue); }

template <class T>
static bool read_value(ron::Reader& r, CowVec<T>& list) {
    std::vector<T> items;
    if (!r.read(items)) return false;
    list = CowVec<T>(std::move(items));
    return true;
}
template <class T>
static void write_value(ron::Writer& w, const CowVec<T>& list) {
    w.value(list.vec());
}
template <class T>
static bool read_value(ron::Reader& r, CowList<T>& list) {
    std::vector<T> items;
    if (!r.read(items)) return false;
    list = CowList<T>(std::move(items));
    return true;
}
template <class T>
static void write_value(ron::Writer& w, const CowList<T>& list) {
    w.begin_list();
    for (const T& item : list) {
        w.item();
        w.value(item);
    }
    w.end_list();
}
template <class K, class V>
static bool read_value(ron::Reader& r, CowMap<K, V>& map) {
    std::map<K, V> items;
    if (!r.read(items)) return false;
    map = CowMap<K, V>(std::move(items));
    return true;
}
template <class K, class V>
static void write_value(ron::Writer& w, const CowMap<K, V>& map) {
    w.value(map.map());
}

// ---- enumerations ---------------------------------------------------------------------------

template <class E, std::size_t N>
static bool read_unit(ron::Reader& r, E& out, const std::string_view (&names)[N]) {
    std::size_t index = 0;
    if (!r.variant(names, index)) return false;
    out = static_cast<E>(index);
    return true;
}

constexpr std::string_view kBusKindNames[] = {"Group", "Effect"};
constexpr std::string_view kClipAlgorithmNames[] = {"Spectral", "Voice"};
constexpr std::string_view kPluginFormatNames[] = {"Clap", "Vst3"};
constexpr std::string_view kBandShapeNames[] = {"Peak", "LowShelf", "HighShelf"};
constexpr std::string_view kRoleNames[] = {"LeadVocal", "Double", "Harmony", "BackingVocal", "AdLib",
                                           "Di",        "Mic",    "Reference", "Other"};
constexpr std::string_view kMixerParamNames[] = {"Volume", "Pan", "Mute", "Send"};
constexpr std::string_view kMidiTargetNames[] = {"PluginParam", "Gain", "Pan"};

static bool read_value(ron::Reader& r, BusKind& v) { return read_unit(r, v, kBusKindNames); }
static bool read_value(ron::Reader& r, ClipAlgorithm& v) { return read_unit(r, v, kClipAlgorithmNames); }
static bool read_value(ron::Reader& r, PluginFormat& v) { return read_unit(r, v, kPluginFormatNames); }
static bool read_value(ron::Reader& r, BandShape& v) { return read_unit(r, v, kBandShapeNames); }
static void write_value(ron::Writer& w, const BusKind& v) { w.write_unit_variant(kBusKindNames[static_cast<int>(v)]); }
static void write_value(ron::Writer& w, const ClipAlgorithm& v) {
    w.write_unit_variant(kClipAlgorithmNames[static_cast<int>(v)]);
}
static void write_value(ron::Writer& w, const PluginFormat& v) {
    w.write_unit_variant(kPluginFormatNames[static_cast<int>(v)]);
}
static void write_value(ron::Writer& w, const BandShape& v) { w.write_unit_variant(kBandShapeNames[static_cast<int>(v)]); }

static bool read_value(ron::Reader& r, Role& role) {
    std::size_t index = 0;
    if (!r.variant(kRoleNames, index)) return false;
    role.kind = static_cast<RoleKind>(index);
    role.text.clear();
    if (role.kind == RoleKind::Other) return r.open_payload() && r.read(role.text) && r.close_payload();
    return true;
}
static void write_value(ron::Writer& w, const Role& role) {
    if (role.kind == RoleKind::Other)
        w.newtype_variant("Other", role.text);
    else
        w.write_unit_variant(kRoleNames[static_cast<int>(role.kind)]);
}

static bool read_value(ron::Reader& r, MixerParam& param) {
    std::size_t index = 0;
    if (!r.variant(kMixerParamNames, index)) return false;
    param.kind = static_cast<MixerParam::Kind>(index);
    param.send_target = {};
    if (param.kind == MixerParam::Kind::Send) return r.open_payload() && r.read(param.send_target) && r.close_payload();
    return true;
}
static void write_value(ron::Writer& w, const MixerParam& param) {
    if (param.kind == MixerParam::Kind::Send)
        w.newtype_variant("Send", param.send_target);
    else
        w.write_unit_variant(kMixerParamNames[static_cast<int>(param.kind)]);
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
static void write_value(ron::Writer& w, const MidiTarget& target) {
    if (target.kind == MidiTarget::Kind::PluginParam) {
        auto rec = w.struct_variant("PluginParam");
        rec.field("insert_id", target.insert_id).field("param_id", target.param_id);
    } else {
        w.newtype_variant(kMidiTargetNames[static_cast<int>(target.kind)], target.track);
    }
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
static void write_value(ron::Writer& w, const AutomationPoint& p) {
    auto rec = w.record("AutomationPoint");
    rec.field("time_sec", p.time_sec).field("value", p.value);
    if (p.curve != 0.0) rec.field("curve", p.curve);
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
static void write_value(ron::Writer& w, const PluginRef& p) {
    auto rec = w.record("PluginRef");
    rec.field("format", p.format).field("path", p.path).field("id", p.id).field("name", p.name);
}

constexpr ron::Key kSidechainKeys[] = {{"source", kRequired}, {"pre_fader"}};
static bool read_value(ron::Reader& r, Sidechain& s) {
    s.pre_fader = true;
    return r.record("Sidechain", kSidechainKeys,
                    [&](std::size_t k) { return k == 0 ? r.read(s.source) : r.read(s.pre_fader); });
}
static void write_value(ron::Writer& w, const Sidechain& s) {
    auto rec = w.record("Sidechain");
    rec.field("source", s.source).field("pre_fader", s.pre_fader);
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
static void write_value(ron::Writer& w, const PluginInsert& p) {
    auto rec = w.record("PluginInsert");
    rec.field("id", p.id).field("plugin", p.plugin).field("bypass", p.bypass).field("params", p.params);
    std::optional<std::string> state;
    if (p.state) state = base64_encode(p.state->vec());
    rec.field("state", state);
    if (!p.automation.empty()) rec.field("automation", p.automation);
    if (p.sidechain) rec.field("sidechain", p.sidechain);
    if (!p.note.empty()) rec.field("note", p.note);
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
static void write_value(ron::Writer& w, const EqBand& b) {
    auto rec = w.record("EqBand");
    rec.field("frequency_hz", b.frequency_hz).field("gain_db", b.gain_db).field("q", b.q);
    if (b.shape != BandShape::Peak) rec.field("shape", b.shape);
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
static void write_value(ron::Writer& w, const EqualizerSettings& eq) {
    auto rec = w.record("EqualizerSettings");
    rec.field("enabled", eq.enabled).field("bands", eq.bands);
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
static void write_value(ron::Writer& w, const CompressorSettings& c) {
    auto rec = w.record("CompressorSettings");
    rec.field("enabled", c.enabled).field("threshold_db", c.threshold_db).field("ratio", c.ratio);
    rec.field("attack_ms", c.attack_ms).field("release_ms", c.release_ms).field("makeup_db", c.makeup_db);
}

constexpr ron::Key kCutFilterKeys[] = {{"frequency_hz", kRequired}, {"slope_db", kRequired}};
static bool read_value(ron::Reader& r, CutFilter& f) {
    return r.record("CutFilter", kCutFilterKeys,
                    [&](std::size_t k) { return k == 0 ? r.read(f.frequency_hz) : r.read(f.slope_db); });
}
static void write_value(ron::Writer& w, const CutFilter& f) {
    auto rec = w.record("CutFilter");
    rec.field("frequency_hz", f.frequency_hz).field("slope_db", f.slope_db);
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
static void write_value(ron::Writer& w, const SignalPrep& p) {
    auto rec = w.record("SignalPrep");
    if (p.invert_left) rec.field("invert_left", true);
    if (p.invert_right) rec.field("invert_right", true);
    if (p.delay_samples != 0.0) rec.field("delay_samples", p.delay_samples);
    if (p.right_delay_samples != 0.0) rec.field("right_delay_samples", p.right_delay_samples);
    if (p.mono_below_hz) rec.field("mono_below_hz", p.mono_below_hz);
    if (p.high_pass) rec.field("high_pass", p.high_pass);
    if (p.low_pass) rec.field("low_pass", p.low_pass);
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
static void write_value(ron::Writer& w, const TrackEffects& e) {
    auto rec = w.record("TrackEffects");
    rec.field("equalizer", e.equalizer).field("compressor", e.compressor);
    if (!prep_is_neutral(e.prep)) rec.field("prep", e.prep);
}

// ---- clips, maps and sources ------------------------------------------------------------------

constexpr ron::Key kWarpPointKeys[] = {{"source_sec", kRequired}, {"timeline_sec", kRequired}};
static bool read_value(ron::Reader& r, WarpPoint& p) {
    return r.record("WarpPoint", kWarpPointKeys,
                    [&](std::size_t k) { return k == 0 ? r.read(p.source_sec) : r.read(p.timeline_sec); });
}
static void write_value(ron::Writer& w, const WarpPoint& p) {
    auto rec = w.record("WarpPoint");
    rec.field("source_sec", p.source_sec).field("timeline_sec", p.timeline_sec);
}

constexpr ron::Key kWarpMapKeys[] = {{"points", kRequired}};
static bool read_value(ron::Reader& r, WarpMap& m) {
    return r.record("WarpMap", kWarpMapKeys, [&](std::size_t) { return r.read(m.points); });
}
static void write_value(ron::Writer& w, const WarpMap& m) { w.record("WarpMap").field("points", m.points); }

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
static void write_value(ron::Writer& w, const PitchNote& n) {
    auto rec = w.record("PitchNote");
    rec.field("start_sec", n.start_sec).field("end_sec", n.end_sec).field("pitch_midi", n.pitch_midi);
    rec.field("shift_cents", n.shift_cents).field("voice_id", n.voice_id).field("straighten", n.straighten);
    rec.field("vibrato", n.vibrato).field("formant_cents", n.formant_cents).field("tilt", n.tilt);
    rec.field("gain_db", n.gain_db);
    if (!n.drawn.empty()) rec.field("drawn", n.drawn);
}

constexpr ron::Key kPitchMapKeys[] = {{"notes", kRequired}};
static bool read_value(ron::Reader& r, PitchMap& m) {
    return r.record("PitchMap", kPitchMapKeys, [&](std::size_t) { return r.read(m.notes); });
}
static void write_value(ron::Writer& w, const PitchMap& m) { w.record("PitchMap").field("notes", m.notes); }

constexpr ron::Key kFollowKeys[] = {{"guide", kRequired}, {"strength", kRequired}};
static bool read_value(ron::Reader& r, PitchFollow& f) {
    return r.record("PitchFollow", kFollowKeys,
                    [&](std::size_t k) { return k == 0 ? r.read(f.guide) : r.read(f.strength); });
}
static void write_value(ron::Writer& w, const PitchFollow& f) {
    w.record("PitchFollow").field("guide", f.guide).field("strength", f.strength);
}
static bool read_value(ron::Reader& r, LevelFollow& f) {
    return r.record("LevelFollow", kFollowKeys,
                    [&](std::size_t k) { return k == 0 ? r.read(f.guide) : r.read(f.strength); });
}
static void write_value(ron::Writer& w, const LevelFollow& f) {
    w.record("LevelFollow").field("guide", f.guide).field("strength", f.strength);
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
static void write_value(ron::Writer& w, const AudioSource& s) {
    auto rec = w.record("AudioSource");
    rec.field("id", s.id).field("path", s.path).field("sample_rate", s.sample_rate).field("channels", s.channels);
    rec.field("duration_frames", s.duration_frames).field("content_hash", s.content_hash);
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
static void write_value(ron::Writer& w, const Clip& c) {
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
static void write_value(ron::Writer& w, const VideoSource& s) {
    auto rec = w.record("VideoSource");
    rec.field("id", s.id).field("path", s.path);
    if (s.proxy) rec.field("proxy", s.proxy);
    rec.field("width", s.width).field("height", s.height).field("frame_rate", s.frame_rate);
    rec.field("duration_sec", s.duration_sec);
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
static void write_value(ron::Writer& w, const VideoClip& c) {
    auto rec = w.record("VideoClip");
    rec.field("id", c.id).field("name", c.name).field("source_id", c.source_id);
    rec.field("timeline_start_sec", c.timeline_start_sec).field("source_offset_sec", c.source_offset_sec);
    rec.field("duration_sec", c.duration_sec);
    if (c.fade_in_sec != 0.0) rec.field("fade_in_sec", c.fade_in_sec);
    if (c.fade_out_sec != 0.0) rec.field("fade_out_sec", c.fade_out_sec);
    if (c.muted) rec.field("muted", true);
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
static void write_value(ron::Writer& w, const MidiNote& n) {
    auto rec = w.record("MidiNote");
    rec.field("start_sec", n.start_sec).field("duration_sec", n.duration_sec).field("key", n.key);
    rec.field("velocity", n.velocity).field("channel", n.channel);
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
static void write_value(ron::Writer& w, const MidiControl& c) {
    auto rec = w.record("MidiControl");
    rec.field("time_sec", c.time_sec).field("controller", c.controller).field("value", c.value);
    rec.field("channel", c.channel);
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
static void write_value(ron::Writer& w, const MidiClip& c) {
    auto rec = w.record("MidiClip");
    rec.field("id", c.id).field("name", c.name).field("timeline_start_sec", c.timeline_start_sec);
    rec.field("duration_sec", c.duration_sec).field("notes", c.notes);
    if (!c.controls.empty()) rec.field("controls", c.controls);
    if (c.muted) rec.field("muted", true);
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
static void write_value(ron::Writer& w, const MidiMapping& m) {
    auto rec = w.record("MidiMapping");
    rec.field("controller", m.controller).field("channel", m.channel).field("target", m.target);
}

// ---- tracks -----------------------------------------------------------------------------------

constexpr ron::Key kTrackRoleKeys[] = {{"role", kRequired}, {"part"}};
static bool read_value(ron::Reader& r, TrackRole& t) {
    return r.record("TrackRole", kTrackRoleKeys, [&](std::size_t k) { return k == 0 ? r.read(t.role) : r.read(t.part); });
}
static void write_value(ron::Writer& w, const TrackRole& t) {
    auto rec = w.record("TrackRole");
    rec.field("role", t.role);
    if (t.part) rec.field("part", t.part);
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
static void write_value(ron::Writer& w, const TrackSend& s) {
    auto rec = w.record("TrackSend");
    rec.field("target", s.target).field("gain_db", s.gain_db);
    if (s.pre_fader) rec.field("pre_fader", true);
    if (s.muted) rec.field("muted", true);
}

constexpr ron::Key kTrackInputKeys[] = {{"first", kRequired}, {"channels", kRequired}};
static bool read_value(ron::Reader& r, TrackInput& i) {
    return r.record("TrackInput", kTrackInputKeys,
                    [&](std::size_t k) { return k == 0 ? r.read(i.first) : r.read(i.channels); });
}
static void write_value(ron::Writer& w, const TrackInput& i) {
    w.record("TrackInput").field("first", i.first).field("channels", i.channels);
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
static void write_value(ron::Writer& w, const Track& t) {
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
static void write_value(ron::Writer& w, const ProjectView& v) {
    auto rec = w.record("ProjectView");
    if (v.locators) rec.field("locators", v.locators);
    if (!v.pinned.empty()) rec.field("pinned", v.pinned);
    if (!v.automation_off.empty()) rec.field("automation_off", v.automation_off);
    if (!v.automation_write.empty()) rec.field("automation_write", v.automation_write);
}

constexpr ron::Key kTimeSignatureKeys[] = {{"numerator", kRequired}, {"denominator", kRequired}};
static bool read_value(ron::Reader& r, TimeSignature& t) {
    return r.record("TimeSignature", kTimeSignatureKeys,
                    [&](std::size_t k) { return k == 0 ? r.read(t.numerator) : r.read(t.denominator); });
}
static void write_value(ron::Writer& w, const TimeSignature& t) {
    w.record("TimeSignature").field("numerator", t.numerator).field("denominator", t.denominator);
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
static void write_value(ron::Writer& w, const SongPart& p) {
    w.record("SongPart").field("name", p.name).field("start_sec", p.start_sec).field("end_sec", p.end_sec);
}

constexpr ron::Key kReferenceKeys[] = {{"path", kRequired}, {"shift_sec", kRequired}};
static bool read_value(ron::Reader& r, ReferenceAlignment& a) {
    return r.record("ReferenceAlignment", kReferenceKeys,
                    [&](std::size_t k) { return k == 0 ? r.read(a.path) : r.read(a.shift_sec); });
}
static void write_value(ron::Writer& w, const ReferenceAlignment& a) {
    w.record("ReferenceAlignment").field("path", a.path).field("shift_sec", a.shift_sec);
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
static void write_value(ron::Writer& w, const Project& p) {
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
