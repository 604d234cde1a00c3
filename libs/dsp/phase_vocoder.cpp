// The phase vocoder with identity phase locking, run frame by frame over a streamed input.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/phase_math.hpp"
#include "dsp/time_pitch_stages.hpp"

namespace daw::dsp::detail {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr std::size_t kReadBlock = 16384;

// The periodic form: dividing by n rather than n - 1 puts the 1 exactly at n / 2 and makes the
// squared windows of frames n / 8 apart add up to a constant 3.
std::vector<double> hann(std::size_t n) {
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i) w[i] = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i) / static_cast<double>(n));
    return w;
}

}  // namespace

// held_ covers the input from start_ to start_ + held_.size(), and blocks are appended until that
// range reaches end or the input's length. False means the reader stopped; an error means a sample
// was infinite or NaN.
Progress InputWindow::read_until(std::uint64_t end) {
    end = std::min(end, length_);
    while (start_ + held_.size() < end) {
        const std::uint64_t at = start_ + held_.size();
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlock, length_ - at));
        const std::size_t old = held_.size();
        held_.resize(old + count);
        const std::span<float> into(held_.data() + old, count);
        if (!read_(into)) return false;
        if (!std::all_of(into.begin(), into.end(), [](float x) { return std::isfinite(x); }))
            return std::unexpected(TimePitchError{TimePitchError::Kind::InvalidBuffer});
    }
    return true;
}

Progress InputWindow::hold(std::int64_t from, std::int64_t to) {
    // Letting go only once a good part is behind keeps the moves of what stays rare.
    if (from > 0 && static_cast<std::uint64_t>(from) > start_) {
        // When from lies beyond everything held, all of it goes and read_until still reads through
        // the gap, because the reader takes no position and can only continue.
        const auto drop = std::min<std::uint64_t>(static_cast<std::uint64_t>(from) - start_, held_.size());
        if (drop >= kReadBlock && drop * 2 >= held_.size()) {
            held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(drop));
            start_ += drop;
        }
    }
    // A negative end would become a huge unsigned number in the cast below and pull in the whole
    // input.
    if (to <= 0) return true;
    return read_until(static_cast<std::uint64_t>(to));
}

// Reads the rest of the input and throws it away, one block at a time, so that its samples still
// pass the finiteness check.
Progress InputWindow::drain() {
    while (start_ + held_.size() < length_) {
        start_ += held_.size();
        held_.clear();
        if (auto r = read_until(start_ + kReadBlock); !r || !*r) return r;
    }
    return true;
}

// Writing begins after whatever is already held, so only a window that has read nothing passes on
// the whole input.
Progress InputWindow::pass_on(const SampleWriter& write) {
    while (start_ + held_.size() < length_) {
        start_ += held_.size();
        held_.clear();
        if (auto r = read_until(start_ + kReadBlock); !r || !*r) return r;
        if (!write(held_)) return false;
    }
    return true;
}

PhaseVocoder::PhaseVocoder(std::size_t output_length, std::size_t frame_size, const TimeMap& map)
    : N(frame_size),
      H(N / 2),
      R(N / 8),
      bins(H + 1),
      m(output_length),
      map_(map),
      anchored_(std::holds_alternative<TimeMap::Anchors>(map.map)),
      w_(hann(N)),
      fft_(N),
      frame_(N),
      spectrum_(bins),
      power_(bins),
      current_{std::vector<double>(bins), std::vector<double>(bins)},
      next_{std::vector<double>(bins), std::vector<double>(bins)},
      expected_(bins),
      advance_(bins),
      analysis_phase_(bins),
      magnitude_(bins),
      synthesis_(bins),
      theta_(bins),
      owner_(bins) {
    // The phase a sinusoid at the centre of bin k gains over one hop. With R = N / 8 that is k
    // times pi / 4.
    for (std::size_t k = 0; k < bins; ++k) expected_[k] = kTwoPi * static_cast<double>(k * R) / static_cast<double>(N);
    peaks_.reserve(bins);
}

Progress PhaseVocoder::run(InputWindow& input, const SampleWriter& write) {
    // Frame j covers outputs j R - H to j R + H, so frames are needed while that start lies before
    // m. For N = 4096 and m = 10000 this gives 24: frame 23 starts at 9728, and frame 24 would
    // start at 10240.
    const std::size_t frames = (m + H + R - 1) / R;
    for (std::size_t j = 0; j < frames; ++j) {
        const Hop hop = hop_for(j);
        bool computed = true;
        if (auto r = analyse_around(input, hop.at, computed); !r || !*r) return r;
        // The order of the tests matters: transient_onset changes its own state, so a pair of
        // analyses kept from the frame before must not be judged twice.
        const bool transient = anchored_ && computed && transient_onset();
        interpolate(hop.fraction);
        if (j == 0) {
            std::copy(current_.phase.begin(), current_.phase.end(), synthesis_.begin());
        } else if (transient) {
            // Anchored hops have fraction 0, so this restarts every bin from the phases measured
            // at the current position.
            synthesis_ = analysis_phase_;
        }
        lock_phases();
        synthesise();
        overlap_add(j);
        // Each bin carries on its own phase, not the locked theta_. Wrapping keeps the sum small
        // enough for sin_cos however long the run.
        for (std::size_t k = 0; k < bins; ++k) synthesis_[k] = princarg(synthesis_[k] + advance_[k]);
        // No later frame starts before (j + 1) R - H: what lies before is final.
        const std::uint64_t next_start = (j + 1) * R;
        if (next_start > H)
            if (auto r = emit(std::min<std::uint64_t>(m, next_start - H), write); !r || !*r) return r;
    }
    return emit(m, write);
}

// Where frame j reads the input: a ratio steps the analysis in whole hops and interpolates
// between two of them; anchors round the mapped position.
PhaseVocoder::Hop PhaseVocoder::hop_for(std::size_t j) const {
    // For R = 512, ratio 1.5 and j = 4, V is 2048 and p is 1365.33, or 2.667 hops: the analysis
    // sits at 1024 with fraction 0.667.
    const double V = static_cast<double>(j * R);
    if (const auto* r = std::get_if<TimeMap::Ratio>(&map_.map)) {
        const double p = V / r->ratio;
        const double a = std::floor(p / static_cast<double>(R));
        return {static_cast<std::int64_t>(a) * static_cast<std::int64_t>(R), p / static_cast<double>(R) - a};
    }
    return {std::max<std::int64_t>(0, static_cast<std::int64_t>(std::round(output_to_source_position(map_, V)))), 0.0};
}

// The analyses at h and h + R: kept when h stays, shifted by one when it moves one hop on.
Progress PhaseVocoder::analyse_around(InputWindow& input, std::int64_t h, bool& computed) {
    const auto r = static_cast<std::int64_t>(R), half = static_cast<std::int64_t>(H);
    // When stretching, several frames can share one h; at ratio 2, frames 0 and 1 both read at 0.
    // They differ only in fraction, so both analyses stand.
    computed = !(have_previous_ && h == previous_h_);
    if (computed) {
        if (auto held = input.hold(h - half, h + r + half); !held || !*held) return held;
        if (have_previous_ && h == previous_h_ + r) {
            std::swap(current_, next_);
        } else {
            analyse(input, h, current_);
        }
        analyse(input, h + r, next_);
    }
    have_previous_ = true;
    previous_h_ = h;
    return true;
}

// Phases are measured from the start of the frame, not its centre; synthesise inverts in the same
// layout, so no shift is needed. content weights each bin's power by its index, which makes it
// follow the high frequencies.
void PhaseVocoder::analyse(const InputWindow& input, std::int64_t centre, Analysis& out) {
    const std::int64_t start = centre - static_cast<std::int64_t>(H);
    for (std::size_t i = 0; i < N; ++i) frame_[i] = static_cast<double>(input.at(start + static_cast<std::int64_t>(i))) * w_[i];
    fft_.forward(frame_.data(), spectrum_.data());
    for (std::size_t k = 0; k < bins; ++k) {
        const double re = spectrum_[k].real(), im = spectrum_[k].imag();
        power_[k] = re * re + im * im;
        out.phase[k] = phase_of(im, re);
    }
    double content = 0.0;
    for (std::size_t k = 0; k < bins; ++k) {
        out.magnitude[k] = std::sqrt(power_[k]);
        content += static_cast<double>(k) * power_[k];
    }
    out.content = content;
}

// A sharp rise of high-frequency content resets the synthesis phases once, until it settles.
bool PhaseVocoder::transient_onset() {
    const double t = current_.content, u = next_.content;
    if (u > running_max_) running_max_ = u;
    // The two floors keep near silence from producing a huge or undefined quotient. A rise from 2
    // to 10 gives q = 5 and fires if armed; going on from 10 to 12 gives 1.2 and arms it again.
    const double q = u / std::max({t, running_max_ * 1e-9, 1e-300});
    if (armed_ && q > 4.0 && u > running_max_ * 1e-4) {
        armed_ = false;
        return true;
    }
    if (q < 1.5) armed_ = true;
    return false;
}

void PhaseVocoder::interpolate(double f) {
    for (std::size_t k = 0; k < bins; ++k) {
        const double pc = current_.phase[k];
        // The measured difference is known only up to whole turns, so its deviation from the
        // expected advance is wrapped and the expectation added back. For bin 1, expecting 0.785,
        // a difference of -5.2 becomes 1.083. Analyses and output frames are both R apart, so the
        // result needs no scaling by the stretch.
        advance_[k] = princarg(next_.phase[k] - pc - expected_[k]) + expected_[k];
        analysis_phase_[k] = pc + f * advance_[k];
        magnitude_[k] = f * next_.magnitude[k] + (1.0 - f) * current_.magnitude[k];
    }
}

// Identity phase locking: each bin turns with its nearest magnitude peak.
void PhaseVocoder::lock_phases() {
    // The comparison is strict on the left and loose on the right, so a flat top counts once, at
    // its left edge.
    peaks_.clear();
    if (magnitude_[0] >= magnitude_[1]) peaks_.push_back(0);
    for (std::size_t k = 1; k < H; ++k) {
        if (magnitude_[k] > magnitude_[k - 1] && magnitude_[k] >= magnitude_[k + 1]) peaks_.push_back(k);
    }
    if (magnitude_[H] > magnitude_[H - 1]) peaks_.push_back(H);
    if (peaks_.empty()) {
        // Finite magnitudes always yield a peak, since the leftmost maximum passes one of the
        // tests above. This arm keeps owner_ defined when NaN fails them all.
        for (std::size_t k = 0; k < bins; ++k) owner_[k] = k;
    } else {
        std::size_t k = 0;
        for (std::size_t i = 0; i + 1 < peaks_.size(); ++i) {
            // The midpoint rounds down and belongs to the lower peak: between peaks 10 and 15,
            // bins up to 12 follow 10 and bin 13 follows 15.
            const std::size_t boundary = (peaks_[i] + peaks_[i + 1]) / 2;
            for (; k <= boundary; ++k) owner_[k] = peaks_[i];
        }
        for (; k < bins; ++k) owner_[k] = peaks_.back();
    }
    for (std::size_t k = 0; k < bins; ++k) {
        const std::size_t p = owner_[k];
        // The peak keeps its running phase, and its neighbours keep the offsets from it that the
        // analysis measured, which preserves the shape of the partial.
        theta_[k] = synthesis_[p] + princarg(analysis_phase_[k] - analysis_phase_[p]);
    }
}

void PhaseVocoder::synthesise() {
    for (std::size_t k = 0; k < bins; ++k) {
        double sine = 0.0, cosine = 0.0;
        sin_cos(theta_[k], sine, cosine);
        spectrum_[k] = {magnitude_[k] * cosine, magnitude_[k] * sine};
    }
    // The spectrum of a real signal has no imaginary part in its first and last bins.
    spectrum_[0].imag(0.0);
    spectrum_[H].imag(0.0);
    fft_.inverse(spectrum_.data(), frame_.data());
}

// acc_ and wsum_ begin at output sample emitted_. The subtraction below cannot wrap, because run
// emits no further than the start of the next frame.
void PhaseVocoder::overlap_add(std::size_t j) {
    const std::int64_t start = static_cast<std::int64_t>(j * R) - static_cast<std::int64_t>(H);
    const double scale = 1.0 / static_cast<double>(N);
    const std::size_t i0 = start < 0 ? static_cast<std::size_t>(-start) : 0;
    const std::uint64_t end = std::min<std::uint64_t>(m, static_cast<std::uint64_t>(start + static_cast<std::int64_t>(N)));
    if (end > emitted_ + acc_.size()) {
        acc_.resize(static_cast<std::size_t>(end - emitted_), 0.0);
        wsum_.resize(acc_.size(), 0.0);
    }
    for (std::size_t i = i0; i < N; ++i) {
        const auto o = static_cast<std::uint64_t>(start + static_cast<std::int64_t>(i));
        if (o >= m) break;
        const auto at = static_cast<std::size_t>(o - emitted_);
        acc_[at] += frame_[i] * w_[i] * scale;
        // The window is applied at analysis and again here, so emit divides by the sum of its
        // squares. That also corrects the edges, where fewer frames overlap.
        wsum_[at] += w_[i] * w_[i];
    }
}

Progress PhaseVocoder::emit(std::uint64_t end, const SampleWriter& write) {
    if (end <= emitted_) return true;
    const auto count = static_cast<std::size_t>(end - emitted_);
    block_.resize(count);
    for (std::size_t o = 0; o < count; ++o) {
        const bool covered = o < acc_.size();
        const double v = covered && wsum_[o] > 1e-12 ? acc_[o] / wsum_[o] : 0.0;
        const auto s = static_cast<float>(v);
        // Checked after narrowing, since a finite double can still overflow a float.
        if (!std::isfinite(s)) return std::unexpected(TimePitchError{TimePitchError::Kind::NonFinite});
        block_[o] = s;
    }
    const std::size_t used = std::min(count, acc_.size());
    acc_.erase(acc_.begin(), acc_.begin() + static_cast<std::ptrdiff_t>(used));
    wsum_.erase(wsum_.begin(), wsum_.begin() + static_cast<std::ptrdiff_t>(used));
    emitted_ = end;
    return write(block_);
}

}  // namespace daw::dsp::detail
