#include "analysis/align_features.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>

#include "analysis/median.hpp"
#include "core/fft.hpp"
#include "core/float_cast.hpp"

namespace daw::analysis {
namespace {

bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }

double mel(double f) { return 2595.0 * std::log10(1.0 + f / 700.0); }
double mel_to_hz(double m) { return 700.0 * (std::pow(10.0, m / 2595.0) - 1.0); }

}  // namespace

double alignment_rank_percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0.0;
    sort_total_order(values);
    const auto index = static_cast<std::size_t>(std::round(q * static_cast<double>(values.size() - 1)));
    return values[std::min(index, values.size() - 1)];
}

bool align_options_valid(const AlignOptions& o) {
    return within(o.hop_ms, 1.0, 20.0) && within(o.max_offset_ms, 10.0, 2000.0) &&
           within(o.smoothing_ms, 0.0, 200.0) && within(o.onset_weight, 0.0, 10.0) &&
           within(o.timing, 0.0, 1.0) && o.max_points >= 2 && o.max_points <= 4097 &&
           within(o.tolerance_ms, 0.1, 50.0);
}

std::string_view align_error_text(AlignError error) {
    switch (error) {
        case AlignError::SampleRate: return "sample rate must be 8000..384000 Hz and equal for guide and dub";
        case AlignError::Parameters: return "invalid alignment parameters";
        case AlignError::InvalidBuffer: return "expected nonempty finite audio";
        case AlignError::Limit: return "alignment exceeds sample, frame or warp point limits";
        case AlignError::NoCommonMaterial:
            return "the dub and the guide share no audible material within the maximum offset";
        case AlignError::Cancelled: return "alignment cancelled";
    }
    return "";
}

bool alignment_features_consistent(const AlignmentFeatures& f) {
    const std::size_t n = f.activity.size();
    return f.level_weight.size() == n && f.onset.size() == n && f.bands.size() / kAlignBands == n &&
           f.bands.size() % kAlignBands == 0;
}

void AlignmentFeatures::set_start_offset(std::uint64_t frames) {
    start_offset = std::min<std::uint64_t>(frames, frame_count());
}

std::vector<MelBand> mel_band_edges(std::uint32_t sample_rate, std::uint64_t fft_length) {
    const double rate = sample_rate;
    const double top = std::min(0.45 * rate, 12000.0);
    const double m0 = mel(80.0), m1 = mel(top);
    std::array<double, kAlignBands + 2> points{};
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i] = mel_to_hz(m0 + (m1 - m0) * static_cast<double>(i) / static_cast<double>(points.size() - 1));
    }
    const double d = rate / static_cast<double>(fft_length);
    const std::uint64_t nyquist = fft_length / 2;
    std::vector<MelBand> bands(kAlignBands);
    for (std::size_t b = 0; b < kAlignBands; ++b) {
        const double lo = points[b], centre = points[b + 1], hi = points[b + 2];
        const auto first = core::saturating_cast<std::uint64_t>(std::ceil(lo / d));
        const auto last = std::min(core::saturating_cast<std::uint64_t>(std::floor(hi / d)), nyquist);
        for (std::uint64_t k = first; k <= last; ++k) {
            const double f = static_cast<double>(k) * d;
            const double w = f <= centre ? (f - lo) / (centre - lo) : (hi - f) / (hi - centre);
            if (w > 0.0) bands[b].emplace_back(k, w);
        }
        if (bands[b].empty()) {
            bands[b].emplace_back(std::min(core::saturating_cast<std::uint64_t>(std::round(centre / d)), nyquist), 1.0);
        }
    }
    return bands;
}

std::expected<AlignmentFeatures, AlignError> alignment_features(std::span<const float> samples,
                                                                std::uint32_t sample_rate,
                                                                const AlignOptions& options) {
    if (sample_rate < 8000 || sample_rate > 384000) return std::unexpected(AlignError::SampleRate);
    if (!align_options_valid(options)) return std::unexpected(AlignError::Parameters);
    if (samples.empty()) return std::unexpected(AlignError::InvalidBuffer);
    for (float v : samples) {
        if (!std::isfinite(v)) return std::unexpected(AlignError::InvalidBuffer);
    }
    if (samples.size() > options.max_samples) return std::unexpected(AlignError::Limit);

    const double rate = sample_rate;
    const std::size_t n = samples.size();
    const std::size_t hop = std::max<std::size_t>(1, static_cast<std::size_t>(std::round(options.hop_ms * rate / 1000.0)));
    const std::size_t frames = (n + hop - 1) / hop;
    const std::size_t fft_length = std::max<std::size_t>(256, std::bit_floor(static_cast<std::size_t>(std::floor(0.03 * rate))));

    std::vector<double> window(fft_length);
    double window_power = 0.0;
    for (std::size_t k = 0; k < fft_length; ++k) {
        window[k] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(fft_length));
        window_power += window[k] * window[k];
    }
    const std::vector<MelBand> mel_bands = mel_band_edges(sample_rate, fft_length);
    const core::ComplexFft<double> fft(fft_length);
    std::vector<std::complex<double>> x(fft_length);
    std::vector<double> energy(frames * kAlignBands);
    std::vector<double> level(frames);
    for (std::size_t j = 0; j < frames; ++j) {
        const auto centre = static_cast<std::int64_t>(j * hop);
        for (std::size_t k = 0; k < fft_length; ++k) {
            const std::int64_t at = centre + static_cast<std::int64_t>(k) - static_cast<std::int64_t>(fft_length / 2);
            x[k] = at >= 0 && at < static_cast<std::int64_t>(n) ? samples[static_cast<std::size_t>(at)] * window[k] : 0.0;
        }
        fft.forward(x.data(), x.data());
        double total = 0.0;
        for (std::size_t b = 0; b < kAlignBands; ++b) {
            double e = 0.0;
            for (const auto& [bin, w] : mel_bands[b]) e += w * std::norm(x[bin]);
            e /= window_power;
            energy[j * kAlignBands + b] = e;
            total += e;
        }
        level[j] = 10.0 * std::log10(total + 1e-20);
    }

    const double reference = std::max(-70.0, alignment_rank_percentile(level, 0.98));
    const double floor_power = std::pow(10.0, (reference - 60.0) / 10.0) / 32.0;
    // The band energies become band levels in place: one frames x 32 array is enough.
    std::vector<double>& db = energy;
    for (double& e : db) e = 10.0 * std::log10(e + floor_power);

    AlignmentFeatures out;
    out.hop_frames = hop;
    out.sample_rate = sample_rate;
    out.bands.resize(frames * kAlignBands);
    out.activity.resize(frames);
    out.level_weight.resize(frames);
    out.onset.assign(frames, 0.0f);
    std::vector<double> raw(frames, 0.0);
    std::vector<double> busy;
    for (std::size_t j = 0; j < frames; ++j) {
        const double activity = std::clamp((level[j] - (reference - 50.0)) / 20.0, 0.0, 1.0);
        out.activity[j] = static_cast<float>(activity);
        out.level_weight[j] = static_cast<float>(std::clamp((level[j] - reference + 60.0) / 60.0, 0.0, 1.0));
        const double* row = &db[j * kAlignBands];
        double mean = 0.0;
        for (std::size_t b = 0; b < kAlignBands; ++b) mean += row[b];
        mean /= static_cast<double>(kAlignBands);
        for (std::size_t b = 0; b < kAlignBands; ++b) {
            out.bands[j * kAlignBands + b] = static_cast<float>((row[b] - mean) / 20.0 * activity);
        }
        const double* before = &db[(j >= 2 ? j - 2 : 0) * kAlignBands];
        double rise = 0.0;
        for (std::size_t b = 0; b < kAlignBands; ++b) rise += std::max(0.0, row[b] - before[b]);
        raw[j] = rise / static_cast<double>(kAlignBands);
        if (activity >= 0.5) busy.push_back(raw[j]);
    }
    if (!busy.empty()) {
        const double r = alignment_rank_percentile(std::move(busy), 0.95);
        if (r > 1e-9) {
            for (std::size_t j = 0; j < frames; ++j) out.onset[j] = static_cast<float>(std::min(raw[j] / r, 3.0));
        }
    }
    return out;
}

double warp_source_time(std::span<const std::pair<double, double>> points, double t) {
    if (points.empty()) return t;
    if (points.size() == 1) return points[0].first + (t - points[0].second);
    // The segment whose clip-time interval holds t; the outer segments extend beyond the ends.
    const auto after = std::upper_bound(points.begin(), points.end(), t,
                                        [](double v, const std::pair<double, double>& p) { return v < p.second; });
    std::size_t i = static_cast<std::size_t>(after - points.begin());
    i = std::clamp<std::size_t>(i, 1, points.size() - 1);
    const auto& [s0, t0] = points[i - 1];
    const auto& [s1, t1] = points[i];
    if (t1 == t0) return s0;
    return s0 + (t - t0) * (s1 - s0) / (t1 - t0);
}

AlignmentFeatures features_on_timeline(const AlignmentFeatures& dub, std::uint64_t frames,
                                       std::uint64_t lead, double frame_s, double offset_s,
                                       double clip_length_s,
                                       std::span<const std::pair<double, double>> warp_points) {
    AlignmentFeatures out;
    out.hop_frames = dub.hop_frames;
    out.sample_rate = dub.sample_rate;
    out.bands.assign(frames * kAlignBands, 0.0f);
    out.activity.assign(frames, 0.0f);
    out.level_weight.assign(frames, 0.0f);
    out.onset.assign(frames, 0.0f);
    const std::size_t available = dub.frame_count();
    for (std::uint64_t i = 0; i < frames; ++i) {
        const double t = (static_cast<double>(i) - static_cast<double>(lead)) * frame_s + offset_s;
        if (!(t >= 0.0 && t < clip_length_s)) continue;
        const double v = warp_source_time(warp_points, t) / frame_s;
        if (!(v > -0.5) || !std::isfinite(v)) continue;
        const auto source = v < 0.0 ? std::uint64_t{0} : core::saturating_cast<std::uint64_t>(std::round(v));
        if (source >= available) continue;
        std::copy_n(dub.bands.begin() + static_cast<std::ptrdiff_t>(source * kAlignBands), kAlignBands,
                    out.bands.begin() + static_cast<std::ptrdiff_t>(i * kAlignBands));
        out.activity[i] = dub.activity[source];
        out.level_weight[i] = dub.level_weight[source];
        out.onset[i] = dub.onset[source];
    }
    return out;
}

}  // namespace daw::analysis
