/*
 * Renders a frame range of a graph block by block, checks it, and passes it to a sink that fills
 * memory or a new WAV file. The entry points plan the frame count first, then go through
 * render_to_sink, which builds the processor, to the one block loop in render_blocks. That loop
 * runs the pre-roll, then for each exported block tests for non-finite samples, updates the peaks,
 * calls the sink and reports progress. Failures travel back as ExportError values, and exceptions
 * raised while rendering are turned into the Fault kind on the way.
 */
#include "graph/export.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <exception>
#include <new>
#include <system_error>

#include <fmt/format.h>

#include "graph/output_stage.hpp"
#include "graph/source_stream.hpp"

namespace daw::graph {
namespace {

// The limit on sample data in bytes, compared after division by the frame size. At 8 bytes per
// stereo frame it allows 536870895 frames, since the division rounds down.
constexpr std::uint64_t kMaxRiffDataBytes = 4294967167ull;  // 2^32 - 129

// Infinity or NaN: every exponent bit set.
bool non_finite(float v) { return (std::bit_cast<std::uint32_t>(v) & 0x7F800000u) == 0x7F800000u; }

// Whether any sample is infinite or NaN: one pass without an early way out, which the compiler
// turns into wide instructions; the rare block that has one is then searched sample by sample.
bool any_non_finite(std::span<const float> samples) {
    std::uint32_t seen = 0;
    for (float v : samples) seen |= non_finite(v) ? 1u : 0u;
    return seen != 0;
}

// Sorts a writer's failure into the export's kinds: a failed write keeps the whole WavError, a
// taken name becomes AlreadyExists, and the stages that break out of the switch become Io with the
// writer's text and error number.
ExportError from_wav(WavError error) {
    switch (error.stage) {
        case WavError::Stage::Write: return ExportError::wav_error(std::move(error));
        case WavError::Stage::AlreadyExists: return ExportError::of(ExportError::Kind::AlreadyExists);
        case WavError::Stage::Create:
        case WavError::Stage::Sync:
        case WavError::Stage::Rename: break;
    }
    return ExportError::io(error.text, error.error_number);
}

}  // namespace

ExportError ExportError::io(std::string text, int error_number, std::string source) {
    ExportError e;
    e.kind = Kind::Io;
    e.io_text = std::move(text);
    e.io_source = std::move(source);
    e.error_number = error_number;
    return e;
}

ExportError ExportError::wav_error(WavError error) {
    ExportError e;
    e.kind = Kind::Wav;
    // Read before the move on the next line, after which `error` must not be relied on.
    e.error_number = error.error_number;
    e.wav = std::move(error);
    return e;
}

ExportError ExportError::render(ProcessError error) {
    ExportError e;
    e.kind = Kind::Render;
    e.process = error;
    return e;
}

// For the kinds whose message needs no further field, such as Empty or Cancelled; the other fields
// keep their defaults.
ExportError ExportError::of(Kind kind) {
    ExportError e;
    e.kind = kind;
    return e;
}

ExportError ExportError::fault(std::string text) {
    ExportError e;
    e.kind = Kind::Fault;
    e.fault_text = std::move(text);
    return e;
}

ExportError current_fault() {
    try {
        // Rethrows the exception in flight so that its type can be matched here. With no exception
        // being handled, a bare throw ends the program through std::terminate. The text is copied
        // into the error while the exception still exists.
        throw;
    } catch (const std::exception& e) {
        return ExportError::fault(e.what());
    } catch (...) {
        return ExportError::fault("an unknown fault");
    }
}

ExportError ExportError::audio(std::string text) {
    ExportError e;
    e.kind = Kind::Audio;
    e.audio_text = std::move(text);
    return e;
}

// Leaves `insert` empty, because the block loop knows only the frame and channel;
// run_render_blocks adds the insert afterwards when the processor can name one.
ExportError ExportError::non_finite(std::uint64_t frame, std::uint16_t channel) {
    ExportError e;
    e.kind = Kind::NonFinite;
    e.frame = frame;
    e.channel = channel;
    return e;
}

std::string ExportError::message() const {
    switch (kind) {
        case Kind::Io: return io_text;
        case Kind::Wav: return wav.text;
        case Kind::Render: return process.message();
        case Kind::AlreadyExists: return "destination already exists; choose another output filename";
        case Kind::Empty: return "export duration must contain at least one frame; the project may be empty";
        case Kind::BlockSize: return "export block size must be between 1 and 65536 frames";
        case Kind::TooLarge: return "export exceeds the RIFF WAV 4 GiB size limit; choose a shorter duration";
        case Kind::NonFinite:
            // The longer text appears only when an insert was recorded, so a render through
            // run_render_blocks_with gets the shorter one below.
            if (insert)
                return fmt::format("non-finite output at frame {}, channel {}, first from plugin insert {} ({}); reduce "
                                   "gain or check audio",
                                   frame, channel, *insert, insert_name);
            return fmt::format("non-finite output at frame {}, channel {}; reduce gain or check audio", frame, channel);
        case Kind::Cancelled: return "the render was cancelled";
        case Kind::Fault: return fmt::format("the render failed: {}", fault_text);
        case Kind::Audio: return audio_text;
    }
    // Reached only if `kind` holds a value outside the enumeration; without a default label the
    // compiler can warn when a new kind is not handled above.
    return {};
}

std::optional<std::string> ExportError::source() const {
    // An Io error with an empty cause reports no source rather than an empty string.
    if (kind != Kind::Io || io_source.empty()) return std::nullopt;
    return io_source;
}

std::string ExportError::debug_text() const {
    switch (kind) {
        case Kind::Io: return fmt::format("Io(\"{}\")", io_text);
        case Kind::Wav: return fmt::format("Wav(\"{}\")", wav.text);
        case Kind::Render: return fmt::format("Render(\"{}\")", process.message());
        case Kind::AlreadyExists: return "AlreadyExists";
        case Kind::Empty: return "Empty";
        case Kind::BlockSize: return "BlockSize";
        case Kind::TooLarge: return "TooLarge";
        // Doubled braces print as single ones, giving for example NonFinite { frame: 5, channel: 1
        // }. The insert is not shown here, though message() names it.
        case Kind::NonFinite: return fmt::format("NonFinite {{ frame: {}, channel: {} }}", frame, channel);
        case Kind::Cancelled: return "Cancelled";
        case Kind::Fault: return fmt::format("Fault(\"{}\")", fault_text);
        case Kind::Audio: return fmt::format("Audio(\"{}\")", audio_text);
    }
    return {};
}

// Compares what the user would read: two Io errors with the same text are equal even if their
// error numbers or causes differ, while NonFinite errors differ by frame, channel and insert
// because the message holds them.
bool ExportError::operator==(const ExportError& other) const {
    return kind == other.kind && message() == other.message();
}

std::string export_error_text(const ExportError& error) { return error.message(); }

std::uint64_t bytes_per_stereo_frame(RenderFormat format) { return 2 * std::uint64_t{bytes_per_sample(format)}; }

ExportResult<std::uint64_t> export_frame_count(const RenderGraph& graph, const ExportSettings& settings) {
    // One unsigned comparison checks both ends: a block size of 0 wraps to the largest value and
    // is refused, 65536 gives 65535 and passes, 65537 gives 65536 and is refused.
    if (settings.block_size - 1 > kMaxExportBlock - 1) return std::unexpected(ExportError::of(ExportError::Kind::BlockSize));
    std::uint64_t frames = 0;
    // An explicit length wins and may run past the graph's end. Without one, a start at or beyond
    // the end leaves `frames` at 0, which is reported as Empty below.
    if (settings.frames) {
        frames = *settings.frames;
    } else if (settings.start < graph.end_frame) {
        frames = graph.end_frame - settings.start;
    }
    // Ensures that start + frames cannot wrap, which the block loop relies on when it computes its
    // end.
    if (frames > UINT64_MAX - settings.start) return std::unexpected(ExportError::of(ExportError::Kind::TooLarge));
    if (frames == 0) return std::unexpected(ExportError::of(ExportError::Kind::Empty));
    // Dividing the limit avoids the overflow that multiplying a huge frame count by its size could
    // cause.
    if (frames > kMaxRiffDataBytes / bytes_per_stereo_frame(settings.format))
        return std::unexpected(ExportError::of(ExportError::Kind::TooLarge));
    return frames;
}

namespace {

// `plan(from, to)` hears of each stretch the blocks are asked for in before they are.
using BlockPlan = std::function<void(std::uint64_t from, std::uint64_t to)>;

// The loop behind both public variants. `plan` may be empty; `render`, `progress` and `sink` are
// called without a test and so must be set. Any error ends the loop at once, with the blocks
// already sunk left to the caller to discard.
ExportResult<RenderSummary> render_blocks(const BlockRenderer& render, std::uint32_t sample_rate,
                                          const ExportSettings& settings, std::uint64_t frames,
                                          const RenderProgress& progress, const BlockSink& sink, const BlockPlan& plan) {
    // Checked again because callers can reach this loop without export_frame_count; a block of 0
    // would never advance the position.
    if (settings.block_size - 1 > kMaxExportBlock - 1) return std::unexpected(ExportError::of(ExportError::Kind::BlockSize));
    if (frames > UINT64_MAX - settings.start) return std::unexpected(ExportError::of(ExportError::Kind::TooLarge));
    const std::size_t block = static_cast<std::size_t>(settings.block_size);
    // One pair of buffers serves every block, so a sink must copy what it wants to keep before it
    // returns.
    std::vector<float> left(block, 0.0f), right(block, 0.0f);

    const std::uint64_t start = settings.start;
    // The pre-roll stops at frame 0: start 10000 with a pre-roll of 5000 begins at 5000, while
    // start 1000 with 5000 begins at 0.
    const std::uint64_t pre_start = settings.pre_roll > start ? 0 : start - settings.pre_roll;
    const std::uint64_t end = start + frames;
    const std::uint64_t total = end - pre_start;
    const auto cancelled = [] { return std::unexpected(ExportError::of(ExportError::Kind::Cancelled)); };

    // Pre-roll: lets effects and plug-ins run up to `start`; its output is neither checked nor kept.
    std::uint64_t position = pre_start;
    if (plan) plan(pre_start, start);
    while (position < start) {
        // The last pre-roll block is cut short so that the export begins exactly at `start`: from
        // 5000 to 10000 in blocks of 4096, the sizes are 4096 and 904.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block, start - position));
        if (auto r = render(position, std::span(left).first(n), std::span(right).first(n)); !r)
            return std::unexpected(ExportError::render(r.error()));
        position += n;
        if (!progress(position - pre_start, total)) return cancelled();
    }

    float peak_left = 0.0f, peak_right = 0.0f;
    if (plan) plan(start, end);
    while (position < end) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block, end - position));
        const std::span<float> l = std::span(left).first(n), r = std::span(right).first(n);
        if (auto rendered = render(position, l, r); !rendered)
            return std::unexpected(ExportError::render(rendered.error()));
        // Left before right, whatever their frames: the report names the first bad left sample.
        if (any_non_finite(l))
            for (std::size_t i = 0; i < n; ++i)
                if (non_finite(l[i])) return std::unexpected(ExportError::non_finite(position - start + i, 0));
        // The reported frame counts from the export's start, not the timeline: with start 10000,
        // index 3 of the block at 14096 is frame 4099.
        if (any_non_finite(r))
            for (std::size_t i = 0; i < n; ++i)
                if (non_finite(r[i])) return std::unexpected(ExportError::non_finite(position - start + i, 1));
        // Peaks carry over from block to block. They are taken after the checks above, so no NaN
        // or infinity gets into them.
        peak_left = running_peak(l, peak_left);
        peak_right = running_peak(r, peak_right);
        if (auto sunk = sink(l, r); !sunk) return std::unexpected(std::move(sunk.error()));
        position += n;
        // Asked after the final block too, so a callback that returns false at done == total still
        // cancels the render.
        if (!progress(position - pre_start, total)) return cancelled();
    }

    // Clip counts and statistics stay at their defaults here; write_wav_export and render_to_sink
    // fill them in.
    RenderSummary summary;
    summary.frames = frames;
    summary.sample_rate = sample_rate;
    summary.peak_left = peak_left;
    summary.peak_right = peak_right;
    summary.format = settings.format;
    return summary;
}

}  // namespace

ExportResult<RenderSummary> run_render_blocks_with(const BlockRenderer& render, std::uint32_t sample_rate,
                                                   const ExportSettings& settings, std::uint64_t frames,
                                                   const RenderProgress& progress, const BlockSink& sink) {
    // The null plan becomes an empty std::function, which the loop tests before calling, since a
    // bare renderer has nothing to prepare.
    return contain_faults([&] { return render_blocks(render, sample_rate, settings, frames, progress, sink, nullptr); });
}

ExportResult<RenderSummary> run_render_blocks(RenderProcessor& processor, std::uint32_t sample_rate,
                                              const ExportSettings& settings, std::uint64_t frames,
                                              const RenderProgress& progress, const BlockSink& sink) {
    const BlockRenderer render = [&processor](std::uint64_t position, std::span<float> l, std::span<float> r) {
        return processor.render_block(position, l, r);
    };
    // Tells the processor each stretch before its first block, the pre-roll and the exported range
    // separately; without a pre-roll the first stretch is empty, with from equal to to.
    const BlockPlan plan = [&processor](std::uint64_t from, std::uint64_t to) { processor.plan_blocks(from, to); };
    auto summary = contain_faults([&] { return render_blocks(render, sample_rate, settings, frames, progress, sink, plan); });
    // The loop sees only the final output, so the processor is asked which insert first turned
    // finite input non-finite. If it names none, the error keeps just its frame and channel.
    if (!summary && summary.error().kind == ExportError::Kind::NonFinite)
        if (const InsertNode* insert = processor.first_non_finite_insert()) {
            summary.error().insert = insert->insert_id.value;
            summary.error().insert_name = insert->name;
        }
    return summary;
}

ExportResult<SinkRender> render_to_sink(const RenderGraph& graph, const ExportSettings& settings,
                                        std::uint64_t frames, const RenderProgress& progress, const BlockSink& sink,
                                        std::optional<TrackCaptureSet> captures) {
    // Building runs the nodes' own set-up, which may fault as well.
    return contain_faults([&]() -> ExportResult<SinkRender> {
        auto built = build_offline_processor(graph, static_cast<std::size_t>(settings.block_size));
        if (!built) return std::unexpected(ExportError::render(built.error()));
        RenderProcessor& processor = **built;
        // Everything from here to the capture set is configured before the first block is
        // rendered.
        processor.set_offline(true);
        processor.set_render_threads(settings.threads);
        processor.enable_render_stats();
        // The set is moved into the processor and comes back only in a successful SinkRender; an
        // error return carries none.
        if (captures) processor.set_capture_set(std::move(*captures));
        const std::vector<SharedStreamedSource> streamed = graph_streamed_sources(graph);
        // A failed source stops the render after the current block by answering as a cancelling
        // callback would, and the user's callback is then not called for that block.
        const RenderProgress watched = [&](std::uint64_t done, std::uint64_t total) {
            return !streamed_failure(streamed) && progress(done, total);
        };
        auto summary = run_render_blocks(processor, graph.sample_rate, settings, frames,
                                         streamed.empty() ? progress : watched, sink);
        // Tested before the summary, because a stop caused by `watched` arrives as Cancelled and
        // would otherwise hide the real reason.
        if (auto failed = streamed_failure(streamed)) return std::unexpected(ExportError::audio(failed->message()));
        if (!summary) return std::unexpected(std::move(summary.error()));
        // Runs only after a complete render. A source can still fail here, in which case the whole
        // render is refused although every block reached the sink.
        if (auto failed = finish_streamed_sources(streamed)) return std::unexpected(ExportError::audio(failed->message()));
        summary->stats = processor.take_stats();
        return SinkRender{std::move(*summary), processor.take_capture_set()};
    });
}

ExportResult<RenderedRange> render_project_range(const RenderGraph& graph, const ExportSettings& settings,
                                                 const RenderProgress& progress,
                                                 std::optional<TrackCaptureSet> captures) {
    // Planned before anything is allocated, so an empty or oversized range costs no memory.
    auto frames = export_frame_count(graph, settings);
    if (!frames) return std::unexpected(frames.error());
    RenderedRange range;
    try {
        // Reserving the full length up front keeps the sink's appends from reallocating, and
        // brings a shortage of memory to light before rendering starts. This lies outside
        // contain_faults, hence its own handler.
        range.left.reserve(static_cast<std::size_t>(*frames));
        range.right.reserve(static_cast<std::size_t>(*frames));
    } catch (const std::bad_alloc&) {
        // Up to 4 GiB of samples may be asked for; a machine without the memory gets an error.
        return std::unexpected(ExportError::io("not enough memory for the rendered range", ENOMEM));
    }
    // Appends to `range` by reference. Blocks arrive in order and without the pre-roll, so index 0
    // is the frame at settings.start.
    const BlockSink sink = [&range](std::span<const float> l, std::span<const float> r) -> ExportResult<void> {
        range.left.insert(range.left.end(), l.begin(), l.end());
        range.right.insert(range.right.end(), r.begin(), r.end());
        return {};
    };
    auto rendered = render_to_sink(graph, settings, *frames, progress, sink, std::move(captures));
    if (!rendered) return std::unexpected(std::move(rendered.error()));
    range.summary = std::move(rendered->summary);
    range.captures = std::move(rendered->captures);
    return range;
}

std::optional<double> first_clipped_sec(const ClipCount& clips, std::uint32_t sample_rate, double start_sec) {
    // A zero rate is refused as well, since it is the divisor below.
    if (clips.samples == 0 || !clips.first_frame || sample_rate == 0) return std::nullopt;
    // The clip's frame counts from the file's start, so the file's place on the timeline is added:
    // frame 12000 at 48000 Hz in a file starting at 1 s gives 1.25 s.
    return start_sec + static_cast<double>(*clips.first_frame) / sample_rate;
}

std::optional<core::TemplateText> clipping_note(const ClipCount& clips, std::uint32_t sample_rate, double start_sec) {
    const std::optional<double> first = first_clipped_sec(clips, sample_rate, start_sec);
    if (!first) return std::nullopt;
    // The sentence and its values stay apart, with the values already formatted as strings in the
    // order of the placeholders.
    return core::TemplateText{
        "{} samples clipped (over full scale), the first at {} s: lower the level or export 32-bit float",
        {std::to_string(clips.samples), fmt::format("{:.3f}", *first)}};
}

std::optional<core::TemplateText> clipping_note(const RenderSummary& summary, double start_sec) {
    return clipping_note(ClipCount{summary.clipped_samples, summary.first_clipped_frame}, summary.sample_rate, start_sec);
}

ExportResult<RenderSummary> write_wav_export(const std::filesystem::path& destination, std::uint32_t sample_rate,
                                             RenderFormat format,
                                             const std::function<ExportResult<RenderSummary>(const BlockSink&)>& render) {
    std::error_code ec;
    // Does not follow links, so a symbolic link counts as an existing destination even when its
    // target is missing.
    const auto status = std::filesystem::symlink_status(destination, ec);
    // The type is tested before `ec`, because a missing path may set an error code too and is the
    // one case that may go on. Other failures, such as a folder that cannot be searched, are
    // reported with their own text.
    if (status.type() != std::filesystem::file_type::not_found) {
        if (ec) return std::unexpected(ExportError::io(fmt::format("{}: {}", destination.string(), ec.message()), ec.value()));
        return std::unexpected(ExportError::of(ExportError::Kind::AlreadyExists));
    }

    // A writer dropped before finish() removes its temporary file, so every early return below
    // leaves the folder as it was.
    auto writer = WavWriter::create(destination, ".orvo-export-", 2, sample_rate, format);
    if (!writer) return std::unexpected(from_wav(std::move(writer.error())));
    const BlockSink sink = [&writer](std::span<const float> l, std::span<const float> r) -> ExportResult<void> {
        const float* channels[2] = {l.data(), r.data()};
        // The shorter span sets the frame count, so neither channel is read past its end.
        if (auto w = writer->write_planar(channels, std::min(l.size(), r.size())); !w)
            return std::unexpected(ExportError::wav_error(std::move(w.error())));
        return {};
    };
    // The order matters: render everything, then finish() to give the file its final name, then
    // read the clip counts. A failed or cancelled render returns before finish().
    auto summary = render(sink);
    if (!summary) return std::unexpected(std::move(summary.error()));
    if (auto finished = writer->finish(); !finished) return std::unexpected(from_wav(std::move(finished.error())));
    summary->clipped_samples = writer->clips().samples;
    // Counted from the file's first frame, as the writer is never handed the pre-roll.
    summary->first_clipped_frame = writer->clips().first_frame;
    return summary;
}

ExportResult<RenderSummary> export_wav(const RenderGraph& graph, const std::filesystem::path& destination,
                                       const ExportSettings& settings, const RenderProgress& progress) {
    // Settings are refused here, before a temporary file is created.
    auto frames = export_frame_count(graph, settings);
    if (!frames) return std::unexpected(frames.error());
    return write_wav_export(destination, graph.sample_rate, settings.format,
                            [&](const BlockSink& sink) -> ExportResult<RenderSummary> {
                                auto rendered = render_to_sink(graph, settings, *frames, progress, sink, std::nullopt);
                                if (!rendered) return std::unexpected(std::move(rendered.error()));
                                return std::move(rendered->summary);
                            });
}

// Returns the first frame and the length of a capture. The window starts early enough for the
// pre-roll and the largest downstream latency, and ends at the export's end plus this track's own
// latency. Start 48000, pre-roll 4096, 96000 frames, largest latency 512 and own latency 128 give
// 43520 and 100608, so it ends at 144128 = 48000 + 96000 + 128.
std::pair<std::int64_t, std::uint64_t> capture_window(const RenderGraph& graph, const ExportSettings& settings,
                                                      std::uint64_t frames, std::uint64_t downstream_latency) {
    std::uint64_t largest = 0;
    // Inactive tracks do not widen the window.
    for (const TrackNode& node : graph.tracks)
        if (node.active) largest = std::max(largest, node.downstream_latency);
    // The same clamp at frame 0 as in render_blocks; the two must agree for the window to cover
    // the pre-roll that is rendered.
    const std::uint64_t s0 = settings.pre_roll > settings.start ? 0 : settings.start - settings.pre_roll;
    // Wide arithmetic: latencies and positions are 64-bit, their differences are signed.
    const __int128 q0 = static_cast<__int128>(s0) - static_cast<__int128>(largest);
    // May be negative: with start 0, largest latency 512 and own latency 128 it is -384, which is
    // why the begin is returned signed.
    const __int128 begin = static_cast<__int128>(downstream_latency) + q0;
    const __int128 length = static_cast<__int128>(frames) + static_cast<__int128>(settings.start) - q0;
    const auto clamp_i64 = [](__int128 v) {
        return static_cast<std::int64_t>(std::clamp<__int128>(v, INT64_MIN, INT64_MAX));
    };
    // A length beyond 64 bits is capped instead of wrapping to a short one.
    const std::uint64_t len = length <= 0 ? 0
                              : length > static_cast<__int128>(UINT64_MAX) ? UINT64_MAX
                                                                           : static_cast<std::uint64_t>(length);
    return {clamp_i64(begin), len};
}

}  // namespace daw::graph
