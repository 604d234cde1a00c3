#pragma once
// The Voice algorithm: a timbre-keeping pitch shifter for monophonic voices and instruments.
// It stretches the recording with the Spectral algorithm, tracks the pitch period of the
// recording, places pitch marks, and resynthesises the voiced stretches by pitch-synchronous
// overlap-add of grains two periods long (of the output where the pitch rises), with an optional
// formant shift and pitch curve, at the level of the recording. Unvoiced stretches keep the
// stretched base signal.
//
// The entry points here choose between the two algorithms for their callers.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "dsp/time_pitch.hpp"
#include "model/audio_clip.hpp"

namespace daw::dsp {

struct VoiceOptions {
    // Pitch offsets in semitones, one per `curve_hop` source frames; none means no curve.
    std::optional<std::span<const double>> pitch_curve;
    std::uint64_t curve_hop = 0;
    // Position, in source frames on the curve's axis, of the first sample handed in.
    std::uint64_t curve_offset = 0;
    double formant_semitones = 0.0;  // -12..=12
};

// Whether the curve changes anything over `input_frames` samples: present, a non-zero hop, and
// a value other than exactly 0 (NaN included) in the range the call covers.
bool voice_curve_active(const VoiceOptions& options, std::uint64_t input_frames);

// One run of clip segments along a warp map (the anchors end at the input's length).
TimePitchResult<std::vector<float>> voice_shift_notes(std::span<const float> samples, std::uint32_t sample_rate,
                                                      const TimePitchParams& params, model::ClipAlgorithm algorithm,
                                                      const VoiceOptions& options,
                                                      std::span<const FrameAnchor> anchors);

// The same without a warp map.
TimePitchResult<std::vector<float>> voice_shift(std::span<const float> samples, std::uint32_t sample_rate,
                                                const TimePitchParams& params, model::ClipAlgorithm algorithm,
                                                const VoiceOptions& options);

// Plain stretch and shift with either algorithm (no curve, no formant shift).
TimePitchResult<std::vector<float>> time_pitch_with_algorithm(std::span<const float> samples,
                                                              std::uint32_t sample_rate, const TimePitchParams& params,
                                                              model::ClipAlgorithm algorithm);

// The Voice algorithm itself; round(time_ratio x n) samples.
TimePitchResult<std::vector<float>> voice_process(std::span<const float> samples, std::uint32_t sample_rate,
                                                  const TimePitchParams& params, const VoiceOptions& options,
                                                  std::optional<std::span<const FrameAnchor>> anchors = std::nullopt);

// voice_process (no curve, no formant shift) over `input_frames` samples read twice in order:
// `analysis` once for the period track, then `synthesis` for the result, handed to `write` block
// by block. The same samples as voice_process, holding a few blocks of `block` samples and one
// value per 10 ms of input whatever the length; a plain copy reads `analysis` only. The input's
// finiteness is checked as it is read (InvalidBuffer). Gives false when a reader or `write` stopped.
TimePitchResult<bool> voice_stream(std::uint64_t input_frames, std::uint32_t sample_rate, const TimePitchParams& params,
                                   const SampleReader& analysis, const SampleReader& synthesis,
                                   const SampleWriter& write, std::size_t block = 16384);

// The per-frame pitch period track of a recording (samples; 0 = unvoiced), one value per
// max(rate / 100, 1) samples. Exposed for tests and analysis.
std::vector<double> voice_period_track(std::span<const float> samples, std::uint32_t sample_rate);

}  // namespace daw::dsp
