#include "arrange/grid.hpp"

#include <algorithm>
#include <cmath>

#include "arrange/time_labels.hpp"
#include "core/float_cast.hpp"

namespace daw::arrange {

namespace {

constexpr double kMinLineGap = 45.0;
constexpr std::size_t kMaxMajorLines = 256;
constexpr std::int64_t kMaxFineLines = 400;

}  // namespace

std::vector<GridLine> major_lines(double step_secs, const GridSpan& span) {
    const double width = std::clamp(step_secs * span.pixels_per_second, 1e-6, 1e12);
    const double per_line = std::max(1.0, std::ceil(kMinLineGap / width));
    const double line_width = width * per_line;
    const double first = std::max(0.0, std::floor(span.left_offset / line_width));
    const double count =
        std::min(std::ceil(std::max(span.visible_width, 0.0) / line_width) + 2.0, static_cast<double>(kMaxMajorLines));
    std::vector<GridLine> lines;
    if (!std::isfinite(first) || !std::isfinite(count)) return lines;
    lines.reserve(static_cast<std::size_t>(count));
    for (double k = 0; k < count; ++k) {
        const double index = (first + k) * per_line;
        lines.push_back({index * width, core::saturating_cast<std::int64_t>(index)});
    }
    return lines;
}

std::vector<GridLine> bar_lines(const Meter& meter, const GridSpan& span) { return major_lines(meter.bar_secs(), span); }

std::vector<GridLine> seconds_lines(const GridSpan& span) {
    return major_lines(ruler_tick_step(span.pixels_per_second, 64.0), span);
}

double division_step_secs(std::uint8_t division, const Meter& meter, double pixels_per_second) {
    const double q = meter.quarter_secs();
    const double bar = meter.bar_secs();
    switch (division) {
    case 0: return bar;
    case 2: return q;
    case 3: return q / 2;
    case 4: return q / 4;
    case 5: return q / 8;
    case 6: return q * 2 / 3;
    case 7: return q / 3;
    case 8: return q / 6;
    case kGridAdaptive: {
        if (!(q > 0) || !std::isfinite(q) || !(bar > 0) || !std::isfinite(bar)) return 0.0;
        double step = q / 16;
        while (step * pixels_per_second < 24.0) {
            if (step * 2 > bar) {
                // Past one bar the grid grows in whole bars, up to 64 of them.
                step = bar;
                while (step * pixels_per_second < 24.0 && step < 64 * bar) step *= 2;
                break;
            }
            step *= 2;
        }
        return step;
    }
    default: return 2 * q;
    }
}

std::vector<double> fine_lines(double fine_step_secs, double major_step_secs, const GridSpan& span) {
    std::vector<double> lines;
    const double fine = fine_step_secs * span.pixels_per_second;
    const double major = major_step_secs * span.pixels_per_second;
    if (!std::isfinite(fine) || fine < 8.0 || fine > 1e12 || !(fine < major - 1e-9)) return lines;
    const double first = std::max(0.0, std::floor(span.left_offset / fine));
    const double count = std::min(std::ceil(std::max(span.visible_width, 0.0) / fine) + 2.0, double(kMaxFineLines));
    const double ratio = major_step_secs / fine_step_secs;
    lines.reserve(static_cast<std::size_t>(count) + 1);
    for (double k = 0; k <= count; ++k) {
        const double index = first + k;
        const double in_majors = index / ratio;
        if (std::abs(in_majors - std::round(in_majors)) < 1e-6) continue;  // a major line stands here
        lines.push_back(index * fine);
    }
    return lines;
}

GridSteps grid_steps(const GridSettings& grid, const Meter& meter, double pixels_per_second) {
    if (grid.time_base == TimeBase::Seconds)
        return {ruler_tick_step(pixels_per_second, 24.0), ruler_tick_step(pixels_per_second, 64.0)};
    return {division_step_secs(grid.division, meter, pixels_per_second), meter.bar_secs()};
}

std::optional<double> grid_step_secs(const GridSettings& grid, bool ctrl, const Meter& meter,
                                     double pixels_per_second) {
    if (ctrl || !grid.snap) return std::nullopt;
    const double step = grid.time_base == TimeBase::Seconds ? ruler_tick_step(pixels_per_second, 24.0)
                                                            : division_step_secs(grid.division, meter, pixels_per_second);
    if (!(step > 0) || !std::isfinite(step)) return std::nullopt;
    return step;
}

double snap_time(double t, std::optional<double> step) {
    if (!step || !(*step > 0)) return t;
    const double snapped = std::round(t / *step) * *step;
    return std::isfinite(snapped) ? snapped : t;
}

}  // namespace daw::arrange
