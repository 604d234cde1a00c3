// The window's video commands: video tracks, importing video files one after another, a source's
// video document, cross-fades and the video export. A cancelled conversion or export ends
// silently.
#include <fmt/format.h>

#include "tools/video_ops.hpp"
#include "gui/command_bodies.hpp"
#include "gui/handler.hpp"
#include "gui/text.hpp"

namespace daw::gui::detail {

namespace {

namespace m = model;

}  // namespace

Reply body(Ctx& ctx, cmd::AddVideoTrack& c) {
    return error_status(tools::add_video_track_op(ctx.session(), c.name, c.after));
}

// The files go on one video track, each where the clip of the one before ends; the files imported
// before a failure stay.
Reply body(Ctx& ctx, cmd::ImportVideos& c) {
    double start = c.start;
    std::optional<m::TrackId> track = c.track;
    for (const fs::path& path : c.paths) {
        auto text = path_as_text(path);
        if (!text) return text.error();
        auto imported = tools::import_video_op(ctx.session(), *text, track, start, c.convert, c.track_name);
        if (!imported) return unless_cancelled(imported.error());
        track = imported->track;
        if (auto clip = tools::find_video_clip(ctx.session(), imported->clip))
            start = clip->second.timeline_start_sec + clip->second.duration_sec;
    }
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::ConvertVideoSource& c) {
    auto made = tools::make_video_proxy_op(ctx.session(), m::VideoSourceId{c.source});
    if (!made) return unless_cancelled(made.error());
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::CrossfadeVideo& c) {
    auto faded = tools::crossfade_video_op(ctx.session(), m::ClipId{c.clip});
    if (!faded) return faded.error().message();
    if (!*faded)
        ctx.backend.notice_text =
            tr("The clip lies over no other clip: move it onto the end of the one before, then cross-fade.");
    return std::nullopt;
}

namespace {

Reply export_video(Ctx& ctx, cmd::ExportVideo& c) {
    auto text = path_as_text(c.path);
    if (!text) return text.error();
    video::VideoExportSettings settings = video::video_export_size(ctx.session().project(), false, 2160);
    settings.width = c.settings.width;
    settings.height = c.settings.height;
    settings.frame_rate = c.settings.frame_rate;
    settings.video_bit_rate = c.settings.video_bps != 0
                                  ? c.settings.video_bps
                                  : video::video_bitrate(settings.width, settings.height, settings.frame_rate);
    settings.sound_bit_rate_kbps = c.settings.aac_kbps;
    settings.normalize = c.settings.normalize_peak_db.has_value();
    if (c.settings.normalize_peak_db) settings.peak_db = *c.settings.normalize_peak_db;
    return write_replacing(ctx, c.path, [&](const fs::path& file) -> Reply {
        auto written = tools::export_video_op(ctx.session(), file.native(), std::pair{c.range.start_sec, c.range.end_sec},
                                               settings);
        if (!written) return unless_cancelled(written.error());
        ctx.backend.status_text.reset();
        ctx.backend.notice_text = tr_format("Video saved: {}", *text);
        return std::nullopt;
    });
}

}  // namespace

Reply body(Ctx& ctx, cmd::ExportVideo& c) {
    return refused("The video was not exported: {}", export_video(ctx, c), "Choose another folder for the export.");
}

}  // namespace daw::gui::detail
