/*
 * Runs WAV exports of a render graph, either plain or with track captures filled during the same
 * render. Both entry points first turn an empty progress callback into one that keeps going. The
 * capture variant drives the WAV writer itself, so that the capture set can be carried out of the
 * render step beside the summary.
 */
#include "script/session_export.hpp"

namespace daw::script {

namespace {

// The render loop always asks; without a caller's callback it just goes on.
graph::RenderProgress or_continue(const graph::RenderProgress& progress) {
    if (progress) return progress;
    return [](std::uint64_t, std::uint64_t) { return true; };
}

}  // namespace

graph::ExportResult<graph::RenderSummary> export_wav_to(const graph::RenderGraph& graph,
                                                        const graph::ExportSettings& settings,
                                                        std::filesystem::path destination,
                                                        const graph::RenderProgress& progress) {
    return graph::export_wav(graph, destination, settings, or_continue(progress));
}

graph::ExportResult<std::pair<graph::RenderSummary, std::optional<graph::TrackCaptureSet>>> export_wav_to_with_capture(
    const graph::RenderGraph& graph, const graph::ExportSettings& settings, const std::filesystem::path& destination,
    std::optional<graph::TrackCaptureSet> captures, const graph::RenderProgress& progress) {
    // Counted before the writer is called, so settings that give no frame count fail without
    // starting an export.
    auto frames = graph::export_frame_count(graph, settings);
    if (!frames) return std::unexpected(frames.error());
    std::optional<graph::TrackCaptureSet> filled;
    const graph::RenderProgress go_on = or_continue(progress);
    auto summary = graph::write_wav_export(
        destination, graph.sample_rate, settings.format,
        [&](const graph::BlockSink& sink) -> graph::ExportResult<graph::RenderSummary> {
            // The capture set is moved into the render, so this callback can run only once per
            // export.
            auto rendered = graph::render_to_sink(graph, settings, *frames, go_on, sink, std::move(captures));
            if (!rendered) return std::unexpected(std::move(rendered.error()));
            filled = std::move(rendered->captures);
            return std::move(rendered->summary);
        });
    // `filled` is read only past this check; a failed export hands back no captures.
    if (!summary) return std::unexpected(std::move(summary.error()));
    return std::pair{std::move(*summary), std::move(filled)};
}

}  // namespace daw::script
