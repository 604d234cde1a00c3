#include "diagnose/report_noise.hpp"

#include <algorithm>
#include <functional>
#include <set>

#include <fmt/format.h>

#include "measure/deferred_tap.hpp"
#include "measure/diag_names.hpp"
#include "measure/level_helpers.hpp"
#include "model/queries.hpp"
#include "tools/plugin_inserts.hpp"
#include "measure/render_cache.hpp"
#include "measure/render_layer.hpp"
#include "measure/report_frame.hpp"
#include "core/unicode.hpp"

namespace daw::diagnose {

namespace {

using script::AppError;
using script::AppResult;
using nlohmann::json;
using Tools = std::vector<std::string_view>;

const Tools kVocalFloor{"dxSplit", "RX 12 Voice De-noise"};
const Tools kHum{"RX 12 De-hum"};
const Tools kHiss{"RX 12 Spectral De-noise"};
const Tools kMouthClick{"RX 12 Mouth De-click"};
const Tools kClick{"RX 12 De-click"};
const Tools kBreath{"RX 12 Breath Control"};
const Tools kDeclip{"RX 12 De-clip"};
const Tools kRoom{"dxSplit", "RX 12 De-reverb"};
const Tools kDull{"dxRevive Pro"};

// Vocal tracks among those reported: by role, or by name when none carries a vocal role.
std::vector<model::TrackId> vocal_stack(const model::Project& p, const std::vector<model::TrackId>& tracks) {
    std::vector<const model::Track*> found;
    for (model::TrackId id : tracks)
        for (const model::Track& t : p.tracks)
            if (t.id == id) found.push_back(&t);
    std::vector<model::TrackId> out;
    for (const model::Track* t : found)
        if (measure::has_vocal_role(*t)) out.push_back(t->id);
    if (!out.empty()) return out;
    for (const model::Track* t : found)
        if (measure::is_vocal_named_track(*t)) out.push_back(t->id);
    return out;
}

AppResult<measure::StereoPair> render_vocal_stack(script::ScriptSession& session, const measure::RenderOptions& options,
                                         const std::vector<model::TrackId>& vocals) {
    if (auto ok = measure::check_render_range(options); !ok) return std::unexpected(ok.error());
    measure::RenderProgressScope scope(session, "noise stack");
    measure::RenderCopy copy = measure::project_copy_for_render(session);
    auto& tracks = copy.project.tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const bool vocal = std::find(vocals.begin(), vocals.end(), std::as_const(tracks)[i].id) != vocals.end();
        if (!vocal) {
            if (std::as_const(tracks)[i].soloed) tracks[i].soloed = false;
            continue;
        }
        // Through their own buses, without the sends.
        tracks[i].muted = false;
        tracks[i].soloed = true;
        tracks[i].sends.clear();
    }
    measure::neutral_master(copy.project);
    return measure::render_copy_into_memory(session, copy, options);
}

// A track of one-channel takes and nothing else: its render is a mono source in the middle.
bool mono_source(const model::Project& p, model::TrackId id) {
    for (const model::Track& t : p.tracks)
        if (t.id == id) return !t.clips.empty() && t.midi_clips.empty() && measure::plays_mono(p, t);
    return false;
}

// The one rate all of a track's sounding audio was recorded at, when it is not the project's;
// absent for a track that also plays notes or mixes recordings of several rates.
std::optional<std::uint32_t> recorded_rate(const model::Project& p, model::TrackId id) {
    const model::Track* t = model::project_track_by_id(p, id);
    if (!t || !t->midi_clips.empty()) return std::nullopt;
    std::optional<std::uint32_t> rate;
    for (const model::Clip& c : t->clips) {
        if (c.muted) continue;
        const auto s = std::find_if(p.audio_sources.begin(), p.audio_sources.end(),
                                    [&](const model::AudioSource& a) { return a.id == c.source_id; });
        if (s == p.audio_sources.end() || (rate && *rate != s->sample_rate)) return std::nullopt;
        rate = s->sample_rate;
    }
    if (rate && *rate != p.sample_rate) return rate;
    return std::nullopt;
}

// Clicks of one sample and flat tops live in the recording's own samples: converting them to
// the project rate smooths the one and makes the other overshoot. They are looked for in the
// track rendered at its recording's rate; every other figure stays the project rate's.
AppResult<void> find_events_at_recorded_rate(script::ScriptSession& session, const measure::RenderOptions& options,
                                             model::TrackId track, bool processed, bool mono,
                                             analysis::NoiseProfile& profile) {
    const std::optional<std::uint32_t> rate = recorded_rate(session.project(), track);
    if (!rate) return {};
    measure::RenderProgressScope scope(session, processed ? "noise chain" : "describe");
    measure::RenderCopy copy = measure::copy_alone(session, track, processed);
    copy.project.sample_rate = *rate;
    DAW_TRY_ASSIGN(pair, measure::render_copy_into_memory(session, copy, options));
    const analysis::NoiseProfile native = analysis::noise_profile(pair.left, pair.right, *rate, mono);
    profile.click_times = native.click_times;
    // Per minute of the phrases the report shows, which the project rate measured.
    profile.clicks_per_minute = profile.phrase_seconds > 0.0
                                    ? native.clicks_per_minute * native.phrase_seconds / profile.phrase_seconds
                                    : 0.0;
    profile.clipped_runs = native.clipped_runs;
    return {};
}

json advice_json(const std::vector<NoiseFinding>& findings) {
    json out = json::array();
    for (const NoiseFinding& f : findings) out.push_back({{"problem", f.problem}, {"plugins", f.remedies}, {"how", f.note}});
    return out;
}

}  // namespace

std::vector<std::string> installed_plugin_names(script::ScriptSession& session) {
    std::vector<std::string> names;
    for (const plugin::PluginDescriptor& d : tools::list_plugins(session, false)) names.push_back(d.name);
    return names;
}

std::vector<std::string> match_installed_tools(std::span<const std::string_view> wanted,
                                               std::span<const std::string> installed) {
    std::vector<std::string> out;
    for (std::string_view tool : wanted) {
        std::vector<std::string> spellings{std::string(tool)};
        if (tool.starts_with("RX 12")) spellings.push_back("RX 11" + std::string(tool.substr(5)));
        bool found = false;
        for (const std::string& name : spellings) {
            for (const std::string& have : installed) {
                if (core::equal_ascii_nocase(have, name)) {
                    out.push_back(have);
                    found = true;
                    break;
                }
            }
            if (found) break;
        }
    }
    return out;
}

std::vector<NoiseFinding> noise_findings(std::span<const std::string> installed, const analysis::NoiseProfile& p,
                                         bool vocal) {
    std::vector<NoiseFinding> out;
    auto tools = [&](const Tools& list) { return match_installed_tools(list, installed); };
    const std::string kind = p.kind.value_or("broadband");
    if (p.floor_db && p.floor_margin_db && *p.floor_margin_db < 45.0) {
        NoiseFinding f{fmt::format("{} floor {:.0f} dBFS, {:.0f} dB under the phrases", kind, *p.floor_db, *p.floor_margin_db),
                       {}, {}};
        bool keep = true;
        if (p.hum) {
            f.remedies = tools(kHum);
            f.note = fmt::format("notch {:.0f} Hz and harmonics", p.hum->frequency_hz);
        } else if (kind == "rumble") {
            f.note = "a high-pass at 80-120 Hz (set_high_pass(track, 100, 24)) before any de-noise";
        } else if (!vocal) {
            keep = kind == "hiss";
            f.remedies = tools(kHiss);
            f.note = "learn the floor in a pause, reduction 6–10 dB";
        } else {
            f.remedies = tools(kVocalFloor);
            f.note = "dxSplit: Noise Gain down, Reverb Gain too if the pauses hold the room (as text, \"-20\"); or Voice "
                     "De-noise, Reduction 10–20; then noise_report(#{processed: true})";
        }
        if (keep) out.push_back(std::move(f));
    }
    if (p.clicks_per_minute > 6.0)
        out.push_back({fmt::format("{:.0f} clicks a minute", p.clicks_per_minute), tools(vocal ? kMouthClick : kClick),
                       vocal ? "sensitivity 3–5" : "start gentle, listen to the clicks only"});
    if (vocal && p.breath_count > 2 && p.breath_level_db && *p.breath_level_db > -22.0)
        out.push_back({fmt::format("{} loud breaths, {:.0f} dB under the phrases", p.breath_count, *p.breath_level_db),
                       tools(kBreath), "Gain −8…−12 dB, natural"});
    if (p.clipped_runs > 0)
        out.push_back({fmt::format("{} clipped runs", p.clipped_runs), tools(kDeclip), "threshold at the clip level"});
    if (vocal && p.decay_ms && *p.decay_ms > 250.0)
        out.push_back({fmt::format("room: phrases hang on {:.0f} ms", *p.decay_ms), tools(kRoom),
                       "dxSplit: Reverb Gain −6…−12 dB; or De-reverb"});
    if (vocal && p.top_band_hz > 0.0 && p.top_band_hz < 7000.0)
        out.push_back({fmt::format("dull: 99% of the power under {:.0f} Hz", p.top_band_hz), tools(kDull),
                       "Algorithm Studio 3 or EQ Restore, Mix 30–60%"});
    if (p.silence_share > 0.15)
        out.push_back({fmt::format("{:.0f}% of the phrases is digital silence (cut or gated)", p.silence_share * 100.0), {},
                       "check the edges for clicks; short fades"});
    return out;
}

// Tracks rendered and measured at once: each holds its whole range in memory until measured.
constexpr std::size_t kNoiseInFlight = 6;

namespace {

// One track's render, prepared on the session's thread and rendered and measured beside others.
struct NoiseRender {
    measure::RenderCopy copy;
    graph::RenderGraph graph;
    graph::ExportSettings settings;
    std::optional<measure::CacheLookup> lookup;
    std::optional<graph::TrackCaptureSet> captures;
    std::optional<graph::ExportError> failed;
    std::optional<measure::RenderPluginWatch> plugins;
};

AppResult<NoiseRender> prepare_noise_render(script::ScriptSession& session, model::TrackId track,
                                            const measure::RenderOptions& options, bool processed,
                                            std::set<model::InsertId>& claimed) {
    if (auto ok = measure::check_measure_track(session.project(), track); !ok) return std::unexpected(ok.error());
    if (auto ok = measure::check_render_range(options); !ok) return std::unexpected(ok.error());
    NoiseRender r;
    r.copy = measure::copy_alone(session, track, processed);
    DAW_TRY_ASSIGN(graph, measure::prepare_render_input(session, r.copy, options));
    r.graph = std::move(graph);
    if (auto claim = measure::claim_plugins(session, r.copy, r.graph, options, claimed); !claim) return std::unexpected(claim.error());
    r.plugins.emplace(session, r.copy);
    r.settings = measure::render_plan(options, r.graph.sample_rate, r.graph.end_frame);
    auto frames = graph::export_frame_count(r.graph, r.settings);
    r.lookup = measure::lookup_cached_renders(session, r.copy.project, r.graph, r.settings, frames.value_or(0));
    r.captures = measure::capture_set(r.lookup);
    return r;
}

}  // namespace

AppResult<std::vector<NoiseReportEntry>> noise_report_op(script::ScriptSession& session, const measure::RenderOptions& options,
                                                         std::vector<model::TrackId> tracks, bool processed, bool stack) {
    if (tracks.empty()) tracks = measure::default_report_tracks(session.project());
    std::vector<model::TrackId> vocals = vocal_stack(session.project(), tracks);
    const std::vector<std::string> installed = installed_plugin_names(session);
    const std::uint32_t rate = session.project().sample_rate;
    // The tracks go in rounds: each round's renders are prepared one after another (they need the
    // session), then rendered and measured side by side, and their captures stored in track order.
    std::vector<analysis::NoiseProfile> profiles(tracks.size());
    std::vector<char> silent(tracks.size(), 0), mono(tracks.size(), 0);
    for (std::size_t i = 0; i < tracks.size(); ++i) mono[i] = mono_source(session.project(), tracks[i]);
    const std::size_t round = std::clamp<std::size_t>(measure::analysis_worker_count(tracks.size(), options.threads), 1, kNoiseInFlight);
    for (std::size_t first = 0; first < tracks.size(); first += round) {
        const std::size_t count = std::min(round, tracks.size() - first);
        measure::RenderProgressScope scope(session, processed ? "noise chain" : "describe");
        std::vector<NoiseRender> renders;
        std::set<model::InsertId> claimed;
        for (std::size_t k = 0; k < count; ++k) {
            DAW_TRY_ASSIGN(prepared, prepare_noise_render(session, tracks[first + k], options, processed, claimed));
            renders.push_back(std::move(prepared));
        }
        measure::SideBySideProgress progress(scope.callback(), count);
        std::vector<std::function<void()>> jobs;
        for (std::size_t k = 0; k < count; ++k)
            jobs.push_back([&, k] {
                NoiseRender& r = renders[k];
                auto rendered = graph::render_project_range(r.graph, r.settings, r.plugins->stop_when_gone(progress.of(k)),
                                                            std::move(r.captures));
                if (!rendered) {
                    r.failed = std::move(rendered.error());
                    return;
                }
                r.captures = std::move(rendered->captures);
                const auto is_zero = [](float v) { return v == 0.0f; };
                silent[first + k] = std::all_of(rendered->left.begin(), rendered->left.end(), is_zero) &&
                                    std::all_of(rendered->right.begin(), rendered->right.end(), is_zero);
                profiles[first + k] = analysis::noise_profile(rendered->left, rendered->right, rate, mono[first + k]);
            });
        measure::side_by_side(options.threads, jobs);
        for (NoiseRender& r : renders) {
            if (auto ok = r.plugins->finish(session); !ok) return std::unexpected(ok.error());
            if (r.failed) return std::unexpected(measure::render_error(*r.failed));
            measure::store_cached_renders(session, r.graph, r.lookup, std::move(r.captures));
        }
    }
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (!silent[i])
            if (auto ok = find_events_at_recorded_rate(session, options, tracks[i], processed, mono[i], profiles[i]); !ok)
                return std::unexpected(ok.error());
    // Whatever its name or role, a track that renders nothing sings nothing: the notes a vocal
    // left on a track without an instrument are no vocal, nor part of the stack.
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (silent[i]) std::erase(vocals, tracks[i]);
    std::vector<NoiseReportEntry> out;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const model::TrackId id = tracks[i];
        NoiseReportEntry e;
        e.track = id;
        e.profile = std::move(profiles[i]);
        e.stacked = std::find(vocals.begin(), vocals.end(), id) != vocals.end();
        e.findings = noise_findings(installed, e.profile, e.stacked);
        for (const model::Track& t : session.project().tracks)
            if (t.id == id) e.name = t.name;
        out.push_back(std::move(e));
    }
    if (stack && vocals.size() >= 2) {
        DAW_TRY_ASSIGN(pair, render_vocal_stack(session, options, vocals));
        NoiseReportEntry e;
        e.name = fmt::format("vocal stack ({} tracks through their buses, no sends)", vocals.size());
        const bool all_mono = std::all_of(vocals.begin(), vocals.end(),
                                          [&](model::TrackId id) { return mono_source(session.project(), id); });
        e.profile = analysis::noise_profile(pair.left, pair.right, rate, all_mono);
        e.stacked = true;
        e.findings = noise_findings(installed, e.profile, true);
        if (!e.profile.floor_db && e.profile.quiet_margin_db && *e.profile.quiet_margin_db < 25.0)
            e.findings.insert(e.findings.begin(),
                              NoiseFinding{fmt::format("stacked noise: the pauses are only {:.0f} dB under the phrases",
                                                       *e.profile.quiet_margin_db),
                                           match_installed_tools(kVocalFloor, installed),
                                           "de-noise each vocal before its bus (the bus compressor lifts what they add up to)"});
        out.push_back(std::move(e));
    }
    return out;
}

namespace {

// The figures of a track that sounds; nothing reaching a phrase's level (-70 dBFS) is silent,
// with no floor, pause or band to speak of.
std::string profile_figures(const analysis::NoiseProfile& p) {
    if (!(p.phrase_seconds > 0.0)) return "silent";
    std::string floor;
    if (p.floor_db && p.floor_margin_db)
        floor = fmt::format("floor {:.0f} dBFS ({}), {:.0f} dB under", *p.floor_db, p.kind.value_or("?"), *p.floor_margin_db);
    else if (p.quiet_margin_db)
        floor = fmt::format("pauses only {:.0f} dB under the phrases", *p.quiet_margin_db);
    else
        floor = "no pauses";
    const std::string tail = p.decay_ms ? fmt::format("{:.0f} ms", *p.decay_ms) : "-";
    return fmt::format("{}; clicks {:.0f}/min; breaths {}; clipped {}; tail {}; band to {:.1f} kHz", floor,
                       p.clicks_per_minute, p.breath_count, p.clipped_runs, tail, p.top_band_hz / 1000.0);
}

}  // namespace

std::string noise_report_line(const NoiseReportEntry& e) {
    std::string line = fmt::format("{}{}: {}", e.name, e.stacked ? " (vocal)" : "", profile_figures(e.profile));
    for (const NoiseFinding& f : e.findings) {
        std::string remedies;
        for (const std::string& r : f.remedies) remedies += (remedies.empty() ? "" : " or ") + r;
        line += fmt::format("\n    → {}: {}{}", f.problem, remedies.empty() ? "-" : remedies,
                            f.note.empty() ? "" : " (" + f.note + ")");
    }
    return line;
}

json noise_report_value(const std::vector<NoiseReportEntry>& entries) {
    json tracks = json::array();
    std::string text;
    for (const NoiseReportEntry& e : entries) {
        const analysis::NoiseProfile& p = e.profile;
        json clicks = json::array();
        for (double t : p.click_times) clicks.push_back(measure::rounded(t, 3));
        tracks.push_back({{"track", e.track ? json(e.track->value) : json(nullptr)},
                          {"name", e.name},
                          {"vocal", e.stacked},
                          {"phrase_sec", measure::rounded(p.phrase_seconds, 3)},
                          {"phrase_db", measure::rounded(p.phrase_level_db, 3)},
                          {"floor_db", measure::rounded(p.floor_db.value_or(NAN), 3)},
                          {"snr_db", measure::rounded(p.floor_margin_db.value_or(NAN), 3)},
                          {"pause_depth_db", measure::rounded(p.quiet_margin_db.value_or(NAN), 3)},
                          {"floor_kind", p.kind ? json(*p.kind) : json(nullptr)},
                          {"hum", p.hum ? json{{"hz", measure::rounded(p.hum->frequency_hz, 3)}, {"over_db", measure::rounded(p.hum->prominence_db, 3)}}
                                        : json(nullptr)},
                          {"digital_silence", measure::rounded(p.silence_share, 3)},
                          {"clicks_per_min", measure::rounded(p.clicks_per_minute, 3)},
                          {"click_times", clicks},
                          {"breaths", p.breath_count},
                          {"breath_db", measure::rounded(p.breath_level_db.value_or(NAN), 3)},
                          {"clipped_runs", p.clipped_runs},
                          {"tail_ms", measure::rounded(p.decay_ms.value_or(NAN), 3)},
                          {"bandwidth_hz", measure::rounded(p.top_band_hz, 3)},
                          {"advice", advice_json(e.findings)}});
        text += (text.empty() ? "" : "\n") + noise_report_line(e);
    }
    return {{"tracks", tracks}, {"text", text}};
}

}  // namespace daw::diagnose
