#pragma once
// Files dropped onto the window from the desktop: the record the window system's side fills
// (GLFW's drop callback), what kind each dropped file is, and what one dropped batch does (open a
// project, import media onto a track or new tracks, refuse the rest with a notice).
#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/screen_rect.hpp"

namespace daw::shell {

enum class DroppedFileKind { Audio, Midi, Video, Project, Other };

// The project files the program opens, by extension: lower case, without the dot.
inline constexpr std::array<std::string_view, 3> kProjectExtensions{"orvo", "cpr", "dawproject"};

// By the text after the last dot of the file name, in any ASCII case.
DroppedFileKind dropped_file_kind(const std::filesystem::path& path);
bool is_project_file(const std::filesystem::path& path);
// Audio, MIDI or video.
bool is_media_file(const std::filesystem::path& path);

struct PathPartition {
    std::vector<std::filesystem::path> matching, others;  // both in the order given
    bool operator==(const PathPartition&) const = default;
};
PathPartition partition_dropped_files(const std::vector<std::filesystem::path>& paths);
PathPartition partition_video_files(const std::vector<std::filesystem::path>& paths);

struct DropBatch {
    std::vector<std::filesystem::path> paths;
    std::optional<ScreenPoint> point;  // in window points
};

// Filled by the window system's callbacks, emptied by the window thread once per frame.
class DropState {
public:
    // One completed drop at a point in physical pixels; an empty list is not queued.
    void drop(std::vector<std::filesystem::path> paths, std::optional<ScreenPoint> pixels);
    void hover(std::optional<ScreenPoint> pixels);

    struct Taken {
        std::vector<DropBatch> drops;
        std::optional<ScreenPoint> hover;  // in window points
    };
    // The drops since the last call, points divided by the window's pixels-per-point factor.
    Taken take(float pixels_per_point);

private:
    std::mutex mutex_;
    std::vector<DropBatch> drops_;
    std::optional<ScreenPoint> hover_;
};

// What GLFW's drop callback hands over: `count` paths as the platform's bytes, and the pointer
// position it reported with the drop (physical pixels), if known.
void receive_os_drop(DropState& state, int count, const char* const* paths, std::optional<ScreenPoint> pixels);

// Where dropped media land on the timeline, from the geometry the timeline recorded in the
// previous frame.
struct DropGeometry {
    float lanes_left = 0, view_right = 0, view_top = 0, ruler_height = 0, view_bottom = 0, rows_top = 0;
    float time_origin_x = 0;
    double view_start_sec = 0, pixels_per_second = 100;
    bool snap = false;
    double grid_step_sec = 0;
    std::vector<float> row_bottoms;        // each track row's bottom edge below rows_top, in track order
    std::vector<float> row_tops;           // their top edges; none: each row starts where the one before ends
    std::vector<std::uint64_t> track_ids;  // the tracks of those rows
};

struct DropTarget {
    enum class Kind { None, Track, NewTracks };
    Kind kind = Kind::None;
    std::uint64_t track = 0;
    double time = 0;
    bool operator==(const DropTarget&) const = default;
};
DropTarget drop_target(const std::optional<DropGeometry>& geometry, ScreenPoint point);

// What hovering files light: the band across the lanes (the target track's row, or from the last
// row's bottom down to the view's bottom for new tracks) and the x of the drop time.
struct DropHighlight {
    ScreenRect band;
    float line_x = 0;
    bool on_track = false;
    bool operator==(const DropHighlight&) const = default;
};
std::optional<DropHighlight> drop_highlight(const std::optional<DropGeometry>& geometry, ScreenPoint point);

// The timeline's geometry as the arrange view drew it, for the drops of the frames that follow.
struct DropTimeline {
    std::optional<DropGeometry> geometry;
    std::uint64_t frame = 0;  // the frame that drew it
};

// What one dropped batch does.
struct DropOutcome {
    enum class Kind { Ignore, OpenProject, Import };
    Kind kind = Kind::Ignore;
    std::filesystem::path project;                  // OpenProject
    std::vector<std::filesystem::path> accepted;    // Import, possibly empty
    std::vector<std::filesystem::path> refused;     // Import: named by the notice
    DropTarget target;                              // Import
};
// `action_waiting`: a project action waits for the save-session prompt, so the batch is dropped.
DropOutcome plan_dropped_batch(const DropBatch& batch, bool action_waiting, const std::optional<DropGeometry>& geometry);
// The refused files' names for the notice: file names only, as lossy text, joined by ", ".
std::string refused_file_names(const std::vector<std::filesystem::path>& refused);
// The English notice key whose placeholder takes refused_file_names.
inline constexpr const char* kRefusedDropNotice =
    "Not an audio, MIDI or video file: {}. Supported: WAV, FLAC, MP3, OGG, MID, MP4, MOV, MKV, AVI.";

// The imported files sorted the way the import sends them: one audio import, one import per MIDI
// file, and the videos for the video prompt.
struct MediaImport {
    std::vector<std::filesystem::path> audio, midi, video;
};
MediaImport sort_media_files(const std::vector<std::filesystem::path>& files);

}  // namespace daw::shell
