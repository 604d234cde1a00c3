#include "analysis/noise_profile.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>

#include "analysis/audible_floor.hpp"
#include "analysis/band_ownership.hpp"
#include "analysis/median.hpp"
#include "analysis/spectrum_analyser.hpp"
#include "core/fft.hpp"
#include "core/float_cast.hpp"

namespace daw::analysis {

namespace {

constexpr double kFrameSeconds = 0.01;
constexpr double kInf = std::numeric_limits<double>::infinity();

double level_db(double mean_square) { return 10.0 * std::log10(std::fmax(mean_square, 1e-20)); }

struct Phrase {
    std::size_t start, end;  // frames, half-open
};

// Everything the steps share, computed once per call.
struct Frames {
    std::span<const float> left, right;
    double rate = 0.0;
    std::size_t n = 0;
    std::vector<float> mono;
    std::size_t hop = 1;
    std::vector<double> energies;
    std::vector<double> levels;
    std::vector<Phrase> phrases;
    std::vector<std::size_t> phrase_frames;
    std::vector<bool> in_phrase;
    double phrase_level = -kInf;
    std::optional<double> p10;
    bool analysed = false;

    std::span<const float> frame_samples(std::size_t t) const {
        std::size_t begin = std::min(n, t * hop);
        return std::span<const float>(mono).subspan(begin, std::min(n, (t + 1) * hop) - begin);
    }
};

// Percentile of ascending levels at index floor(p x max(m - 1, 0)); absent without levels.
std::optional<double> phrase_level_percentile(const std::vector<double>& sorted, double p) {
    auto index = static_cast<std::size_t>(std::floor(p * static_cast<double>(sorted.empty() ? 0 : sorted.size() - 1)));
    if (index >= sorted.size()) return std::nullopt;
    return sorted[index];
}

Frames build_frames(std::span<const float> left, std::span<const float> right, std::uint32_t sample_rate) {
    Frames f;
    f.left = left;
    f.right = right;
    f.rate = static_cast<double>(sample_rate);
    f.n = std::min(left.size(), right.size());
    f.mono.resize(f.n);
    for (std::size_t i = 0; i < f.n; ++i) f.mono[i] = (left[i] + right[i]) * 0.5f;
    f.hop = std::max<std::size_t>(1, core::saturating_cast<std::size_t>(std::floor(f.rate * 0.01)));

    std::size_t frames = (f.n + f.hop - 1) / f.hop;
    f.energies.resize(frames);
    f.levels.resize(frames);
    for (std::size_t t = 0; t < frames; ++t) {
        double sum = 0.0;
        std::span<const float> s = f.frame_samples(t);
        for (float x : s) sum += static_cast<double>(x) * static_cast<double>(x);
        f.energies[t] = sum / static_cast<double>(s.size());
        f.levels[t] = level_db(f.energies[t]);
    }

    // Gate: 40 dB under the loudest second.
    double gate = -kInf;
    for (std::size_t c = 0; c < frames; c += 100) {
        std::size_t end = std::min(frames, c + 100);
        double sum = 0.0;
        for (std::size_t t = c; t < end; ++t) sum += f.energies[t];
        gate = std::max(gate, level_db(sum / static_cast<double>(end - c)) - 40.0);
    }

    // Phrases bridge quiet stretches of up to 2 s.
    for (std::size_t t = 0; t < frames; ++t) {
        if (!(f.levels[t] >= gate && f.levels[t] >= -70.0)) continue;
        if (f.phrases.empty() || static_cast<double>(t - f.phrases.back().end) * kFrameSeconds > 2.0) {
            f.phrases.push_back({t, t + 1});
        } else {
            f.phrases.back().end = t + 1;
        }
    }
    f.in_phrase.assign(frames, false);
    for (const Phrase& p : f.phrases) {
        for (std::size_t t = p.start; t < p.end; ++t) {
            f.phrase_frames.push_back(t);
            f.in_phrase[t] = true;
        }
    }

    std::vector<double> audible;
    for (std::size_t t : f.phrase_frames) {
        if (f.levels[t] > -90.0) audible.push_back(f.levels[t]);
    }
    sort_total_order(audible);
    f.phrase_level = phrase_level_percentile(audible, 0.9).value_or(-kInf);
    // When a tenth of the phrases or more is digital silence, the quietest tenth is that silence:
    // there is no floor to read, and the audible frames are the phrases themselves.
    const std::size_t silent = f.phrase_frames.size() - audible.size();
    if (10 * silent < f.phrase_frames.size()) f.p10 = phrase_level_percentile(audible, 0.1);
    f.analysed = f.p10 && f.phrase_level - *f.p10 >= 25.0;
    return f;
}

// ---- floor and kind ----

struct SpectrumBands {
    const std::vector<double>& power;
    double bw;

    std::size_t index(double hz) const {
        return std::min<std::size_t>(core::saturating_cast<std::size_t>(std::floor(hz / bw)), power.size());
    }
    bool empty(double from_hz, double to_hz) const { return index(from_hz) >= index(to_hz); }
    double sum(double from_hz, double to_hz) const {
        double s = 0.0;
        for (std::size_t k = index(from_hz); k < index(to_hz); ++k) s += power[k];
        return s;
    }
};

std::optional<double> hum_score(const SpectrumBands& bands, double f0) {
    double total = 0.0;
    for (int h = 1; h <= 3; ++h) {
        double f = h * f0;
        double peak = bands.empty(f - 2.0, f + 2.0) ? -200.0 : level_db(0.25 * bands.sum(f - 2.0, f + 2.0));
        double surround = level_db((bands.sum(f - 20.0, f - 6.0) + bands.sum(f + 6.0, f + 20.0)) / 28.0);
        total += peak - surround;
    }
    double score = total / 3.0;
    if (!(score >= 10.0)) return std::nullopt;
    return score;
}

struct FloorKind {
    std::optional<std::string> kind;
    std::optional<NoiseHum> hum;
    bool tails = false;
};

constexpr std::size_t kSpectrumSize = 16384;

// The mono samples of the phrase frames whose level is at most `ceiling` dB (digital silence left out).
std::vector<float> samples_at_most(const Frames& f, const std::vector<double>& levels, double ceiling) {
    std::vector<float> out;
    for (std::size_t t : f.phrase_frames) {
        if (levels[t] <= ceiling && f.energies[t] > 0.0) {
            std::span<const float> s = f.frame_samples(t);
            out.insert(out.end(), s.begin(), s.end());
        }
    }
    return out;
}

// Whether the loudest line of a hum at `f0` (one of its first three harmonics, the power of its
// window's main lobe) is heard beside the track's loudest band: the rounding lines of
// undithered samples follow a low note's harmonics in the pauses as a hum does, far under it.
bool hum_heard(const Frames& f, const SpectrumBands& bands, double f0) {
    // A full-scale sine's power in the positive half of the Hann-weighted transform: 3 N^2 / 32.
    const double size = static_cast<double>(kSpectrumSize);
    const double full_scale = 3.0 * size * size / 32.0;
    double line = 0.0;
    for (int h = 1; h <= 3; ++h) line = std::max(line, bands.sum(h * f0 - 6.0, h * f0 + 6.0));
    const std::vector<SpectrumFrame> track = spectrum_frames(f.mono, static_cast<std::uint32_t>(f.rate));
    std::vector<std::size_t> all(track.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    return audible(10.0 * std::log10(std::fmax(line, 1e-30) / full_scale), loudest_band_dbfs(track, all));
}

// A 10 ms frame holds 0.6 of a 60 Hz cycle, so where a hum rules the pauses the frames' levels
// follow its phase, and the quietest frames are one phase of it cut out again and again: a tone
// at 100 Hz, not at 60. Over five frames (2.5 cycles at 50 Hz, 3 at 60 Hz) the level no longer
// depends on the phase, so the hum is looked for in the frames whose five-frame level lies within
// 3 dB of its own tenth percentile: whole stretches of pause.
std::optional<NoiseHum> find_hum(const Frames& f) {
    const std::size_t frames = f.energies.size();
    std::vector<double> smooth(frames);
    for (std::size_t t = 0; t < frames; ++t) {
        const std::size_t from = t >= 2 ? t - 2 : 0, to = std::min(frames, t + 3);
        double sum = 0.0;
        for (std::size_t i = from; i < to; ++i) sum += f.energies[i];
        smooth[t] = level_db(sum / static_cast<double>(to - from));
    }
    std::vector<double> sounding;
    for (std::size_t t : f.phrase_frames)
        if (f.energies[t] > 0.0) sounding.push_back(smooth[t]);
    sort_total_order(sounding);
    const std::optional<double> p10 = phrase_level_percentile(sounding, 0.1);
    if (!p10) return std::nullopt;
    const std::vector<float> pauses = samples_at_most(f, smooth, *p10 + 3.0);
    if (pauses.size() < 10 * f.hop) return std::nullopt;
    const std::vector<double> power = averaged_power_spectrum(pauses, kSpectrumSize);
    const SpectrumBands bands{power, f.rate / static_cast<double>(kSpectrumSize)};
    const std::optional<double> hum50 = hum_score(bands, 50.0), hum60 = hum_score(bands, 60.0);
    std::optional<NoiseHum> hum;
    if (hum60 && (!hum50 || *hum60 > *hum50)) hum = NoiseHum{60.0, *hum60};
    else if (hum50) hum = NoiseHum{50.0, *hum50};
    if (hum && !hum_heard(f, bands, hum->frequency_hz)) return std::nullopt;
    return hum;
}

FloorKind floor_kind(const Frames& f) {
    const std::vector<float> quiet = samples_at_most(f, f.levels, *f.p10 + 3.0);
    if (quiet.size() < 10 * f.hop) return {};

    constexpr std::size_t kSize = kSpectrumSize, kBins = kSize / 2;
    std::vector<double> power = averaged_power_spectrum(quiet, kSize);
    SpectrumBands bands{power, f.rate / static_cast<double>(kSize)};
    double total = std::max(bands.sum(20.0, f.rate * 0.5), 1e-30);

    FloorKind out;
    out.hum = find_hum(f);

    // Share of the 200 Hz to 8 kHz power held by narrow peaks a third of an octave proud.
    std::vector<double> levels(kBins);
    for (std::size_t k = 0; k < kBins; ++k) levels[k] = level_db(power[k]);
    double tonal_total = 0.0, peak_sum = 0.0;
    std::size_t end = std::min<std::size_t>(kBins - 1, bands.index(8000.0));
    for (std::size_t k = std::max<std::size_t>(1, bands.index(200.0)); k < end; ++k) {
        auto lo = std::min<std::size_t>(kBins - 1, static_cast<std::size_t>(0.7937005259840998 * static_cast<double>(k)));
        auto hi = std::min<std::size_t>(kBins - 1, static_cast<std::size_t>(1.2599210498948732 * static_cast<double>(k)));
        double mean = 0.0;
        for (std::size_t i = lo; i <= hi; ++i) mean += levels[i];
        mean /= static_cast<double>(hi - lo + 1);
        tonal_total += power[k];
        if (levels[k] - mean >= 12.0 && levels[k] >= levels[k - 1] && levels[k] >= levels[k + 1]) {
            peak_sum += power[k - 1] + power[k] + power[k + 1];
        }
    }

    if (out.hum) {
        out.kind = "hum";
    } else if (bands.sum(2000.0, 20000.0) / total > 0.5) {
        out.kind = "hiss";
    } else if (bands.sum(20.0, 150.0) / total > 0.5) {
        out.kind = "rumble";
    } else {
        out.kind = "broadband";
    }
    out.tails = !out.hum && tonal_total > 0.0 && peak_sum / tonal_total > 0.3;
    return out;
}

// ---- clicks, clipping, breaths, decay, top band ----

// Corners a waveform makes every period (a sawtooth's reset, a square's edges) pass every test of
// a click. What tells them apart is that they repeat: a corner is one of four or more peaks in a row
// whose spacing is a period of 0.5 to 25 ms that changes little from one step to the next, so a
// melody, a glide and a vibrato are all corners. A click stands apart from such a chain, even one
// half or a third of a period after a corner, since no peaks continue its spacing.
struct Candidate {
    std::size_t j;
    float d;
};

// The steps of a chain of a waveform's peaks may grow or shrink (a vibrato, a glide), so inside a
// chain each step need only be close to the one before. A click a few samples off the corners' beat
// can begin or end such a chain but never sit inside one, so a chain's ends are taken as peaks of
// the waveform only where their step matches the next one closely.
bool close_step(double step, double other) { return std::abs(step - other) <= std::max(4.0, 0.04 * other); }
constexpr double kTight = 0.03;

std::vector<bool> periodic_peaks(const std::vector<std::size_t>& peaks, double rate) {
    std::vector<bool> periodic(peaks.size(), false);
    const double shortest = 0.0005 * rate, longest = 0.025 * rate;
    // The first peak from a position on, within the tolerance of a step.
    auto near = [&](double at, double step) -> std::optional<std::size_t> {
        const double tolerance = std::max(4.0, 0.04 * step);
        auto it = std::lower_bound(peaks.begin(), peaks.end(), at - tolerance,
                                   [](std::size_t p, double v) { return static_cast<double>(p) < v; });
        if (it == peaks.end() || static_cast<double>(*it) > at + tolerance) return std::nullopt;
        return *it;
    };
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        for (std::size_t k = i + 1; k < std::min(peaks.size(), i + 4); ++k) {
            const double step = static_cast<double>(peaks[k] - peaks[i]);
            if (step > longest) break;
            if (step < shortest) continue;
            std::array<std::size_t, 4> chain{peaks[i], peaks[k], 0, 0};
            bool whole = true;
            for (std::size_t n = 2; n < 4 && whole; ++n) {
                const double before = static_cast<double>(chain[n - 1] - chain[n - 2]);
                std::optional<std::size_t> next = near(static_cast<double>(chain[n - 1]) + before, before);
                whole = next && *next > chain[n - 1];
                if (whole) chain[n] = *next;
            }
            if (!whole) continue;
            const double s1 = static_cast<double>(chain[1] - chain[0]), s2 = static_cast<double>(chain[2] - chain[1]),
                         s3 = static_cast<double>(chain[3] - chain[2]);
            if (!close_step(s2, s1) || !close_step(s3, s2)) continue;
            auto index = [&](std::size_t at) {
                return static_cast<std::size_t>(std::lower_bound(peaks.begin(), peaks.end(), at) - peaks.begin());
            };
            const std::size_t last = index(chain[3]);
            periodic[k] = periodic[index(chain[2])] = true;
            // An end's step is held to the spacing of the peaks beside it, not to the chain's step,
            // which may span several of them.
            const double after_first = static_cast<double>(peaks[i + 1] - peaks[i]);
            const double before_last = static_cast<double>(peaks[last] - peaks[last - 1]);
            if (std::abs(s1 - s2) <= std::max(4.0, kTight * after_first)) periodic[i] = true;
            if (std::abs(s3 - s2) <= std::max(4.0, kTight * before_last)) periodic[last] = true;
        }
    }
    return periodic;
}

// Which candidates are a waveform's corners. A corner's second difference spreads over a sample or
// two, so the chains are looked for among the largest candidate of each such cluster.
std::vector<bool> waveform_corners(const std::vector<Candidate>& all, double rate) {
    std::vector<std::size_t> peaks, cluster_of(all.size());
    for (std::size_t i = 0; i < all.size();) {
        std::size_t best = i, end = i + 1;
        while (end < all.size() && all[end].j - all[end - 1].j <= 2) {
            if (all[end].d > all[best].d) best = end;
            ++end;
        }
        for (std::size_t m = i; m < end; ++m) cluster_of[m] = peaks.size();
        peaks.push_back(all[best].j);
        i = end;
    }
    const std::vector<bool> periodic = periodic_peaks(peaks, rate);
    std::vector<bool> corner(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) corner[i] = periodic[cluster_of[i]];
    return corner;
}

std::vector<Candidate> click_candidates(const Frames& f) {
    std::vector<Candidate> out;
    std::size_t count = f.n - 2;
    std::vector<float> d(count);
    for (std::size_t j = 0; j < count; ++j) d[j] = std::abs(f.mono[j + 2] - 2.0f * f.mono[j + 1] + f.mono[j]);
    std::vector<double> s(count + 1, 0.0), q(f.n, 0.0);
    for (std::size_t i = 0; i < count; ++i) s[i + 1] = s[i] + static_cast<double>(d[i]);
    for (std::size_t i = 1; i < f.n; ++i) q[i] = q[i - 1] + static_cast<double>(f.mono[i]) * f.mono[i];
    std::size_t w = core::saturating_cast<std::size_t>(std::floor(0.005 * f.rate));
    for (std::size_t j = 0; j < count; ++j) {
        if (!(d[j] >= 0.003f)) continue;
        std::size_t lo = j > w ? j - w : 0;
        std::size_t hi = std::min(f.n - 2, j + std::min(w, f.n));
        auto c = static_cast<double>(hi - lo);
        double local = std::sqrt((q[hi] - q[lo]) / std::max(c, 1.0));
        double dj = static_cast<double>(d[j]);
        if (!(dj > 2.0 * local)) continue;
        double mean_other = (s[hi] - s[lo] - dj) / std::max(c - 1.0, 1.0);
        std::size_t frame = (j + 2) / f.hop;
        if (frame >= f.in_phrase.size() || !f.in_phrase[frame]) continue;
        if (!(dj > 12.0 * mean_other)) continue;
        out.push_back({j, d[j]});
    }
    return out;
}

void find_clicks(const Frames& f, NoiseProfile& out) {
    std::vector<std::size_t> counted;
    if (f.n >= 4) {
        const std::vector<Candidate> candidates = click_candidates(f);
        const std::vector<bool> corner = waveform_corners(candidates, f.rate);
        std::size_t w = core::saturating_cast<std::size_t>(std::floor(0.005 * f.rate));
        std::optional<std::size_t> last;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const std::size_t j = candidates[i].j;
            if (corner[i]) continue;
            // Candidates within w samples of the first counted sample belong to that click.
            if (last && j - *last <= w) continue;
            counted.push_back(j + 2);
            last = j;
        }
    }
    const auto clicks = static_cast<std::uint64_t>(counted.size());
    for (std::size_t k = 0; k < counted.size() && k < 12; ++k)
        out.click_times.push_back(static_cast<double>(counted[k]) / f.rate);
    double phrase_seconds = out.phrase_seconds;
    out.clicks_per_minute = phrase_seconds > 0.0 ? static_cast<double>(clicks) * 60.0 / phrase_seconds : 0.0;
}

// A clipped top holds its samples at one level (within a few 16-bit steps) where the waveform
// runs into it: next to the top, the wave moves by at least 0.1 % of the level a sample. The crest
// of a low tone near full scale also holds a few samples at one level once they are rounded to
// 16 bits, but it rounds off in steps of a quantum or two.
constexpr float kFlatShare = 1e-4f, kEdgeShare = 1e-3f;

std::uint64_t clipped_runs_of(std::span<const float> x, float threshold) {
    std::uint64_t runs = 0;
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n;) {
        const float level = x[i], a = std::abs(level);
        if (!(a >= threshold)) {  // NaN starts no run
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < n && std::abs(x[end]) >= threshold && std::abs(x[end] - level) <= kFlatShare * a) ++end;
        // A step that is not small, NaN included.
        const auto steep = [&](float u, float v) { return !(std::abs(u - v) < kEdgeShare * a); };
        const bool entered = i > 0 && (steep(x[i - 1], level) || (i > 1 && steep(x[i - 2], x[i - 1])));
        const bool left = end < n && (steep(x[end], level) || (end + 1 < n && steep(x[end + 1], x[end])));
        // A run still open at the channel's end is not counted.
        if (end < n && end - i >= 3 && (entered || left)) ++runs;
        i = end;
    }
    return runs;
}

std::uint64_t count_clipped_runs(const Frames& f, bool mono_source) {
    float peak = 0.0f;
    auto raise = [&](std::span<const float> xs) {
        for (float x : xs) peak = std::max(peak, std::abs(x));  // NaN never raises it
    };
    raise(f.mono);
    raise(f.left);
    raise(f.right);
    // A one-channel source rendered in the middle reaches each side at the pan law's -3 dB, so
    // its clip level lies there.
    constexpr float kCentreGain = 0.70710677f;
    if (!(peak >= 0.98f * (mono_source ? kCentreGain : 1.0f))) return 0;
    const float threshold = peak * 0.999f;
    return clipped_runs_of(f.left, threshold) + clipped_runs_of(f.right, threshold);
}

void find_breaths(const Frames& f, NoiseProfile& out) {
    double base = f.analysed ? *f.p10 : f.phrase_level - 50.0;
    auto breath_level = [&](std::size_t t) { return base + 10.0 < f.levels[t] && f.levels[t] < f.phrase_level - 10.0; };

    std::vector<double> found;
    std::size_t frames = f.levels.size();
    std::size_t t = 0;
    while (t < frames) {
        if (!breath_level(t)) {
            ++t;
            continue;
        }
        std::size_t s = t;
        while (t < frames && breath_level(t)) ++t;
        std::size_t e = t;
        double seconds = static_cast<double>(e - s) * kFrameSeconds;
        if (!(seconds >= 0.12 && seconds <= 0.9)) continue;

        std::size_t begin = std::min(f.n, s * f.hop), end = std::min(f.n, e * f.hop);
        std::span<const float> samples = std::span<const float>(f.mono).subspan(begin, end - begin);
        std::size_t size = 256;
        if (samples.size() >= 2) size = std::clamp<std::size_t>(std::bit_ceil(samples.size()) / 2, 256, 2048);
        std::vector<double> power = averaged_power_spectrum(samples, size);

        double total = 0.0, high = 0.0, log_sum = 0.0;
        for (std::size_t k = 0; k < power.size(); ++k) {
            total += power[k];
            if (static_cast<double>(k) * f.rate / static_cast<double>(size) >= 1000.0) high += power[k];
            log_sum += std::log(std::fmax(power[k], 1e-30));
        }
        double bins = static_cast<double>(power.size());
        double flatness = std::exp(log_sum / bins) / (std::max(total, 1e-30) / bins);
        if (!(high / std::max(total, 1e-30) > 0.6 && flatness > 0.1)) continue;

        double energy = 0.0;
        for (std::size_t i = s; i < e; ++i) energy += f.energies[i];
        found.push_back(level_db(energy / static_cast<double>(e - s)) - f.phrase_level);
    }
    out.breath_count = found.size();
    if (!found.empty()) out.breath_level_db = median_of(std::move(found));
}

void find_decay(const Frames& f, NoiseProfile& out) {
    std::vector<double> decays;
    std::size_t frames = f.levels.size();
    for (const Phrase& p : f.phrases) {
        double reference = -kInf;
        std::size_t tail = std::min<std::size_t>(10, p.end - p.start);
        for (std::size_t t = p.end - tail; t < p.end; ++t) reference = std::max(reference, f.levels[t]);
        for (std::size_t t = p.end; t < frames; ++t) {
            if (f.levels[t] < reference - 25.0) {
                std::size_t i = t - p.end;
                if (i < 300) decays.push_back(static_cast<double>(i) * 0.01 * 1000.0);
                break;
            }
        }
    }
    if (!decays.empty()) out.decay_ms = median_of(std::move(decays));
}

struct NoiseBand {
    double centre_hz;
    double level_db;
};

// Third-octave levels from 25 Hz up to 0.45 x rate of a 4096-point averaged spectrum.
std::vector<NoiseBand> noise_band_levels(const std::vector<double>& power, double rate) {
    constexpr double kEdge = 1.122462048309373;
    double bw = rate / 4096.0;
    auto bound = [&](double bin) {
        return std::min<std::size_t>(core::saturating_cast<std::size_t>(bin), power.size());
    };
    std::vector<NoiseBand> bands;
    for (int i = 0; i < 32; ++i) {
        double c = 25.0 * std::pow(2.0, static_cast<double>(i) / 3.0);
        if (c >= 0.45 * rate) continue;
        std::size_t lo = bound(std::floor(c / kEdge / bw)), hi = bound(std::ceil(c * kEdge / bw));
        double level = -200.0;
        if (lo < hi) {
            double sum = 0.0;
            for (std::size_t k = lo; k < hi; ++k) sum += power[k];
            level = level_db(sum);
        }
        bands.push_back({c, level});
    }
    return bands;
}

double find_top_band(const Frames& f) {
    std::vector<float> bright;
    std::size_t taken = 0;
    for (std::size_t t : f.phrase_frames) {
        if (taken == 3000) break;
        if (!(f.levels[t] >= f.phrase_level - 6.0)) continue;
        std::span<const float> s = f.frame_samples(t);
        bright.insert(bright.end(), s.begin(), s.end());
        ++taken;
    }
    if (bright.size() < 4096) return 0.0;
    std::vector<NoiseBand> bands = noise_band_levels(averaged_power_spectrum(bright, 4096), f.rate);
    double loudest = -kInf;
    for (const NoiseBand& b : bands) loudest = std::fmax(loudest, b.level_db);
    for (auto it = bands.rbegin(); it != bands.rend(); ++it) {
        if (it->level_db >= loudest - 50.0) return it->centre_hz;
    }
    return 0.0;
}

}  // namespace

std::vector<double> averaged_power_spectrum(std::span<const float> samples, std::size_t size) {
    std::size_t bins = size / 2;
    if (bins == 0) return {};
    std::vector<float> window(size);
    for (std::size_t j = 0; j < size; ++j) {
        window[j] = 0.5f - 0.5f * std::cos(static_cast<float>(j) * 6.2831855f / static_cast<float>(size));
    }
    core::ComplexFft<float> fft(size);
    std::vector<std::complex<float>> buffer(size);
    std::vector<double> sums(bins, 0.0);
    std::size_t segments = 0;
    for (std::size_t start = 0; start < samples.size(); start += size) {
        std::size_t length = std::min(size, samples.size() - start);
        if (segments > 0 && length < size / 2) break;
        for (std::size_t j = 0; j < size; ++j) {
            buffer[j] = {j < length ? window[j] * samples[start + j] : 0.0f, 0.0f};
        }
        fft.forward(buffer.data(), buffer.data());
        for (std::size_t k = 0; k < bins; ++k) {
            float re = buffer[k].real(), im = buffer[k].imag();
            sums[k] += static_cast<double>(re * re + im * im);
        }
        ++segments;
    }
    double divisor = static_cast<double>(std::max<std::size_t>(segments, 1));
    for (double& s : sums) s /= divisor;
    return sums;
}

NoiseProfile noise_profile(std::span<const float> left, std::span<const float> right, std::uint32_t sample_rate,
                           bool mono_source) {
    Frames f = build_frames(left, right, sample_rate);
    NoiseProfile out;
    out.phrase_seconds = static_cast<double>(f.phrase_frames.size()) * kFrameSeconds;
    out.phrase_level_db = f.phrase_level;

    std::size_t silent = 0;
    for (std::size_t t : f.phrase_frames) silent += f.energies[t] == 0.0 ? 1 : 0;
    if (!f.phrase_frames.empty()) {
        out.silence_share = static_cast<double>(silent) / static_cast<double>(f.phrase_frames.size());
    }

    FloorKind floor;
    if (f.p10 && sample_rate > 0) floor = floor_kind(f);
    // Pauses less than 25 dB under the phrases may hold the music's own tails, so their noise has
    // no kind there; but mains hum is told apart from music at any margin, and a hum loud enough
    // to sit near the phrases is the worse for it: it names the floor whatever the margin.
    if (!f.analysed && !floor.hum) floor = {};
    if (f.p10) out.quiet_margin_db = f.phrase_level - *f.p10;
    if ((f.analysed && !floor.tails) || floor.hum) {
        out.floor_db = *f.p10;
        out.floor_margin_db = f.phrase_level - *f.p10;
    }
    out.hum = floor.hum;
    out.kind = floor.tails ? std::optional<std::string>("tails") : floor.kind;

    if (sample_rate > 0) {
        find_clicks(f, out);
        find_breaths(f, out);
        out.top_band_hz = find_top_band(f);
    }
    out.clipped_runs = count_clipped_runs(f, mono_source);
    find_decay(f, out);
    return out;
}

}  // namespace daw::analysis
