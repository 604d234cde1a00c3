/*
 * Works out where the ruler's lines fall, counting beats and grid steps from the song start rather
 * than the clip start and mapping the visible times linearly to points.
 */
#include "editors/editor_ruler.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/float_cast.hpp"

namespace daw::editors {

namespace {
// Saturates first, because converting a double that is out of the integer's range is undefined.
long whole(double v) { return static_cast<long>(core::saturating_cast<std::int32_t>(v)); }
}  // namespace

RulerLines ruler_lines(const Meter& meter, std::uint8_t grid, double clip_start, double view_start, double view_len,
                       double left, double width) {
    RulerLines lines;
    const int numerator = std::max(meter.numerator, 1);
    const double beat = meter.quarter_sec() * 4.0 / std::max(meter.denominator, 1);
    const double p = beat / view_len * width;  // points per beat
    // The negated test also rejects NaN, and a view length of zero ends here as an infinite p.
    if (!(std::isfinite(p) && p > 0.5)) return lines;
    const double view_a = clip_start + view_start, view_b = view_a + view_len;
    auto x_of = [&](double t) { return left + (t - view_a) / view_len * width; };
    // At 4/4 with p = 5 a bar is 20 points wide, so the stride is ceil(45 / 20) = 3 and bars 1, 4
    // and 7 are labelled.
    const long stride = std::max(whole(std::ceil(45.0 / (numerator * p))), 1L);

    const long i0 = std::max(whole(std::floor(view_a / beat)), 0L);
    const long i1 = std::min(whole(std::ceil(view_b / beat)), i0 + 4000);
    for (long i = i0; i <= i1; ++i) {
        const double x = x_of(static_cast<double>(i) * beat);
        if (i % numerator == 0) {
            const long bar = i / numerator;
            lines.bars.push_back({x, bar % stride == 0 ? bar + 1 : 0});
        } else if (p >= 8.0) {
            lines.beats.push_back(x);
        }
    }

    const double s = grid_step_sec(grid, meter, width / view_len) / beat;  // the grid step in beats
    if (!(p * s >= 6.0)) return lines;
    const double step = s * beat;
    const long j0 = std::max(whole(std::floor(view_a / step)), 0L);
    const long j1 = std::min(whole(std::ceil(view_b / step)), j0 + 4000);
    for (long j = j0; j <= j1; ++j) {
        const double in_beats = static_cast<double>(j) * s;
        // With s = 0.25, j = 3 is drawn at 0.75 beats and j = 4 is skipped.
        if (std::abs(in_beats - std::round(in_beats)) <= 1e-6) continue;  // a beat line is there
        lines.grid.push_back(x_of(static_cast<double>(j) * step));
    }
    return lines;
}

}  // namespace daw::editors
