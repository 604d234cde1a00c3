#pragma once
// Third-octave band frames: a streaming analyser turns a stereo signal into one frame of 29 band
// powers per channel every 100 ms (8192-sample windows), with the cross power of the two channels
// per band; and the operations on whole frame lists that the audibility, loudness, ownership and
// stereo analyses share.
#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "analysis/third_octave.hpp"
#include "core/fft.hpp"

namespace daw::analysis {

// Band powers of one frame: sums of squared magnitudes of an unscaled transform, unitless.
using BandFrame = std::vector<float>;
using ChannelFrames = std::vector<BandFrame>;
// Per frame, per band: Re(L conj(R)) summed over the band's bins.
using CrossFrames = std::vector<std::vector<float>>;

struct BandFrames {
    ChannelFrames left;
    ChannelFrames right;

    bool operator==(const BandFrames&) const = default;
};

struct BandFramesWithCross {
    BandFrames frames;
    CrossFrames cross;

    bool operator==(const BandFramesWithCross&) const = default;
};

class BandFramesAnalyser {
public:
    BandFramesAnalyser(std::uint32_t sample_rate, std::uint64_t start, std::uint64_t length);

    std::uint64_t hop() const { return hop_; }
    std::uint64_t max_frames() const { return max_frames_; }
    std::uint64_t frame_count() const { return left_frames_.size(); }
    // The absolute index of the next sample the analyser expects.
    std::uint64_t next_index() const { return total_ + left_buffer_.size(); }

    void push(float left, float right);
    // Pushes the leading samples of both channels up to the end of the current window (analysing
    // it when full), as push() would one at a time; returns how many it took (none once the
    // frames are all there).
    std::size_t push_run(std::span<const float> left, std::span<const float> right);
    BandFramesWithCross finish() &&;

private:
    void analyse_window();

    std::vector<float> left_buffer_, right_buffer_;
    std::vector<float> window_;
    core::ComplexFft<float> fft_;
    std::vector<std::complex<float>> work_;
    std::array<std::pair<std::uint64_t, std::uint64_t>, kThirdOctaveBands> bins_;
    ChannelFrames left_frames_, right_frames_;
    CrossFrames cross_frames_;
    std::uint64_t hop_ = 1;
    std::uint64_t max_frames_ = 0;
    std::uint64_t total_ = 0;  // absolute index of the first buffered sample
};

BandFramesAnalyser band_frames_analyser(std::uint32_t sample_rate, std::uint64_t start, std::uint64_t length);
void push_stereo_sample(BandFramesAnalyser& analyser, float left, float right);
// Samples before the expected index are skipped; a gap before the block is pushed as silence.
void push_stereo_block(BandFramesAnalyser& analyser, std::uint64_t block_start, std::span<const float> left,
                       std::span<const float> right);
// Every list is exactly the maximum frame count long; missing frames are silence.
BandFramesWithCross finish_band_frames_with_cross(BandFramesAnalyser&& analyser);
BandFrames finish_band_frames(BandFramesAnalyser&& analyser);

BandFrames new_band_frames(std::size_t frames);
void accumulate_band_frames(BandFrames& accumulator, const BandFrames& other);
void accumulate_band_frames_with_cross(BandFramesWithCross& accumulator, const BandFramesWithCross& other);
// Each channel plus the other at -6 dB in power.
BandFrames cross_feed_band_frames(const BandFrames& frames);
BandFrames apply_band_gains(const BandFrames& frames, const BandFrames& gains);
void subtract_band_frames(BandFrames& frames, const BandFrames& other);
// A frame is active when its total lies above 0 and within range_db of the loudest frame.
std::vector<bool> active_band_frames(const BandFrames& frames, double range_db);
// Per-band power gains (limited to +-24 dB) that turn the sum of the parts into the target.
BandFrames band_gains_to_target(const BandFrames& target, std::span<const BandFrames> parts);
double peak_frame_total(const ChannelFrames& frames);

}  // namespace daw::analysis
