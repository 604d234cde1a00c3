#pragma once
// The real-time pitch shifter of a transposed clip: a phase vocoder that stretches time by the
// pitch ratio (peak-locked phases) into a ring, read back at the pitch ratio by a polyphase
// windowed-sinc interpolator. The source is a prepared buffer that the shifter reads ahead of the
// output position, so output frame w corresponds to source frame w with no added latency.
//
// Everything is allocated by new_stream_pitch; processing allocates nothing, takes no lock and
// cannot fail, so it runs inside the audio callback.
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "core/fft.hpp"

namespace daw::dsp {

class StreamPitch {
public:
    // `semitones` is clamped to -12..=12 (NaN counts as 0); `channels` to 1..=2.
    StreamPitch(std::uint32_t sample_rate, std::uint64_t channels, double semitones);

    // Writes min(left, right output lengths) frames starting at output frame `position`
    // (counted from the start of the source slices). A mono source passes the same slice twice;
    // a mono shifter writes the same signal to both outputs. A position that does not continue
    // the previous call resets the phases and the rings.
    void process(std::span<const float> source_left, std::span<const float> source_right, std::int64_t position,
                 std::span<float> out_left, std::span<float> out_right);

    double ratio() const { return ratio_; }
    std::size_t frame_size() const { return N_; }
    std::size_t hop() const { return hop_; }
    std::size_t ring_length() const { return 8 * N_; }
    std::size_t channel_count() const { return channels_.size(); }
    std::int64_t next_position() const { return next_position_; }
    bool positioned() const { return positioned_; }

private:
    struct Channel {
        std::vector<std::complex<float>> previous_analysis;
        std::vector<std::complex<float>> previous_output;
        std::vector<float> ring;
    };

    void reset_at(std::int64_t w);
    void make_frame(std::span<const float> left, std::span<const float> right);
    float& ring_at(Channel& ch, std::int64_t position);
    void interpolate(std::int64_t w, std::size_t count, std::span<float> out_left, std::span<float> out_right,
                     std::size_t offset);

    bool positioned_ = false;
    std::int64_t next_position_ = 0;
    std::vector<float> window_;
    std::vector<float> frame_;
    std::vector<std::complex<float>> spectrum_;
    std::vector<std::complex<float>> output_spectrum_;
    std::vector<float> power_;
    std::vector<std::size_t> peaks_;  // capacity H + 1, used up to peak_count_
    std::size_t peak_count_ = 0;
    std::vector<float> table_;        // 257 rows x 32 taps
    std::vector<Channel> channels_;
    core::RealFft<float> fft_;
    double ratio_ = 1.0;
    std::size_t N_ = 0;
    std::size_t hop_ = 0;
    std::int64_t next_frame_ = 0;
    std::int64_t previous_analysis_start_ = 0;
    std::int64_t cleared_until_ = 0;
    bool first_frame_ = true;
};

StreamPitch new_stream_pitch(std::uint32_t sample_rate, std::uint64_t channels, double semitones);

void stream_pitch_process(StreamPitch& shifter, std::span<const float> source_left,
                          std::span<const float> source_right, std::int64_t position, std::span<float> out_left,
                          std::span<float> out_right);

}  // namespace daw::dsp
