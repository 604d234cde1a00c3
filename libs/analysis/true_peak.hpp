#pragma once
// Inter-sample peak of one channel: a windowed-sinc interpolation evaluated between samples.
#include <cstdint>
#include <span>
#include <vector>

namespace daw::analysis {

// Oversampling factor used for a rate: 4 below 96 kHz, 2 below 192 kHz, else 1 (no interpolation).
std::uint32_t true_peak_oversampling(std::uint32_t sample_rate);

// The largest magnitude of the samples, 0 for none; NaN samples are ignored.
double sample_peak(std::span<const float> samples);

// The largest magnitude the channel reaches between (and at) its samples, as a linear value.
// An empty list gives 0; NaN samples are ignored.
double true_peak(std::span<const float> samples, std::uint32_t sample_rate);

// The positions of a block that read the block's own samples only: [from, to), the block's first
// sample being sample `start`.
struct TruePeakStretch {
    std::uint64_t start = 0, from = 0, to = 0;
};

// The true peak of a channel handed over block by block: exactly true_peak() of the blocks
// joined, whatever their sizes. What it keeps is one block and the largest value so far.
class TruePeakMeter {
public:
    explicit TruePeakMeter(std::uint32_t sample_rate);
    void add(std::span<const float> samples);
    // add() without the block's own part: its samples and the positions of the stretch returned
    // are left to measure_part, which may measure them in pieces, on any threads, in any order,
    // while later blocks are added; raise() takes what it finds.
    TruePeakStretch add_joining(std::span<const float> samples);
    // The largest of `peak`, the samples [first, last) of the block and the values at the
    // stretch's positions among them.
    double measure_part(std::span<const float> samples, const TruePeakStretch& stretch, std::size_t first,
                        std::size_t last, double peak) const;
    void raise(double peak) { peak_ = peak > peak_ ? peak : peak_; }
    // The peak of everything added and raised; adding more afterwards is not allowed.
    double finish();

private:
    // Walks positions up to `to` over samples x, x[0] being sample x_start.
    void walk(std::span<const float> x, std::uint64_t x_start, std::uint64_t to);

    std::uint32_t factor_;
    std::vector<double> taps_;  // the phases' taps, one run of 48 after another
    double gain_ = 0.0;         // bounds an interpolated value by the loudest sample it reads
    std::vector<float> work_;   // samples from work_start_ up to seen_ that positions still need
    std::uint64_t work_start_ = 0;
    std::uint64_t seen_ = 0;
    std::uint64_t next_ = 0;  // the first position not yet walked
    double peak_ = 0.0;       // the largest sample or interpolated value so far
};

}  // namespace daw::analysis
