/*
 * Describes a stereo recording by its level, stereo image, steadiness, spectrum, notes and rhythm.
 * describe_mix averages the channels to a mid signal, takes its hit envelope, and joins the
 * envelope's frames in pairs to 10 ms powers, from which active_segments finds the sounding
 * stretches. The describe functions then measure within or against those stretches and write their
 * results into one shared MixDescription. The segments, their total length and the per-frame flags
 * must therefore exist first, and guess_part_kinds comes last because it works from the filled
 * description.
 */
#include "analysis/mix_description.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>

#include "analysis/band_envelopes.hpp"
#include "analysis/median.hpp"
#include "analysis/part_kinds.hpp"
#include "analysis/perception.hpp"
#include "core/fft.hpp"
#include "core/float_cast.hpp"

namespace daw::analysis {

namespace {

// The order matters: describe_spectrum indexes this table with C as 0, which puts A at 9.
constexpr std::array<const char*, 12> kPitchClasses{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Power to decibels. The lower bound keeps the logarithm finite: zero power reads -200 dB.
double level_of(double power) { return 10.0 * std::log10(std::max(power, 1e-20)); }

// How far under its loudest second a recording still sounds.
constexpr double kRangeDb = 45.0;

// Means of consecutive pairs; the last value alone when the count is odd.
std::vector<double> pair_means(std::span<const float> values) {
    // Rounded up so that an odd last value gets its own element: five values give three means.
    std::vector<double> out((values.size() + 1) / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        double a = values[2 * i];
        out[i] = 2 * i + 1 < values.size() ? (a + static_cast<double>(values[2 * i + 1])) / 2.0 : a;
    }
    return out;
}

// The kept stretches are in seconds, ascending and apart from each other.
struct Segments {
    std::vector<std::pair<double, double>> kept;
    double floor = 1e-7;  // the power under which a frame is silent: 45 dB under the loudest second, at least 1e-7
    // The end is exclusive, matching active_segments, where it is the start of the first frame
    // that no longer sounds.
    bool contains(double t) const {
        for (const auto& [start, end] : kept) {
            if (t >= start && t < end) return true;
        }
        return false;
    }
};

// Collects runs of frames above the floor, bridges short gaps, then drops what is still too short.
// The order counts: runs at 1.00-1.10 s and 2.50-2.65 s are each under 0.3 s, but the 1.4 s gap
// joins them into one segment of 1.65 s, which is kept.
Segments active_segments(const std::vector<double>& frames) {
    Segments out;
    out.floor = silence_floor(frames, 100);
    const double threshold = out.floor;
    std::vector<std::pair<double, double>> segments;
    std::size_t i = 0;
    while (i < frames.size()) {
        // Written as a negated comparison so that a NaN frame counts as silent.
        if (!(frames[i] > threshold)) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < frames.size() && frames[j] > threshold) ++j;
        const double start = static_cast<double>(i) * 0.01;
        const double end = static_cast<double>(j) * 0.01;
        // A gap under two seconds becomes part of the segment, so its quiet frames count as
        // sounding in everything measured later.
        if (!segments.empty() && start - segments.back().second < 2.0) {
            segments.back().second = end;
        } else {
            segments.emplace_back(start, end);
        }
        i = j;
    }
    for (const auto& s : segments) {
        if (s.second - s.first >= 0.3) out.kept.push_back(s);
    }
    return out;
}

// 4. Level and stereo image over the sounding segments. Side and mid lie no further apart than the
// 45 dB over which the description hears a recording (its floor of silence lies that far under
// the loudest second): equal channels read -45 dB, not the 200 dB of the logarithm's floor.
void describe_level(MixDescription& d, std::span<const float> left, std::span<const float> right, double rate) {
    const std::size_t n = std::min(left.size(), right.size());
    double power_sum = 0.0, side_sum = 0.0, mid_sum = 0.0;
    std::uint64_t counted = 0;
    for (const auto& [start, end] : d.active) {
        // The product start * rate may round to either side of the exact sample. The loop below
        // steps back while the earlier sample still qualifies, and the test inside the sample loop
        // skips one that lies too early, so the division i / rate alone decides membership.
        std::size_t first = std::min(n, core::saturating_cast<std::size_t>(std::ceil(start * rate)));
        while (first > 0 && static_cast<double>(first - 1) / rate >= start) --first;
        for (std::size_t i = first; i < n && static_cast<double>(i) / rate < end; ++i) {
            if (static_cast<double>(i) / rate < start) continue;
            const double l = left[i], r = right[i];
            power_sum += (l * l + r * r) / 2.0;
            const double s = (l - r) / 2.0, m = (l + r) / 2.0;
            side_sum += s * s;
            mid_sum += m * m;
            ++counted;
        }
    }
    // Without a counted sample the divisor is 1 and the level reads -200 dB.
    d.level_db = level_of(power_sum / static_cast<double>(std::max<std::uint64_t>(counted, 1)));
    // The sums need no division by the count, since it would cancel in the difference. With no
    // sounding sample both read -200 dB and the result is 0.
    d.side_to_mid_db = std::clamp(level_of(side_sum) - level_of(mid_sum), -kRangeDb, kRangeDb);
}

// 5. Steadiness: the share of sounding frames within 6 dB of their median level.
void describe_steadiness(MixDescription& d, const std::vector<double>& frames, const std::vector<std::uint8_t>& flags) {
    std::vector<double> active_db;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (flags[i]) active_db.push_back(level_of(frames[i]));
    }
    if (!active_db.empty()) {
        // For levels -20, -18, -30 and -21 dB the median is the upper middle, -20. Three of the
        // four lie within 6 dB of it, which gives 0.75.
        const double m = median_of(active_db);
        auto steady = std::count_if(active_db.begin(), active_db.end(), [&](double v) { return std::fabs(v - m) <= 6.0; });
        d.steadiness = static_cast<double>(steady) / static_cast<double>(active_db.size());
    }
}

// 6-11. Spectrum of the blocks whose centre sounds: band shares, centroid, tonality, the
// strongest pitch classes and the pitch range.
void describe_spectrum(MixDescription& d, const std::vector<float>& mid, const Segments& segments, double rate) {
    const std::size_t n = mid.size();
    const std::size_t floor_len = static_cast<std::size_t>(std::floor(0.3 * rate));
    // The block is the next power of two at or above 0.3 s. At 48000 Hz, 14400 samples become
    // 16384, so bins lie about 2.93 Hz apart and a block lasts about 0.34 s.
    const std::size_t y = floor_len < 2 ? 1 : std::bit_ceil(floor_len);
    const double b = rate / static_cast<double>(y);
    const std::size_t half = y / 2;
    std::vector<float> window(y);
    for (std::size_t i = 0; i < y; ++i) {
        // A Hann window, which limits the leakage of a strong tone into distant bins that the peak
        // search compares against.
        window[i] = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(y));
    }
    core::ComplexFft<float> fft(y);
    std::vector<std::complex<float>> buffer(y);
    std::vector<double> power(half), db(half), prefix(half + 1);
    std::array<double, kEnvelopeBandCount> band_power{};
    double total = 0.0, weighted = 0.0;
    double scanned = 0.0, upper = 0.0, peak_total = 0.0, upper_peak_total = 0.0;
    std::array<double, 12> classes{};
    std::vector<std::pair<double, double>> strongest;  // (frequency, peak power) per block

    // The bins from 35 Hz to 5000 Hz, which set the peak threshold of each block. At 48000 Hz they
    // are 12 to 1706.
    const std::int64_t lo = core::saturating_cast<std::int64_t>(std::ceil(35.0 / b));
    const std::int64_t hi = std::min<std::int64_t>(static_cast<std::int64_t>(half) - 1,
                                                   core::saturating_cast<std::int64_t>(std::floor(5000.0 / b)));
    const std::int64_t k150 = core::saturating_cast<std::int64_t>(std::round(150.0 / b));
    // The peak test reads 15 bins to either side, so the scan stays that far from both ends of the
    // spectrum. At 48000 Hz this moves its start to bin 16, about 46.9 Hz. At low rates the range
    // can be empty, and then no peaks are found.
    const std::int64_t scan_from = std::max<std::int64_t>(lo, 16);
    const std::int64_t scan_to = std::min<std::int64_t>(static_cast<std::int64_t>(half) - 17, hi);

    // Blocks do not overlap, and a remainder shorter than a block is not analysed.
    for (std::size_t start = 0; y >= 2 && start + y <= n; start += y) {
        if (!segments.contains(static_cast<double>(start + y / 2) / rate)) continue;
        for (std::size_t i = 0; i < y; ++i) buffer[i] = {mid[start + i] * window[i], 0.0f};
        fft.forward(buffer.data(), buffer.data());
        for (std::size_t k = 0; k < half; ++k) {
            const float re = buffer[k].real(), im = buffer[k].imag();
            power[k] = static_cast<double>(re * re + im * im);
            db[k] = level_of(power[k]);
            // Running sum of the levels, so that the mean around any bin below takes four lookups
            // rather than a loop.
            prefix[k + 1] = prefix[k] + db[k];
        }
        // Bin 0, the constant offset, is left out. A bin outside every band still adds to the
        // total, so the band shares need not sum to 1.
        for (std::size_t k = 1; k < half; ++k) {
            const double f = static_cast<double>(k) * b;
            for (std::size_t band = 0; band < kEnvelopeBandCount; ++band) {
                if (f >= kEnvelopeBands[band].low_hz && f < kEnvelopeBands[band].high_hz) band_power[band] += power[k];
            }
            weighted += f * power[k];
            total += power[k];
        }

        double floor_db = -std::numeric_limits<double>::infinity();
        for (std::int64_t k = lo; k <= hi; ++k) floor_db = std::max(floor_db, db[static_cast<std::size_t>(k)]);
        floor_db -= 50.0;
        std::optional<std::pair<double, double>> best;
        for (std::int64_t ki = scan_from; ki <= scan_to; ++ki) {
            const auto k = static_cast<std::size_t>(ki);
            scanned += power[k];
            if (ki >= k150) upper += power[k];
            // Mean level of the 13 bins k-15 to k-3 and the 13 bins k+3 to k+15. The bin itself
            // and two neighbours on each side are left out, because the window spreads a tone over
            // them and would raise its own reference.
            const double local = (prefix[k - 2] - prefix[k - 15] + prefix[k + 16] - prefix[k + 3]) / 26.0;
            // A peak is no lower than both neighbours, at most 50 dB under the block's strongest
            // bin, and at least 12 dB over its surroundings. In a block of digital silence all
            // levels are equal, so nothing passes.
            if (!(db[k] >= db[k - 1] && db[k] >= floor_db && db[k] - local >= 12.0 && db[k] >= db[k + 1])) continue;
            const double peak = power[k - 1] + power[k] + power[k + 1];
            peak_total += peak;
            if (ki >= k150) upper_peak_total += peak;
            const double hz = static_cast<double>(k) * b;
            const auto semis = core::saturating_cast<std::int64_t>(std::round(12.0 * std::log2(hz / 440.0)));
            // Adding 9 moves the count from A to C. The second step is needed because the
            // remainder of a negative number is negative: 110 Hz is -24 semitones from 440 Hz, -24
            // + 9 = -15, the remainder is -3, and adding 12 gives 9, which is A.
            classes[static_cast<std::size_t>((((semis + 9) % 12) + 12) % 12)] += peak;
            if (!best || peak > best->second) best = std::pair{hz, peak};
        }
        if (best && best->second > 0.0) strongest.push_back(*best);
    }
    if (total > 0.0) {
        // Indexing relies on describe_mix having added one entry per envelope band, in band order.
        for (std::size_t band = 0; band < kEnvelopeBandCount; ++band) d.band_share[band].second = band_power[band] / total;
        d.centroid_hz = weighted / total;
    }
    // Capped because neighbouring peaks can share a bin, so that the summed peak power may exceed
    // the scanned power.
    d.tonality = scanned > 0.0 ? std::min(1.0, peak_total / scanned) : 0.0;
    d.tonality_upper = upper > 0.0 ? std::min(1.0, upper_peak_total / upper) : 0.0;

    double class_sum = 0.0;
    for (double c : classes) class_sum += c;
    if (class_sum > 0.0) {
        for (std::size_t c = 0; c < 12; ++c) {
            if (classes[c] / class_sum >= 0.08) d.notes.emplace_back(kPitchClasses[c], classes[c] / class_sum);
        }
        // The arguments are swapped to sort the largest share first. Equal shares stay in order
        // from C upwards. Shares remain fractions of all twelve classes, also after the cut to
        // five.
        std::stable_sort(d.notes.begin(), d.notes.end(), [](const auto& a, const auto& b) {
            return total_order_less(b.second, a.second);
        });
        if (d.notes.size() > 5) d.notes.resize(5);
    }
    std::stable_sort(strongest.begin(), strongest.end(), [](const auto& a, const auto& b) {
        return total_order_less(a.first, b.first);
    });
    // The range runs between the 10% and 90% positions of the blocks' strongest frequencies, so a
    // few stray blocks do not widen it. With 11 blocks these are elements 1 and 9. With fewer than
    // ten blocks it is not set.
    if (strongest.size() >= 10) {
        const double last = static_cast<double>(strongest.size() - 1);
        d.pitch_range_hz = std::pair{strongest[static_cast<std::size_t>(std::floor(0.1 * last))].first,
                                     strongest[static_cast<std::size_t>(std::floor(0.9 * last))].first};
    }
}

// 12. Hits, band hits, decay and beat.
void describe_rhythm(MixDescription& d, const HitEnvelope& env, const std::vector<double>& frames,
                     const std::vector<std::uint8_t>& flags, double duration, double floor, std::span<const float> mid,
                     std::uint32_t sample_rate) {
    const double h = env.frame_seconds;
    auto [times, rate_all] = hit_rate(env.overall, h, d.active_sec);
    Periodicity p = onset_periodicity(times, duration, flags);
    d.hits = {"all", rate_all, p.strength, p.period_sec};
    // `times` is copied rather than moved because the decay and beat steps below still read it.
    std::vector<std::vector<double>> hit_lists{times};
    for (std::size_t band = 0; band < kEnvelopeBandCount && band < env.bands.size(); ++band) {
        auto [band_times, band_rate] = hit_rate(env.bands[band], h, d.active_sec);
        Periodicity bp = onset_periodicity(band_times, duration, flags);
        d.band_hits[band] = {std::string(kEnvelopeBands[band].name), band_rate, bp.strength, bp.period_sec};
        hit_lists.push_back(std::move(band_times));
    }

    // A hit falls no deeper than the floor under which the description counts a frame as silent:
    // one that falls to digital silence falls "to silence", not 200 dB.
    const double floor_db = level_of(floor);
    std::vector<double> d5(env.overall.size());
    for (std::size_t i = 0; i < d5.size(); ++i) d5[i] = std::max(level_of(env.overall[i]), floor_db);
    // A quarter of a second counted in envelope frames: 50 when a frame lasts 5 ms.
    const auto offset = core::saturating_cast<std::uint64_t>(std::round(0.25 / h));
    std::vector<HitDecay> decays = hit_decays(times, h, d5, offset, floor_db);
    std::stable_sort(decays.begin(), decays.end(),
                     [](const HitDecay& a, const HitDecay& b) { return total_order_less(a.db, b.db); });
    if (!decays.empty()) {
        // Both figures come from the same hit, the upper middle by depth, so the flag belongs to
        // the depth reported.
        const HitDecay& typical = decays[decays.size() / 2];
        d.decay_db = typical.db;
        d.decay_to_silence = typical.to_floor;
    }

    std::vector<double> rises(frames.size(), 0.0);
    for (std::size_t j = 1; j < frames.size(); ++j) {
        // Only increases count, and each is capped at 30 dB. A step from digital silence to -20 dB
        // would otherwise weigh 180 dB and outweigh the ordinary hits.
        rises[j] = std::min(30.0, std::max(0.0, level_of(frames[j]) - level_of(frames[j - 1])));
    }
    Periodicity beat = frame_periodicity(rises, flags);
    d.beat_strength = beat.strength;
    // The lists hold the whole signal's hits, then each band's: sub, bass, ...
    const std::vector<double>& bass = hit_lists.size() > 2 ? hit_lists[2] : times;
    // Band 1 of the envelope goes with list 2, since list 0 holds the whole signal. Without that
    // band there are no kicks, and the overall hits stand in for the bass.
    const std::vector<double> kicks = env.bands.size() > 1 ? loud_hits(bass, env.bands[1], h) : std::vector<double>{};
    d.beat_period_sec = beat_period_of(beat.period_sec, bass, times, merge_strokes(hit_lists, mid, sample_rate), kicks);
}

}  // namespace

// Finds the highest mean power of any one-second group and goes 45 dB under it, a factor of about
// 3.16e-5. A loudest second of 0.01 gives 3.16e-7, while 0.001 would give 3.16e-8 and is raised to
// 1e-7, as is an empty list.
double silence_floor(std::span<const double> powers, std::size_t per_second) {
    // A step of zero would keep the loop below from advancing.
    per_second = std::max<std::size_t>(per_second, 1);
    double loudest_second = 0.0;
    for (std::size_t g = 0; g < powers.size(); g += per_second) {
        const std::size_t end = std::min(powers.size(), g + per_second);
        double sum = 0.0;
        for (std::size_t i = g; i < end; ++i) sum += powers[i];
        // The last group may be short and is divided by its own length, so a recording under a
        // second is still judged by its mean.
        loudest_second = std::max(loudest_second, sum / static_cast<double>(end - g));
    }
    return std::max(loudest_second * std::pow(10.0, -kRangeDb / 10.0), 1e-7);
}

MixDescription describe_mix(std::span<const float> left, std::span<const float> right, std::uint32_t sample_rate) {
    MixDescription d;
    // Done before the early return, so that a description always lists each band, and because the
    // later steps fill these entries by index.
    for (const EnvelopeBand& band : kEnvelopeBands) {
        d.band_share.emplace_back(std::string(band.name), 0.0);
        d.band_hits.push_back({std::string(band.name), 0.0, 0.0, std::nullopt});
    }
    d.hits.band = "all";
    if (sample_rate < 70) {
        PartKinds kinds = guess_part_kinds(d);
        d.guesses = std::move(kinds.guesses);
        d.reasons = std::move(kinds.reasons);
        return d;
    }

    const std::size_t n = std::min(left.size(), right.size());
    const double rate = static_cast<double>(sample_rate);
    const double duration = static_cast<double>(n) / rate;
    std::vector<float> mid(n);
    for (std::size_t i = 0; i < n; ++i) mid[i] = (left[i] + right[i]) / 2.0f;

    // 1-3. Envelopes, activity and the sounding segments.
    const HitEnvelope env = hit_envelope(mid, sample_rate);
    const std::vector<double> frames = pair_means(env.overall);
    const Segments segments = active_segments(frames);
    d.active = segments.kept;
    for (const auto& [start, end] : d.active) d.active_sec += end - start;
    std::vector<std::uint8_t> flags(frames.size(), 0);
    // Uses the same product i * 0.01 as active_segments, so the comparison at the segment edges is
    // exact: the first frame is in and the end frame is out.
    for (std::size_t i = 0; i < frames.size(); ++i) flags[i] = segments.contains(static_cast<double>(i) * 0.01) ? 1 : 0;

    describe_level(d, left, right, rate);
    describe_steadiness(d, frames, flags);
    describe_spectrum(d, mid, segments, rate);
    describe_rhythm(d, env, frames, flags, duration, segments.floor, mid, sample_rate);

    // 13. Guesses, reasons and flags.
    PartKinds kinds = guess_part_kinds(d);
    d.guesses = std::move(kinds.guesses);
    d.reasons = std::move(kinds.reasons);
    d.tonal = kinds.tonal;
    d.rhythmic = kinds.rhythmic;
    return d;
}

}  // namespace daw::analysis
