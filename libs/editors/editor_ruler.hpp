#pragma once
// The strip of bar numbers over the two clip editors (the piano roll and the audio editor): where
// its bar, beat and grid lines fall, and the playhead seek of a click or drag on it.
#include <cstdint>
#include <vector>

#include "editors/quantize.hpp"

namespace daw::editors {

struct RulerBar {
    double x = 0.0;
    long number = 0;  // counted from 1; 0: not labelled (the labels keep 45 points apart)
    bool operator==(const RulerBar&) const = default;
};

struct RulerLines {
    std::vector<RulerBar> bars;
    std::vector<double> beats;  // beats that do not start a bar, only when beats are 8 points apart
    std::vector<double> grid;   // grid lines between the beats
};

// The lines over `width` points from `left` for a view of `view_len` seconds from `view_start`
// of a clip starting at `clip_start` on the timeline. Nothing before the song start; at most 4001
// beats and 4001 grid lines, however far the view is zoomed out.
RulerLines ruler_lines(const Meter& meter, std::uint8_t grid, double clip_start, double view_start, double view_len,
                       double left, double width);

}  // namespace daw::editors
