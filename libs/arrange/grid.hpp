#pragma once
// The timeline's grid: the major lines (bars or seconds), the fine lines between them, and the
// snapping step every clip drag uses. Positions are points from time 0 at the current zoom; the
// drawing subtracts the view start.
#include <cstdint>
#include <optional>
#include <vector>

namespace daw::arrange {

enum class TimeBase : std::uint8_t { Seconds, Bars };

// The grid division setting: 0 one bar, 2 a quarter, 3 an eighth, 4 a sixteenth, 5 a 32nd,
// 6 a triplet half (2/3 quarter), 7 a triplet quarter, 8 a triplet eighth, 9 adaptive; anything
// else two quarters.
inline constexpr std::uint8_t kGridAdaptive = 9;

struct Meter {
    double tempo_bpm = 120.0;
    std::uint8_t beats_per_bar = 4, beat_unit = 4;
    double quarter_secs() const { return 60.0 / tempo_bpm; }
    double bar_quarters() const { return beats_per_bar * (4.0 / beat_unit); }
    double bar_secs() const { return bar_quarters() * quarter_secs(); }
};

struct GridLine {
    double points = 0.0;     // from time 0
    std::int64_t index = 0;  // bar index, or step index of the seconds grid
    bool operator==(const GridLine&) const = default;
};

// What part of the content the grid covers this frame: the left offset in points from time 0
// (view start × zoom + the scroll area's left) and the visible width.
struct GridSpan {
    double pixels_per_second = 24.0;
    double left_offset = 0.0;
    double visible_width = 0.0;
};

// Lines at least 45 points apart, every n bars (or steps of `step_secs`), at most 256.
std::vector<GridLine> major_lines(double step_secs, const GridSpan& span);
std::vector<GridLine> bar_lines(const Meter& meter, const GridSpan& span);
std::vector<GridLine> seconds_lines(const GridSpan& span);

// The bar-mode step of a grid division, in seconds (the adaptive division depends on the zoom).
double division_step_secs(std::uint8_t division, const Meter& meter, double pixels_per_second);

// Fine lines (points from time 0) between the major ones, none where a major line stands, at
// most 401; none when the fine step is under 8 points or not under the major step.
std::vector<double> fine_lines(double fine_step_secs, double major_step_secs, const GridSpan& span);

struct GridSettings {
    TimeBase time_base = TimeBase::Bars;
    std::uint8_t division = 2;
    bool snap = true;
};

// The fine and major steps of the grid as drawn (bars: the division and one bar; seconds: the
// 24- and 64-point tick steps).
struct GridSteps {
    double fine_secs = 0.0, major_secs = 0.0;
};
GridSteps grid_steps(const GridSettings& grid, const Meter& meter, double pixels_per_second);

// The snapping step; none with Ctrl held, with snap off, or when the step is not above 0.
std::optional<double> grid_step_secs(const GridSettings& grid, bool ctrl, const Meter& meter, double pixels_per_second);

// round(t / step) × step; t itself without a step or when that is not finite.
double snap_time(double t, std::optional<double> step);

}  // namespace daw::arrange
