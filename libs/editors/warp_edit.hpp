#pragma once
// The warp editor's rules on its working copy of a clip's warp points: when the points can be
// applied, how far a dragged marker may go, inserting, removing and resetting markers, and the
// step a dragged marker snaps to.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "editors/quantize.hpp"
#include "model/audio_clip.hpp"

namespace daw::editors {

using model::WarpPoint;

inline constexpr std::size_t kMaxWarpPoints = 4096;

// Two clip records alike field by field: numbers as numbers (a NaN anywhere makes them differ,
// even from a copy), texts byte by byte, lists element by element.
bool clips_equal(const model::Clip& a, const model::Clip& b);

// Not empty, every value finite and not negative, the last output time above 0, and both
// columns strictly increasing.
bool warp_points_valid(std::span<const WarpPoint> points);

// Whether the working copy is committed now: only while the user has let go (`idle`) and the
// worker has done every command sent, when its points or algorithm differ from the clip's, the
// points are valid, and they are not what the last commit carried.
struct WarpCommitState {
    std::span<const WarpPoint> points, clip_points;
    model::ClipAlgorithm algorithm = model::ClipAlgorithm::Spectral, clip_algorithm = model::ClipAlgorithm::Spectral;
    const std::pair<std::vector<WarpPoint>, model::ClipAlgorithm>* sent = nullptr;
    bool idle = false, caught_up = false;
};
bool warp_commit_due(const WarpCommitState& s);

// The output time an inner marker may take: each segment around it keeps an output length
// between half and twice its source length. None for the first and the last marker, and when
// the limits cross.
struct TimeLimits {
    double low = 0.0, high = 0.0;
};
std::optional<TimeLimits> marker_time_limits(std::span<const WarpPoint> points, std::size_t index);

// Marker `index` moved toward output time `target`, snapped to `step` and held within its
// limits; false when it cannot move (first or last marker, a target that is not finite).
bool drag_warp_marker(std::vector<WarpPoint>& points, std::size_t index, double target, double step);

// A point at output time `t`, its source time interpolated between its neighbours. Nothing when
// the list is full or `t` lies within a millionth of a segment's ends or outside the points.
std::optional<std::size_t> warp_insert_point(std::vector<WarpPoint>& points, double t);

// "Add marker": a point in the middle of the longest segment (the later one on equal spans).
std::optional<std::size_t> add_warp_marker(std::vector<WarpPoint>& points);
// "Remove marker": an inner point goes; the point before it is selected.
std::optional<std::size_t> remove_warp_marker(std::vector<WarpPoint>& points, std::size_t index);
// "Reset timing": the identity map over the used source length.
void reset_warp_timing(std::vector<WarpPoint>& points);

// The snap step of a marker drag: the ruler's step in seconds, the grid's step in bars and
// beats, or one sample when snapping is off or Shift is held.
struct SnapContext {
    bool snap = true;
    bool shift_held = false;
    bool time_in_seconds = false;
    std::uint8_t grid = 2;
    Meter meter;
    double px_per_sec = 100.0;
    std::uint32_t sample_rate = 48000;
};
double warp_snap_step(const SnapContext& context);

// The ruler's tick step in seconds: the first of the fixed list at least `min_px` wide.
double ruler_tick_step(double px_per_sec, double min_px);

// The clip editors' grid step in seconds: the ruler's step while time shows in seconds, else the
// grid setting's step in bars and beats.
double editor_grid_step(bool time_in_seconds, std::uint8_t grid, const Meter& meter, double px_per_sec);

}  // namespace daw::editors
