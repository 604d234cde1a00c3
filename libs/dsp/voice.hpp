#pragma once
// The Voice algorithm: a timbre-keeping pitch shifter for monophonic voices and instruments.
// It stretches the recording with the Spectral algorithm, tracks the pitch period of the
// recording, places pitch marks, and resynthesises the voiced stretches by pitch-synchronous
// overlap-add of two-period grains (with an optional formant shift and pitch curve). Unvoiced
// stretches keep the stretched base signal.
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

// The per-frame pitch period track of a recording (samples; 0 = unvoiced), one value per
// max(rate / 100, 1) samples. Exposed for tests and analysis.
std::vector<double> voice_period_track(std::span<const float> samples, std::uint32_t sample_rate);

}  // namespace daw::dsp
