#pragma once
// Waveforms from the worker's peak pyramids: the extremes of any sample range, the columns (or,
// zoomed in far enough, the samples) of a waveform in a rectangle, and the covered and heard
// parts of an audio clip's body. Nothing here reads audio files; the pyramids and the decoded
// audio they were built from arrive in the status record.
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "arrange/time_labels.hpp"
#include "graph/waveform.hpp"

namespace daw::arrange {

// Extremes of samples start ... end − 1 of one channel; (0, 0) outside the audio, for a missing
// channel or when no sample is a number. Whole 64-sample blocks come from the pyramid.
graph::MinMax peak_range(const graph::WaveformOverview& cache, std::size_t channel, std::uint64_t start,
                         std::uint64_t end);

// What to draw: the clip's rectangle (its left is the source time `offset_sec`), the part of it
// to draw, the zoom, and the vertical placement (value v lies at centre_y − v × half_height).
struct WaveformPlacement {
    double offset_sec = 0.0;
    double clip_left = 0.0, clip_right = 0.0;
    double span_left = 0.0, span_right = 0.0;
    double pixels_per_second = 24.0;
    float centre_y = 0.0f, half_height = 0.0f;
    bool one_channel = false;  // false merges all channels
    std::size_t channel = 0;
};

struct WaveColumn {
    float x = 0, top = 0, bottom = 0;  // a one-pixel vertical line
};
struct WavePoint {
    float x = 0, y = 0;
};

// At least one pixel per sample: the samples are drawn as joined dots instead of columns.
bool draws_samples(const graph::WaveformOverview& cache, double pixels_per_second);

// One column per whole pixel, appended to `out`.
void waveform_columns(const graph::WaveformOverview& cache, const WaveformPlacement& placement,
                      std::vector<WaveColumn>& out);

// The extremes of a run of whole-pixel columns, the first at screen x `first_x`.
struct ColumnRun {
    double first_x = 0.0;
    std::span<const graph::MinMax> extremes;
};
// The drawn lines of the columns of `run` that lie in from_x ... to_x − 1, appended to `out`.
void run_columns(const ColumnRun& run, double from_x, double to_x, float centre_y, float half_height,
                 std::vector<WaveColumn>& out);

// Column extremes of the waveforms drawn lately, per clip and lane. Scrolling by whole pixels,
// repainting and vertical changes keep them; a new zoom, source offset, sub-pixel position or
// pyramid computes them again. So a frame that shows the same clips at the same zoom reads no
// pyramid and no sample. The first frame at a new zoom does not stall on wide columns either: it
// drafts them from the pyramid alone (each widened to whole 64-sample blocks, so a draft holds the
// exact extremes), and each later frame makes up to `kRefinePerFrame` drafted columns exact.
class WaveformColumnCache {
public:
    // The columns of the placement's drawn range (as `waveform_columns` draws it).
    ColumnRun columns(std::uint64_t clip, int lane, const graph::SharedOverview& cache, const WaveformPlacement& placement);
    // Forgets the clips not asked for since the last call; the view calls it once a frame.
    void end_frame();
    // Some columns shown are still drafts: the view draws another frame soon.
    bool drafts_left() const;
    static constexpr std::size_t kRefinePerFrame = 4096;
    // Columns computed so far; shows when a frame was served from the cache.
    std::uint64_t computed_columns() const { return computed_; }

private:
    struct Entry {
        graph::SharedOverview cache;  // held, so its address is not reused while it is a key
        double offset_sec = 0, pixels_per_second = 0, phase = 0;
        bool one_channel = false;
        std::size_t channel = 0;
        std::int64_t first = 0;  // whole pixels right of the pixel holding the clip's left edge
        std::vector<graph::MinMax> extremes;
        std::size_t exact = 0;  // the leading columns that are exact; the rest are drafts
        bool used = true;
    };
    std::map<std::pair<std::uint64_t, int>, Entry> entries_;
    std::uint64_t computed_ = 0;
    std::size_t refine_left_ = kRefinePerFrame;  // this frame's drafted columns still to make exact
};
// The samples in view, one polyline per drawn channel.
std::vector<std::vector<WavePoint>> waveform_samples(const graph::WaveformOverview& cache,
                                                     const WaveformPlacement& placement);

// A part of a clip's box: heard (opacity 1) or covered by a later clip (`overlap_opacity`).
struct BodyPart {
    double left = 0.0, right = 0.0;
    float opacity = 1.0f;
    bool operator==(const BodyPart&) const = default;
};
std::vector<BodyPart> clip_body_parts(double clip_left, double clip_right, double clip_start,
                                      double pixels_per_second,
                                      const std::vector<std::pair<double, double>>& heard_spans,
                                      float overlap_opacity);

// The waveform's vertical scale: the clip gain (at most ×4) times the waveform size setting.
double waveform_scale(double gain_db, double wave_zoom);
// Every channel 18 % of the way to 255.
Colour lighten_for_waveform(Colour colour);
// Two lanes for stereo audio when the area below the name strip is at least 24 points high.
bool split_stereo_lanes(const graph::WaveformOverview* cache, double inner_height);

}  // namespace daw::arrange
