/*
 * Runs offline renders for measurement: one fills a chain probe and throws the audio away, the
 * other feeds per-track taps and passes master blocks to a callback. Both take the same path: the
 * frame count is worked out, an offline processor is built, the probe or taps are attached, and
 * run_render_blocks drives it while the caller's captures are on loan. The processor lives for one
 * call, so its results are taken out before the return.
 */
#include "graph/chain_probe.hpp"

#include <optional>

namespace daw::graph {
namespace {

// An offline processor set up as every probe and tap render needs it: nodes offline, the
// settings' worker count, no timing statistics.
ExportResult<std::unique_ptr<RenderProcessor>> offline_processor(const RenderGraph& graph,
                                                                  const ExportSettings& settings) {
    auto built = build_offline_processor(graph, static_cast<std::size_t>(settings.block_size));
    if (!built) return std::unexpected(ExportError::render(built.error()));
    (*built)->set_offline(true);
    (*built)->set_render_threads(settings.threads);
    // The move is needed because a unique_ptr cannot be copied, and *built is an lvalue that the
    // return would otherwise try to copy.
    return std::move(*built);
}

// Lends the capture set to the processor for one render and takes it back, whatever the outcome.
class LentCaptures {
public:
    LentCaptures(RenderProcessor& processor, std::optional<TrackCaptureSet>* captures)
        : processor_(processor), captures_(captures) {
        // Moving the set out leaves the optional engaged, which is how the destructor knows there
        // is a set to take back. A null pointer or an empty optional lends nothing.
        if (captures_ && *captures_) processor_.set_capture_set(std::move(**captures_));
    }
    // Runs on a failed render and during unwinding too; the processor must still be alive here.
    ~LentCaptures() {
        if (captures_ && *captures_) *captures_ = processor_.take_capture_set();
    }
    // A copy would take the set back a second time.
    LentCaptures(const LentCaptures&) = delete;
    LentCaptures& operator=(const LentCaptures&) = delete;

private:
    RenderProcessor& processor_;
    std::optional<TrackCaptureSet>* captures_;
};

const TrackNode* first_track_with(const RenderGraph& graph, model::TrackId id) {
    for (const TrackNode& node : graph.tracks)
        if (node.track_id == id) return &node;
    return nullptr;
}

// The frame count and the processor come first, so an error in either leaves the captures
// untouched. For a track target, the cached entries of the tracks with that ID are then cleared in
// the caller's own set before it is lent.
ExportResult<ChainProbe> probe_render(const RenderGraph& graph, const ExportSettings& settings, ProbeTarget target,
                                      double window_seconds, const RenderProgress& progress,
                                      std::optional<TrackCaptureSet>* captures) {
    auto frames = export_frame_count(graph, settings);
    if (!frames) return std::unexpected(frames.error());
    // Stays 0 when the target track is not in the graph.
    std::size_t inserts = 0;
    if (target.kind == ProbeTarget::Kind::Master) {
        inserts = graph.master_inserts.size();
    } else if (const TrackNode* node = first_track_with(graph, model::TrackId{target.track})) {
        inserts = node->inserts.size();
    }
    auto processor = offline_processor(graph, settings);
    if (!processor) return std::unexpected(processor.error());
    (*processor)->set_chain_probe(
        new_chain_probe(target, inserts, settings.start, *frames, graph.sample_rate, window_seconds));
    // The probed chain must run to be heard stage by stage.
    if (captures && *captures && target.kind == ProbeTarget::Kind::Track)
        for (std::size_t t = 0; t < graph.tracks.size() && t < (*captures)->cached.size(); ++t)
            if (graph.tracks[t].track_id.value == target.track) (*captures)->cached[t] = nullptr;
    const BlockSink discard = [](std::span<const float>, std::span<const float>) -> ExportResult<void> { return {}; };
    ExportResult<RenderSummary> summary;
    {
        // The inner scope ends the loan before the returns below, on success and error alike.
        const LentCaptures lent(**processor, captures);
        summary = run_render_blocks(**processor, graph.sample_rate, settings, *frames, progress, discard);
    }
    std::optional<ChainProbe> probe = (*processor)->take_chain_probe();
    if (!summary) return std::unexpected(summary.error());
    return std::move(*probe);
}

ExportResult<TrackTapList> tapped_render(const RenderGraph& graph, const ExportSettings& settings, TrackTapList taps,
                                         const MasterBlockCallback& block_callback, const RenderProgress& progress,
                                         std::optional<TrackCaptureSet>* captures) {
    auto frames = export_frame_count(graph, settings);
    if (!frames) return std::unexpected(frames.error());
    auto processor = offline_processor(graph, settings);
    if (!processor) return std::unexpected(processor.error());

    // What the processor will hold: per graph track, the last tap given for its ID, and only on
    // the first track that carries the ID.
    std::vector<SharedTrackTap> used(graph.tracks.size());
    // Taps (7, A) and (7, B) on tracks 5, 7, 7 leave used as null, B, null: the later tap
    // overwrites, and the break keeps it off the second track 7.
    for (const auto& [id, tap] : taps) {
        for (std::size_t t = 0; t < graph.tracks.size(); ++t) {
            if (graph.tracks[t].track_id == id) {
                used[t] = tap;
                break;
            }
        }
    }
    (*processor)->set_track_taps(std::move(taps));
    const BlockSink sink = [&block_callback](std::span<const float> l, std::span<const float> r) -> ExportResult<void> {
        // An empty std::function would throw when called, so a missing callback is skipped.
        if (block_callback) block_callback(l, r);
        return {};
    };
    ExportResult<RenderSummary> summary;
    {
        const LentCaptures lent(**processor, captures);
        summary = run_render_blocks(**processor, graph.sample_rate, settings, *frames, progress, sink);
    }
    (*processor)->set_track_taps({});
    if (!summary) return std::unexpected(summary.error());
    // Walking the graph instead of the given list yields track order and drops unknown IDs; a null
    // tap is left out as well.
    TrackTapList handed_back;
    for (std::size_t t = 0; t < graph.tracks.size(); ++t)
        if (used[t]) handed_back.emplace_back(graph.tracks[t].track_id, std::move(used[t]));
    return handed_back;
}

}  // namespace

ExportResult<ChainProbe> render_chain_probe(const RenderGraph& graph, const ExportSettings& settings,
                                            ProbeTarget target, double window_seconds, const RenderProgress& progress,
                                            std::optional<TrackCaptureSet>* captures) {
    return contain_faults([&] { return probe_render(graph, settings, target, window_seconds, progress, captures); });
}

ExportResult<TrackTapList> render_with_taps(const RenderGraph& graph, const ExportSettings& settings,
                                            TrackTapList taps, const MasterBlockCallback& block_callback,
                                            const RenderProgress& progress,
                                            std::optional<TrackCaptureSet>* captures) {
    // The list is moved inside the lambda, so the lambda can do its work only once.
    return contain_faults(
        [&] { return tapped_render(graph, settings, std::move(taps), block_callback, progress, captures); });
}

}  // namespace daw::graph
