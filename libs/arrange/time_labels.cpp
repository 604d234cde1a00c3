/*
 * Chooses tick spacing from the zoom, writes times at the precision a spacing calls for, and
 * blends the colours of a fade, all without stored state.
 */
#include "arrange/time_labels.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/float_cast.hpp"

namespace daw::arrange {

double ruler_tick_step(double pixels_per_second, double min_spacing) {
    static constexpr double kSteps[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.25, 0.5, 1,
                                        2,     5,     10,    15,   30,   60,   120, 300, 600,  1200};
    // The steps ascend, so the first that fits is the finest. At 100 points a second with 60
    // required, 0.5 s gives 50 and fails, and 1 s gives 100.
    for (double s : kSteps)
        if (s * pixels_per_second >= min_spacing) return s;
    return 3600.0;
}

std::string format_time_position(double t, double step) {
    const int decimals = step >= 1.0 ? 0 : step >= 0.1 ? 1 : step >= 0.01 ? 2 : 3;
    const std::uint64_t scale = decimals == 0 ? 1 : decimals == 1 ? 10 : decimals == 2 ? 100 : 1000;
    // Rounds once, before splitting into fields, so a carry reaches the minutes: 59.96 at step 0.1
    // becomes 600 tenths and reads 1:00.0.
    const std::uint64_t n = core::saturating_cast<std::uint64_t>(std::round(std::max(t, 0.0) * static_cast<double>(scale)));
    const std::uint64_t s = n / scale, f = n % scale;
    std::string text = s < 3600 ? fmt::format("{}:{:02}", s / 60, s % 60)
                                : fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
    if (decimals > 0) text += fmt::format(".{:0{}}", f, decimals);
    return text;
}

Colour fade_colour(Colour colour, float x, Colour towards) {
    // std::clamp lets NaN through, so it is caught first.
    x = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
    if (x <= 0.5f) return shell::scale_colour(colour, 2.0f * x);
    // k runs from 0 to 0.8; at x = 0.75 it is 0.4, which takes 100 towards 200 as far as 140.
    auto move = [k = (x - 0.5f) * 2.0f * 0.8f](std::uint8_t from, std::uint8_t to) {
        return static_cast<std::uint8_t>(std::clamp(std::round(from + (float(to) - from) * k), 0.0f, 255.0f));
    };
    return {move(colour.r, towards.r), move(colour.g, towards.g), move(colour.b, towards.b), move(colour.a, towards.a)};
}

}  // namespace daw::arrange
