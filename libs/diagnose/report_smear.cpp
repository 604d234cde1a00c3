/*
 * Tells how far a track's reverb and delay returns fill the gaps between its hits. For each track
 * analyse_smear gathers the sends and return plug-ins, then renders it dry; a track without
 * returns gets just its hit rate. Otherwise the heard render follows and, for a sounding track
 * with sends, the returns alone. The hits found in the dry envelope set the hit rate and the gaps
 * that are compared, and the warning comes last because it reads all the other results.
 * smear_report_value turns the rows into text and JSON.
 */
#include "diagnose/report_smear.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <functional>
#include <numeric>
#include <optional>

#include <fmt/format.h>

#include "analysis/perception.hpp"
#include "measure/measure_project.hpp"
#include "measure/reference_align.hpp"
#include "measure/deferred_tap.hpp"
#include "measure/render_layer.hpp"
#include "tools/timing_hits.hpp"
#include "model/queries.hpp"

namespace daw::diagnose {

namespace {

using nlohmann::json;
using script::AppError;
using script::AppResult;
namespace m = daw::model;

constexpr analysis::HitParams kSmearHits{6.0, 30.0, 0.08};
// Shared by set_hit_rate and smear_warning, so a track marked as not rhythmic never gets a
// warning.
constexpr double kRhythmicHitsPerSec = 1.0;

const m::Track* find(const m::Project& project, m::TrackId id) { return m::project_track_by_id(project, id); }

std::vector<float> mono_of(const measure::StereoPair& pair) { return measure::mono_of(pair.left, pair.right); }

// Adds up in double, so small values are not lost when a long float curve has a large running sum.
double sum_of(const std::vector<float>& curve) {
    return std::accumulate(curve.begin(), curve.end(), 0.0, [](double s, float v) { return s + v; });
}

// The largest returns-to-dry ratio over the bands and the whole curve, where the dry part has at
// least 2 % of its energy.
void measure_wet(const analysis::HitEnvelope& dry, const analysis::HitEnvelope& returns, SmearTrack& out) {
    // The tiny floor keeps the threshold above zero, so a silent dry curve is skipped below and
    // the division by its energy never meets zero.
    const double threshold = 0.02 * std::max(sum_of(dry.overall), 1e-30);
    // The index one past the last band stands for the whole curve, which is therefore compared
    // last.
    for (std::size_t c = 0; c <= analysis::kEnvelopeBandCount; ++c) {
        const bool broadband = c == analysis::kEnvelopeBandCount;
        // A band absent from the dry envelope is skipped, while one absent from the returns counts
        // as no energy.
        const std::vector<float>* d = broadband ? &dry.overall : c < dry.bands.size() ? &dry.bands[c] : nullptr;
        const std::vector<float>* r = broadband ? &returns.overall : c < returns.bands.size() ? &returns.bands[c] : nullptr;
        if (!d) continue;
        const double o = sum_of(*d);
        if (o < threshold) continue;
        const double p = r ? sum_of(*r) : 0.0;
        // Dry energy 2 against return energy 0.2 gives -10 dB. The floor of 1e-9 of the dry energy
        // stops the result at -90 dB, so silent returns do not lead to the logarithm of zero.
        const double ratio = 10.0 * std::log10(std::max(p, 1e-9 * o) / o);
        // Only a strictly larger ratio replaces the one held, so on a tie the earlier band stays
        // and the whole curve must beat every band.
        if (out.wet_measured && !(ratio > out.wet_db)) continue;
        out.wet_measured = true;
        out.wet_db = ratio;
        // No band name means the whole curve won; the texts then leave the band out.
        out.wet_band = broadband ? std::nullopt : std::optional<std::string>(analysis::kEnvelopeBands[c].name);
    }
}

// Needs the hit times in ascending order. Nine hits from 1.0 to 5.0 s span eight gaps, so the rate
// is 8 / 4 = 2 per second. With no hit or a single one the rate stays at 0 and the track is not
// rhythmic.
void set_hit_rate(const std::vector<double>& hits, SmearTrack& row) {
    if (!hits.empty() && hits.back() > hits.front())
        row.hits_per_sec = static_cast<double>(hits.size() - 1) / (hits.back() - hits.front());
    row.rhythmic = row.hits_per_sec >= kRhythmicHitsPerSec;
}

std::string in_band(const std::optional<std::string>& band) {
    return band ? fmt::format(" in the {} band", *band) : std::string();
}

// Warns only for rhythmic tracks over at least one limit; reaching a limit exactly is enough. When
// both are exceeded, the text speaks of the lost depth. wet_db is the returns' level relative to
// the dry part, so its sign is turned for the text: -6 reads as 6 dB under the part.
std::optional<std::string> smear_warning(const SmearTrack& t, double smear_limit_db, double wet_limit_db) {
    const bool smears = t.tail && t.tail->depth_loss_db >= smear_limit_db;
    const bool too_wet = t.wet_measured && t.wet_db >= wet_limit_db;
    if (!(t.hits_per_sec >= kRhythmicHitsPerSec) || !(smears || too_wet)) return std::nullopt;
    const std::string first =
        smears ? fmt::format("tails take {:.0f} dB of depth from the gaps between hits{}", t.tail->depth_loss_db,
                             in_band(t.tail->band))
               : fmt::format("the tails are only {:.0f} dB under the part itself{}", -t.wet_db, in_band(t.wet_band));
    // Names every send and plug-in collected for the track, not just the one that contributes
    // most.
    std::string list;
    for (const SendTail& s : t.sends) list += fmt::format("{}send to {} ({:+.0f} dB)", list.empty() ? "" : ", ", s.bus_name, s.gain_db);
    for (const InlineReturn& p : t.plugins)
        list += fmt::format("{}{} on {}", list.empty() ? "" : ", ", p.plugin_name, p.track_name);
    return fmt::format("{}: {} ({}): lower them, shorten the decay, add pre-delay or duck the return with the part", t.name,
                       first, list);
}

// Without a tail the line gives one of two reasons: the track has no returns at all, or it has
// some but no gap measurement came out. A question mark stands for a wet level that was not
// measured, as for a track whose returns are all inline plug-ins.
std::string smear_line(const SmearTrack& t) {
    if (!t.tail)
        return fmt::format("{}: {}", t.name,
                           t.sends.empty() && t.plugins.empty() ? "no tails on its way" : "too few gaps between hits to measure");
    const analysis::BandSmear& s = *t.tail;
    const std::string wet = t.wet_measured ? fmt::format("{:.0f} dB{}", -t.wet_db, t.wet_band ? fmt::format(" ({})", *t.wet_band) : "")
                                           : std::string("?");
    return fmt::format("{}{}: {}gaps {:.0f} dB deep dry, {:.0f} dB as heard — tails take {:.1f} dB ({} gaps, {:.1f} hits/s); "
                       "tails {} under the part",
                       t.name, t.rhythmic ? " (rhythmic)" : "", s.band ? fmt::format("in the {} band ", *s.band) : "",
                       s.dry_depth_db, s.heard_depth_db, s.depth_loss_db, s.interval_count, t.hits_per_sec, wet);
}

}  // namespace

// A word counts anywhere in the name and in any ASCII case, so "Reverb" matches through "verb".
bool is_return_plugin_name(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kWords{"verb",     "room",  "hall",  "plate", "delay", "echo",
                                                             "timeless", "valhalla", "altiverb", "pro-r", "space", "chamber"};
    std::string lower(name);
    // The cast matters because std::tolower is undefined for negative values, which a plain char
    // can hold for bytes outside ASCII.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::any_of(kWords.begin(), kWords.end(), [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

// Follows the outputs until a track has none, cannot be found, or leads back into the chain: A to
// B to A gives A, B and stops, where the loop would otherwise run forever. An output id is added
// before it is looked up, so the last entry may name no track and callers must check for that.
std::vector<m::TrackId> output_chain(const m::Project& project, m::TrackId track) {
    std::vector<m::TrackId> chain{track};
    for (const m::Track* t = find(project, track); t && t->output; t = find(project, chain.back())) {
        if (std::find(chain.begin(), chain.end(), *t->output) != chain.end()) break;
        chain.push_back(*t->output);
    }
    return chain;
}

AppResult<std::vector<SmearTrack>> analyse_smear(script::ScriptSession& session, const measure::RenderOptions& options,
                                                 double smear_limit_db, double wet_limit_db) {
    // Tracks named in the options are taken as given, folders and buses included; the filter
    // applies only to the automatic choice.
    std::vector<m::TrackId> ids = options.tracks;
    if (ids.empty())
        for (const m::Track& t : session.project().tracks)
            if (!t.folder && !t.bus && (!t.clips.empty() || !t.midi_clips.empty())) ids.push_back(t.id);

    std::vector<SmearTrack> out;
    for (m::TrackId id : ids) {
        // Fetched again for every track, as the renders of the previous round ran with the
        // session. What is needed after the first render is copied into the row or the chain
        // beforehand, so the track pointer is not used past that point.
        const m::Project& project = session.project();
        const m::Track* track = find(project, id);
        if (!track) return std::unexpected(AppError::invalid(fmt::format("track {} not found", id.value)));
        SmearTrack row;
        row.track = id;
        row.name = track->name;
        for (const m::TrackSend& s : track->sends)
            if (!s.muted) {
                const m::Track* bus = find(project, s.target);
                row.sends.push_back({bus ? bus->name : std::string(), static_cast<double>(s.gain_db)});
            }
        const std::vector<m::TrackId> chain = output_chain(project, id);
        // Covers the buses further along the output too, since a reverb there also colours this
        // track. Bypassed inserts are not heard and do not count.
        for (m::TrackId c : chain)
            if (const m::Track* t = find(project, c))
                for (const m::PluginInsert& insert : t->inserts)
                    if (!insert.bypass && is_return_plugin_name(insert.plugin.name))
                        row.plugins.push_back({t->name, insert.plugin.name});
        const bool has_returns = !row.sends.empty() || !row.plugins.empty();
        if (auto ok = measure::check_render_range(options); !ok) return std::unexpected(ok.error());

        auto on_chain = [&](m::TrackId t) { return std::find(chain.begin(), chain.end(), t) != chain.end(); };
        // Return plug-ins are bypassed along the whole chain, but only the track's own sends are
        // removed. Sends of the buses after it stay in both this and the heard render, so they are
        // not blamed on the track.
        auto dry = measure::render_for_measurement(session, options, id, "smear dry", measure::TrackSound::AsHeard, [&](m::Project& copy) {
            measure::neutral_master(copy);
            for (m::Track& t : copy.tracks) {
                if (!on_chain(std::as_const(t).id)) continue;
                for (m::PluginInsert& insert : t.inserts)
                    if (is_return_plugin_name(std::as_const(insert).plugin.name)) insert.bypass = true;
                if (std::as_const(t).id == id) t.sends.clear();
            }
        });
        if (!dry) return std::unexpected(dry.error());
        if (!has_returns) {
            // Nothing of its own smears such a part, but its hit rate still tells what it plays.
            set_hit_rate(analysis::detect_hits(analysis::hit_envelope(mono_of(*dry), session.project().sample_rate), kSmearHits),
                         row);
            out.push_back(std::move(row));
            continue;
        }
        // Gets the same neutral master as the dry render, so the two differ only by the track's
        // sends and the return plug-ins.
        auto heard = measure::render_for_measurement(session, options, id, "smear heard", measure::TrackSound::AsHeard, measure::neutral_master);
        if (!heard) return std::unexpected(heard.error());

        const std::vector<float> dry_mono = mono_of(*dry);
        const std::uint32_t rate = session.project().sample_rate;
        // A dry render of nothing but zeros gives no level to compare the returns with, so the
        // third render is left out and the wet level stays unmeasured.
        const bool dry_sounds = std::any_of(dry_mono.begin(), dry_mono.end(), [](float v) { return v != 0.0f; });
        std::optional<measure::StereoPair> returns;
        if (dry_sounds && !row.sends.empty()) {
            auto wet = measure::render_for_measurement(session, options, id, "smear returns", measure::TrackSound::AsHeard, [&](m::Project& copy) {
                measure::neutral_master(copy);
                for (m::Track& t : copy.tracks) {
                    if (std::as_const(t).id != id) continue;
                    // The sends are moved ahead of the fader, so pulling the fader to -120 dB
                    // takes away the direct sound and leaves what the sends feed. Automation and
                    // part levels are cleared so that they cannot act against that fader setting.
                    for (m::TrackSend& s : t.sends) s.pre_fader = true;
                    t.gain_db = -120.0f;
                    t.automation.clear();
                    t.part_levels.clear();
                }
            });
            if (!wet) return std::unexpected(wet.error());
            returns = std::move(*wet);
        }
        // The envelopes of the renders are measured side by side.
        analysis::HitEnvelope dry_env, heard_env, returns_env;
        // Each task fills an envelope of its own and only reads the shared samples, so no lock is
        // needed.
        const std::function<void()> envelopes[] = {
            [&] { dry_env = analysis::hit_envelope(dry_mono, rate); },
            [&] { heard_env = analysis::hit_envelope(mono_of(*heard), rate); },
            [&] {
                // Without a returns render this envelope stays empty, and it is not read later
                // either.
                if (returns) returns_env = analysis::hit_envelope(mono_of(*returns), rate);
            },
        };
        measure::side_by_side(options.threads, envelopes);
        // Hits are taken from the dry envelope, where tails do not hide them, and the same hit
        // times serve both envelopes, so the depths compared belong to the same gaps.
        const std::vector<double> hits = analysis::detect_hits(dry_env, kSmearHits);
        set_hit_rate(hits, row);
        row.tail = analysis::smear_profile(dry_env, heard_env, hits);
        if (returns) measure_wet(dry_env, returns_env, row);
        row.warning = smear_warning(row, smear_limit_db, wet_limit_db);
        out.push_back(std::move(row));
    }
    // Each chosen track either adds a row or ends the function with an error, so this means that
    // none was chosen.
    if (out.empty()) return std::unexpected(AppError::invalid("no tracks with clips"));
    return out;
}

json smear_report_value(const std::vector<SmearTrack>& tracks) {
    std::vector<std::string> lines;
    json rows = json::array();
    for (const SmearTrack& t : tracks) {
        lines.push_back(smear_line(t));
        json sends = json::array(), plugins = json::array();
        for (const SendTail& s : t.sends) sends.push_back(json{{"bus", s.bus_name}, {"db", tools::finite_or_null(s.gain_db)}});
        for (const InlineReturn& p : t.plugins) plugins.push_back(json{{"on", p.track_name}, {"plugin", p.plugin_name}});
        // Gives null for every tail figure when the track has no gap measurement.
        auto tail_value = [&](auto field) { return t.tail ? tools::finite_or_null(field(*t.tail)) : json(); };
        rows.push_back(json{
            {"track", t.track.value},
            {"name", t.name},
            {"sends", std::move(sends)},
            {"plugins", std::move(plugins)},
            {"hits_per_sec", tools::finite_or_null(t.hits_per_sec)},
            {"rhythmic", t.rhythmic},
            {"gaps", t.tail ? json(t.tail->interval_count) : json()},
            {"depth_dry_db", tail_value([](const analysis::BandSmear& s) { return s.dry_depth_db; })},
            {"depth_heard_db", tail_value([](const analysis::BandSmear& s) { return s.heard_depth_db; })},
            {"lost_db", tail_value([](const analysis::BandSmear& s) { return s.depth_loss_db; })},
            {"fill_db", tail_value([](const analysis::BandSmear& s) { return s.valley_rise_db; })},
            {"band", t.tail && t.tail->band ? json(*t.tail->band) : json()},
            {"wet_db", t.wet_measured ? tools::finite_or_null(t.wet_db) : json()},
            {"wet_band", t.wet_band ? json(*t.wet_band) : json()},
            {"warning", t.warning ? json(*t.warning) : json()},
        });
    }
    // The warnings follow the lines of all tracks, under a heading that is added once and only if
    // there is a warning.
    bool warned = false;
    for (const SmearTrack& t : tracks)
        if (t.warning) {
            if (!warned) lines.push_back("warnings:");
            warned = true;
            lines.push_back("  " + *t.warning);
        }
    std::string text;
    // The newline goes in front of every line but the first, so the text does not end with one.
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return json{{"text", std::move(text)}, {"tracks", std::move(rows)}};
}

}  // namespace daw::diagnose
