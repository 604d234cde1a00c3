#include "arrange/waveform.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/float_cast.hpp"

namespace daw::arrange {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

struct Extremes {
    float min = kInf, max = -kInf;
    void take(float lo, float hi) {
        if (lo < min) min = lo;  // a NaN changes neither
        if (hi > max) max = hi;
    }
    void scan(const std::vector<float>& samples, std::uint64_t from, std::uint64_t to) {
        const float* p = samples.data();
        float lo = min, hi = max;
        for (std::uint64_t i = from; i < to; ++i) {
            const float s = p[i];
            lo = s < lo ? s : lo;
            hi = s > hi ? s : hi;
        }
        min = lo;
        max = hi;
    }
    graph::MinMax result() const { return min <= max ? graph::MinMax{min, max} : graph::MinMax{0.0f, 0.0f}; }
};

void range_into(const graph::WaveformOverview& cache, std::size_t channel, std::uint64_t start, std::uint64_t end,
                Extremes& e) {
    if (!cache.audio || channel >= cache.channels.size() || channel >= cache.audio->channels.size()) return;
    const std::vector<float>& samples = cache.audio->channels[channel];
    end = std::min<std::uint64_t>(end, cache.audio->channels.front().size());
    end = std::min<std::uint64_t>(end, samples.size());
    if (start >= end) return;
    const std::uint64_t first = (start + graph::kOverviewBlock - 1) / graph::kOverviewBlock;
    const std::uint64_t last = end / graph::kOverviewBlock;
    if (first > last) {
        e.scan(samples, start, end);
        return;
    }
    e.scan(samples, start, first * graph::kOverviewBlock);
    e.scan(samples, last * graph::kOverviewBlock, end);
    const graph::OverviewPyramid& pyramid = cache.channels[channel];
    if (pyramid.empty()) return;
    const std::uint64_t top = pyramid.size() - 1;
    for (std::uint64_t h = first; h < last;) {
        const std::uint64_t trailing = h == 0 ? top : static_cast<std::uint64_t>(std::countr_zero(h));
        const std::uint64_t fits = static_cast<std::uint64_t>(std::bit_width(last - h) - 1);
        const std::uint64_t k = std::min({trailing, fits, top});
        const graph::OverviewLevel& level = pyramid[k];
        const std::uint64_t j = h >> k;
        if (j < level.size()) e.take(level[j].min, level[j].max);
        h += std::uint64_t{1} << k;
    }
}

double sample_rate_of(const graph::WaveformOverview& cache) {
    return cache.audio && cache.audio->sample_rate > 0 ? static_cast<double>(cache.audio->sample_rate) : 0.0;
}

}  // namespace

graph::MinMax peak_range(const graph::WaveformOverview& cache, std::size_t channel, std::uint64_t start,
                         std::uint64_t end) {
    Extremes e;
    range_into(cache, channel, start, end, e);
    return e.result();
}

bool draws_samples(const graph::WaveformOverview& cache, double pixels_per_second) {
    const double rate = sample_rate_of(cache);
    return rate > 0 && pixels_per_second >= rate;
}

void waveform_columns(const graph::WaveformOverview& cache, const WaveformPlacement& p, std::vector<WaveColumn>& out) {
    const double rate = sample_rate_of(cache);
    if (!(rate > 0) || !(p.pixels_per_second > 0)) return;
    const double from = std::floor(std::max(p.clip_left, p.span_left));
    const double to = std::ceil(std::min(p.clip_right, p.span_right));
    if (!(from < to) || !std::isfinite(from) || !std::isfinite(to)) return;
    const std::size_t channels = cache.channels.size();
    out.reserve(out.size() + static_cast<std::size_t>(to - from));
    const double seconds_per_pixel = 1.0 / p.pixels_per_second;
    for (double x = from; x < to; x += 1.0) {
        const double t0 = p.offset_sec + (x - p.clip_left) * seconds_per_pixel;
        const double t1 = t0 + seconds_per_pixel;
        const std::uint64_t s0 = core::saturating_cast<std::uint64_t>(std::max(std::floor(t0 * rate), 0.0));
        const std::uint64_t s1 = std::max(core::saturating_cast<std::uint64_t>(std::max(std::floor(t1 * rate), 0.0)), s0 + 1);
        Extremes e;
        if (p.one_channel) {
            range_into(cache, p.channel, s0, s1, e);
        } else {
            for (std::size_t c = 0; c < channels; ++c) range_into(cache, c, s0, s1, e);
        }
        const graph::MinMax m = e.result();
        out.push_back({static_cast<float>(x), p.centre_y - m.max * p.half_height, p.centre_y - m.min * p.half_height});
    }
}

std::vector<std::vector<WavePoint>> waveform_samples(const graph::WaveformOverview& cache, const WaveformPlacement& p) {
    std::vector<std::vector<WavePoint>> lines;
    const double rate = sample_rate_of(cache);
    if (!(rate > 0) || !cache.audio) return lines;
    const double from = std::floor(std::max(p.clip_left, p.span_left));
    const double to = std::ceil(std::min(p.clip_right, p.span_right));
    if (!(from < to)) return lines;
    auto time_at = [&](double x) { return p.offset_sec + (x - p.clip_left) / p.pixels_per_second; };
    const std::uint64_t length = cache.audio->frames();
    const std::uint64_t first = core::saturating_cast<std::uint64_t>(std::max(std::floor(time_at(from) * rate) - 1, 0.0));
    const std::uint64_t last =
        std::min(core::saturating_cast<std::uint64_t>(std::max(std::floor(time_at(to) * rate) + 2, 0.0)), length);
    for (std::size_t c = 0; c < cache.audio->channels.size(); ++c) {
        if (p.one_channel && c != p.channel) continue;
        const std::vector<float>& samples = cache.audio->channels[c];
        std::vector<WavePoint>& line = lines.emplace_back();
        for (std::uint64_t i = first; i < last && i < samples.size(); ++i) {
            const float v = samples[i];
            if (std::isnan(v)) continue;
            const double x = p.clip_left + (double(i) / rate - p.offset_sec) * p.pixels_per_second;
            line.push_back({static_cast<float>(x), p.centre_y - v * p.half_height});
        }
    }
    return lines;
}

std::vector<BodyPart> clip_body_parts(double clip_left, double clip_right, double clip_start, double pixels_per_second,
                                      const std::vector<std::pair<double, double>>& heard_spans, float overlap_opacity) {
    std::vector<BodyPart> parts;
    double d = clip_left;
    for (const auto& [start, end] : heard_spans) {
        const double x = std::max(clip_left + (start - clip_start) * pixels_per_second, clip_left);
        if (d < x) parts.push_back({d, x, overlap_opacity});
        const double right = std::min(clip_left + (end - clip_start) * pixels_per_second, clip_right);
        parts.push_back({x, right, 1.0f});
        d = right;
    }
    if (d < clip_right) parts.push_back({d, clip_right, overlap_opacity});
    return parts;
}

double waveform_scale(double gain_db, double wave_zoom) { return std::min(std::pow(10.0, gain_db / 20.0), 4.0) * wave_zoom; }

Colour lighten_for_waveform(Colour colour) {
    auto lift = [](std::uint8_t c) { return static_cast<std::uint8_t>(std::lround((255 - c) * 0.18 + c)); };
    return {lift(colour.r), lift(colour.g), lift(colour.b), lift(colour.a)};
}

bool split_stereo_lanes(const graph::WaveformOverview* cache, double inner_height) {
    return cache && cache->channels.size() > 1 && inner_height >= 24.0;
}

}  // namespace daw::arrange
