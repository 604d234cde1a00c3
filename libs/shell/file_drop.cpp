#include "shell/file_drop.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "gui/window_utils.hpp"
#include "video/import.hpp"

namespace daw::shell {
namespace fs = std::filesystem;

namespace {

bool one_of(const std::optional<std::string>& ext, auto&& list) {
    return ext && std::ranges::find(list, *ext) != list.end();
}

float row_top(const DropGeometry& g, std::size_t row) {
    if (row < g.row_tops.size()) return g.row_tops[row];
    return row == 0 ? 0.0f : g.row_bottoms[row - 1];
}

}  // namespace

DroppedFileKind dropped_file_kind(const fs::path& path) {
    const auto ext = gui::file_name_extension(path);
    if (!ext) return DroppedFileKind::Other;
    if (*ext == "mid" || *ext == "midi") return DroppedFileKind::Midi;
    if (gui::is_audio_file_name(path)) return DroppedFileKind::Audio;
    if (one_of(ext, kProjectExtensions)) return DroppedFileKind::Project;
    if (video::is_video_file(path)) return DroppedFileKind::Video;
    return DroppedFileKind::Other;
}

bool is_project_file(const fs::path& path) { return dropped_file_kind(path) == DroppedFileKind::Project; }

bool is_media_file(const fs::path& path) {
    const DroppedFileKind kind = dropped_file_kind(path);
    return kind == DroppedFileKind::Audio || kind == DroppedFileKind::Midi || kind == DroppedFileKind::Video;
}

namespace {
template <class Test>
PathPartition partition(const std::vector<fs::path>& paths, Test test) {
    PathPartition out;
    for (const fs::path& p : paths) (test(p) ? out.matching : out.others).push_back(p);
    return out;
}
}  // namespace

PathPartition partition_dropped_files(const std::vector<fs::path>& paths) { return partition(paths, is_media_file); }

PathPartition partition_video_files(const std::vector<fs::path>& paths) {
    return partition(paths, [](const fs::path& p) { return dropped_file_kind(p) == DroppedFileKind::Video; });
}

void DropState::drop(std::vector<fs::path> paths, std::optional<ScreenPoint> pixels) {
    std::lock_guard lock(mutex_);
    hover_.reset();
    if (!paths.empty()) drops_.push_back({std::move(paths), pixels});
}

void DropState::hover(std::optional<ScreenPoint> pixels) {
    std::lock_guard lock(mutex_);
    hover_ = pixels;
}

DropState::Taken DropState::take(float pixels_per_point) {
    const float scale = pixels_per_point > 0 && std::isfinite(pixels_per_point) ? pixels_per_point : 1.0f;
    const auto to_points = [&](std::optional<ScreenPoint> p) -> std::optional<ScreenPoint> {
        if (!p) return std::nullopt;
        return ScreenPoint{p->x / scale, p->y / scale};
    };
    std::lock_guard lock(mutex_);
    Taken taken{std::exchange(drops_, {}), to_points(hover_)};
    for (DropBatch& batch : taken.drops) batch.point = to_points(batch.point);
    return taken;
}

void receive_os_drop(DropState& state, int count, const char* const* paths, std::optional<ScreenPoint> pixels) {
    std::vector<fs::path> list;
    for (int i = 0; i < count && paths; ++i)
        if (paths[i] && *paths[i]) list.emplace_back(paths[i]);
    state.drop(std::move(list), pixels);
}

DropTarget drop_target(const std::optional<DropGeometry>& geometry, ScreenPoint p) {
    if (!geometry) return {};
    const DropGeometry& g = *geometry;
    if (p.x < g.lanes_left || p.x > g.view_right || p.y < g.view_top + g.ruler_height || p.y > g.view_bottom) return {};
    double time = g.pixels_per_second > 0 ? g.view_start_sec + (p.x - g.time_origin_x) / g.pixels_per_second : 0.0;
    if (!std::isfinite(time) || time < 0) time = 0;
    if (g.snap && g.grid_step_sec > 0) {
        const double snapped = std::round(time / g.grid_step_sec) * g.grid_step_sec;
        if (std::isfinite(snapped)) time = std::max(snapped, 0.0);
    }
    const float y = p.y - g.rows_top;
    for (std::size_t row = 0; row < g.row_bottoms.size() && row < g.track_ids.size(); ++row)
        if (row_top(g, row) <= y && y < g.row_bottoms[row]) return {DropTarget::Kind::Track, g.track_ids[row], time};
    return {DropTarget::Kind::NewTracks, 0, time};
}

std::optional<DropHighlight> drop_highlight(const std::optional<DropGeometry>& geometry, ScreenPoint point) {
    const DropTarget target = drop_target(geometry, point);
    if (target.kind == DropTarget::Kind::None) return std::nullopt;
    const DropGeometry& g = *geometry;
    DropHighlight out;
    out.on_track = target.kind == DropTarget::Kind::Track;
    out.band.left = g.lanes_left;
    out.band.right = g.view_right;
    if (out.on_track) {
        const auto row = std::size_t(std::ranges::find(g.track_ids, target.track) - g.track_ids.begin());
        out.band.top = g.rows_top + row_top(g, row);
        out.band.bottom = g.rows_top + g.row_bottoms[row];
    } else {
        out.band.top = g.rows_top + (g.row_bottoms.empty() ? 0.0f : std::ranges::max(g.row_bottoms));
        out.band.bottom = g.view_bottom;
    }
    out.line_x = float(g.time_origin_x + (target.time - g.view_start_sec) * g.pixels_per_second);
    return out;
}

DropOutcome plan_dropped_batch(const DropBatch& batch, bool action_waiting, const std::optional<DropGeometry>& geometry) {
    DropOutcome out;
    if (action_waiting || batch.paths.empty()) return out;
    for (const fs::path& p : batch.paths)
        if (is_project_file(p)) {
            out.kind = DropOutcome::Kind::OpenProject;
            out.project = p;
            return out;
        }
    out.kind = DropOutcome::Kind::Import;
    PathPartition split = partition_dropped_files(batch.paths);
    out.accepted = std::move(split.matching);
    out.refused = std::move(split.others);
    if (batch.point) out.target = drop_target(geometry, *batch.point);
    return out;
}

std::string refused_file_names(const std::vector<fs::path>& refused) {
    std::vector<std::string> names;
    for (const fs::path& p : refused) names.push_back(core::lossy_utf8(p.filename().native()));
    return fmt::format("{}", fmt::join(names, ", "));
}

MediaImport sort_media_files(const std::vector<fs::path>& files) {
    MediaImport out;
    for (const fs::path& p : files) switch (dropped_file_kind(p)) {
            case DroppedFileKind::Audio: out.audio.push_back(p); break;
            case DroppedFileKind::Midi: out.midi.push_back(p); break;
            case DroppedFileKind::Video: out.video.push_back(p); break;
            default: break;
        }
    return out;
}

}  // namespace daw::shell
