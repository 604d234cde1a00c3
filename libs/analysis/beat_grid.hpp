#pragma once
// How hit times (seconds, ascending) sit on a given beat grid: the deviations from the grid at the
// subdivision that fits, how far the timing drifts between 16-beat groups, and which beat of the
// bar carries the strongest hits. The callers check tempo, offset and options.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace daw::analysis {

struct GridHit {
    double onset_sec = 0.0;
    double grid_sec = 0.0;      // nearest grid point
    double deviation_ms = 0.0;  // positive when late
    bool operator==(const GridHit&) const = default;
};

struct GridFit {
    std::vector<GridHit> grid_hits;  // one per hit, in input order
    std::uint32_t subdivision = 0;   // grid steps per beat
    double lean_ms = 0.0;            // median deviation
    double spread_ms = 0.0;          // median distance of the deviations from the lean
    double worst_ms = 0.0;           // 90% quantile of those distances
    double loose_fraction = 0.0;     // share of hits further than loose_ms from the lean
    bool operator==(const GridFit&) const = default;
};

struct TempoDrift {
    std::uint64_t groups = 0;  // 16-beat groups with at least 4 hits near the beat (within an eighth of it)
    double drift_ms = 0.0;     // spread of the groups' median deviations
    bool operator==(const TempoDrift&) const = default;
};

// Subdivision 0 finds the first of 1, 2, 3 steps per beat that holds 70% of the hits within
// 30 ms, else 4; any other value is used as given.
GridFit fit_beat_grid(std::span<const double> hits, double bpm, double offset_sec, std::uint32_t subdivision,
                      double loose_ms);

TempoDrift measure_tempo_drift(std::span<const double> hits, double bpm, double offset_sec);

// Where the hits keep to the grid (a beat or half a beat, within 35 ms) in one stretch of the take
// and leave it in another: none where every part of the take, of 8 s or more, holds at least three
// quarters of the whole take's share on the grid, or the take is shorter than two parts. Otherwise
// the split between two hits, with 8 or more on each side, that parts the hits on the
// grid from those off it most clearly, where the share on the grid changes most, moved to the
// edge of the run of four hits on the grid nearest it on the grid's side: the first hit of that run
// or the last.
std::optional<double> tempo_change_at(std::span<const double> hits, double bpm, double offset_sec);

// The slowest and the fastest tempo of the take's stretches of 16 beats (at `bpm`, one every 8
// beats, the last one ending with the hits), each the tempo within a fifth of `bpm` whose grid its
// own hits fit best, on the beats or their halves, thirds or quarters; none where no stretch has 8
// hits that fit a grid.
std::optional<std::pair<double, double>> stretch_tempo_range(std::span<const double> hits, double bpm);

// (time, strength) hits; the beat of the bar (0 = the beat at the offset) whose hits within 35 ms
// of a beat have the strongest mean, when it beats the runner-up by at least `margin`. A position
// needs at least 4 such hits for a mean. A bar below 2 beats answers 0.
std::optional<std::uint32_t> find_downbeat(std::span<const std::pair<double, double>> hits, double bpm,
                                           double offset_sec, std::uint32_t beats_per_bar, double margin);

}  // namespace daw::analysis
