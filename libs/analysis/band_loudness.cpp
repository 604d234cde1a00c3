/*
 * Rates how loud and how sharp third-octave band frames sound. Band powers become levels against a
 * reference, then specific loudness above the hearing threshold, and sums over the bands give a
 * frame's loudness, sharpness and harsh share. A second pass over a channel drops frames that are
 * too quiet and condenses the rest, weighting by loudness. Both steps read one table of band
 * positions and widths, built on first use.
 */
#include "analysis/band_loudness.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "analysis/audibility.hpp"
#include "analysis/median.hpp"

namespace daw::analysis {

namespace {

// Frequency on the Bark scale: 1000 Hz gives 26810 / 2960 - 0.53, about 8.53.
double bark(double hz) { return 26.81 * hz / (1960.0 + hz) - 0.53; }

struct BandGeometry {
    std::array<double, kThirdOctaveBands> centre{}, z{}, width{};
    std::array<bool, kThirdOctaveBands> harsh{};
};

const BandGeometry& geometry() {
    static const BandGeometry g = [] {
        BandGeometry out;
        constexpr double kHalfBand = 1.122462048309373;  // 2^(1/6)
        std::array<double, kThirdOctaveBands> centres = third_octave_centres();
        for (std::size_t k = 0; k < kThirdOctaveBands; ++k) {
            double f = centres[k];
            out.centre[k] = f;
            out.z[k] = bark(f);
            // The band edges lie a sixth of an octave either side of the centre; the minimum keeps
            // the factor on a band's loudness above 0.
            out.width[k] = std::max(bark(f * kHalfBand) - bark(f / kHalfBand), 0.05);
            out.harsh[k] = f >= 1900.0 && f <= 5100.0;
        }
        return out;
    }();
    return g;
}

// The two branches meet at 15.8 Bark, where 0.85 + 0.15 is 1. Above it the weight climbs steeply:
// 20 Bark gives about 1.73.
double sharpness_weight(double z) { return z <= 15.8 ? 1.0 : 0.85 + 0.15 * std::exp(0.42 * (z - 15.8)); }

// The element at index round((n - 1) x 0.9) of the ascending sort.
double sharpness_percentile_90(std::vector<double> values) {
    sort_total_order(values);
    // The list must hold a value, or size() - 1 wraps around. With 11 values the index is 9, the
    // second largest.
    auto index = static_cast<std::size_t>(std::round(static_cast<double>(values.size() - 1) * 0.9));
    return values[index];
}

}  // namespace

FrameLoudness frame_loudness_sharpness(std::span<const float> frame, double reference_power, double reference_db) {
    const BandGeometry& g = geometry();
    std::size_t bands = std::min(frame.size(), kThirdOctaveBands);
    FrameLoudness out;
    out.specific.resize(bands);
    double reference = std::fmax(reference_power, 1e-30);
    double weighted = 0.0, harsh = 0.0;
    for (std::size_t k = 0; k < bands; ++k) {
        // The 1e-30 floor keeps the logarithm finite for a band without power, and fmax also turns
        // a NaN power into that floor.
        double level = 10.0 * std::log10(std::fmax(static_cast<double>(frame[k]), 1e-30) / reference) + reference_db;
        double excitation = std::pow(10.0, level / 10.0);
        double threshold = std::pow(10.0, kHearingThresholdDb[k] / 10.0);
        // Excitation equal to the threshold makes the inner power 1 and the result 0; anything
        // weaker would go negative and is held at 0.
        double specific =
            std::fmax(0.08 * std::pow(threshold, 0.23) * (std::pow(0.5 + 0.5 * excitation / threshold, 0.23) - 1.0), 0.0) *
            g.width[k];
        out.specific[k] = specific;
        out.loudness += specific;
        weighted += g.z[k] * sharpness_weight(g.z[k]) * specific;
        if (g.harsh[k]) harsh += specific;
    }
    // A frame with next to no loudness keeps sharpness and harsh share at 0 instead of dividing by
    // almost nothing.
    if (out.loudness > 1e-9) {
        out.sharpness = 0.11 * weighted / out.loudness;
        out.harsh_share = harsh / out.loudness;
    }
    return out;
}

std::optional<HarshnessBands> harshness_bands(const ChannelFrames& frames, double reference_power,
                                              double reference_db) {
    // Without any power in the material there is nothing to hear: a silent frame set against a
    // silent reference would otherwise stand at the listening level.
    if (!(reference_power > 0.0)) return std::nullopt;
    std::vector<double> loudness, sharpness;
    double sum_n = 0.0, sum_ns = 0.0, sum_nh = 0.0;
    std::array<double, kThirdOctaveBands> band_sums{};
    for (const BandFrame& frame : frames) {
        double total = 0.0;
        for (float v : frame) total += static_cast<double>(v);
        // Written as a negated comparison so that a frame with a NaN total is skipped too.
        if (!(total >= 0.001 * reference_power)) continue;
        FrameLoudness f = frame_loudness_sharpness(frame, reference_power, reference_db);
        // Leaves out frames wholly under the hearing threshold, which also keeps sum_n above 0 for
        // the divisions below.
        if (!(f.loudness > 0.0)) continue;
        loudness.push_back(f.loudness);
        sharpness.push_back(f.sharpness);
        sum_n += f.loudness;
        sum_ns += f.loudness * f.sharpness;
        sum_nh += f.loudness * f.harsh_share;
        for (std::size_t k = 0; k < f.specific.size(); ++k) band_sums[k] += f.specific[k];
    }
    if (loudness.empty()) return std::nullopt;

    HarshnessBands out;
    // The count has to be read before the list is moved into the median.
    out.counted_frames = loudness.size();
    out.median_loudness = median_of(std::move(loudness));
    out.weighted_sharpness = sum_ns / sum_n;
    out.weighted_harsh_share = sum_nh / sum_n;
    out.sharpness_p90 = sharpness_percentile_90(std::move(sharpness));

    const BandGeometry& g = geometry();
    std::optional<std::size_t> peak;
    for (std::size_t k = 0; k < kThirdOctaveBands; ++k) {
        // With >= the higher of two equally loud bands wins.
        if (g.harsh[k] && band_sums[k] > 0.0 && (!peak || band_sums[k] >= band_sums[*peak])) peak = k;
    }
    if (peak) out.peak_band_hz = g.centre[*peak];
    return out;
}

}  // namespace daw::analysis
