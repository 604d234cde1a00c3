#include "tools/timing_hits.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "analysis/perception.hpp"
#include "measure/measure_project.hpp"
#include "core/float_cast.hpp"

namespace daw::tools {

namespace {

using script::AppError;
using script::AppResult;

constexpr analysis::HitParams kTimingHits{6.0, 30.0, 0.08};
constexpr std::size_t kLevelFrames = 6;
constexpr std::size_t kBassFallbackBelow = 16;
constexpr std::size_t kMinTempoHits = 8;
constexpr double kRefineWindowSec = 0.04;
// A level found again by another search sits within this share of the tempo it halves.
constexpr double kSameLevel = 0.001;

std::string band_names() {
    std::string names;
    for (const analysis::EnvelopeBand& b : analysis::kEnvelopeBands) {
        if (!names.empty()) names += ", ";
        names += b.name;
    }
    return names;
}

double hit_level_db(const std::vector<float>& power, double t, double frame_sec) {
    const std::size_t f = std::min(core::saturating_cast<std::size_t>(std::round(t / frame_sec)), power.size());
    const std::size_t end = std::min(f + kLevelFrames, power.size());
    if (f >= end) return -200.0;
    const float loudest = *std::max_element(power.begin() + static_cast<std::ptrdiff_t>(f),
                                            power.begin() + static_cast<std::ptrdiff_t>(end));
    return 10.0 * std::log10(std::max(static_cast<double>(loudest), 1e-20));
}

// The hits within 10 dB of the loud ones (the level at nine tenths of the sorted levels).
std::vector<TimingHit> strong_hits(const std::vector<TimingHit>& hits) {
    std::vector<double> levels;
    levels.reserve(hits.size());
    for (const TimingHit& h : hits) levels.push_back(h.level);
    std::sort(levels.begin(), levels.end());
    const double threshold = levels.empty() ? -10.0 : levels[levels.size() * 9 / 10] - 10.0;
    std::vector<TimingHit> kept;
    for (const TimingHit& h : hits)
        if (h.level >= threshold) kept.push_back(h);
    return kept;
}

// The strokes of the whole signal and of every band, on the project timeline: a hi-hat under a
// kick's tail rises in the air band though not in the whole.
analysis::Strokes weighted_strokes(const TimingSignal& signal, double start) {
    std::vector<std::vector<double>> lists;
    for (std::size_t b = 0; b <= analysis::kEnvelopeBands.size(); ++b) {
        const auto band = b == 0 ? std::nullopt : std::optional<std::string_view>(analysis::kEnvelopeBands[b - 1].name);
        const std::vector<TimingHit> hits = hits_in_band(signal, band, start).value();
        std::vector<double>& times = lists.emplace_back();
        for (const TimingHit& h : hits) times.push_back(h.time - start);
    }
    analysis::Strokes strokes = analysis::merge_strokes(lists, signal.mono, signal.sample_rate);
    for (double& t : strokes.times) t += start;
    return strokes;
}

// The estimate at the beat level that the strokes mark best.
analysis::TempoEstimate beat_level_estimate(const analysis::TempoEstimate& estimate, const std::vector<double>& kept,
                                            const analysis::Strokes& strokes, const std::vector<double>& kicks) {
    const auto [bpm, offset] =
        analysis::beat_level(strokes.times, strokes.weights, estimate.bpm, estimate.offset_sec, kept, kicks);
    if (bpm == estimate.bpm && offset == estimate.offset_sec) return estimate;
    analysis::TempoEstimate chosen = analysis::tempo_estimate_at(kept, bpm, offset);
    // How steadily the hits sit is told on the finer grid: the kicks of a syncopated part lie
    // between the beats of its half, or on the off-beats of the grid moved by half a beat. A level
    // a third or two thirds of the tempo is a beat of its own, and tells its own. A clave's bar may
    // be found from its sixteenths, a quarter of them the beat, or its half found again as the
    // strokes' pulse, a hair off.
    const double finer = estimate.bpm / bpm;
    const bool fraction =
        std::ranges::any_of(std::array{2.0, 4.0}, [&](double k) { return std::fabs(finer - k) <= kSameLevel * k; });
    if (bpm == estimate.bpm || fraction) {
        chosen.median_off_ms = estimate.median_off_ms;
        chosen.on_beat_fraction = estimate.on_beat_fraction;
    }
    return chosen;
}

// The bass band's onsets lag the attacks a little; the full band places the beat: the median
// residual of the full-band hits within 40 ms of the grid, when at least 8 are.
double refined_offset(const analysis::TempoEstimate& estimate, const std::vector<TimingHit>& full) {
    const double beat = 60.0 / estimate.bpm;
    const double offset = estimate.offset_sec;
    std::vector<double> residuals;
    for (const TimingHit& h : full) {
        const double r = (h.time - offset) - std::round((h.time - offset) / beat) * beat;
        if (std::fabs(r) <= kRefineWindowSec) residuals.push_back(r);
    }
    if (residuals.size() < kMinTempoHits) return offset;
    std::sort(residuals.begin(), residuals.end());
    return analysis::fold_phase(offset + residuals[residuals.size() / 2], beat);
}

AppResult<FoundTempo> tempo_of_strong_hits(const std::vector<TimingHit>& hits) {
    FoundTempo found;
    found.kept = strong_hits(hits);
    std::vector<double> times;
    for (const TimingHit& h : found.kept) times.push_back(h.time);
    auto estimate = analysis::estimate_tempo(times);
    if (times.size() < kMinTempoHits || !estimate)
        return std::unexpected(
            AppError::invalid(fmt::format("{} hits are too few for a tempo (at least {})", times.size(), kMinTempoHits)));
    found.estimate = std::move(*estimate);
    return found;
}

// The whole signal's strong hits and their grid, where the bass band's kicks fit a loose one.
FoundTempo tighter_of(FoundTempo bass, const std::vector<TimingHit>& full) {
    FoundTempo whole;
    whole.kept = strong_hits(full);
    std::vector<double> times;
    for (const TimingHit& h : whole.kept) times.push_back(h.time);
    auto tight = analysis::tighter_grid(bass.estimate, times);
    if (!tight) return bass;
    whole.estimate = std::move(*tight);
    return whole;
}

// The offset refined with the full-band hits; without a named band, at the beat level the strokes
// of every band mark: the kicks alone may mark every other beat, or the eighths of a syncopated part.
FoundTempo with_beat_level(FoundTempo found, const std::vector<double>& times, const std::vector<TimingHit>& full,
                           const TimingSignal* signal, double start, const std::vector<double>& kicks) {
    found.estimate.offset_sec = refined_offset(found.estimate, full);
    if (signal) {
        found.estimate = beat_level_estimate(found.estimate, times, weighted_strokes(*signal, start), kicks);
        found.estimate.offset_sec = refined_offset(found.estimate, full);
    }
    return found;
}

}  // namespace

nlohmann::json finite_or_null(double x) { return std::isfinite(x) ? nlohmann::json(x) : nlohmann::json(); }

AppResult<TimingSignal> render_timing_envelope(script::ScriptSession& session, std::optional<model::TrackId> track,
                                               const measure::RenderOptions& range) {
    if (auto ok = measure::check_measure_track(session.project(), track); !ok) return std::unexpected(ok.error());
    if (auto ok = measure::check_render_range(range); !ok) return std::unexpected(ok.error());
    auto pair = measure::render_for_measurement(session, range, track, "timing", measure::TrackSound::Dry);
    if (!pair) return std::unexpected(pair.error());
    TimingSignal signal;
    const std::size_t n = std::min(pair->left.size(), pair->right.size());
    signal.mono.resize(n);
    for (std::size_t i = 0; i < n; ++i) signal.mono[i] = (pair->left[i] + pair->right[i]) * 0.5f;
    signal.sample_rate = session.project().sample_rate;
    signal.envelope = analysis::hit_envelope(signal.mono, signal.sample_rate);
    return signal;
}

TimingSignal cut_signal(const TimingSignal& signal, double from_sec, double to_sec) {
    TimingSignal cut;
    cut.sample_rate = signal.sample_rate;
    const analysis::HitEnvelope& whole = signal.envelope;
    cut.envelope.frame_seconds = whole.frame_seconds;
    if (!(whole.frame_seconds > 0.0)) return cut;
    const std::size_t frames = whole.overall.size();
    const auto frame_at = [&](double t) {
        return std::min(frames, core::saturating_cast<std::size_t>(std::max(0.0, t)));
    };
    const std::size_t first = frame_at(std::floor(from_sec / whole.frame_seconds));
    const std::size_t end = std::max(first, frame_at(std::ceil(to_sec / whole.frame_seconds)));
    const auto part = [&](const std::vector<float>& v, std::size_t from, std::size_t to) {
        from = std::min(from, v.size());
        return std::vector<float>(v.begin() + static_cast<std::ptrdiff_t>(from),
                                  v.begin() + static_cast<std::ptrdiff_t>(std::clamp(to, from, v.size())));
    };
    cut.envelope.overall = part(whole.overall, first, end);
    for (const std::vector<float>& band : whole.bands) cut.envelope.bands.push_back(part(band, first, end));
    const std::size_t hop = analysis::hit_envelope_hop(signal.sample_rate);
    cut.mono = part(signal.mono, first * hop, end * hop);
    return cut;
}

AppResult<std::vector<TimingHit>> hits_in_band(const TimingSignal& signal, std::optional<std::string_view> band,
                                               double start) {
    const analysis::HitEnvelope& envelope = signal.envelope;
    analysis::HitEnvelope band_only;
    if (band) {
        const auto it = std::find_if(analysis::kEnvelopeBands.begin(), analysis::kEnvelopeBands.end(),
                                     [&](const analysis::EnvelopeBand& b) { return b.name == *band; });
        if (it == analysis::kEnvelopeBands.end())
            return std::unexpected(AppError::invalid(fmt::format("band is one of {}", band_names())));
        const auto index = static_cast<std::size_t>(it - analysis::kEnvelopeBands.begin());
        if (index < envelope.bands.size()) band_only.overall = envelope.bands[index];
        band_only.frame_seconds = envelope.frame_seconds;
    }
    const analysis::HitEnvelope& used = band ? band_only : envelope;
    const double frame_sec = envelope.frame_seconds;
    const std::size_t hop = analysis::hit_envelope_hop(signal.sample_rate);
    std::vector<TimingHit> hits;
    for (double t : analysis::detect_hits(used, kTimingHits)) {
        // The envelope knows the frame; the signal knows where in it the hit starts.
        const std::size_t frame = core::saturating_cast<std::size_t>(std::round(t / frame_sec));
        const auto onset = analysis::hit_onset_sample(signal.mono, hop, frame);
        const double placed = onset ? static_cast<double>(*onset) / signal.sample_rate : t;
        hits.push_back({placed + start, hit_level_db(used.overall, t, frame_sec)});
    }
    return hits;
}

AppResult<std::vector<double>> track_hit_times(script::ScriptSession& session, model::TrackId track,
                                               const measure::RenderOptions& range) {
    auto envelope = render_timing_envelope(session, track, range);
    if (!envelope) return std::unexpected(envelope.error());
    auto hits = hits_in_band(*envelope, std::nullopt, range.start);
    if (!hits) return std::unexpected(hits.error());
    std::vector<double> times;
    times.reserve(hits->size());
    for (const TimingHit& h : *hits) times.push_back(h.time);
    return times;
}

AppResult<FoundTempo> estimate_tempo_from_envelope(const TimingSignal& signal, double start,
                                                   std::optional<std::string_view> band) {
    auto hits = hits_in_band(signal, band ? band : std::optional<std::string_view>("bass"), start);
    if (!hits) return std::unexpected(hits.error());
    // The bass band's loud strokes mark the beat level, whatever hits the tempo is found from.
    std::vector<double> kicks;
    if (!band)
        for (const TimingHit& h : strong_hits(*hits)) kicks.push_back(h.time);
    // Bass strokes carry the beat best; a mix with little in the bass falls back to everything.
    if (!band && hits->size() < kBassFallbackBelow) {
        hits = hits_in_band(signal, std::nullopt, start);
        if (!hits) return std::unexpected(hits.error());
    }
    auto found = tempo_of_strong_hits(*hits);
    if (!found) return std::unexpected(found.error());
    auto full = hits_in_band(signal, std::nullopt, start);
    if (!full) return std::unexpected(full.error());
    if (!band) *found = tighter_of(std::move(*found), *full);
    std::vector<double> times;
    for (const TimingHit& h : found->kept) times.push_back(h.time);
    return with_beat_level(std::move(*found), times, *full, band ? nullptr : &signal, start, kicks);
}

AppResult<FoundTempo> find_tempo_op(script::ScriptSession& session, std::optional<model::TrackId> track,
                                    const measure::RenderOptions& range, std::optional<std::string_view> band) {
    auto envelope = render_timing_envelope(session, track, range);
    if (!envelope) return std::unexpected(envelope.error());
    return estimate_tempo_from_envelope(*envelope, range.start, band);
}

nlohmann::json tempo_report(const analysis::TempoEstimate& e) {
    nlohmann::json candidates = nlohmann::json::array();
    std::string also;
    for (std::size_t i = 0; i < e.alternatives.size(); ++i) {
        const analysis::TempoAlternative& c = e.alternatives[i];
        candidates.push_back(
            {{"bpm", finite_or_null(c.bpm)}, {"score", finite_or_null(c.score)}, {"relation", finite_or_null(c.ratio)}});
        if (i == 0) continue;
        if (!also.empty()) also += ", ";
        also += fmt::format("{:.2f} ({:.2f})", c.bpm, c.score);
    }
    nlohmann::json report = nlohmann::json::object();
    report["bpm"] = finite_or_null(e.bpm);
    report["offset_sec"] = finite_or_null(e.offset_sec);
    report["beat_sec"] = finite_or_null(60.0 / e.bpm);
    report["hits"] = e.hit_count;
    report["fit_ms"] = finite_or_null(e.median_off_ms);
    report["on_beat"] = finite_or_null(e.on_beat_fraction);
    report["candidates"] = std::move(candidates);
    report["text"] = fmt::format("{:.2f} BPM, first beat at {:.3f} s; {} hits, {:.0f}% within 35 ms of a beat, "
                                 "median {:.1f} ms off; also {}",
                                 e.bpm, e.offset_sec, e.hit_count, e.on_beat_fraction * 100.0, e.median_off_ms, also);
    return report;
}

}  // namespace daw::tools
