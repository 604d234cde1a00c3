/*
 * Ranks placements of a note list in a recording by combining rhythm and harmony. The recording is
 * reduced once to an onset curve on a 10 ms grid and to pitch-class vectors on a 100 ms grid. For
 * each tempo factor the event starts become frame shifts, the onset curve is correlated with them
 * over the possible lags, and a few well separated peaks, optionally with their bar-spaced
 * repeats, become candidates. Each candidate then gets a harmony score, and the final ranking
 * needs the best onset score over all factors, so it runs last.
 */
#include "analysis/intake.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <set>

#include "core/fft.hpp"
#include "core/float_cast.hpp"

namespace daw::analysis {
namespace {

constexpr double kGrid = 0.01;        // onset grid, seconds
constexpr double kChromaGrid = 0.1;   // pitch-class grid, seconds
constexpr std::int64_t kPeakSpacing = 15;  // frames; peaks must be at least 16 apart
constexpr std::size_t kPeakCount = 8;

using Chroma = std::array<double, 12>;

// The result is a power of two as long as floor is one too, as both callers ensure. A 44100 Hz
// onset window asks for 1881 samples and gets 2048.
std::size_t power_of_two_at_least(std::size_t n, std::size_t floor) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return std::max(p, floor);
}

std::int64_t round_to_int(double x) { return core::saturating_cast<std::int64_t>(std::round(x)); }
std::int64_t floor_to_int(double x) { return core::saturating_cast<std::int64_t>(std::floor(x)); }
std::int64_t ceil_to_int(double x) { return core::saturating_cast<std::int64_t>(std::ceil(x)); }

// Divides by n rather than n - 1, so the window is one period of the cosine and its closing zero
// is left out.
std::vector<float> periodic_hann(std::size_t n) {
    std::vector<float> w(n);
    for (std::size_t i = 0; i < n; ++i)
        w[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                                       static_cast<double>(n)));
    return w;
}

// Counts frames that fit whole; the early return keeps the unsigned subtraction from wrapping.
// Length 2528 with window 2048 and hop 480 gives 2.
std::size_t frame_count(std::size_t length, std::size_t window, std::size_t hop) {
    return length < window ? 0 : (length - window) / hop + 1;
}

// Spectral flux: the rise in log magnitude from one frame to the next, summed over the bins, less
// its local mean. Falling bins add nothing, so note ends don't register as onsets.
std::vector<double> onset_strength(std::span<const float> x, std::uint32_t rate, std::size_t n) {
    const std::size_t hop = std::max<std::size_t>(static_cast<std::size_t>(std::floor(0.01 * rate)), 1);
    const std::size_t count = frame_count(x.size(), n, hop);
    std::vector<double> flux(count, 0.0);
    if (count == 0) return flux;
    const std::vector<float> window = periodic_hann(n);
    // A real input: the real transform gives the same bins as the complex one.
    const core::RealFft<float> fft(n);
    std::vector<float> frame(n);
    std::vector<std::complex<float>> spectrum(fft.spectrum_size());
    std::vector<double> previous(n / 2), current(n / 2);
    for (std::size_t f = 0; f < count; ++f) {
        const float* src = x.data() + f * hop;
        for (std::size_t i = 0; i < n; ++i) frame[i] = src[i] * window[i];
        fft.forward(frame.data(), spectrum.data());
        double sum = 0.0;
        for (std::size_t k = 0; k < n / 2; ++k) {
            current[k] = std::log(1.0 + 100.0 * static_cast<double>(std::abs(spectrum[k])));
            // Frame 0 has no predecessor; comparing it with zeros would turn any sound at the
            // start into a huge onset.
            if (f > 0) sum += std::max(0.0, current[k] - previous[k]);
        }
        flux[f] = sum;
        std::swap(previous, current);
    }
    // prefix[i] holds the sum of the first i flux values, so the mean over up to 51 frames costs
    // one subtraction whatever its width. Near the ends the range shrinks and the divisor with it.
    std::vector<double> prefix(count + 1, 0.0);
    for (std::size_t i = 0; i < count; ++i) prefix[i + 1] = prefix[i] + flux[i];
    std::vector<double> onset(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t lo = i >= 25 ? i - 25 : 0;
        const std::size_t hi = std::min(count, i + 26);
        const double mean = (prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo);
        onset[i] = std::max(0.0, flux[i] - mean);
    }
    return onset;
}

std::vector<Chroma> pitch_class_frames(std::span<const float> x, std::uint32_t rate) {
    const std::size_t m =
        power_of_two_at_least(static_cast<std::size_t>(std::floor(static_cast<double>(rate) * 8192.0 / 48000.0)), 1024);
    const std::size_t hop = std::max<std::size_t>(static_cast<std::size_t>(std::floor(0.1 * rate)), 1);
    const std::size_t count = frame_count(x.size(), m, hop);
    std::vector<Chroma> frames(count, Chroma{});
    if (count == 0) return frames;
    // Bins left at -1 lie outside 60 to 2000 Hz and are ignored. The range test also keeps bin 0
    // out of the logarithm. For example, 440 Hz is note 69, and 69 % 12 gives class 9.
    std::vector<int> bin_class(m / 2, -1);
    for (std::size_t k = 0; k < m / 2; ++k) {
        const double f = static_cast<double>(k) * rate / static_cast<double>(m);
        if (f >= 60.0 && f < 2000.0) {
            const std::int64_t note = round_to_int(12.0 * std::log2(f / 440.0) + 69.0);
            bin_class[k] = static_cast<int>(((note % 12) + 12) % 12);
        }
    }
    const std::vector<float> window = periodic_hann(m);
    const core::RealFft<float> fft(m);
    std::vector<float> frame(m);
    std::vector<std::complex<float>> spectrum(fft.spectrum_size());
    for (std::size_t f = 0; f < count; ++f) {
        const float* src = x.data() + f * hop;
        for (std::size_t i = 0; i < m; ++i) frame[i] = src[i] * window[i];
        fft.forward(frame.data(), spectrum.data());
        Chroma& c = frames[f];
        for (std::size_t k = 0; k < m / 2; ++k)
            if (bin_class[k] >= 0) c[bin_class[k]] += static_cast<double>(std::norm(spectrum[k]));
        double len = 0.0;
        for (double v : c) len += v * v;
        len = std::sqrt(len);
        // Unit length makes the dot product in chroma_score a cosine and removes loudness. A
        // silent frame stays all zero, which chroma_score tests for.
        if (len > 1e-20)
            for (double& v : c) v /= len;
    }
    return frames;
}

// Mean cosine likeness of the expected pitch classes (from the events) with the measured frames.
// Expected frames outside the recording count but add nothing, so only the frames inside it are
// built; the others are counted from the events' frame ranges.
double chroma_score(std::span<const IntakeEvent> events, double factor, double offset,
                    const std::vector<Chroma>& measured) {
    using Wide = __int128;
    auto t = [&](double x) { return (x * factor + offset) / kChromaGrid; };
    Wide first = INT64_MAX;
    Wide end = INT64_MIN;
    for (const IntakeEvent& e : events) {
        first = std::min<Wide>(first, floor_to_int(t(e.start)));
        end = std::max<Wide>(end, floor_to_int(t(e.start + e.length)));
    }
    end = std::max(end + 1, first + 1);  // at least one frame

    // Frame ranges [from, to) of the events, clipped to the table.
    struct Span {
        Wide from, to;
        std::size_t event;
    };
    std::vector<Span> spans;
    for (std::size_t k = 0; k < events.size(); ++k) {
        const IntakeEvent& e = events[k];
        // A frame counts when its grid point lies inside the note, which is held for at least 0.1
        // s. With factor 1 and offset 0, a note at 0.25 s lasting 0.5 s runs from 2.5 to 7.5 and
        // covers frames 3 to 6.
        const Wide from = std::max<Wide>(ceil_to_int(t(e.start)), first);
        const Wide to = std::min<Wide>(
            floor_to_int((e.start * factor + std::max(e.length * factor, 0.1) + offset) / kChromaGrid), end);
        if (from < to) spans.push_back({from, to, k});
    }

    // Covered frames outside the measured range: the union of the spans less [0, measured).
    std::vector<std::pair<Wide, Wide>> sorted;
    for (const Span& sp : spans) sorted.emplace_back(sp.from, sp.to);
    std::sort(sorted.begin(), sorted.end());
    const Wide inside_lo = 0;
    const Wide inside_hi = static_cast<Wide>(measured.size());
    Wide outside = 0;
    // Takes the part of [a, b) that falls before or after the recording. With 100 measured frames,
    // the run [-5, 3) covers 8, has 3 inside and adds 5.
    auto add_outside = [&](Wide a, Wide b) {
        const Wide covered = b - a;
        const Wide in = std::max<Wide>(0, std::min(b, inside_hi) - std::max(a, inside_lo));
        outside += covered - in;
    };
    Wide run_from = 0, run_to = 0;
    bool open = false;
    for (const auto& [a, b] : sorted) {
        if (open && a <= run_to) {
            run_to = std::max(run_to, b);
            continue;
        }
        if (open) add_outside(run_from, run_to);
        run_from = a;
        run_to = b;
        open = true;
    }
    if (open) add_outside(run_from, run_to);

    // The table over the frames inside the recording.
    const Wide table_lo = std::max(first, inside_lo);
    const Wide table_hi = std::min(end, inside_hi);
    double sum = 0.0;
    // Starting from the outside frames lowers the mean for placements that push notes beyond the
    // recording; otherwise a few well matching frames at the edge could win.
    Wide count = outside;
    if (table_lo < table_hi) {
        const auto size = static_cast<std::size_t>(table_hi - table_lo);
        std::vector<Chroma> expected(size, Chroma{});
        for (const Span& sp : spans) {
            const double weight = std::max(events[sp.event].weight, 0.05f);
            const Wide a = std::max(sp.from, table_lo);
            const Wide b = std::min(sp.to, table_hi);
            // Notes sounding together add their weights, and octaves of a note fall into the same
            // class.
            for (Wide j = a; j < b; ++j) expected[static_cast<std::size_t>(j - table_lo)][events[sp.event].note % 12] += weight;
        }
        for (std::size_t j = 0; j < size; ++j) {
            Chroma c = expected[j];
            // A frame without expected notes is left out of the mean entirely, whereas a silent
            // measured frame below is counted and contributes 0.
            if (std::all_of(c.begin(), c.end(), [](double v) { return v == 0.0; })) continue;
            ++count;
            const Chroma& m = measured[static_cast<std::size_t>(table_lo) + j];
            if (std::all_of(m.begin(), m.end(), [](double v) { return v == 0.0; })) continue;
            double len = 0.0;
            for (double v : c) len += v * v;
            len = std::sqrt(len);
            if (len > 1e-20)
                for (double& v : c) v /= len;
            double dot = 0.0;
            for (std::size_t k = 0; k < 12; ++k) dot += c[k] * m[k];
            sum += dot;
        }
    }
    return count == 0 ? 0.0 : sum / static_cast<double>(count);
}

// The lags at which some event lands on the onset curve: for every event the lags d with
// 0 <= d + shift < frames, within [lo, hi], merged into ascending disjoint intervals.
struct LagTable {
    std::vector<std::pair<std::int64_t, std::int64_t>> intervals;  // inclusive
    std::vector<std::size_t> starts;                                // index of each interval's first lag

    std::size_t size() const {
        return intervals.empty() ? 0
                                 : starts.back() + static_cast<std::size_t>(intervals.back().second - intervals.back().first + 1);
    }
    // Needs index < size(); upper_bound finds the first interval that starts later, and the one
    // before it holds the index.
    std::int64_t lag_at(std::size_t index) const {
        const auto k = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), index) - starts.begin()) - 1;
        return intervals[k].first + static_cast<std::int64_t>(index - starts[k]);
    }
    // The lag must lie in one of the intervals. One below the first would step before the start of
    // the list, and one in a gap would yield an index belonging to another lag.
    std::size_t index_of(std::int64_t lag) const {
        const auto it = std::upper_bound(intervals.begin(), intervals.end(), lag,
                                         [](std::int64_t v, const auto& iv) { return v < iv.first; });
        const auto k = static_cast<std::size_t>(it - intervals.begin()) - 1;
        return starts[k] + static_cast<std::size_t>(lag - intervals[k].first);
    }
};

LagTable lag_table(const std::vector<std::int64_t>& shifts, std::int64_t lo, std::int64_t hi, std::int64_t frames) {
    std::vector<std::pair<__int128, __int128>> spans;
    for (std::int64_t shift : shifts) {
        // Solves 0 <= d + shift < frames for d and clips it to the search range. Negating a shift
        // or subtracting it can leave the 64-bit range, hence the wide type.
        const __int128 a = std::max<__int128>(lo, -static_cast<__int128>(shift));
        const __int128 b = std::min<__int128>(hi, static_cast<__int128>(frames) - 1 - shift);
        if (a <= b) spans.emplace_back(a, b);
    }
    std::sort(spans.begin(), spans.end());
    LagTable table;
    std::size_t next = 0;
    for (const auto& [a, b] : spans) {
        // The + 1 also joins intervals that merely touch. Shifts 0 and 50 over 100 frames give [0,
        // 99] and [-50, 49], which merge into [-50, 99] with 150 lags.
        if (!table.intervals.empty() && a <= static_cast<__int128>(table.intervals.back().second) + 1) {
            auto& last = table.intervals.back();
            if (b > last.second) {
                next += static_cast<std::size_t>(b - last.second);
                last.second = static_cast<std::int64_t>(b);
            }
            continue;
        }
        table.starts.push_back(next);
        table.intervals.emplace_back(static_cast<std::int64_t>(a), static_cast<std::int64_t>(b));
        next += static_cast<std::size_t>(b - a + 1);
    }
    return table;
}

}  // namespace

std::vector<IntakeCandidate> analyse_intake(std::span<const float> samples, std::uint32_t sample_rate,
                                            std::span<const IntakeEvent> events,
                                            std::span<const double> tempo_factors, double earliest, double latest,
                                            bool bar_candidates, double bar_seconds) {
    // Written as a negation so that a NaN bound is rejected too.
    if (!(earliest <= latest) || events.empty() || sample_rate == 0) return {};
    const std::size_t n = power_of_two_at_least(
        static_cast<std::size_t>(std::floor(static_cast<double>(sample_rate) * 2048.0 / 48000.0)), 256);
    if (samples.size() < n) return {};
    const std::vector<double> onset = onset_strength(samples, sample_rate, n);
    const std::vector<Chroma> chroma = pitch_class_frames(samples, sample_rate);
    const auto frames = static_cast<std::int64_t>(onset.size());

    // Half a window in seconds: an onset frame describes the sound around its middle, not its
    // first sample. It is subtracted when offsets become lags and added back when lags become
    // offsets. At 48000 Hz h is about 0.0213, so an earliest of 0 becomes lag -2 and offset
    // 0.0013.
    const double h = static_cast<double>(n) * 0.5 / sample_rate;
    const std::int64_t lo = round_to_int((earliest - h) / kGrid);
    const std::int64_t hi = round_to_int((latest - h) / kGrid);
    const std::int64_t bar = round_to_int(bar_seconds / kGrid);
    // Requiring a positive bar also protects the modulo by bar further down.
    const bool bars = bar_candidates && bar > 0;

    std::vector<IntakeCandidate> candidates;
    for (double factor : tempo_factors) {
        std::vector<std::int64_t> shifts;
        std::vector<double> weights;
        for (const IntakeEvent& e : events) {
            shifts.push_back(round_to_int(e.start * factor / kGrid));
            weights.push_back(std::max(e.weight, 0.05f));
        }
        // Only lags at which some event lands on the onset curve can score; all other lags of the
        // range score 0. Those count in the statistics but are neither stored nor tried, so the
        // memory follows the recording and the events, not the offset range.
        const LagTable table = lag_table(shifts, lo, hi, frames);
        // No event can meet the recording at this tempo, so the factor contributes no candidates.
        if (table.size() == 0) continue;
        std::vector<double> raw(table.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const std::int64_t d = table.lag_at(i);
            double sum = 0.0;
            for (std::size_t e = 0; e < shifts.size(); ++e) {
                const __int128 frame = static_cast<__int128>(d) + shifts[e];
                if (frame >= 0 && frame < frames) sum += weights[e] * onset[static_cast<std::size_t>(frame)];
            }
            raw[i] = sum;
        }
        const double all_lags = static_cast<double>(static_cast<__int128>(hi) - lo + 1);
        double sum = 0.0;
        for (double r : raw) sum += r;
        const double mean = sum / all_lags;
        double squares = 0.0;
        for (double r : raw) squares += (r - mean) * (r - mean);
        // Adds the lags that are not stored: their raw score is 0, so each deviates by exactly the
        // mean. With 1000 lags in the range and 150 stored, that is 850 times mean squared.
        squares += (all_lags - static_cast<double>(raw.size())) * mean * mean;
        // The lower bound avoids dividing by zero when all scores are equal, as for a silent
        // recording.
        const double deviation = std::max(std::sqrt(squares / all_lags), 1e-12);

        std::vector<std::size_t> order(raw.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // Equal scores keep ascending lag order, so ties go to the earlier offset.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return raw[a] > raw[b]; });
        std::vector<std::int64_t> lags;
        std::set<std::int64_t> taken;
        auto near_taken = [&](std::int64_t lag) {
            // Looks up the first taken lag from lag - 15 on and tests whether it is at most lag +
            // 15. The comparisons with the integer limits keep both sums from overflowing.
            const auto it = taken.lower_bound(lag > INT64_MIN + kPeakSpacing ? lag - kPeakSpacing : INT64_MIN);
            return it != taken.end() && *it <= (lag < INT64_MAX - kPeakSpacing ? lag + kPeakSpacing : INT64_MAX);
        };
        auto take = [&](std::int64_t lag) {
            lags.push_back(lag);
            taken.insert(lag);
        };
        // Greedy choice from the best score down: a taken lag blocks its neighbours, which keeps
        // one broad peak from using up all eight places.
        for (std::size_t i : order) {
            if (lags.size() >= kPeakCount) break;
            const std::int64_t lag = table.lag_at(i);
            if (!near_taken(lag)) take(lag);
        }
        if (bars) {
            // A copy is needed, because take appends to lags while the peaks are being walked.
            const std::vector<std::int64_t> peaks = lags;
            for (std::int64_t peak : peaks) {
                for (const auto& [first, last] : table.intervals) {
                    // Distance from the start of the interval to its first lag that is a whole
                    // number of bars from the peak; the second modulo handles a peak below the
                    // interval. For peak 530, first -50 and bar 200 it is 180, giving lags 130,
                    // 330 and 530, the last already taken. These repeats are not limited by
                    // kPeakCount.
                    const __int128 phase = ((static_cast<__int128>(peak) - first) % bar + bar) % bar;
                    for (__int128 lag = static_cast<__int128>(first) + phase; lag <= last; lag += bar)
                        if (!near_taken(static_cast<std::int64_t>(lag))) take(static_cast<std::int64_t>(lag));
                }
            }
        }
        for (std::int64_t lag : lags) {
            IntakeCandidate c;
            c.tempo_factor = factor;
            c.offset = static_cast<double>(lag) * kGrid + h;
            // Safe to look up, since both sources of lags draw from the intervals of this table.
            c.onset_score = (raw[table.index_of(lag)] - mean) / deviation;
            c.chroma_score = chroma_score(events, factor, c.offset, chroma);
            candidates.push_back(c);
        }
    }

    double zmax = -INFINITY;
    for (const IntakeCandidate& c : candidates)
        if (c.onset_score > zmax) zmax = c.onset_score;
    for (IntakeCandidate& c : candidates) {
        // Harmony leads and rhythm scales it between half and full. With zmax 4, an onset score of
        // 2 and a chroma score of 0.8 give 0.8 * 0.75 = 0.6; an onset score below average counts
        // as 0 and halves the result.
        c.score = zmax > 0.0 ? c.chroma_score * (0.5 + 0.5 * std::clamp(c.onset_score / zmax, 0.0, 1.0))
                             : c.chroma_score * 0.5;
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const IntakeCandidate& a, const IntakeCandidate& b) { return a.score > b.score; });
    return candidates;
}

}  // namespace daw::analysis
