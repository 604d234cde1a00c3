#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "tools/video_ops.hpp"
#include "core/atomic_file.hpp"
#include "core/float_cast.hpp"
#include "gui/command_bodies.hpp"
#include "gui/handler.hpp"
#include "gui/text.hpp"
#include "script/clip_settings.hpp"
#include "script/session_save.hpp"
#include "video/sound_export.hpp"

namespace daw::gui::detail {

// The audio editor's committed markers, algorithm and optional shift: one undo step.
Reply body(Ctx& ctx, cmd::WarpClip& c) {
    return error_status(script::apply_warp_edit_op(ctx.session(), c.clip, std::move(c.points), c.algorithm,
                                                   c.pitch_shift));
}

namespace {

using Kind = cmd::MixExportOptions::Kind;
using WavFormat = cmd::MixExportOptions::WavFormat;

graph::RenderFormat render_format(WavFormat format) {
    switch (format) {
        case WavFormat::Pcm16: return graph::RenderFormat::Pcm16;
        case WavFormat::Pcm24: return graph::RenderFormat::Pcm24;
        case WavFormat::Float32: break;
    }
    return graph::RenderFormat::Float32;
}

// The result is a notice, so the status line stays empty. What the render warned about (a plug-in
// left out, blocks a plug-in missed) goes with it.
// A fixed-point file that could not hold the mix says how much was clipped and where it began.
Reply exported(Ctx& ctx, const std::string& path, std::uint32_t rate, unsigned channels, double peak_db,
               const std::optional<core::TemplateText>& clipping) {
    ctx.backend.status_text.reset();
    std::string notice =
        tr_format("Exported: {} ({} Hz, {} ch, peak {} dBFS)", path, rate, channels, fmt::format("{:.1f}", peak_db));
    if (clipping) notice += " · " + tr_text(*clipping);
    std::vector<std::string>& warnings = ctx.session().warnings;
    for (const std::string& warning : warnings) notice += " · " + tr_format("Warning: {}", warning);
    warnings.clear();
    ctx.backend.notice_text = std::move(notice);
    return std::nullopt;
}


}  // namespace

Reply write_replacing(Ctx& ctx, const fs::path& destination, const std::function<Reply(const fs::path&)>& write) {
    std::error_code ec;
    if (fs::symlink_status(destination, ec).type() == fs::file_type::not_found) return write(destination);
    auto replacement = core::ReplacementFile::create(destination);
    if (!replacement) return replacement.error().message();
    Reply reply = write(replacement->path());
    if (reply || !replacement->written()) return reply;  // failed, or cancelled before anything was written
    if (auto committed = replacement->commit(); !committed) {
        ctx.backend.notice_text.reset();
        return committed.error().message();
    }
    return std::nullopt;
}

// A WAV at the project's rate, stereo and as rendered goes straight through the render's own
// WAV writer, as the command line's render does; every other export goes through the mix export
// of scripts (a float render encoded into the file).
namespace {

Reply export_mix(Ctx& ctx, cmd::ExportMix& c);

}  // namespace

Reply body(Ctx& ctx, cmd::ExportMix& c) {
    return refused("The mix was not exported: {}", export_mix(ctx, c), "Choose another folder for the export.");
}

namespace {

Reply export_mix(Ctx& ctx, cmd::ExportMix& c) {
    auto text = path_as_text(c.path);
    if (!text) return text.error();
    const cmd::MixExportOptions& o = c.options;
    script::ScriptSession& session = ctx.session();
    const std::uint32_t project_rate = session.project().sample_rate;
    if (!o.end_sec || !(*o.end_sec > o.start_sec) || !(o.tail_sec >= 0.0)) return tr("Nothing to export");
    const double rate = project_rate;
    graph::ExportSettings settings;
    settings.start = core::saturating_cast<std::uint64_t>(std::round(o.start_sec * rate));
    settings.frames = core::saturating_cast<std::uint64_t>(std::round((*o.end_sec - o.start_sec + o.tail_sec) * rate));
    if (*settings.frames == 0) return tr("Nothing to export");

    const bool plain_wav = o.kind == Kind::Wav && (!o.sample_rate || *o.sample_rate == project_rate) && !o.mono &&
                           !o.normalize_peak_db;
    if (plain_wav) {
        settings.format = render_format(o.wav_format);
        return write_replacing(ctx, c.path, [&](const fs::path& file) -> Reply {
            auto summary = script::render_wav_in_session(session, file, settings);
            if (!summary) return unless_cancelled(summary.error());
            const float peak = std::max(summary->peak_left, summary->peak_right);
            return exported(ctx, *text, summary->sample_rate, 2, 20.0 * std::log10(std::max<double>(peak, 1e-9)),
                            graph::clipping_note(*summary, o.start_sec));
        });
    }

    tools::MixExportRequest request;
    request.start = o.start_sec;
    request.end = o.end_sec;
    request.tail = o.tail_sec;
    video::SoundExportSettings& sound = request.encoding;
    sound.normalize = o.normalize_peak_db.has_value();
    sound.peak_db = o.normalize_peak_db.value_or(-1.0);
    sound.use_rate = o.sample_rate.has_value();
    sound.rate = o.sample_rate.value_or(project_rate);
    sound.kind = static_cast<video::ExportKind>(o.kind);
    sound.wav_format = static_cast<std::uint8_t>(o.wav_format);
    sound.flac_bits = o.flac_bits;
    sound.bit_rate_kbps = o.kbps;
    sound.mono = o.mono;
    sound.dither = o.dither;
    return write_replacing(ctx, c.path, [&](const fs::path& file) -> Reply {
        auto encoded = tools::export_mix_op(session, file, request);
        if (!encoded) return unless_cancelled(encoded.error());
        return exported(ctx, *text, encoded->rate, encoded->channels, encoded->peak_db,
                        graph::clipping_note(encoded->clips, encoded->rate, o.start_sec));
    });
}

}  // namespace

}  // namespace daw::gui::detail
