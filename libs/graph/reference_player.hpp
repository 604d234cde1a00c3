#pragma once
// Listening to a reference recording in place of the mix during playback. The player holds the
// decoded reference and its alignment to the timeline; the audio callback, after the graph has
// rendered a sub-block, crossfades the output between the mix and the aligned reference (equal
// power, 50 ms) at a gain the session sets (gliding with a 300 ms time constant), and every
// 100 ms writes one pair of K-weighted energies (mix, reference) into a ring of 128 that the
// control side reads.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "dsp/k_weighting.hpp"
#include "graph/decode.hpp"

namespace daw::graph {

inline constexpr std::size_t kReferenceEventSlots = 128;

struct ReferenceEvent {
    double mix_energy = 0.0;        // mean K-weighted L² + R² of the mix over one window
    double reference_energy = 0.0;  // the same of the aligned reference at gain 1
    bool operator==(const ReferenceEvent&) const = default;
};

struct ReferencePlayer {
    explicit ReferencePlayer(SharedAudio reference_audio, std::int64_t offset_frames);

    std::unique_ptr<std::atomic<double>[]> event_values;  // 2 per slot: mix, reference
    SharedAudio audio;
    std::int64_t start_offset = 0;  // reference frame heard at timeline frame p is p + start_offset
    std::atomic<std::uint64_t> events_written{0};
    std::atomic<float> gain;  // linear; NaN: no gain set (the reference is not heard)
    std::atomic<bool> listening{false};
};
using SharedReferencePlayer = std::shared_ptr<ReferencePlayer>;

// The audio callback's own state for `play_reference`.
struct ReferenceFollower {
    dsp::KWeightingState mix_filter;
    dsp::KWeightingState reference_filter;
    double mix_sum = 0.0;
    double reference_sum = 0.0;
    std::uint64_t count = 0;
    std::uint64_t window = 1;        // max(rate / 10, 1) frames
    std::uint64_t next_position = 0;
    float mix_amount = 0.0f;         // 0 mix only .. 1 reference only
    float smoothed_gain;             // as applied; NaN until a gain was first heard
    float fade_step = 0.0f;          // 1 / (0.05 rate)
    float gain_smoothing = 0.0f;     // 1 - e^(-1 / (0.3 rate))
    bool continuing = false;
};

// start_offset = round(offset_seconds × the audio's rate); NaN gives 0, beyond i64 saturates.
SharedReferencePlayer new_reference_player(SharedAudio audio, double offset_seconds);
// A value sets the linear gain 10^(dB / 20) (single precision); none clears it.
void set_reference_gain(ReferencePlayer& player, std::optional<double> gain_db);
void set_reference_mode(ReferencePlayer& player, bool listening);
// The events from `read_position` on (at most the newest 128, minus any overwritten meanwhile).
std::vector<ReferenceEvent> read_reference_events(const ReferencePlayer& player, std::uint64_t& read_position);

ReferenceFollower new_reference_follower(std::uint32_t sample_rate);
// Audio callback only; allocates nothing.
void play_reference(ReferenceFollower& follower, ReferencePlayer& player, std::uint64_t position,
                    std::span<float> left, std::span<float> right);

}  // namespace daw::graph
