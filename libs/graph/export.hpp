#pragma once
// Offline renders: a time range of a render graph rendered block by block through a block
// processor, into memory or into a new stereo WAV file. Every render plans its range first
// (block size, frame count, the RIFF size bound of its format), renders the pre-roll and
// discards it, checks every exported sample for infinities and NaN, keeps the peaks, and calls
// a progress callback after each block that may cancel it. A WAV export writes a temporary file
// in the destination's folder and gives it the destination name only when complete, never
// replacing an existing file.
//
// A fault during a render (a plug-in that throws, memory running out, a broken schedule
// invariant) ends it with a Fault error; no exception leaves these functions.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/placeholders.hpp"
#include "graph/mixing.hpp"
#include "graph/processor.hpp"
#include "graph/render_graph.hpp"
#include "graph/wav_writer.hpp"

namespace daw::graph {

inline constexpr std::uint64_t kMaxExportBlock = 65536;

struct ExportSettings {
    std::optional<std::uint64_t> frames;  // none: to the end of the project
    std::uint64_t block_size = 4096;      // 1 to 65536
    std::uint64_t start = 0;              // first exported frame
    std::uint64_t pre_roll = 0;           // frames rendered and discarded before `start`
    std::uint64_t threads = 0;            // 0: the machine's available parallelism
    RenderFormat format = RenderFormat::Float32;
};

struct ExportError {
    enum class Kind { Io, Wav, Render, AlreadyExists, Empty, BlockSize, TooLarge, NonFinite, Cancelled, Fault, Audio };
    Kind kind = Kind::Io;
    std::string io_text;       // Io: the I/O error's text
    std::string io_source;     // Io: its cause, when it has one
    int error_number = 0;      // Io, Wav
    WavError wav;              // Wav
    ProcessError process;      // Render
    std::uint64_t frame = 0;   // NonFinite: counted from the export's start
    std::uint16_t channel = 0; // NonFinite: 0 left, 1 right
    std::optional<std::uint64_t> insert;  // NonFinite: the first insert that made finite input not finite
    std::string insert_name;              // and its name
    std::string fault_text;    // Fault: what the fault said
    std::string audio_text;    // Audio: a source played from its file failed, as loading it says

    static ExportError io(std::string text, int error_number = 0, std::string source = {});
    static ExportError wav_error(WavError error);
    static ExportError render(ProcessError error);
    static ExportError of(Kind kind);
    static ExportError non_finite(std::uint64_t frame, std::uint16_t channel);
    static ExportError fault(std::string text);
    static ExportError audio(std::string text);

    std::string message() const;
    // Only Io has a source.
    std::optional<std::string> source() const;
    // The variant's name; NonFinite with its fields.
    std::string debug_text() const;
    bool operator==(const ExportError& other) const;
};

std::string export_error_text(const ExportError& error);

template <class T>
using ExportResult = std::expected<T, ExportError>;

// The Fault error of the exception being handled (call only inside a catch block).
ExportError current_fault();

// Runs `body` (returning an ExportResult); an exception it raises becomes a Fault error.
template <class Body>
auto contain_faults(Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        return std::unexpected(current_fault());
    }
}

struct RenderSummary {
    std::uint64_t frames = 0;
    std::uint64_t clipped_samples = 0;  // WAV exports in integer formats only
    std::optional<std::uint64_t> first_clipped_frame;  // the first of them, counted from the file's start
    std::optional<RenderStats> stats;   // renders made through render_to_sink
    std::uint32_t sample_rate = 0;
    float peak_left = 0.0f;
    float peak_right = 0.0f;
    RenderFormat format = RenderFormat::Float32;
};

struct RenderedRange {
    std::vector<float> left;
    std::vector<float> right;
    RenderSummary summary;
    std::optional<TrackCaptureSet> captures;
};

// (frames done since the pre-roll start, total frames including the pre-roll) -> go on?
using RenderProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;
// One exported block (two slices of equal length).
using BlockSink = std::function<ExportResult<void>(std::span<const float> left, std::span<const float> right)>;
// Renders the block at a position into both buffers.
using BlockRenderer = std::function<ProcessResult<void>(std::uint64_t position, std::span<float> left,
                                                        std::span<float> right)>;

std::uint64_t bytes_per_stereo_frame(RenderFormat format);

// What a fixed-point file could not hold, in words, with the timeline position (seconds) of the
// first clipped sample given the file's start on the timeline: "2 samples clipped (over full
// scale), the first at 1.250 s: …". None when nothing clipped.
std::optional<core::TemplateText> clipping_note(const ClipCount& clips, std::uint32_t sample_rate, double start_sec);
// The timeline position of the first clipped sample; none when nothing clipped.
std::optional<double> first_clipped_sec(const ClipCount& clips, std::uint32_t sample_rate, double start_sec);
std::optional<core::TemplateText> clipping_note(const RenderSummary& summary, double start_sec);

// The frames to export: BlockSize, TooLarge or Empty when the range cannot be rendered.
ExportResult<std::uint64_t> export_frame_count(const RenderGraph& graph, const ExportSettings& settings);

// The block loop over any block renderer; the summary carries no stats.
ExportResult<RenderSummary> run_render_blocks_with(const BlockRenderer& render, std::uint32_t sample_rate,
                                                   const ExportSettings& settings, std::uint64_t frames,
                                                   const RenderProgress& progress, const BlockSink& sink);

// The block loop over a prepared processor.
ExportResult<RenderSummary> run_render_blocks(RenderProcessor& processor, std::uint32_t sample_rate,
                                              const ExportSettings& settings, std::uint64_t frames,
                                              const RenderProgress& progress, const BlockSink& sink);

// Builds an offline processor (every node offline, `threads`, timing statistics on, the capture
// set lent), runs the range and returns the summary with stats and the capture set handed back.
// `frames` must come from export_frame_count. A streamed source that fails stops the render
// with its Audio error; at the end every streamed source has passed the checks on its whole
// file, as loading it would have made them.
struct SinkRender {
    RenderSummary summary;
    std::optional<TrackCaptureSet> captures;
};

ExportResult<SinkRender> render_to_sink(
    const RenderGraph& graph, const ExportSettings& settings, std::uint64_t frames, const RenderProgress& progress,
    const BlockSink& sink, std::optional<TrackCaptureSet> captures);

// Plans the range and renders it into memory.
ExportResult<RenderedRange> render_project_range(const RenderGraph& graph, const ExportSettings& settings,
                                                 const RenderProgress& progress,
                                                 std::optional<TrackCaptureSet> captures);

// Plans the range and renders it into a new WAV file at `destination`.
ExportResult<RenderSummary> export_wav(const RenderGraph& graph, const std::filesystem::path& destination,
                                       const ExportSettings& settings, const RenderProgress& progress);

// The file half of a WAV export around any render: refuses an existing destination, writes a
// temporary ".orvo-export-XXXXXX" file in its folder through `render`'s sink and moves it to the
// destination only when complete. Returns the render's summary with clipped_samples filled.
ExportResult<RenderSummary> write_wav_export(const std::filesystem::path& destination, std::uint32_t sample_rate,
                                             RenderFormat format,
                                             const std::function<ExportResult<RenderSummary>(const BlockSink&)>& render);

// Where one track's capture must begin and how long it must be for a render of `frames` frames
// with these settings, for a track of `downstream_latency`.
std::pair<std::int64_t, std::uint64_t> capture_window(const RenderGraph& graph, const ExportSettings& settings,
                                                      std::uint64_t frames, std::uint64_t downstream_latency);

}  // namespace daw::graph
