#pragma once
// The second half of a track's work in a block: mute envelope and fader, peaks, then the signal
// goes to side-chain inputs and sends (before or after the fader) and to its main output (its
// bus's input or the block output), through the latency-compensating delay lines. Runs only on
// the rendering thread; allocates nothing.
#include <cstddef>
#include <span>
#include <vector>

#include "graph/chain.hpp"

namespace daw::graph {

// Where the output stage of any track may write in the current block.
struct OutputTargets {
    std::span<StereoBuffer> bus_inputs;                     // per graph track; empty when not a receiver
    std::span<std::vector<StereoBuffer>> sidechain_inputs;  // per graph track, per insert
    std::span<float> out_left, out_right;                   // the block outputs (the master input)
    RenderScratch* scratch = nullptr;                       // chunk buffers and send gains
    TrackTap* tap = nullptr;                                // the track's tap, when installed
    TrackPeakMeters* meters = nullptr;
    RenderStats* stats = nullptr;
};

// The larger of `peak` and the largest magnitude in `x`; NaN samples never raise it.
float running_peak(std::span<const float> x, float peak);

// The fader's gain for the next frame while a swap's ramp runs (state.fader_ramp_remaining > 0),
// on the way to `to`.
float ramp_fader(TrackState& state, float to);

// `state.track_left/right` hold the chain's block; mute and fader are applied there in place.
void process_track(std::size_t index, const TrackNode& node, TrackState& state, const BlockContext& ctx,
                   const OutputTargets& targets);

}  // namespace daw::graph
