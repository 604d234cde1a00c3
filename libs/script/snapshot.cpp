#include "script/snapshot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>
#include <unordered_map>

#include "core/atomic_file.hpp"
#include "core/siphash.hpp"
#include "model/queries.hpp"
#include "script/errors.hpp"
#include "script/plugin_instances.hpp"

namespace daw::script {

namespace m = model;
using core::Json;

namespace {

std::string state_digest(const m::PluginState& state) {
    core::SipHasher hasher;
    hasher.bytes(state.vec().data(), state.size());
    return fmt::format("{} bytes, {:016x}", state.size(), hasher.finish());
}

// What the session knows of one insert's plug-in instance.
struct InsertState {
    bool running = false;
    std::optional<std::string> failure;
    std::uint32_t latency = 0;
    std::optional<std::vector<plugin::ParamInfo>> params;  // the running plug-in's answer
};
using InsertStates = std::unordered_map<std::uint64_t, InsertState>;

class Builder {
public:
    Builder(const ScriptSession& session, const m::Project& project, SnapshotOptions options,
            InsertStates running = {})
        : session_(session), project_(project), options_(options), states_(std::move(running)) {
        tracks_by_id_.reserve(project.tracks.size());
        for (const m::Track& t : project.tracks) tracks_by_id_.try_emplace(t.id.value, &t);
        sources_by_id_.reserve(project.audio_sources.size());
        for (const m::AudioSource& s : project.audio_sources) sources_by_id_.try_emplace(s.id.value, &s);
        for (const m::PluginInsert* insert : m::iter_project_inserts(project)) {
            InsertState& state = states_[insert->id.value];
            // A failed start the session recorded shows even where no instance table answers.
            if (auto it = session.plugin_failures.find(insert->id); it != session.plugin_failures.end() && !state.failure)
                state.failure = it->second;
        }
    }

    Json build() {
        Json doc = Json::object();
        doc.add("format", Json::string(kSnapshotFormat));
        Json units = Json::object();
        units.add("time", Json::string("seconds"));
        units.add("level", Json::string("dB"));
        units.add("pan", Json::string("-1 left .. 1 right"));
        units.add("mute_automation", Json::string("0 sounds, 1 muted"));
        doc.add("units", std::move(units));
        doc.add("project", project_object());
        doc.add("master", master_object());
        Json tracks = Json::array();
        tracks.as_array().reserve(project_.tracks.size());
        for (std::size_t i = 0; i < project_.tracks.size(); ++i) tracks.push(track_object(project_.tracks[i], i));
        doc.add("tracks", std::move(tracks));
        Json sources = Json::array();
        for (const m::AudioSource& s : project_.audio_sources) sources.push(source_object(s));
        doc.add("sources", std::move(sources));
        doc.add("midi_mappings", Json::unsigned_integer(project_.midi_mappings.size()));
        return doc;
    }

private:
    const m::Track* track_by_id(m::TrackId id) const {
        auto it = tracks_by_id_.find(id.value);
        return it == tracks_by_id_.end() ? nullptr : it->second;
    }
    const m::Track* bus_of(const m::Track& track) const {
        if (!track.output) return nullptr;
        const m::Track* target = track_by_id(*track.output);
        return target && target->bus ? target : nullptr;
    }

    static Json points(const m::AutomationLane& lane) {
        Json out = Json::array();
        out.as_array().reserve(lane.size());
        for (const m::AutomationPoint& p : lane)
            out.push(Json::array({Json::number(p.time_sec), Json::number(p.value)}));
        return out;
    }

    static std::string color_text(m::Color c) { return fmt::format("#{:02x}{:02x}{:02x}", c.red, c.green, c.blue); }

    Json project_object() const {
        double length = 0.0;
        std::uint64_t audio_clips = 0, midi_clips = 0;
        bool solo_active = false;
        for (const m::Track& t : project_.tracks) {
            audio_clips += t.clips.size();
            midi_clips += t.midi_clips.size();
            for (const m::Clip& c : t.clips) {
                const double end = c.timeline_start_sec + c.duration_sec;
                if (!std::isnan(end)) length = std::max(length, end);
            }
            for (const m::MidiClip& c : t.midi_clips) {
                const double end = c.timeline_start_sec + c.duration_sec;
                if (!std::isnan(end)) length = std::max(length, end);
            }
            if (!solo_active && m::track_soloed_in_folders(project_, t)) solo_active = true;
        }
        Json p = Json::object();
        p.add("name", Json::string(project_.name));
        p.add("folder", Json::string(display_path(session_.base_folder)));
        p.add("sample_rate", Json::unsigned_integer(project_.sample_rate));
        p.add("tempo_bpm", Json::number(project_.tempo_bpm));
        p.add("grid_offset_sec", Json::number(project_.grid_offset_sec));
        p.add("length_sec", Json::number(length));
        p.add("tracks", Json::unsigned_integer(project_.tracks.size()));
        p.add("audio_clips", Json::unsigned_integer(audio_clips));
        p.add("midi_clips", Json::unsigned_integer(midi_clips));
        p.add("solo_active", Json::boolean(solo_active));
        Json parts = Json::array();
        for (const m::SongPart& part : project_.parts) {
            Json o = Json::object();
            o.add("name", Json::string(part.name));
            o.add("start_sec", Json::number(part.start_sec));
            o.add("end_sec", Json::number(part.end_sec));
            parts.push(std::move(o));
        }
        p.add("parts", std::move(parts));
        Json refs = Json::array();
        for (const m::ReferenceAlignment& r : project_.references) {
            Json o = Json::object();
            o.add("path", Json::string(display_path(r.path)));
            o.add("shift_sec", Json::number(r.shift_sec));
            refs.push(std::move(o));
        }
        p.add("references", std::move(refs));
        return p;
    }

    std::uint64_t latency_of(const m::PluginInsert& insert) const {
        if (insert.bypass) return 0;
        auto it = states_.find(insert.id.value);
        return it == states_.end() ? 0 : it->second.latency;
    }

    Json master_object() const {
        Json o = Json::object();
        o.add("volume_db", Json::number(project_.master_gain_db));
        Json inserts = Json::array();
        std::uint64_t latency = 0;
        for (const m::PluginInsert& insert : project_.master_inserts) {
            inserts.push(insert_object(insert));
            latency += latency_of(insert);
        }
        o.add("inserts", std::move(inserts));
        if (!project_.master_automation.empty()) o.add("volume_automation", points(project_.master_automation));
        o.add("latency_samples", Json::unsigned_integer(latency));
        return o;
    }

    Json insert_object(const m::PluginInsert& insert) const {
        const InsertState* state = nullptr;
        if (auto it = states_.find(insert.id.value); it != states_.end()) state = &it->second;
        Json o = Json::object();
        o.add("id", Json::unsigned_integer(insert.id.value));
        o.add("name", Json::string(insert.plugin.name));
        o.add("format", Json::string(insert.plugin.format == m::PluginFormat::Clap ? "clap" : "vst3"));
        o.add("plugin_id", Json::string(insert.plugin.id));
        o.add("bundle", Json::string(display_path(insert.plugin.path)));
        o.add("bypass", Json::boolean(insert.bypass));
        o.add("running", Json::boolean(state && state->running));
        if (state && state->failure) o.add("failure", Json::string(*state->failure));
        o.add("latency_samples", Json::unsigned_integer(state && state->running ? state->latency : 0));
        o.add("has_state", Json::boolean(insert.state.has_value()));
        if (options_.state_digests && insert.state) o.add("state", Json::string(state_digest(*insert.state)));
        // With the parameters asked for, a running plug-in's own list names them all.
        const std::vector<plugin::ParamInfo>* reported = state && state->params ? &*state->params : nullptr;
        std::vector<std::uint32_t> ids;
        if (options_.plugin_params && reported && !reported->empty()) {
            for (const plugin::ParamInfo& info : *reported) ids.push_back(info.id);
        } else {
            for (const auto& [id, value] : insert.params) ids.push_back(id);
            for (const auto& [id, lane] : insert.automation) ids.push_back(id);
        }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        if (!ids.empty()) {
            Json params = Json::array();
            for (std::uint32_t id : ids) {
                const plugin::ParamInfo* info = nullptr;
                if (reported)
                    for (const plugin::ParamInfo& candidate : *reported)
                        if (candidate.id == id) info = &candidate;
                Json p = Json::object();
                p.add("id", Json::unsigned_integer(id));
                if (info) p.add("name", Json::string(info->name));
                auto value = insert.params.find(id);
                p.add("value", Json::number(value != insert.params.end() ? value->second : info ? info->value : 0.0));
                if (info && info->text) p.add("text", Json::string(*info->text));
                if (info) {
                    p.add("min", Json::number(info->min));
                    p.add("max", Json::number(info->max));
                }
                p.add("automated", Json::boolean(insert.automation.contains(id)));
                params.push(std::move(p));
            }
            o.add("params", std::move(params));
        }
        if (!insert.automation.empty()) {
            Json automation = Json::object();
            for (const auto& [id, lane] : insert.automation) automation.add(std::to_string(id), points(lane));
            o.add("automation", std::move(automation));
        }
        if (insert.sidechain) {
            Json s = Json::object();
            s.add("source", Json::unsigned_integer(insert.sidechain->source.value));
            s.add("pre_fader", Json::boolean(insert.sidechain->pre_fader));
            o.add("sidechain", std::move(s));
        }
        if (!insert.note.empty()) o.add("note", Json::string(insert.note));
        return o;
    }

    static Json prep_object(const m::SignalPrep& prep) {
        Json o = Json::object();
        if (prep.invert_left) o.add("invert_left", Json::boolean(true));
        if (prep.invert_right) o.add("invert_right", Json::boolean(true));
        if (prep.delay_samples != 0.0) o.add("delay_samples", Json::number(prep.delay_samples));
        if (prep.right_delay_samples != 0.0) o.add("right_delay_samples", Json::number(prep.right_delay_samples));
        if (prep.mono_below_hz) o.add("mono_below_hz", Json::number(*prep.mono_below_hz));
        auto filter = [](const m::CutFilter& f) {
            Json fo = Json::object();
            fo.add("frequency_hz", Json::number(f.frequency_hz));
            fo.add("slope_db", Json::unsigned_integer(f.slope_db));
            return fo;
        };
        if (prep.high_pass) o.add("high_pass", filter(*prep.high_pass));
        if (prep.low_pass) o.add("low_pass", filter(*prep.low_pass));
        return o;
    }

    static std::string automation_key(const m::MixerParam& param) {
        switch (param.kind) {
            case m::MixerParam::Kind::Volume: return "volume";
            case m::MixerParam::Kind::Pan: return "pan";
            case m::MixerParam::Kind::Mute: return "mute";
            case m::MixerParam::Kind::Send: break;
        }
        return "send:" + std::to_string(param.send_target.value);
    }

    static const char* kind_text(const m::Track& t) {
        if (t.bus) return *t.bus == m::BusKind::Group ? "group" : "fx";
        if (t.folder) return "folder";
        if (t.instrument || !t.midi_clips.empty()) return "instrument";
        return "audio";
    }

    static Json role_texts(const std::vector<m::Role>& roles) {
        Json out = Json::array();
        for (const m::Role& r : roles) out.push(Json::string(m::role_key(r)));
        return out;
    }

    // The clip's own role and the roles that apply to it on its track at its start.
    void add_roles(Json& o, const m::Track& track, m::ClipId id, double start) const {
        auto own = project_.clip_roles.find(id);
        if (own != project_.clip_roles.end()) {
            o.add("role", Json::string(m::role_key(own->second)));
            o.add("roles", role_texts({own->second}));
        } else {
            o.add("roles", role_texts(m::track_roles_at(project_, track, start)));
        }
    }
    void add_color(Json& o, m::ClipId id) const {
        if (auto c = project_.clip_colors.find(id); c != project_.clip_colors.end())
            o.add("color", Json::string(color_text(c->second)));
    }

    static bool note_edited(const m::PitchNote& n) {
        return !(n.shift_cents == 0.0) || !(n.formant_cents == 0.0) || !(n.gain_db == 0.0) || !(n.straighten == 0.0) ||
               !(n.tilt == 0.0) || !(n.vibrato == 1.0) || !n.drawn.empty();
    }

    Json clip_object(const m::Track& track, const m::Clip& c) const {
        Json o = Json::object();
        o.add("id", Json::unsigned_integer(c.id.value));
        o.add("name", Json::string(c.name));
        o.add("start_sec", Json::number(c.timeline_start_sec));
        o.add("end_sec", Json::number(c.timeline_start_sec + c.duration_sec));
        o.add("duration_sec", Json::number(c.duration_sec));
        o.add("source", Json::unsigned_integer(c.source_id.value));
        std::string file;
        if (auto s = sources_by_id_.find(c.source_id.value); s != sources_by_id_.end())
            file = display_path(s->second->path.filename());
        o.add("source_file", Json::string(std::move(file)));
        o.add("offset_sec", Json::number(c.source_offset_sec));
        o.add("gain_db", Json::number(c.gain_db));
        if (c.transpose_cents != 0.0) o.add("transpose_cents", Json::number(c.transpose_cents));
        o.add("muted", Json::boolean(c.muted));
        add_color(o, c.id);
        add_roles(o, track, c.id, c.timeline_start_sec);
        const auto& warp = c.warp_map.points;
        if (std::any_of(warp.begin(), warp.end(),
                        [](const m::WarpPoint& p) { return std::abs(p.source_sec - p.timeline_sec) > 1e-9; })) {
            Json w = Json::array();
            for (const m::WarpPoint& p : warp)
                w.push(Json::array({Json::number(p.source_sec), Json::number(p.timeline_sec)}));
            o.add("warp", std::move(w));
        }
        const auto& notes = c.pitch_map.notes;
        o.add("pitch_notes", Json::unsigned_integer(notes.size()));
        o.add("edited_notes",
              Json::unsigned_integer(static_cast<std::uint64_t>(std::count_if(notes.begin(), notes.end(), note_edited))));
        o.add("algorithm", Json::string(c.algorithm == m::ClipAlgorithm::Spectral ? "spectral" : "voice"));
        auto follow = [](m::ClipId guide, double strength) {
            Json f = Json::object();
            f.add("guide", Json::unsigned_integer(guide.value));
            f.add("strength", Json::number(strength));
            return f;
        };
        if (c.pitch_follow) o.add("pitch_follow", follow(c.pitch_follow->guide, c.pitch_follow->strength));
        if (c.level_follow) o.add("level_follow", follow(c.level_follow->guide, c.level_follow->strength));
        return o;
    }

    Json midi_clip_object(const m::Track& track, const m::MidiClip& c) const {
        Json o = Json::object();
        o.add("id", Json::unsigned_integer(c.id.value));
        o.add("name", Json::string(c.name));
        o.add("start_sec", Json::number(c.timeline_start_sec));
        o.add("end_sec", Json::number(c.timeline_start_sec + c.duration_sec));
        o.add("duration_sec", Json::number(c.duration_sec));
        o.add("muted", Json::boolean(c.muted));
        o.add("notes", Json::unsigned_integer(c.notes.size()));
        o.add("controls", Json::unsigned_integer(c.controls.size()));
        if (!c.notes.empty()) {
            std::uint8_t lo = 255, hi = 0;
            for (const m::MidiNote& n : c.notes) {
                lo = std::min(lo, n.key);
                hi = std::max(hi, n.key);
            }
            o.add("key_range", Json::array({Json::unsigned_integer(lo), Json::unsigned_integer(hi)}));
        }
        add_color(o, c.id);
        add_roles(o, track, c.id, c.timeline_start_sec);
        if (options_.midi_notes && !c.notes.empty()) {
            Json list = Json::array();
            for (const m::MidiNote& n : c.notes) {
                list.push(Json::array({Json::number(n.start_sec), Json::number(n.duration_sec),
                                       Json::unsigned_integer(n.key), Json::number(n.velocity),
                                       Json::unsigned_integer(n.channel)}));
            }
            o.add("note_list", std::move(list));
        }
        return o;
    }

    Json track_object(const m::Track& t, std::size_t index) const {
        Json o = Json::object();
        o.add("id", Json::unsigned_integer(t.id.value));
        o.add("index", Json::unsigned_integer(index));
        o.add("name", Json::string(t.name));
        o.add("kind", Json::string(kind_text(t)));
        if (t.parent) o.add("parent", Json::unsigned_integer(t.parent->value));
        if (t.color) o.add("color", Json::string(color_text(*t.color)));
        o.add("volume_db", Json::number(t.gain_db));
        o.add("pan", Json::number(t.pan));
        o.add("muted", Json::boolean(t.muted));
        o.add("soloed", Json::boolean(t.soloed));
        o.add("muted_effectively", Json::boolean(m::track_static_mute(project_, t)));
        o.add("soloed_effectively", Json::boolean(m::track_soloed_in_folders(project_, t)));
        Json output = Json::object();
        const m::Track* bus = bus_of(t);
        output.add("id", Json::unsigned_integer(bus ? bus->id.value : 0));
        output.add("name", Json::string(bus ? bus->name : "master"));
        o.add("output", std::move(output));
        Json path = Json::array();
        std::size_t names = 0;
        for (const m::Track* at = bus; at && names < project_.tracks.size(); at = bus_of(*at), ++names)
            path.push(Json::string(at->name));
        path.push(Json::string("master"));
        o.add("path", std::move(path));
        if (!t.sends.empty()) {
            Json sends = Json::array();
            for (const m::TrackSend& s : t.sends) {
                const m::Track* target = track_by_id(s.target);
                Json so = Json::object();
                so.add("bus", Json::unsigned_integer(s.target.value));
                so.add("bus_name", Json::string(target ? target->name : "master"));
                so.add("level_db", Json::number(s.gain_db));
                so.add("pre_fader", Json::boolean(s.pre_fader));
                so.add("on", Json::boolean(!s.muted));
                sends.push(std::move(so));
            }
            o.add("sends", std::move(sends));
        }
        if (t.bus) {
            Json inputs = Json::array();
            for (const m::Track& other : project_.tracks) {
                const bool feeds = (other.output && *other.output == t.id) ||
                                   std::any_of(other.sends.begin(), other.sends.end(),
                                               [&](const m::TrackSend& s) { return s.target == t.id; });
                if (feeds) inputs.push(Json::unsigned_integer(other.id.value));
            }
            if (!inputs.as_array().empty()) o.add("inputs", std::move(inputs));
        }
        o.add("prep", prep_object(t.effects.prep));
        Json roles = Json::array();
        for (const m::TrackRole& r : t.roles) {
            Json ro = Json::object();
            ro.add("role", Json::string(m::role_key(r.role)));
            if (r.part) ro.add("part", Json::string(*r.part));
            roles.push(std::move(ro));
        }
        o.add("roles", std::move(roles));
        if (!t.part_levels.empty()) {
            Json levels = Json::object();
            for (const auto& [name, level] : t.part_levels) levels.add(name, Json::number(level));
            o.add("part_levels", std::move(levels));
        }
        if (!t.note.empty()) o.add("note", Json::string(t.note));
        Json eq = Json::object();
        eq.add("enabled", Json::boolean(t.effects.equalizer.enabled));
        Json bands = Json::array();
        for (const m::EqBand& b : t.effects.equalizer.bands) {
            Json bo = Json::object();
            bo.add("frequency_hz", Json::number(b.frequency_hz));
            bo.add("gain_db", Json::number(b.gain_db));
            bo.add("q", Json::number(b.q));
            if (b.shape == m::BandShape::LowShelf) bo.add("shape", Json::string("LowShelf"));
            if (b.shape == m::BandShape::HighShelf) bo.add("shape", Json::string("HighShelf"));
            bands.push(std::move(bo));
        }
        eq.add("bands", std::move(bands));
        o.add("eq", std::move(eq));
        const m::CompressorSettings& c = t.effects.compressor;
        Json comp = Json::object();
        comp.add("enabled", Json::boolean(c.enabled));
        comp.add("threshold_db", Json::number(c.threshold_db));
        comp.add("ratio", Json::number(c.ratio));
        comp.add("attack_ms", Json::number(c.attack_ms));
        comp.add("release_ms", Json::number(c.release_ms));
        comp.add("makeup_db", Json::number(c.makeup_db));
        o.add("compressor", std::move(comp));
        std::uint64_t latency = 0;
        if (t.instrument) {
            o.add("instrument", insert_object(*t.instrument));
            latency += latency_of(*t.instrument);
        }
        Json inserts = Json::array();
        for (const m::PluginInsert& insert : t.inserts) {
            inserts.push(insert_object(insert));
            latency += latency_of(insert);
        }
        o.add("inserts", std::move(inserts));
        if (!t.automation.empty()) {
            std::vector<std::pair<std::string, const m::AutomationLane*>> lanes;
            for (const auto& [param, lane] : t.automation) lanes.emplace_back(automation_key(param), &lane);
            std::sort(lanes.begin(), lanes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            Json automation = Json::object();
            for (auto& [key, lane] : lanes) automation.add(std::move(key), points(*lane));
            o.add("automation", std::move(automation));
        }
        o.add("latency_samples", Json::unsigned_integer(latency));
        if (!t.clips.empty()) {
            Json clips = Json::array();
            clips.as_array().reserve(t.clips.size());
            for (const m::Clip& c2 : t.clips) clips.push(clip_object(t, c2));
            o.add("clips", std::move(clips));
        }
        if (!t.midi_clips.empty()) {
            Json clips = Json::array();
            for (const m::MidiClip& c2 : t.midi_clips) clips.push(midi_clip_object(t, c2));
            o.add("midi_clips", std::move(clips));
        }
        return o;
    }

    // The rest of the path after the base folder, when the path lies inside it.
    std::optional<std::string> relative_to_base(const fs::path& path) const {
        const fs::path& base = session_.base_folder;
        auto p = path.begin();
        for (auto b = base.begin(); b != base.end(); ++b, ++p) {
            if (b->empty()) continue;  // a trailing separator of the base
            if (p == path.end() || *p != *b) return std::nullopt;
        }
        fs::path rest;
        for (; p != path.end(); ++p) rest /= *p;
        return display_path(rest);
    }

    Json source_object(const m::AudioSource& s) const {
        Json o = Json::object();
        o.add("id", Json::unsigned_integer(s.id.value));
        o.add("path", Json::string(display_path(s.path)));
        if (auto rel = relative_to_base(s.path)) o.add("relative", Json::string(std::move(*rel)));
        o.add("file", Json::string(display_path(s.path.filename())));
        std::error_code ec;
        o.add("exists", Json::boolean(fs::is_regular_file(s.path, ec)));
        o.add("sample_rate", Json::unsigned_integer(s.sample_rate));
        o.add("channels", Json::unsigned_integer(s.channels));
        const double rate = s.sample_rate == 0 ? 1.0 : static_cast<double>(s.sample_rate);
        o.add("duration_sec", Json::number(static_cast<double>(s.duration_frames) / rate));
        Json clips = Json::array();
        for (const m::Track& t : project_.tracks)
            for (const m::Clip& c : t.clips)
                if (c.source_id == s.id) clips.push(Json::unsigned_integer(c.id.value));
        o.add("clips", std::move(clips));
        return o;
    }

    const ScriptSession& session_;
    const m::Project& project_;
    SnapshotOptions options_;
    std::unordered_map<std::uint64_t, const m::Track*> tracks_by_id_;
    std::unordered_map<std::uint64_t, const m::AudioSource*> sources_by_id_;
    InsertStates states_;
};

}  // namespace

Json build_snapshot(const ScriptSession& session, const m::Project& project, SnapshotOptions options) {
    return Builder(session, project, options).build();
}

// What the running plug-ins say of themselves: running or not, the failure, the latency and
// their parameter lists (a failed request counts as none).
InsertStates running_insert_states(ScriptSession& session) {
    InsertStates states;
    for (const m::OwnedInsert& owned : m::iter_all_inserts(session.project())) {
        const PluginStatus status =
            plugin_status_record(session, owned.owner ? owned.owner->id : m::TrackId{0}, *owned.insert);
        InsertState state{status.running, status.failure, status.latency, std::nullopt};
        if (status.running) state.params = fresh_plugin_params(session, owned.insert->id);
        states.insert_or_assign(owned.insert->id.value, std::move(state));
    }
    return states;
}

AppResult<std::string> project_snapshot_json(ScriptSession& session, SnapshotOptions options) {
    // The parameters asked for: every plug-in that can run is brought in step first.
    if (options.plugin_params) (void)sync_session_plugins(session, session.project());
    InsertStates running = running_insert_states(session);
    return core::json_pretty(Builder(session, session.project(), options, std::move(running)).build(), 2);
}

AppResult<Json> snapshot_value(const ScriptSession& session, const m::Project& project) {
    Json value = build_snapshot(session, project, SnapshotOptions{.state_digests = true});
    value.sort_members();
    return value;
}

AppResult<void> save_snapshot_file(ScriptSession& session, const fs::path& path, SnapshotOptions options) {
    auto text = project_snapshot_json(session, options);
    if (!text) return std::unexpected(text.error());
    // The text replaces the file only once it is complete, so a failed write leaves no partial file.
    auto written = core::write_file_atomic(resolve_session_path(session, path), *text);
    if (!written) return std::unexpected(AppError::io(written.error().text, written.error().error_number));
    return {};
}

}  // namespace daw::script
