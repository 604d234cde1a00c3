/*
 * Mixes one block of a graph that needs no processor: it clears the output, adds the clips of each
 * audible track with gain, pan and fades, adds the step a splice carries on, raises the track's
 * meters and scales the sum by the master gain. Both render_simple_block overloads run
 * mix_simple_block and differ in the two callbacks they hand it. One looks through all sources and
 * reads samples from memory; the other finds clips, readers and splices through the track states.
 * Within a track the clips are visited before the splice is asked for.
 */
#include "graph/mixing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "graph/chain.hpp"
#include "graph/routing.hpp"

namespace daw::graph {

std::string ProcessError::message() const {
    switch (kind) {
        case Kind::ProcessorRequired:
            return "effects require a persistent RenderProcessor; create one outside the audio callback";
        case Kind::BlockCapacity: return "block exceeds the processor capacity, or capacity is not between 1 and 65536";
        case Kind::ChannelLengths: return "left and right output buffers must have equal lengths";
        case Kind::TimeRange: return "audio block end overflows the frame counter";
    }
    return {};
}

// Inactive tracks are passed over, so a silenced track with effects does not force the graph onto
// a processor. mix_simple_block tests this itself and refuses the block instead of leaving effects
// out.
bool graph_is_simple(const RenderGraph& graph) {
    if (graph.input_capture || !graph.master_inserts.empty() || graph.master_volume) return false;
    for (const TrackNode& node : graph.tracks)
        if (node.active && node_needs_processor(node)) return false;
    return true;
}

namespace {

// `each_clip(track, from, to, visit)` calls `visit(source, reader, live, lo, hi, back)` for each
// stretch [lo, hi) of the block a clip of the track plays, read `back` frames earlier (see
// for_each_clip_read); then `splice_of(track, from, to)` gives the splice whose step it carries
// on there (see take_join_step), if any.
template <class EachClip, class SpliceOf>
ProcessResult<void> mix_simple_block(const RenderGraph& graph, std::uint64_t position, std::span<float> left,
                                     std::span<float> right, EachClip&& each_clip, SpliceOf&& splice_of) {
    // All refusals come before the first write, so on an error both buffers keep what they held.
    if (left.size() != right.size()) return std::unexpected(ProcessError{ProcessError::Kind::ChannelLengths});
    const std::uint64_t length = left.size();
    // Subtracting from the maximum avoids the overflow being tested for. With 512 frames, a
    // position of maximum - 512 still passes and maximum - 511 is refused.
    if (position > std::numeric_limits<std::uint64_t>::max() - length)
        return std::unexpected(ProcessError{ProcessError::Kind::TimeRange});
    if (!graph_is_simple(graph)) return std::unexpected(ProcessError{ProcessError::Kind::ProcessorRequired});
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    // The cleared buffers are already the result. No track is visited, so no meter is raised and
    // neither callback runs.
    if (graph.master_gain == 0.0f) return {};
    const std::uint64_t block_end = position + length;
    for (std::size_t i = 0; i < graph.tracks.size(); ++i) {
        const TrackNode& node = graph.tracks[i];
        const float g = node.gain;
        if (!node.active || g == 0.0f) continue;
        float peak_left = 0.0f, peak_right = 0.0f;
        each_clip(i, position, block_end, [&](const ClipSource& source, SourceReader* reader, LiveSourceReader* live,
                                              std::uint64_t first, std::uint64_t last, std::uint64_t back) {
            const float h = source.gain;
            if (first >= last || h == 0.0f || !source.audio || source.audio->channels.empty()) return;
            const auto& ch0 = source.audio->channels[0];
            // A one-channel source feeds both sides from the same samples, so the loop below needs
            // no separate case for it.
            const auto& ch1 = source.audio->channels.size() > 1 ? source.audio->channels[1] : ch0;
            const bool one_channel = source.audio->channels.size() < 2;
            const bool folded = !one_channel && node.mono;
            // A single signal, whether the source has one channel or the track folds two into one,
            // takes the mono pan gains; two separate channels take the stereo ones.
            const float pan_left = (one_channel || node.mono) ? node.mono_pan_left : node.stereo_pan_left;
            const float pan_right = (one_channel || node.mono) ? node.mono_pan_right : node.stereo_pan_right;
            const float hg = h * g;
            const float gain_left = pan_left * hg;
            const float gain_right = hg * pan_right;
            const bool fades = source.fade_in > 0 || source.fade_out > 0;
            // The source frame heard at `first`. With start 1000, source_frame 200 and first 1300
            // it is 500; read 100 frames earlier (back = 100) it is 400.
            const std::uint64_t first_index = source.source_frame + (first - back - source.start);
            // One mixing loop for both ways of getting samples. `frame_at` is given the offset
            // within the stretch, which indexes frames a reader returned, and the source frame,
            // which indexes audio in memory.
            const auto add = [&](auto&& frame_at) {
                for (std::uint64_t j = first; j < last; ++j) {
                    const auto [x0, x1] = frame_at(j - first, first_index + (j - first));
                    float out_left, out_right;
                    if (folded) {
                        // The average, not the sum, so equal channels keep their level: 0.8 and
                        // 0.4 give 0.6, which is then panned to both sides.
                        const float m = (x0 + x1) * 0.5f;
                        out_left = m * gain_left;
                        out_right = m * gain_right;
                    } else {
                        out_left = x0 * gain_left;
                        out_right = x1 * gain_right;
                    }
                    if (fades) {
                        // Fades follow the frame that is read, not the one it is played at, so a
                        // stretch read `back` frames earlier keeps the fade level belonging to its
                        // material.
                        const std::uint64_t f = j - back;
                        float a = 1.0f;
                        if (source.fade_in > 0 && f < source.clip_start + source.fade_in) {
                            // With clip_start 1000 and fade_in 4, frame 1000 gets 0, frame 1001
                            // gets 0.25 and frame 1004 is past the fade. The test keeps an earlier
                            // frame from wrapping below zero.
                            const std::uint64_t done = f > source.clip_start ? f - source.clip_start : 0;
                            a = static_cast<float>(done) / static_cast<float>(source.fade_in);
                        }
                        if (source.fade_out > 0 && f + source.fade_out >= source.clip_end) {
                            // With clip_end 2000 and fade_out 4, frame 1996 gets 0.75 and frame
                            // 1999, the last, gets 0. Frames at or past the end also give 0
                            // instead of wrapping.
                            const std::uint64_t left_frames = source.clip_end > f + 1 ? source.clip_end - (f + 1) : 0;
                            // Where both fades cover a frame the lower level wins; they are not
                            // multiplied.
                            a = std::min(a, static_cast<float>(left_frames) / static_cast<float>(source.fade_out));
                        }
                        a = std::min(1.0f, a);
                        out_left *= a;
                        out_right *= a;
                    }
                    left[j - position] += out_left;
                    right[j - position] += out_right;
                    // Measured after clip gain, track gain, pan and fades, but before the master
                    // gain.
                    const float al = std::fabs(out_left), ar = std::fabs(out_right);
                    if (al > peak_left) peak_left = al;
                    if (ar > peak_right) peak_right = ar;
                }
            };
            if (reader || live) {
                const std::size_t count = static_cast<std::size_t>(last - first);
                // The whole stretch is fetched once, ahead of the loop. A source reader is
                // preferred to a live one, and a live one has a separate call for stretches read
                // back.
                const HeldFrames held = reader      ? reader->read(first_index, count)
                                        : back > 0 ? live->read_held_return(first_index, count)
                                                   : live->read(first_index, count);
                add([&](std::uint64_t i, std::uint64_t) {
                    // A reader may return fewer frames than asked for; the rest of the stretch
                    // plays as silence.
                    return i < held.count ? std::pair{held.left[i], held.right[i]} : std::pair{0.0f, 0.0f};
                });
            } else {
                add([&](std::uint64_t, std::uint64_t index) {
                    // Each channel is checked against its own length, so frames past its end, or
                    // an empty channel, give silence.
                    return std::pair{index < ch0.size() ? ch0[index] : 0.0f, index < ch1.size() ? ch1[index] : 0.0f};
                });
            }
        });
        // The step a straight splice carries on past a loop's end, panned and at the track's gain
        // as the clips are (see for_each_step_frame).
        if (const ReturnSplice* splice = splice_of(i, position, block_end))
            for_each_step_frame(*splice, position, block_end, [&](std::uint64_t j) {
                // The step is kept in two parts because they are panned differently: one with the
                // track's stereo gains, the other with its mono gains.
                const auto& st = splice->step_stereo;
                const auto& mo = splice->step_mono;
                const float l = (st[0] * node.stereo_pan_left + mo[0] * node.mono_pan_left) * g;
                const float r = (st[1] * node.stereo_pan_right + mo[1] * node.mono_pan_right) * g;
                left[j - position] += l;
                right[j - position] += r;
                peak_left = std::max(peak_left, std::fabs(l));
                peak_right = std::max(peak_right, std::fabs(r));
            });
        // The meter list may be absent or shorter than the track list; tracks beyond its end are
        // mixed without a meter.
        if (graph.meters && i < graph.meters->size()) {
            raise_peak_cell((*graph.meters)[i].left, peak_left);
            raise_peak_cell((*graph.meters)[i].right, peak_right);
        }
    }
    const float master = graph.master_gain;
    for (std::uint64_t k = 0; k < length; ++k) {
        left[k] *= master;
        right[k] *= master;
    }
    return {};
}

// Every source where it lies, for a block without a track state to find them by.
template <class Visit>
void visit_sources(const std::vector<ClipSource>& sources, std::uint64_t from, std::uint64_t to, const Visit& visit) {
    for (const ClipSource& source : sources) {
        // The part of the source inside the block: for block 512 to 1024 and a source from 1000 to
        // 1500 it is 1000 to 1024. An empty overlap is not visited.
        const std::uint64_t lo = std::max(from, source.start), hi = std::min(clip_source_end(source), to);
        if (lo < hi) visit(source, nullptr, nullptr, lo, hi, std::uint64_t{0});
    }
}

}  // namespace

ProcessResult<void> render_simple_block(const RenderGraph& graph, std::uint64_t position, std::span<float> left,
                                        std::span<float> right) {
    return mix_simple_block(graph, position, left, right,
                            [&](std::size_t track, std::uint64_t from, std::uint64_t to, const auto& visit) {
                                visit_sources(graph.tracks[track].sources, from, to, visit);
                            },
                            [](std::size_t, std::uint64_t, std::uint64_t) { return static_cast<const ReturnSplice*>(nullptr); });
}

ProcessResult<void> render_simple_block(const RenderGraph& graph, std::uint64_t position, std::span<float> left,
                                        std::span<float> right, std::span<const std::unique_ptr<TrackState>> states) {
    return mix_simple_block(graph, position, left, right,
                            [&](std::size_t track, std::uint64_t from, std::uint64_t to, const auto& visit) {
                                const TrackNode& node = graph.tracks[track];
                                // A track without a state is still played, by looking through all
                                // its sources and reading from memory.
                                if (track >= states.size() || !states[track]) return visit_sources(node.sources, from, to, visit);
                                TrackState& state = *states[track];
                                const auto& readers = state.source_readers;
                                const auto& live = state.live_readers;
                                for_each_clip_read(node, state, from, to,
                                                   [&](std::size_t k, std::uint64_t lo, std::uint64_t hi, std::uint64_t back) {
                                                       // Sources and both reader lists share the index k. A
                                                       // list may be shorter than the sources, and a null
                                                       // reader means the samples are taken from memory.
                                                       visit(node.sources[k], k < readers.size() ? readers[k].get() : nullptr,
                                                             k < live.size() ? live[k].get() : nullptr, lo, hi, back);
                                                   });
                            },
                            [&](std::size_t track, std::uint64_t from, std::uint64_t to) -> const ReturnSplice* {
                                if (track >= states.size() || !states[track]) return nullptr;
                                // Brings the splice up to date for this block before it is handed
                                // out. The pointer refers into the track's state, so the state
                                // must outlive its use in the mix.
                                take_join_step(graph.tracks[track], *states[track], from, to);
                                return &states[track]->splice;
                            });
}

}  // namespace daw::graph
