// render: a project's mix rendered offline into a new stereo WAV file.
#include "orvo/commands.hpp"
#include "orvo/project_graph.hpp"

#include "core/float_cast.hpp"
#include "core/number_parse.hpp"
#include "core/utf8.hpp"
#include "graph/export.hpp"
#include "script/plugin_instances.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>
#include <optional>

namespace orvo {
namespace {

using daw::graph::RenderFormat;

// Reads the arguments, opens the project, builds a graph for the part of the timeline that will be
// heard and exports it as WAV while watching the plug-in hosts. Times stay in seconds until a
// sample rate is known. They are then turned into frames twice: at the project's rate to choose
// the range to read, and at the graph's rate for the export. A destination that exists is refused
// before the project is opened. Results go to standard output and warnings to the error stream.
struct RenderArgs {
    std::string project;
    std::string output;
    std::optional<double> duration;
    double start = 0.0;
    double pre_roll = 0.0;
    RenderFormat format = RenderFormat::Float32;
};

// The switch has no default, so compilers can warn when a format is added without a name here; the
// last return covers values outside the enumeration.
std::string_view format_display_name(RenderFormat format) {
    switch (format) {
        case RenderFormat::Float32: return "Float32";
        case RenderFormat::Pcm24: return "Pcm24";
        case RenderFormat::Pcm16: return "Pcm16";
    }
    return "Float32";
}

// An output named as a compressed or other audio file would hold WAV under a misleading name.
bool named_for_another_format(const std::string& output) {
    // Compared in lower case, so "Mix.MP3" is caught too. A name with no extension, or with one
    // not on the list, is accepted.
    std::string extension = std::filesystem::path(output).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    constexpr std::string_view kOthers[] = {".mp3", ".flac", ".ogg", ".oga", ".opus", ".m4a", ".aac",
                                            ".aif", ".aiff", ".wma", ".webm", ".mka", ".mp4"};
    return std::find(std::begin(kOthers), std::end(kOthers), extension) != std::end(kOthers);
}

// Here args[0] is the project and args[1] the output. Options and the optional length may follow
// in any order.
std::expected<RenderArgs, std::string> read_render_args(const Args& args) {
    if (auto misplaced = misplaced_option("render", args, 2)) return std::unexpected(*misplaced);
    if (args.size() < 2) return std::unexpected(missing_arguments("render", args.size()));
    if (auto swapped = swapped_project_error("render", args, "output file")) return std::unexpected(*swapped);
    if (named_for_another_format(args[1])) return std::unexpected(wav_only_error(args[1], "render"));
    RenderArgs out;
    out.project = args[0];
    out.output = args[1];
    // A flag is needed because the format has a default, so its value cannot tell whether --format
    // was given. --start and --pre-roll have no such check: the last one given counts.
    bool format_given = false;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!daw::core::is_valid_utf8(arg)) return std::unexpected(std::string("render option must be valid text"));
        if (arg == "--start" || arg == "--pre-roll") {
            const auto bad = [&] { return std::unexpected(fmt::format("{} expects seconds from 0", arg)); };
            if (i + 1 >= args.size() || !daw::core::is_valid_utf8(args[i + 1])) return bad();
            // Steps onto the value, so args[i] in the error below is the number's text while arg
            // still names the option.
            auto seconds = daw::core::parse_f64(args[++i]);
            if (!seconds) return std::unexpected(number_argument_error(arg, args[i], seconds.error()));
            // -0 is accepted: it is not below 0.
            if (!std::isfinite(*seconds) || *seconds < 0.0) return bad();
            (arg == "--start" ? out.start : out.pre_roll) = *seconds;
        } else if (arg == "--format") {
            if (format_given) return std::unexpected(std::string("--format was specified more than once"));
            format_given = true;
            if (i + 1 >= args.size()) return std::unexpected(std::string("--format expects float32, pcm24 or pcm16"));
            const std::optional<RenderFormat> format = daw::graph::render_format_from_word(args[++i]);
            if (!format) return std::unexpected(fmt::format("--format expects float32, pcm24 or pcm16, not '{}'", args[i]));
            out.format = *format;
        } else if (looks_like_option(arg)) {
            return std::unexpected(unknown_option_error("render", arg));
        } else {
            // A bare word is the length in seconds, and a second one is refused before it is
            // parsed.
            if (out.duration)
                return std::unexpected(usage_error("render", fmt::format("unexpected extra render argument '{}'; give one length only", arg)));
            auto seconds = daw::core::parse_f64(arg);
            if (!seconds)
                return std::unexpected("expected a duration in seconds or --format: " +
                                       number_argument_error("[seconds]", arg, seconds.error()));
            if (!std::isfinite(*seconds) || !(*seconds > 0.0))
                return std::unexpected(std::string("duration must be finite and positive"));
            out.duration = *seconds;
        }
    }
    return out;
}

// round(seconds × rate), halves away from zero, saturating at 0 and the largest count.
std::uint64_t clamped_frames(double seconds, std::uint32_t rate) {
    // 2.5 s at 44100 Hz gives 110250 frames. The callers pass times already known to be finite and
    // not negative.
    return daw::core::saturating_cast<std::uint64_t>(std::round(seconds * static_cast<double>(rate)));
}

}  // namespace

CommandResult cmd_render(const Args& args) {
    auto parsed = read_render_args(args);
    if (!parsed) return std::unexpected(parsed.error());
    // Refused before the project's audio is read; the export refuses it again when it makes the file.
    if (auto taken = existing_destination(parsed->output, "destination already exists; choose another output filename")) return std::unexpected(*taken);

    auto opened = open_project_session(parsed->project);
    if (!opened) return std::unexpected(opened.error());
    // The frames the render reads, pre-roll included: a source heard in only part of a long file
    // is decoded over that part.
    const std::uint32_t project_rate = opened->session->project().sample_rate;
    // With a start of 10 s, a pre-roll of 2 s and a length of 5 s at 48000 Hz, first is 480000,
    // from is 384000 and to is 720000.
    const std::uint64_t first = clamped_frames(parsed->start, project_rate);
    // Subtracting no more than first keeps the unsigned result from wrapping: a pre-roll longer
    // than the start begins at frame 0.
    const std::uint64_t from = first - std::min(first, clamped_frames(parsed->pre_roll, project_rate));
    // Without a length the range has no end; with one, the sum is capped at the same value instead
    // of overflowing.
    std::uint64_t to = UINT64_MAX;
    if (parsed->duration) to = first + std::min(UINT64_MAX - first, clamped_frames(*parsed->duration, project_rate));
    auto graph = build_project_range_graph(*opened->session, from, to);
    if (!graph) return std::unexpected(graph.error());
    // The export counts in the graph's rate, so the times are converted again from seconds rather
    // than taken from the range above.
    const std::uint32_t rate = graph->sample_rate;

    daw::graph::ExportSettings settings;
    settings.block_size = 4096;
    settings.format = parsed->format;
    if (parsed->duration) {
        const double frames = std::round(*parsed->duration * static_cast<double>(rate));
        // A length that rounds to no frame is refused: 0.00001 s at 48000 Hz is 0.48 frames. The
        // upper limit is 2^64, where the conversion to the integer type would be undefined.
        if (!(frames >= 1.0) || frames >= 18446744073709551616.0)
            return std::unexpected(std::string("duration cannot be represented in audio frames"));
        settings.frames = static_cast<std::uint64_t>(frames);
    }
    // This is where the wanted part begins, without the pre-roll, which is passed separately.
    settings.start = clamped_frames(parsed->start, rate);
    settings.pre_roll = clamped_frames(parsed->pre_roll, rate);

    // A plug-in host that dies stops the render: the rest would play unprocessed.
    const daw::script::PluginRenderWatch plugins(daw::script::session_plugin_instances(*opened->session),
                                                 opened->session->project());
    // A host that is already gone ends the command before the export begins.
    if (auto failure = plugins.failure()) return std::unexpected(*failure);
    // Ignores the progress counts and answers only whether to go on; false asks the export to stop
    // once a host is gone.
    const daw::graph::RenderProgress render_keep_going = [&](std::uint64_t, std::uint64_t) { return !plugins.gone(); };
    auto summary = daw::graph::export_wav(*graph, parsed->output, settings, render_keep_going);
    if (!summary) {
        // When the watch ended the export, the plug-in's failure is the real cause, so it is
        // reported ahead of the export's own error.
        if (auto failure = plugins.failure()) return std::unexpected(*failure);
        return std::unexpected(daw::graph::export_error_text(summary.error()));
    }
    for (const std::string& warning : plugins.warnings()) fmt::print(stderr, "Warning: {}\n", warning);

    const std::string line = fmt::format(
        "Rendered {}: {} frames at {} Hz ({}); peaks L={:.6f}, R={:.6f}; clipped samples: {}\n", parsed->output,
        summary->frames, summary->sample_rate, format_display_name(summary->format),
        static_cast<double>(summary->peak_left), static_cast<double>(summary->peak_right), summary->clipped_samples);
    std::fwrite(line.data(), 1, line.size(), stdout);
    // The start is passed back in seconds as rounded to a whole frame: 480000 at 48000 Hz gives
    // 10.0. Clipping gives a warning, not an error, and the file stays.
    if (auto clipping = daw::graph::clipping_note(*summary, static_cast<double>(settings.start) / rate))
        fmt::print(stderr, "Warning: {}\n", clipping->filled());
    return {};
}

}  // namespace orvo
