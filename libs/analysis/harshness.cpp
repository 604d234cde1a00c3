/*
 * Builds per-frame power sums from the band envelopes, takes the median level of the voiced frames
 * as reference, and finds harsh and plosive events measured against it. The order matters: without
 * enough voiced frames there is no reference and the scan ends before detection. Both detectors
 * flag frames by thresholds tied to that median, join the flags into runs, then keep runs of a
 * plausible length. The harsh events go back to the raw samples at the end for a spectral
 * centroid.
 */
#include "analysis/harshness.hpp"

#include <algorithm>
#include <cmath>
#include <complex>

#include "analysis/band_envelopes.hpp"
#include "analysis/median.hpp"
#include "core/fft.hpp"
#include "core/float_cast.hpp"

namespace daw::analysis {

namespace {

// The floor of 1e-20 keeps log10 away from zero, so a frame without power reads -200 dB instead of
// minus infinity.
double level_db(double mean_square) { return 10.0 * std::log10(std::fmax(mean_square, 1e-20)); }

struct Run {
    std::size_t start;
    std::size_t length;
};

// Runs of flagged frames; a gap of at most two frames joins a run to the one before it.
std::vector<Run> flagged_runs(const std::vector<bool>& flags) {
    std::vector<Run> runs;
    std::size_t i = 0;
    while (i < flags.size()) {
        if (!flags[i]) {
            ++i;
            continue;
        }
        std::size_t s = i;
        while (i < flags.size() && flags[i]) ++i;
        std::size_t n = i - s;
        // Runs come in time order, so the last entry is the one candidate for joining. Gap frames
        // count in the joined length: flags on 0..3 and 6..7 leave a gap of 2 and become start 0,
        // length 8.
        if (!runs.empty() && s - (runs.back().start + runs.back().length) < 3) {
            runs.back().length = s + n - runs.back().start;
        } else {
            runs.push_back({s, n});
        }
    }
    return runs;
}

constexpr std::size_t kCentroidFft = 2048;
constexpr std::size_t kCentroidEvents = 20;

std::optional<double> harsh_centroid(std::span<const float> samples, double rate, std::vector<LevelEvent> events) {
    // Loudest first, so the cut below keeps the strongest events; the stable sort leaves equal
    // levels in time order. The list is a copy, so the caller's events stay in time order.
    std::stable_sort(events.begin(), events.end(),
                     [](const LevelEvent& a, const LevelEvent& b) { return total_order_less(b.level, a.level); });
    if (events.size() > kCentroidEvents) events.resize(kCentroidEvents);

    core::ComplexFft<float> fft(kCentroidFft);
    std::vector<float> window(kCentroidFft);
    for (std::size_t n = 0; n < kCentroidFft; ++n) {
        window[n] = 0.5f - 0.5f * std::cos(6.2831855f * static_cast<float>(n) / 2047.0f);
    }
    std::vector<std::complex<float>> buffer(kCentroidFft);
    std::vector<double> power(kCentroidFft / 2, 0.0);
    for (const LevelEvent& e : events) {
        auto centre = core::saturating_cast<std::uint64_t>(std::floor((e.start + e.duration / 2.0) * rate));
        std::uint64_t begin = centre < 1024 ? 0 : centre - 1024;
        // The size test comes first because the unsigned subtraction would wrap for an event
        // beyond the end. A window that doesn't fit whole is skipped rather than padded.
        if (begin > samples.size() || samples.size() - begin < kCentroidFft) continue;
        for (std::size_t n = 0; n < kCentroidFft; ++n) buffer[n] = {window[n] * samples[begin + n], 0.0f};
        fft.forward(buffer.data(), buffer.data());
        // Power is summed without normalising per event, so louder events pull the centroid more.
        for (std::size_t k = 0; k < power.size(); ++k) power[k] += static_cast<double>(std::norm(buffer[k]));
    }
    double weighted = 0.0, total = 0.0;
    for (std::size_t k = 0; k < power.size(); ++k) {
        double f = rate * static_cast<double>(k) / static_cast<double>(kCentroidFft);
        if (f >= 3000.0 && f <= 12000.0) {
            weighted += f * power[k];
            total += power[k];
        }
    }
    // Reached when no event had a full window or the range held no power; it also avoids dividing
    // by zero.
    if (!(total > 0.0)) return std::nullopt;
    return weighted / total;
}

}  // namespace

std::optional<HarshnessScan> harshness_scan(std::span<const float> samples, std::uint32_t sample_rate) {
    if (sample_rate == 0) return std::nullopt;
    HitEnvelope env = hit_envelope(samples, sample_rate);
    double p = env.frame_seconds;
    std::size_t n = env.overall.size();
    auto band = [&](std::size_t b, std::size_t i) { return static_cast<double>(env.bands[b][i]); };

    std::vector<double> e(n), body(n), high(n), low(n);
    double loudest = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        e[i] = static_cast<double>(env.overall[i]);
        body[i] = band(2, i) + band(3, i) + band(4, i);
        high[i] = band(5, i) + band(6, i);
        double sub = 0.0;
        for (std::size_t j = (i < 3 ? 0 : i - 3); j <= i; ++j) sub += band(0, j);
        // A trailing mean over four frames smooths the lowest band. The divisor stays 4 for the
        // first three frames, as if silence came before them.
        low[i] = sub / 4.0;
        if (e[i] > loudest) loudest = e[i];
    }
    // Also ends the scan for an empty envelope, where loudest stays 0.
    if (!(loudest > 0.0)) return std::nullopt;

    std::vector<double> voiced_levels;
    for (std::size_t i = 0; i < n; ++i) {
        // A voice has its body: a frame whose power lies under 150 Hz (a bass, a hum, a low sine)
        // is no voiced frame however little top it has.
        if (e[i] >= loudest * 1e-4 && body[i] >= 2.0 * high[i] && body[i] >= 0.25 * e[i])
            voiced_levels.push_back(level_db(e[i]));
    }
    if (voiced_levels.size() < 200) return std::nullopt;

    HarshnessScan scan;
    // Must read the size before the move on the next line empties the vector.
    scan.voiced_seconds = static_cast<double>(voiced_levels.size()) * p;
    double z = median_of(std::move(voiced_levels));
    double r = std::pow(10.0, z / 10.0);
    scan.median_voiced_db = z;

    std::vector<bool> harsh(n), plosive(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The top must hold twice the body's power and lie no more than 25 dB below the voiced
        // median, which keeps quiet hiss out. With a median of -20 dB, high has to reach -45 dB.
        harsh[i] = high[i] >= 2.0 * body[i] && high[i] >= r * std::pow(10.0, -2.5);
        plosive[i] = low[i] >= 0.5 * body[i] && low[i] >= r * std::pow(10.0, -1.5);
    }

    for (const Run& run : flagged_runs(harsh)) {
        // On a 5 ms grid this keeps 20 to 400 ms, joined gaps included.
        if (run.length < 4 || run.length > 80) continue;
        double peak = 0.0;
        for (std::size_t i = run.start; i < run.start + run.length; ++i) peak = std::max(peak, high[i]);
        scan.harsh.push_back({static_cast<double>(run.start) * p, static_cast<double>(run.length) * p,
                              level_db(peak) - z});
    }

    std::size_t before_frames = core::saturating_cast<std::size_t>(std::round(0.03 / p));
    for (const Run& run : flagged_runs(plosive)) {
        if (run.length < 2 || run.length > 40) continue;
        double peak = 0.0;
        for (std::size_t i = run.start; i < run.start + run.length; ++i) peak = std::max(peak, low[i]);
        std::size_t from = run.start > before_frames ? run.start - before_frames : 0;
        // Matches the floor of level_db: a burst in frame 0 has nothing before it and counts as
        // rising from silence.
        double before = -200.0;
        if (from < run.start) {
            double sum = 0.0;
            for (std::size_t i = from; i < run.start; ++i) sum += low[i];
            before = level_db(sum / static_cast<double>(run.start - from));
        }
        double peak_db = level_db(peak);
        // Demands a jump of 10 dB over the mean of the preceding 30 ms, so a steady bass that
        // passes the frame test is not reported as a burst.
        if (peak_db - before >= 10.0) {
            scan.plosive.push_back({static_cast<double>(run.start) * p, static_cast<double>(run.length) * p,
                                    peak_db - z});
        }
    }

    if (!scan.harsh.empty()) scan.centroid_hz = harsh_centroid(samples, static_cast<double>(sample_rate), scan.harsh);
    return scan;
}

}  // namespace daw::analysis
