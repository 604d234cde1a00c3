/*
 * Turns a measured distance from a reference into session edits: fader, part levels or volume
 * lane, channel EQ and a line in the track's note. apply_reference_match opens a batch, fit_all
 * walks the groups and then the optional tone track, and the first error undoes the batch. Within
 * a group the level comes first, then the EQ, then the note, which names the larger changes. Each
 * change is scaled by the step before it is compared with a threshold, so a small step can leave a
 * track as it was. Every EQ fit starts from the response the track has at that moment, so two fits
 * on one track add up.
 */
#include "reference/reference_fit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>
#include <map>

#include "analysis/eq_match.hpp"
#include "core/number_text.hpp"
#include "core/white_space.hpp"
#include "script/automation_ops.hpp"
#include "script/batch.hpp"
#include "script/channel_ops.hpp"
#include "script/parts_ops.hpp"
#include "script/session_edits.hpp"

namespace daw::reference {

namespace {

namespace m = model;
using script::AppResult;
using script::ScriptSession;

// Half an octave as a frequency ratio: the band list around 1000 Hz takes centres from about 707
// Hz up to, but not including, 1414 Hz.
constexpr double kSqrt2 = 1.4142135623730951;
// The smallest change in dB, after the step, that moves a fader, a part level or an EQ.
constexpr double kLevelStepDb = 0.3;
// Changes from this size on are named in the note. In lane mode one part reaching it brings in the
// ramps of all parts, the smaller changes included.
constexpr double kPartLineDb = 0.6;
constexpr double kEqGainLimitDb = 12.0;
// Bands that were not compared still enter the EQ fit with this weight and their present response
// as target, so the new curve is not left free there.
constexpr double kLowestWeight = 0.15;
constexpr std::array<double, 10> kOctaves{31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

// The lane's value at t: linear between points, held before the first and after the last.
double lane_value_at(const std::vector<m::AutomationPoint>& points, double t) {
    // Needs at least one point, in time order. With -6 dB at 0 s and -2 dB at 4 s, t = 1 gives -6
    // + 4 * 1 / 4 = -5 dB.
    if (t <= points.front().time_sec) return points.front().value;
    if (t >= points.back().time_sec) return points.back().value;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const m::AutomationPoint& b = points[i];
        if (t > b.time_sec) continue;
        const m::AutomationPoint& a = points[i - 1];
        const double span = b.time_sec - a.time_sec;
        return span > 0.0 ? a.value + (b.value - a.value) * (t - a.time_sec) / span : b.value;
    }
    return points.back().value;
}

// Replaces the note's earlier fit line, keeping every other line.
AppResult<void> write_note_line(ScriptSession& session, m::TrackId id, const std::string& line) {
    auto track = script::find_track(session, id);
    if (!track) return std::unexpected(track.error());
    std::string note;
    std::string_view rest = (*track)->note;
    // Each kept line gets its line break back, so the new line lands on a line of its own at the
    // end. The trim below removes the blank edges this can leave.
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view kept = rest.substr(0, end);
        if (!kept.starts_with(kReferenceNoteMarker)) note += std::string(kept) + "\n";
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    note += line;
    return script::set_note(session, id, core::trim_white_space(note));
}

// One song part's edges in seconds. The change fades in and out over twice `reach`, centred on
// each edge.
struct Ramp {
    double start, end, reach;
};

AppResult<void> fit_level_by_parts(ScriptSession& session, const FitGroup& group, std::span<const FitPart> parts,
                                   double step, double level) {
    // The fader takes the group's overall change and the part levels take only what differs
    // between parts, so neither repeats the other.
    auto track = script::find_track(session, group.track);
    if (!track) return std::unexpected(track.error());
    if (std::abs(level) >= kLevelStepDb) {
        if (auto ok = script::session_set_value(session, m::ValueTarget::track_gain_db(group.track), (*track)->gain_db + level);
            !ok)
            return ok;
        // Lane points are on the same dB scale as the fader, so an existing lane is shifted by the
        // same amount and keeps its shape.
        auto points = script::mixer_automation_points(session, group.track, m::MixerParam::volume());
        if (!points) return std::unexpected(points.error());
        if (!points->empty()) {
            for (m::AutomationPoint& p : *points) p.value += level;
            if (auto ok = script::automate_mixer_parameter(session, group.track, m::MixerParam::volume(), *points); !ok)
                return ok;
        }
    }
    if (parts.size() < 2) return {};
    // Looked up again because the edits above came after the first lookup.
    track = script::find_track(session, group.track);
    if (!track) return std::unexpected(track.error());
    std::map<std::string, float> levels = (*track)->part_levels;
    for (std::size_t i = 0; i < std::min(parts.size(), group.part_db.size()); ++i) {
        if (!group.part_db[i]) continue;
        const double change = *group.part_db[i] * step;
        // Written as a negation so that a NaN is skipped as well.
        if (!(std::abs(change) >= kLevelStepDb)) continue;
        auto found = levels.find(parts[i].name);
        const double current = found == levels.end() ? 0.0 : found->second;
        const auto next = static_cast<float>(std::clamp(current + change, -24.0, 24.0));
        // A part without an entry counts as 0 dB, so a level that comes back to about zero is
        // removed rather than stored. For example -1.2 with a change of +1.2 erases the entry.
        if (std::abs(next) < 0.05f) levels.erase(parts[i].name);
        else levels[parts[i].name] = next;
    }
    return script::set_track_part_levels(session, group.track, std::move(levels));
}

AppResult<void> fit_level_by_lane(ScriptSession& session, const FitGroup& group, std::span<const FitPart> parts,
                                  double step, double level) {
    std::vector<double> d(parts.size(), 0.0);
    bool by_parts = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // A part with no measurement gets 0 dB: its ramp points are added but it does not bend the
        // lane.
        d[i] = i < group.part_db.size() && group.part_db[i] ? *group.part_db[i] * step : 0.0;
        if (std::abs(d[i]) >= kPartLineDb) by_parts = true;
    }
    by_parts = by_parts && parts.size() >= 2;
    auto old_points = script::mixer_automation_points(session, group.track, m::MixerParam::volume());
    if (!old_points) return std::unexpected(old_points.error());
    auto track = script::find_track(session, group.track);
    if (!track) return std::unexpected(track.error());
    // Kept from before the fader moves, because `level` is added to every lane point separately
    // below. Reading it after the move would count the level twice.
    const double fader = (*track)->gain_db;
    const bool moved = std::abs(level) >= kLevelStepDb;
    if (moved)
        if (auto ok = script::session_set_value(session, m::ValueTarget::track_gain_db(group.track), fader + level); !ok)
            return ok;
    // Without a lane and without a large enough part change, the fader alone carries the fit. An
    // existing lane has to go on, since its points must follow the fader.
    if (old_points->empty() && !by_parts) return {};

    std::vector<Ramp> ramps;
    std::vector<double> times;
    for (const m::AutomationPoint& p : *old_points) times.push_back(p.time_sec);
    for (const FitPart& part : parts) {
        // A quarter of the part at most, so the ramp in ends before the ramp out begins. A 1 s
        // part gets 0.25 s, and parts of 1.2 s or more get 0.3 s.
        const double reach = std::min(0.25 * (part.end_sec - part.start_sec), 0.3);
        ramps.push_back({part.start_sec, part.end_sec, reach});
        for (double t : {part.start_sec - reach, part.start_sec + reach, part.end_sec - reach, part.end_sec + reach})
            times.push_back(t);
    }
    // For a part that starts at 0 s the point before the edge falls away. The next one, at
    // `reach`, already has the full change, and lane_value_at would hold it back to the start.
    std::erase_if(times, [](double t) { return t < 0.0; });
    std::sort(times.begin(), times.end());
    std::vector<double> kept;
    // Adjoining parts produce the same times around their common edge; points within a microsecond
    // become one.
    for (double t : times)
        if (kept.empty() || std::abs(t - kept.back()) > 0.000001) kept.push_back(t);

    std::vector<m::AutomationPoint> points;
    for (double t : kept) {
        double value = old_points->empty() ? fader : lane_value_at(*old_points, t);
        if (moved) value += level;
        if (by_parts)
            for (std::size_t i = 0; i < ramps.size(); ++i) {
                const Ramp& r = ramps[i];
                // Each part adds a trapezoid: 0 outside, 1 inside, linear across the edges. With
                // parts of +2 and -1 dB meeting at 10 s and a reach of 0.3 s, the lane adds 2 dB
                // at 9.7 s and -1 dB at 10.3 s, passing 0.5 dB at the edge. The division needs
                // parts that end after they start.
                const double up = std::clamp((t - (r.start - r.reach)) / (2.0 * r.reach), 0.0, 1.0);
                const double down = std::clamp((r.end + r.reach - t) / (2.0 * r.reach), 0.0, 1.0);
                value += std::min(up, down) * d[i];
            }
        points.push_back({t, value, 0.0});
    }
    return script::automate_mixer_parameter(session, group.track, m::MixerParam::volume(), std::move(points));
}

std::string part_text(const FitGroup& group, std::span<const FitPart> parts, double step) {
    if (parts.size() < 2) return {};
    std::string text;
    for (std::size_t i = 0; i < std::min(parts.size(), group.part_db.size()); ++i) {
        if (!group.part_db[i]) continue;
        const double change = *group.part_db[i] * step;
        if (std::abs(change) >= kPartLineDb)
            text += fmt::format("{}{} {:+.1f}", text.empty() ? "" : ", ", parts[i].name, change);
    }
    return text;
}

AppResult<void> fit_all(ScriptSession& session, const ReferenceFitInput& result, std::span<const FitPart> parts,
                        bool song_parts, double step, std::optional<m::TrackId> tone_track,
                        std::string_view reference_name) {
    // An error returns at once with the earlier groups already edited, so this must run inside the
    // batch that apply_reference_match opens.
    const std::uint32_t rate = session.project().sample_rate;
    for (const FitGroup& group : result.groups) {
        const double level = group.level_db * step;
        auto fitted = song_parts ? fit_level_by_parts(session, group, parts, step, level)
                                 : fit_level_by_lane(session, group, parts, step, level);
        if (!fitted) return fitted;

        // An uncompared band keeps weight 0 here, so it cannot by itself make the EQ refit
        // worthwhile.
        std::vector<double> changes(result.band_hz.size(), 0.0), weights(result.band_hz.size(), 0.0);
        for (std::size_t b = 0; b < std::min(changes.size(), group.tone_db.size()); ++b)
            if (group.tone_db[b]) changes[b] = *group.tone_db[b], weights[b] = 1.0;
        if (auto ok = fit_track_eq_to_reference(session, group.track, result.band_hz, changes, weights, step, rate); !ok)
            return ok;

        std::vector<std::string> pieces;
        if (std::abs(level) >= kLevelStepDb) pieces.push_back(fmt::format("фейдер {:+.1f} дБ", level));
        // The tone text averages the bands that were compared.
        std::vector<double> centres, present;
        // Counting an absent band as 0 dB would pull the average down: +3 dB beside an absent band
        // has to read +3, not +1.5.
        for (std::size_t b = 0; b < std::min(result.band_hz.size(), group.tone_db.size()); ++b)
            if (group.tone_db[b]) {
                centres.push_back(result.band_hz[b]);
                present.push_back(*group.tone_db[b]);
            }
        if (const std::string tone = reference_tone_text(centres, present, step); !tone.empty())
            pieces.push_back("EQ " + tone);
        if (const std::string by_part = part_text(group, parts, step); !by_part.empty())
            pieces.push_back("по частям " + by_part);
        // With nothing large enough to name, the note is left as it is.
        if (pieces.empty()) continue;
        std::string line = fmt::format("{} «{}»: ", kReferenceNoteMarker, reference_name);
        for (std::size_t i = 0; i < pieces.size(); ++i) line += (i ? "; " : "") + pieces[i];
        if (auto ok = write_note_line(session, group.track, line); !ok) return ok;
    }
    // Runs after the groups so that, if this track is also a group, the common tone is added to
    // the EQ the group fit has just set.
    if (tone_track) {
        const std::vector<double> weights(result.band_hz.size(), 1.0);
        if (auto ok = fit_track_eq_to_reference(session, *tone_track, result.band_hz, result.overall_tone_db, weights,
                                                step, rate);
            !ok)
            return ok;
        const std::string tone = reference_tone_text(result.band_hz, result.overall_tone_db, step);
        if (!tone.empty())
            if (auto ok = write_note_line(
                    session, *tone_track,
                    fmt::format("{} «{}»: общий тон групп — EQ {}", kReferenceNoteMarker, reference_name, tone));
                !ok)
                return ok;
    }
    return {};
}

}  // namespace

std::string reference_tone_text(std::span<const double> band_hz, std::span<const double> changes_db, double step) {
    std::string text;
    for (double octave : kOctaves) {
        // Averages the dB changes of the octave and then applies the step. Changes of +1, +2 and
        // +3 dB at 800, 1000 and 1250 Hz with step 0.5 give 2 * 0.5, written as "1 кГц +1.0".
        // Octaves without bands or under 1 dB are left out.
        double sum = 0.0;
        std::size_t count = 0;
        for (std::size_t b = 0; b < std::min(band_hz.size(), changes_db.size()); ++b)
            if (band_hz[b] >= octave / kSqrt2 && band_hz[b] < octave * kSqrt2) sum += changes_db[b], ++count;
        if (count == 0) continue;
        const double change = sum / static_cast<double>(count) * step;
        if (!(std::abs(change) >= 1.0)) continue;
        const std::string where = octave < 1000.0 ? fmt::format("{} Гц", core::shortest_text(octave))
                                                  : fmt::format("{} кГц", core::shortest_text(octave / 1000.0));
        text += fmt::format("{}{} {:+.1f}", text.empty() ? "" : ", ", where, change);
    }
    return text;
}

AppResult<void> fit_track_eq_to_reference(ScriptSession& session, m::TrackId id, std::span<const double> band_hz,
                                          std::span<const double> changes_db, std::span<const double> weights,
                                          double step, std::uint32_t sample_rate) {
    // Lists of unequal length are read up to the shortest.
    const std::size_t n = std::min({band_hz.size(), changes_db.size(), weights.size()});
    bool worth = false;
    for (std::size_t b = 0; b < n; ++b)
        if (weights[b] != 0.0 && std::abs(changes_db[b] * step) >= kLevelStepDb) worth = true;
    if (!worth) return {};
    auto track = script::find_track(session, id);
    if (!track) return std::unexpected(track.error());
    const m::EqualizerSettings& eq = (*track)->effects.equalizer;
    std::vector<double> targets(n), raised(n);
    for (std::size_t b = 0; b < n; ++b) {
        // The new bands replace the old ones, so the target is the present response plus the
        // change. At +2 dB now, a change of -6 with step 0.5 gives a target of -1 dB. A disabled
        // EQ counts as flat.
        const double current = eq.enabled ? analysis::eq_response_db(eq.bands, band_hz[b], sample_rate) : 0.0;
        targets[b] = current + changes_db[b] * step;
        raised[b] = std::max(weights[b], kLowestWeight);
    }
    std::vector<m::EqBand> bands =
        analysis::match_eq(band_hz.first(n), targets, raised, kEqGainLimitDb, sample_rate);
    // An empty result means no band is needed to reach the targets, so the EQ is bypassed.
    if (bands.empty()) return script::session_bypass_eq(session, id, true);
    return script::session_set_eq_bands(session, id, std::move(bands));
}

AppResult<void> apply_reference_match(ScriptSession& session, const ReferenceFitInput& result,
                                      std::span<const FitPart> parts, bool song_parts, double step,
                                      std::optional<m::TrackId> tone_track, std::string_view reference_name) {
    script::begin_session_batch(session);
    auto fitted = fit_all(session, result, parts, song_parts, step, tone_track, reference_name);
    // The rollback's own result is dropped so that the caller gets the error that stopped the fit.
    if (!fitted) {
        (void)script::rollback_batch_in_session(session);
        return fitted;
    }
    auto committed = script::commit_batch_in_session(session);
    if (!committed) return std::unexpected(committed.error());
    return {};
}

}  // namespace daw::reference
