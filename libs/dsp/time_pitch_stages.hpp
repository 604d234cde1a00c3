#pragma once
// The stages a time/pitch signal streams through: the input read on as the analysis frames ask
// for it, the phase vocoder, and the resampler that turns an extra stretch into a pitch shift.
// Each holds a few frames of its signal whatever the signal's length. A result of false means a
// caller's reader or writer stopped the processing (it knows why).
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "core/fft.hpp"
#include "dsp/time_pitch.hpp"

namespace daw::dsp::detail {

using Progress = TimePitchResult<bool>;

class InputWindow {
public:
    InputWindow(std::uint64_t length, const SampleReader& read) : length_(length), read_(read) {}

    std::uint64_t length() const { return length_; }
    // Holds input [from, to) (within the input), reading on as needed, and may let go of what
    // lies before `from`; `from` never moves back.
    Progress hold(std::int64_t from, std::int64_t to);
    // Reads what is left unread, so that all of the input is checked.
    Progress drain();
    // A held sample; 0 outside the input.
    float at(std::int64_t i) const {
        if (i < 0 || static_cast<std::uint64_t>(i) >= length_) return 0.0f;
        return held_[static_cast<std::size_t>(static_cast<std::uint64_t>(i) - start_)];
    }
    // Reads the input (none of it read yet) and hands it on unchanged, block by block.
    Progress pass_on(const SampleWriter& write);

private:
    Progress read_until(std::uint64_t end);

    std::uint64_t length_;
    const SampleReader& read_;
    std::vector<float> held_;  // input [start_, start_ + held_.size())
    std::uint64_t start_ = 0;
};

class PhaseVocoder {
public:
    PhaseVocoder(std::size_t output_length, std::size_t frame_size, const TimeMap& map);
    // Runs every synthesis frame, handing each stretch of output on once no later frame adds to it.
    Progress run(InputWindow& input, const SampleWriter& write);

private:
    struct Analysis {
        std::vector<double> magnitude, phase;
        double content = 0.0;  // high-frequency content, sum of k |X_k|^2
    };
    struct Hop {
        std::int64_t at = 0;  // the analysis position
        double fraction = 0.0;  // how far towards the next hop the frame lies
    };

    Hop hop_for(std::size_t j) const;
    Progress analyse_around(InputWindow& input, std::int64_t h, bool& computed);
    void analyse(const InputWindow& input, std::int64_t centre, Analysis& out);
    bool transient_onset();
    void interpolate(double f);
    void lock_phases();
    void synthesise();
    void overlap_add(std::size_t j);
    Progress emit(std::uint64_t end, const SampleWriter& write);

    std::size_t N, H, R, bins, m;
    const TimeMap& map_;
    bool anchored_;
    std::vector<double> w_;
    core::RealFft<double> fft_;
    std::vector<double> frame_;
    std::vector<std::complex<double>> spectrum_;
    std::vector<double> power_;
    Analysis current_, next_;
    std::vector<double> expected_, advance_, analysis_phase_, magnitude_, synthesis_, theta_;
    std::vector<std::size_t> owner_, peaks_;
    bool have_previous_ = false;
    std::int64_t previous_h_ = 0;
    bool armed_ = true;
    double running_max_ = 0.0;
    // Overlap-add sums for output [emitted_, emitted_ + acc_.size()).
    std::vector<double> acc_, wsum_;
    std::uint64_t emitted_ = 0;
    std::vector<float> block_;
};

// Squeezes the stretched signal back to `count` samples with a 128-tap Blackman-windowed sinc,
// normalised to unit gain at DC.
class SqueezeResampler {
public:
    SqueezeResampler(std::size_t length, std::size_t count);
    // The next stretch of the stretched signal; gives on every output it settles.
    Progress push(std::span<const float> block, const SampleWriter& write);
    // The whole stretched signal was pushed: the rest of the output.
    Progress finish(const SampleWriter& write);

    static constexpr int kTaps = 128;
    static constexpr std::size_t kPhases = 1024;

private:
    Progress produce(const SampleWriter& write);
    float output_at(std::size_t j) const;

    std::size_t len_, count_;
    double step_;
    std::vector<float> lo_, slope_;  // row r, tap i: the kernel, and its change to row r + 1
    std::vector<double> row_sum_;    // each row's sum of taps, for the gain
    std::vector<float> held_;        // stretched samples [start_, start_ + held_.size())
    std::uint64_t start_ = 0;
    std::size_t next_ = 0;
    std::vector<float> block_;
};

}  // namespace daw::dsp::detail
