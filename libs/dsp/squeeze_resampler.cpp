// The kernel is sampled once at kPhases fractional positions between input samples, one row of
// 128 taps per position; each output interpolates linearly between the two rows around its
// position (a weight error below 1e-5 of the peak tap). Rows are single precision and the dot
// product runs in sixteen independent sums, so the inner loop is plain multiply-adds over
// contiguous rows that the compiler turns into vector instructions.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/time_pitch_stages.hpp"

namespace daw::dsp::detail {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kLanes = 16;
constexpr std::size_t kBlock = 4096;

double kernel(double d, double fc) {
    if (!(std::fabs(d) < 64.0)) return 0.0;
    const double window = 0.42 + 0.5 * std::cos(d * kPi / 64.0) + 0.08 * std::cos(d * kPi / 32.0);
    const double sinc = std::fabs(d) < 1e-12 ? fc : std::sin(kPi * fc * d) / (kPi * d);
    return window * sinc;
}

// sum over taps of x[i] (lo[i] + t slope[i])
float kernel_dot(const float* x, const float* lo, const float* slope, float t) {
    float lanes[kLanes] = {};
    for (int i = 0; i < SqueezeResampler::kTaps; i += kLanes) {
        for (int k = 0; k < kLanes; ++k) lanes[k] += x[i + k] * (lo[i + k] + t * slope[i + k]);
    }
    for (int width = kLanes / 2; width > 0; width /= 2) {
        for (int k = 0; k < width; ++k) lanes[k] += lanes[k + width];
    }
    return lanes[0];
}

}  // namespace

SqueezeResampler::SqueezeResampler(std::size_t length, std::size_t count)
    : len_(length),
      count_(count),
      step_(static_cast<double>(length) / static_cast<double>(count)),
      lo_(kPhases * kTaps),
      slope_(kPhases * kTaps),
      row_sum_(kPhases + 1) {
    const double fc = 0.94 * std::min(1.0, static_cast<double>(count) / static_cast<double>(length));
    // Row r, tap i: the kernel at distance 63 + r / kPhases - i (tap 0 is the farthest back).
    std::vector<double> table((kPhases + 1) * kTaps);
    for (std::size_t r = 0; r <= kPhases; ++r) {
        double sum = 0.0;
        for (int i = 0; i < kTaps; ++i) {
            const double v = kernel(63.0 + static_cast<double>(r) / kPhases - i, fc);
            table[r * kTaps + static_cast<std::size_t>(i)] = v;
            sum += v;
        }
        row_sum_[r] = sum;
    }
    for (std::size_t at = 0; at < kPhases * kTaps; ++at) {
        lo_[at] = static_cast<float>(table[at]);
        slope_[at] = static_cast<float>(table[at + kTaps] - table[at]);
    }
    block_.reserve(kBlock);
}

Progress SqueezeResampler::push(std::span<const float> block, const SampleWriter& write) {
    held_.insert(held_.end(), block.begin(), block.end());
    return produce(write);
}

Progress SqueezeResampler::finish(const SampleWriter& write) {
    if (auto r = produce(write); !r || !*r) return r;
    if (block_.empty()) return true;
    const bool ok = write(block_);
    block_.clear();
    return ok;
}

// Output j reads stretched samples base .. base + 127 around j x step, the ends repeated.
float SqueezeResampler::output_at(std::size_t j) const {
    const double p = static_cast<double>(j) * step_;
    const double whole = std::floor(p);
    const auto base = static_cast<std::int64_t>(whole) - 63;
    const double position = (p - whole) * kPhases;
    const auto row = std::min(static_cast<std::size_t>(position), kPhases - 1);
    const double t = position - static_cast<double>(row);
    const auto last = static_cast<std::int64_t>(len_) - 1;
    const auto start = static_cast<std::int64_t>(start_);
    alignas(64) float edge[kTaps];
    const float* taps = edge;
    if (base >= 0 && base + kTaps - 1 <= last) {
        taps = held_.data() + (base - start);
    } else {
        for (int i = 0; i < kTaps; ++i)
            edge[i] = held_[static_cast<std::size_t>(std::clamp<std::int64_t>(base + i, 0, last) - start)];
    }
    const float sum = kernel_dot(taps, lo_.data() + row * kTaps, slope_.data() + row * kTaps, static_cast<float>(t));
    const double gain = row_sum_[row] + t * (row_sum_[row + 1] - row_sum_[row]);
    return static_cast<float>(static_cast<double>(sum) / gain);
}

Progress SqueezeResampler::produce(const SampleWriter& write) {
    const std::uint64_t received = start_ + held_.size();
    const bool all = received == len_;
    for (; next_ < count_; ++next_) {
        const auto base = static_cast<std::int64_t>(std::floor(static_cast<double>(next_) * step_)) - 63;
        if (!all && base + kTaps > static_cast<std::int64_t>(received)) break;
        const float f = output_at(next_);
        if (!std::isfinite(f)) return std::unexpected(TimePitchError{TimePitchError::Kind::NonFinite});
        block_.push_back(f);
        if (block_.size() == kBlock) {
            if (!write(block_)) return false;
            block_.clear();
        }
    }
    // What lies before the next output's first tap is no longer needed.
    if (next_ < count_) {
        const auto base = static_cast<std::int64_t>(std::floor(static_cast<double>(next_) * step_)) - 63;
        if (base > 0 && static_cast<std::uint64_t>(base) > start_) {
            const auto drop = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(base) - start_, held_.size()));
            if (drop >= kBlock && drop * 2 >= held_.size()) {
                held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(drop));
                start_ += drop;
            }
        }
    }
    return true;
}

}  // namespace daw::dsp::detail
