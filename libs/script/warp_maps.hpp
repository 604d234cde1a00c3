#pragma once
// Reading and checking a clip's warp map (pairs of clip source time and clip time): where a
// source time sounds, which source time sounds at a clip time, and the rule every stored map obeys.
#include <cstddef>
#include <cstdint>
#include <span>

#include "model/audio_clip.hpp"
#include "script/app_error.hpp"

namespace daw::script {

inline constexpr std::size_t kMaxWarpPoints = 4097;

// 2..4097 points; between neighbours the source time rises, the stretch (clip span / source span)
// lies in 0.5..2, and both times land on distinct whole frames at the rate.
AppResult<void> check_warp_map(std::span<const model::WarpPoint> points, std::uint32_t sample_rate);
// check_warp_map's answer for a map made from one that passed it by changing the points first..last
// (indices in the new map; first > last when points were only removed before index first): only
// the segments on either side of them are checked.
AppResult<void> check_warp_map_around(const model::CowSeq<model::WarpPoint>& points, std::uint32_t sample_rate,
                                      std::size_t first, std::size_t last);

enum class WarpColumn { Source, Timeline };

// Piecewise-linear reading through the map: given a clip time the source time (Source), given a
// source time the clip time (Timeline). The end segments extend past the ends. Two points at least.
double warp_lookup(std::span<const model::WarpPoint> points, double x, WarpColumn wanted);

// The clip time at which a source time sounds.
inline double warp_value_at(std::span<const model::WarpPoint> points, double source_sec) {
    return warp_lookup(points, source_sec, WarpColumn::Timeline);
}

}  // namespace daw::script
