#pragma once
// Every WAV file a session renders goes through here: the destination is checked first, the
// render goes into a temporary ".orvo-export-" file beside it, and only a complete, flushed file
// takes the destination name. A failure leaves neither file behind.
#include <filesystem>
#include <optional>
#include <utility>

#include "graph/export.hpp"

namespace daw::script {

graph::ExportResult<graph::RenderSummary> export_wav_to(const graph::RenderGraph& graph,
                                                        const graph::ExportSettings& settings,
                                                        std::filesystem::path destination,
                                                        const graph::RenderProgress& progress = {});

// The same, filling the capture set while the render runs and handing it back beside the summary.
graph::ExportResult<std::pair<graph::RenderSummary, std::optional<graph::TrackCaptureSet>>> export_wav_to_with_capture(
    const graph::RenderGraph& graph, const graph::ExportSettings& settings, const std::filesystem::path& destination,
    std::optional<graph::TrackCaptureSet> captures, const graph::RenderProgress& progress = {});

}  // namespace daw::script
