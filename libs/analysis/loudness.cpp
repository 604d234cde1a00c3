#include "analysis/loudness.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <new>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "analysis/true_peak.hpp"
#include "core/fft.hpp"
#include "core/float_cast.hpp"
#include "core/thread_name.hpp"
#include "core/thread_pool.hpp"
#include "dsp/k_weighting.hpp"

namespace daw::analysis {
namespace {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();
// A block handed to the meter is long enough to share out from about a second and a half on.
constexpr std::size_t kParallelBlock = 1 << 16;
// The most frames the meter measures in one step.
constexpr std::size_t kMeterStep = std::size_t{1} << 19;
constexpr double kLufsOffset = 0.691;
constexpr std::size_t kSpectrumSize = 16384;
constexpr std::size_t kSpectrumBins = kSpectrumSize / 2 + 1;
constexpr double kThirdOctaveEdge = 1.122462048309373;  // 2^(1/6)
constexpr std::array<double, 31> kSpectrumCentres = {
    20,   25,   31.5, 40,   50,   63,   80,   100,  125,  160,   200,   250,   315,   400,   500,  630,
    800,  1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};

double lufs(double energy) { return 10.0 * std::log10(energy) - kLufsOffset; }
double db_power(double power) { return power > 0.0 ? 10.0 * std::log10(power) : kMinusInf; }
double db_amplitude(double amplitude) { return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : kMinusInf; }

// Mean of each run of `width` consecutive energies, moved by one.
std::vector<double> block_energies(const std::vector<double>& e, std::size_t width) {
    std::vector<double> blocks;
    if (e.size() < width) return blocks;
    blocks.reserve(e.size() - width + 1);
    for (std::size_t i = 0; i + width <= e.size(); ++i) {
        double sum = 0.0;
        for (std::size_t k = 0; k < width; ++k) sum += e[i + k];
        blocks.push_back(sum / static_cast<double>(width));
    }
    return blocks;
}

std::optional<double> max_loudness(const std::vector<double>& blocks) {
    double largest = 0.0;
    bool any = false;
    for (double b : blocks) {
        if (std::isnan(b)) continue;
        if (!any || b > largest) largest = b;
        any = true;
    }
    if (!any || !(largest > 0.0)) return std::nullopt;
    return lufs(largest);
}

// Index into k ascending values for fraction q: q * (k - 1) to the nearest integer, halves away
// from zero (the loudness range's 10th and 95th percentiles).
std::size_t loudness_range_percentile_index(std::size_t k, double q) {
    return static_cast<std::size_t>(std::round(q * static_cast<double>(k - 1)));
}

std::optional<double> loudness_range(const std::vector<double>& short_term) {
    std::vector<double> survivors;
    for (double s : short_term)
        if (s > kAbsoluteGateEnergy) survivors.push_back(s);
    if (survivors.empty()) return std::nullopt;
    double sum = 0.0;
    for (double s : survivors) sum += s;
    const double relative_gate = 0.01 * (sum / static_cast<double>(survivors.size()));
    std::vector<double> values;
    for (double s : survivors)
        if (s > 0.0 && s > relative_gate) values.push_back(lufs(s));
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t k = values.size();
    return values[loudness_range_percentile_index(k, 0.95)] - values[loudness_range_percentile_index(k, 0.1)];
}

// The long-term spectrum: Hann-windowed transforms of 16384 frames, moved by half of that,
// their powers summed in order. Blocks may be of any size: a transform runs as soon as its frames
// are there, and only the frames of the next, unfinished one are held. The transforms a block
// completes are independent of each other, so they may run on several threads; their powers
// are added in order afterwards, so the sums do not depend on that.
class SpectrumPass {
public:
    // One transform's windowed frames and their transform, in buffers FFTW works on directly.
    struct Workspace {
        core::FftBuffer<double> frames{kSpectrumSize}, transformed{kSpectrumSize};
    };

    SpectrumPass() : window_(kSpectrumSize), fft_(kSpectrumSize), power_(kSpectrumBins, 0.0) {
        for (std::size_t k = 0; k < kSpectrumSize; ++k) {
            window_[k] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(k) /
                                              static_cast<double>(kSpectrumSize));
            w2_ += window_[k] * window_[k];
        }
    }

    // Takes the next block and returns the number of transforms it completes, which run()
    // computes (in any order, on any threads) and end_block() adds up. The block must stay
    // unchanged until then.
    std::size_t begin_block(std::span<const float> left, std::span<const float> right) {
        const std::size_t n = std::min(left.size(), right.size());
        left_ = left.first(n);
        right_ = right.first(n);
        const std::size_t frames = held_left_.size() + n;
        transforms_ = frames >= kSpectrumSize ? (frames - kSpectrumSize) / kHop + 1 : 0;
        if (parts_.size() < transforms_ * kSpectrumBins) parts_.resize(transforms_ * kSpectrumBins);
        return transforms_;
    }

    // Transform `index` of the block: the frames held, then the block's.
    void run(std::size_t index, Workspace& z) {
        const std::size_t at = index * kHop;
        const std::size_t held = held_left_.size();
        const std::size_t from_held = at < held ? held - at : 0;
        if (from_held > 0) load(z, 0, held_left_.data() + at, held_right_.data() + at, std::min(from_held, kSpectrumSize));
        if (from_held < kSpectrumSize) {
            const std::size_t from = at + from_held - held;
            load(z, from_held, left_.data() + from, right_.data() + from, kSpectrumSize - from_held);
        }
        transform(z, std::span(parts_).subspan(index * kSpectrumBins, kSpectrumBins));
    }

    // Adds the block's transforms in order and keeps the frames of the next one.
    void end_block() {
        for (std::size_t t = 0; t < transforms_; ++t) add_power(std::span(parts_).subspan(t * kSpectrumBins, kSpectrumBins));
        const std::size_t next = transforms_ * kHop;  // where the next transform starts
        const std::size_t held = held_left_.size();
        const std::size_t drop = std::min(next, held);
        held_left_.erase(held_left_.begin(), held_left_.begin() + static_cast<std::ptrdiff_t>(drop));
        held_right_.erase(held_right_.begin(), held_right_.begin() + static_cast<std::ptrdiff_t>(drop));
        const std::size_t from = next > held ? next - held : 0;
        held_left_.insert(held_left_.end(), left_.begin() + static_cast<std::ptrdiff_t>(from), left_.end());
        held_right_.insert(held_right_.end(), right_.begin() + static_cast<std::ptrdiff_t>(from), right_.end());
        left_ = {};
        right_ = {};
        transforms_ = 0;
    }

    std::vector<SpectrumBand> finish(std::uint32_t sample_rate) {
        // A recording shorter than one transform is measured once, padded with silence.
        if (count_ == 0) {
            Workspace z;  // zeros past the frames held
            load(z, 0, held_left_.data(), held_right_.data(), held_left_.size());
            std::vector<double> part(kSpectrumBins);
            transform(z, part);
            add_power(part);
        }
        const double fs = static_cast<double>(sample_rate);
        const double bw = fs / static_cast<double>(kSpectrumSize);
        const double scale =
            2.0 / (w2_ * static_cast<double>(kSpectrumSize) * static_cast<double>(std::max<std::size_t>(count_, 1)));
        constexpr std::uint64_t kLastBin = kSpectrumBins - 1;
        std::vector<SpectrumBand> bands;
        for (double c : kSpectrumCentres) {
            if (!(c < fs / 2.0)) continue;
            SpectrumBand band{c, c / kThirdOctaveEdge, c * kThirdOctaveEdge, kMinusInf};
            const auto first = core::saturating_cast<std::uint64_t>(std::ceil(band.low_hz / bw));
            const auto last = std::min(kLastBin, core::saturating_cast<std::uint64_t>(std::floor(band.high_hz / bw)));
            double sum = 0.0;
            if (last < first) {
                const auto nearest = std::min(kLastBin, core::saturating_cast<std::uint64_t>(std::round(c / bw)));
                sum = power_[nearest];
            } else {
                for (std::uint64_t k = first; k <= last; ++k) sum += power_[k];
            }
            band.level_db = db_power(2.0 * scale * sum);
            bands.push_back(band);
        }
        return bands;
    }

private:
    static constexpr std::size_t kHop = kSpectrumSize / 2;

    // Windowed frames into places [at, at + count) of the transform.
    void load(Workspace& z, std::size_t at, const float* left, const float* right, std::size_t count) const {
        for (std::size_t k = at; k < at + count; ++k)
            z.frames[k] = {static_cast<double>(left[k - at]) * window_[k], static_cast<double>(right[k - at]) * window_[k]};
    }

    // Both channels go through one complex transform, left as the real and right as the
    // imaginary part; with Z that transform, |L[k]|^2 + |R[k]|^2 = (|Z[k]|^2 + |Z[N-k]|^2) / 2.
    void transform(Workspace& z, std::span<double> part) const {
        fft_.forward(z.frames, z.transformed);
        const core::FftBuffer<double>& t = z.transformed;
        for (std::size_t k = 0; k < kSpectrumBins; ++k)
            part[k] = 0.5 * (std::norm(t[k]) + std::norm(t[(kSpectrumSize - k) % kSpectrumSize]));
    }

    void add_power(std::span<const double> part) {
        for (std::size_t k = 0; k < kSpectrumBins; ++k) power_[k] += part[k];
        count_ += 2;
    }

    std::vector<double> window_;
    double w2_ = 0.0;
    core::ComplexFft<double> fft_;
    std::vector<double> power_;
    std::size_t count_ = 0;
    std::vector<float> held_left_, held_right_;  // frames from the next transform's start on
    std::span<const float> left_, right_;          // the block being measured
    std::size_t transforms_ = 0;                   // that it completes
    std::vector<double> parts_;                    // their powers, one run of bins each
};

// K-weighted 100 ms energies.
struct KWeightedPass {
    explicit KWeightedPass(std::uint32_t sample_rate)
        : filter(dsp::k_weighting_filter(sample_rate)), steps{.frames = sample_rate / 10} {}

    void add(std::span<const float> left, std::span<const float> right) {
        dsp::k_weighting_means(filter, steps, left, right, energies);
    }

    dsp::KWeightingState filter;
    dsp::KWeightingMeans steps;
    std::vector<double> energies;
};

// The filter's pass on a thread of its own, over copies of the steps handed to it in order. It
// is one long recurrence that sets the pace of the whole measurement; on its own thread it never
// waits for the passes beside it to end their step (on a busy machine, for them to get a
// processor), only for steps to measure. At most two copies are held.
class FilterLane {
public:
    explicit FilterLane(KWeightedPass& pass) : pass_(pass), thread_([this] { work(); }) {}
    FilterLane(const FilterLane&) = delete;
    FilterLane& operator=(const FilterLane&) = delete;
    ~FilterLane() {
        {
            std::lock_guard hold(lock_);
            ending_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // Copies the step for the pass, once a copy is free; rethrows what the pass raised.
    void hand(std::span<const float> left, std::span<const float> right) {
        Step step;
        {
            std::unique_lock hold(lock_);
            changed_.wait(hold, [&] { return failure_ || queued_.size() + (measuring_ ? 1 : 0) < kHeld; });
            if (failure_) std::rethrow_exception(failure_);
            if (!spare_.empty()) {
                step = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        step.left.assign(left.begin(), left.end());
        step.right.assign(right.begin(), right.end());
        {
            std::lock_guard hold(lock_);
            queued_.push_back(std::move(step));
        }
        changed_.notify_all();
    }

    // Waits until every step handed over is measured.
    void drain() {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [&] { return failure_ || (queued_.empty() && !measuring_); });
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    struct Step {
        std::vector<float> left, right;
    };
    static constexpr std::size_t kHeld = 4;

    void work() {
        core::set_current_thread_name("loudness-filter");
        std::unique_lock hold(lock_);
        for (;;) {
            changed_.wait(hold, [&] { return ending_ || !queued_.empty(); });
            if (queued_.empty()) return;  // ending
            Step step = std::move(queued_.front());
            queued_.pop_front();
            measuring_ = true;
            hold.unlock();
            std::exception_ptr failed;
            try {
                pass_.add(step.left, step.right);
            } catch (...) {
                failed = std::current_exception();
            }
            hold.lock();
            measuring_ = false;
            if (failed && !failure_) failure_ = failed;
            spare_.push_back(std::move(step));
            changed_.notify_all();
        }
    }

    KWeightedPass& pass_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Step> queued_;
    std::vector<Step> spare_;
    bool measuring_ = false;
    bool ending_ = false;
    std::exception_ptr failure_;
    std::thread thread_;  // last: it starts once everything above is there
};

// The plain channel sums and peaks. They take a pass of their own beside the filter's, on a
// cache line of their own so that the two passes do not contend for it.
struct alignas(64) ChannelStatistics {
    void add(std::span<const float> left, std::span<const float> right) {
        for (std::size_t i = 0; i < std::min(left.size(), right.size()); ++i) {
            const double dl = left[i], dr = right[i];
            ss_left += dl * dl;
            ss_right += dr * dr;
            cross += dl * dr;
            if (std::fabs(dl) > pk_left) pk_left = std::fabs(dl);
            if (std::fabs(dr) > pk_right) pk_right = std::fabs(dr);
        }
    }

    double ss_left = 0.0, ss_right = 0.0, cross = 0.0, pk_left = 0.0, pk_right = 0.0;
};

// Runs the passes over one stretch of the recording. Each reads the samples and fills only its
// own state, so every figure comes out exactly as when they run one after the other; a long
// stretch runs them side by side on the given workers.
void run_passes(bool side_by_side, std::span<const std::function<void()>> passes, core::WorkerGroup* workers) {
    if (!side_by_side || !workers) {
        for (const auto& pass : passes) pass();
        return;
    }
    const auto ran = workers->run(passes.size(), [&](std::size_t i) { passes[i](); });
    // Only an allocation can fail inside a pass.
    if (!ran) throw std::bad_alloc();
}

// 2.-7. The figures from the passes' results; `n` frames were measured.
Measurement complete_measurement(std::uint32_t sample_rate, std::size_t n, const KWeightedPass& pass,
                                 const ChannelStatistics& stats, std::vector<SpectrumBand> spectrum, double true_peak_left, double true_peak_right) {
    Measurement m;
    m.sample_rate = sample_rate;
    m.frames = n;
    m.spectrum = std::move(spectrum);
    const std::vector<double>& energies = pass.energies;

    // 2.-5. Blocks, gating, maxima and range.
    const std::vector<double> momentary = block_energies(energies, 4);
    const std::vector<double> short_term = block_energies(energies, 30);
    m.integrated_lufs = gated_integrated_loudness(momentary);
    m.momentary_max_lufs = max_loudness(momentary);
    m.short_term_max_lufs = max_loudness(short_term);
    m.loudness_range_lu = loudness_range(short_term);

    // 6. Short-term loudness per whole second; the first two seconds average what there is.
    if (n > 0) {
        const std::size_t seconds = n / sample_rate;
        m.short_term_lufs.reserve(seconds);
        for (std::size_t s = 1; s <= seconds; ++s) {
            const std::size_t end = std::min(10 * s, energies.size());
            const std::size_t start = 10 * s >= 30 ? 10 * s - 30 : 0;
            double mean = 0.0;
            if (end > start) {
                for (std::size_t k = start; k < end; ++k) mean += energies[k];
                mean /= static_cast<double>(end - start);
            }
            std::optional<double> entry;
            if (mean > 0.0 && lufs(mean) > -70.0) entry = lufs(mean);
            m.short_term_lufs.push_back(entry);
        }
    }

    // 7. Channel statistics.
    const double count = static_cast<double>(n);
    const double ms_left = n > 0 ? stats.ss_left / count : 0.0;
    const double ms_right = n > 0 ? stats.ss_right / count : 0.0;
    const double mean_cross = n > 0 ? stats.cross / count : 0.0;
    m.correlation =
        (ms_left > 0.0 && ms_right > 0.0) ? std::clamp(mean_cross / std::sqrt(ms_left * ms_right), -1.0, 1.0) : 0.0;
    m.rms_left_db = db_power(ms_left);
    m.rms_right_db = db_power(ms_right);
    m.sample_peak_left_db = db_amplitude(stats.pk_left);
    m.sample_peak_right_db = db_amplitude(stats.pk_right);
    m.true_peak_left_dbtp = db_amplitude(true_peak_left);
    m.true_peak_right_dbtp = db_amplitude(true_peak_right);
    m.crest_db = db_amplitude(std::max(stats.pk_left, stats.pk_right)) - db_amplitude(std::sqrt((ms_left + ms_right) / 2.0));
    const double mid = (ms_left + ms_right + 2.0 * mean_cross) / 4.0;
    const double side = std::max((ms_left + ms_right - 2.0 * mean_cross) / 4.0, 0.0);
    m.mid_rms_db = db_power(mid);
    m.side_rms_db = db_power(side);
    m.side_to_mid_db = m.side_rms_db - m.mid_rms_db;
    return m;
}

}  // namespace

std::optional<double> gated_integrated_loudness(std::span<const double> block_energies) {
    double sum = 0.0;
    std::size_t count = 0;
    for (double b : block_energies) {
        if (b > kAbsoluteGateEnergy) {
            sum += b;
            ++count;
        }
    }
    if (count == 0) return std::nullopt;
    const double relative = 0.1 * (sum / static_cast<double>(count));
    double kept = 0.0;
    std::size_t kept_count = 0;
    for (double b : block_energies) {
        if (b > kAbsoluteGateEnergy && b > relative) {
            kept += b;
            ++kept_count;
        }
    }
    if (kept_count == 0) return std::nullopt;
    const double mean = kept / static_cast<double>(kept_count);
    if (!(mean > 0.0)) return std::nullopt;
    return lufs(mean);
}

std::optional<double> paired_loudness_difference(std::span<const std::pair<double, double>> pairs) {
    std::vector<double> first;
    std::vector<double> second;
    for (std::size_t i = 0; i + 4 <= pairs.size(); ++i) {
        double a = 0.0;
        double b = 0.0;
        for (std::size_t k = 0; k < 4; ++k) {
            a += pairs[i + k].first;
            b += pairs[i + k].second;
        }
        a /= 4.0;
        b /= 4.0;
        if (a > kAbsoluteGateEnergy && b > kAbsoluteGateEnergy) {
            first.push_back(a);
            second.push_back(b);
        }
    }
    const std::optional<double> a = gated_integrated_loudness(first);
    const std::optional<double> b = gated_integrated_loudness(second);
    if (!a || !b) return std::nullopt;
    return *a - *b;
}

// The meter shares the spectrum's transforms out over several threads, which a single pass
// over the whole recording cannot; its figures are exactly those of one pass.
Measurement measure_loudness(std::span<const float> left, std::span<const float> right,
                             std::uint32_t sample_rate) {
    LoudnessMeter meter(sample_rate);
    meter.add(left, right);
    return meter.finish();
}

struct LoudnessMeter::State {
    explicit State(std::uint32_t rate)
        : sample_rate(rate), pass(rate), true_peak_left(rate), true_peak_right(rate) {}
    std::uint32_t sample_rate;
    std::size_t frames = 0;
    KWeightedPass pass;
    ChannelStatistics statistics;
    SpectrumPass spectrum;
    // The spectrum's transforms take longest: they are shared out over several passes.
    std::array<SpectrumPass::Workspace, 4> spectrum_workspaces;
    TruePeakMeter true_peak_left;
    TruePeakMeter true_peak_right;
    // Started with the first block measured side by side and kept for the blocks after it.
    std::optional<core::WorkerGroup> workers;
    // Started with them too; from then on every step goes through it, in order.
    std::optional<FilterLane> filter;
};

LoudnessMeter::LoudnessMeter(std::uint32_t sample_rate) : state_(std::make_unique<State>(sample_rate)) {}
LoudnessMeter::LoudnessMeter(LoudnessMeter&&) noexcept = default;
LoudnessMeter& LoudnessMeter::operator=(LoudnessMeter&&) noexcept = default;
LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(std::span<const float> left, std::span<const float> right, const std::function<void()>& beside) {
    State& s = *state_;
    // As in measure_loudness: a rate below 10 Hz measures nothing.
    const std::size_t n = s.sample_rate / 10 == 0 ? 0 : std::min(left.size(), right.size());
    left = left.first(std::min(left.size(), n));
    right = right.first(std::min(right.size(), n));
    s.frames += n;
    // Long blocks go in steps, so that the spectrum's powers waiting to be added stay few; the
    // work beside runs with the first step.
    for (std::size_t at = 0; at < n || at == 0; at += kMeterStep) {
        const std::span<const float> l = left.subspan(at, std::min(kMeterStep, n - at));
        const std::span<const float> r = right.subspan(at, std::min(kMeterStep, n - at));
        const std::size_t transforms = s.spectrum.begin_block(l, r);
        const bool with_beside = at == 0 && beside;
        const bool side_by_side = with_beside || l.size() >= kParallelBlock;
        if (side_by_side && !s.filter) s.filter.emplace(s.pass);
        // Without its own thread, the filter's pass comes first, for the caller to take at once
        // rather than a worker still waking; with it, the copy for it comes first.
        std::vector<std::function<void()>> passes;
        if (s.filter)
            passes.push_back([&] { s.filter->hand(l, r); });
        else
            passes.push_back([&] { s.pass.add(l, r); });
        if (with_beside) passes.push_back(beside);
        for (std::size_t slice = 0; slice < s.spectrum_workspaces.size(); ++slice)
            passes.push_back([&, slice] {
                for (std::size_t t = slice; t < transforms; t += s.spectrum_workspaces.size())
                    s.spectrum.run(t, s.spectrum_workspaces[slice]);
            });
        passes.push_back([&] { s.true_peak_left.add(l); });
        passes.push_back([&] { s.true_peak_right.add(r); });
        passes.push_back([&] { s.statistics.add(l, r); });
        // The caller takes passes too: one thread fewer than there are passes.
        if (side_by_side && !s.workers) s.workers.emplace("loudness", passes.size() - 1);
        run_passes(side_by_side, passes, s.workers ? &*s.workers : nullptr);
        s.spectrum.end_block();
        if (n == 0) break;
    }
}

Measurement LoudnessMeter::finish() {
    State& s = *state_;
    if (s.filter) {
        s.filter->drain();
        s.filter.reset();
    }
    std::vector<SpectrumBand> spectrum;
    if (s.sample_rate / 10 > 0) spectrum = s.spectrum.finish(s.sample_rate);
    return complete_measurement(s.sample_rate, s.frames, s.pass, s.statistics, std::move(spectrum), s.true_peak_left.finish(),
                                s.true_peak_right.finish());
}

}  // namespace daw::analysis
