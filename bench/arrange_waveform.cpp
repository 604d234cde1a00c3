// Waveform columns of the arrange view from the peak pyramids: 20 clips of 2,000 columns each,
// three minutes of stereo audio per clip, at a zoom that shows the whole clip and at one where a
// column covers about 200 samples; computed afresh (a new zoom) and redrawn from the column cache.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "arrange/waveform.hpp"

namespace {

namespace arrange = daw::arrange;
namespace graph = daw::graph;

graph::SharedOverview three_minutes_stereo() {
    static graph::SharedOverview cache = [] {
        auto audio = std::make_shared<graph::DecodedAudio>();
        audio->sample_rate = 48000;
        const std::size_t frames = 48000 * 180;
        audio->channels.assign(2, std::vector<float>(frames));
        for (std::size_t i = 0; i < frames; ++i) {
            const float env = 0.5f + 0.5f * std::sin(float(i) * 1e-5f);
            audio->channels[0][i] = env * std::sin(float(i) * 0.0577f);
            audio->channels[1][i] = env * std::sin(float(i) * 0.0411f);
        }
        return graph::build_overview(audio);
    }();
    return cache;
}

// Each clip starts at a different place in the audio, so the columns fall on different blocks.
arrange::WaveformPlacement placement(int clip, double pixels_per_second) {
    arrange::WaveformPlacement p;
    p.offset_sec = clip * 0.37;
    p.clip_left = 0;
    p.clip_right = 2000;
    p.span_left = 0;
    p.span_right = 2000;
    p.pixels_per_second = pixels_per_second;
    p.centre_y = 40;
    p.half_height = 30;
    return p;
}

void draw_clips(benchmark::State& state, double pixels_per_second) {
    const graph::SharedOverview cache = three_minutes_stereo();
    std::vector<arrange::WaveColumn> columns;
    columns.reserve(2000 * 2);
    std::size_t drawn = 0;
    for (auto _ : state) {
        for (int clip = 0; clip < 20; ++clip) {
            arrange::WaveformPlacement p = placement(clip, pixels_per_second);
            for (std::size_t channel = 0; channel < 2; ++channel) {
                columns.clear();
                p.one_channel = true;
                p.channel = channel;
                arrange::waveform_columns(*cache, p, columns);
                drawn += columns.size();
                benchmark::DoNotOptimize(columns.data());
            }
        }
    }
    state.counters["columns/iteration"] = double(drawn) / double(state.iterations());
}

// One frame of the 20 clips through the view's column cache, at a zoom; the columns drawn.
std::size_t cached_frame(arrange::WaveformColumnCache& columns_of, const graph::SharedOverview& cache,
                         double pixels_per_second, std::vector<arrange::WaveColumn>& columns) {
    std::size_t drawn = 0;
    for (int clip = 0; clip < 20; ++clip) {
        arrange::WaveformPlacement p = placement(clip, pixels_per_second);
        p.one_channel = true;
        for (std::size_t channel = 0; channel < 2; ++channel) {
            columns.clear();
            p.channel = channel;
            const arrange::ColumnRun run = columns_of.columns(std::uint64_t(clip), int(channel), cache, p);
            arrange::run_columns(run, 0, 2000, 40, 30, columns);
            drawn += columns.size();
            benchmark::DoNotOptimize(columns.data());
        }
    }
    columns_of.end_frame();
    return drawn;
}

// A frame redrawn at an unchanged zoom: the columns come from the view's column cache, filled by
// a first frame outside the timing.
void redraw_clips(benchmark::State& state, double pixels_per_second) {
    const graph::SharedOverview cache = three_minutes_stereo();
    arrange::WaveformColumnCache columns_of;
    std::vector<arrange::WaveColumn> columns;
    columns.reserve(2000 * 2);
    cached_frame(columns_of, cache, pixels_per_second, columns);
    std::size_t drawn = 0;
    for (auto _ : state) drawn += cached_frame(columns_of, cache, pixels_per_second, columns);
    state.counters["columns/iteration"] = double(drawn) / double(state.iterations());
}

// The first frame after each zoom step (the zoom alternates between two steps, so the column
// cache never holds the asked zoom): wide columns are drafted from the pyramid. `refining`: the
// frame timed is the one after the step's first frame, which makes a share of the drafts exact.
void zoom_step_clips(benchmark::State& state, double pixels_per_second, bool refining = false) {
    const graph::SharedOverview cache = three_minutes_stereo();
    arrange::WaveformColumnCache columns_of;
    std::vector<arrange::WaveColumn> columns;
    columns.reserve(2000 * 2);
    std::size_t drawn = 0;
    bool stepped = false;
    for (auto _ : state) {
        stepped = !stepped;
        const double zoom = stepped ? pixels_per_second * 1.25 : pixels_per_second;
        if (refining) {
            state.PauseTiming();
            cached_frame(columns_of, cache, zoom, columns);
            state.ResumeTiming();
        }
        drawn += cached_frame(columns_of, cache, zoom, columns);
    }
    state.counters["columns/iteration"] = double(drawn) / double(state.iterations());
}

// The whole clip in 2,000 columns: about 4,300 samples a column.
void BM_WaveformColumns_WholeClip(benchmark::State& state) { draw_clips(state, 2000.0 / 180.0); }
// About 240 samples a column.
void BM_WaveformColumns_Zoomed(benchmark::State& state) { draw_clips(state, 200.0); }

BENCHMARK(BM_WaveformColumns_WholeClip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WaveformColumns_Zoomed)->Unit(benchmark::kMicrosecond);

void BM_WaveformColumns_WholeClipRedrawn(benchmark::State& state) { redraw_clips(state, 2000.0 / 180.0); }
void BM_WaveformColumns_ZoomedRedrawn(benchmark::State& state) { redraw_clips(state, 200.0); }
BENCHMARK(BM_WaveformColumns_WholeClipRedrawn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WaveformColumns_ZoomedRedrawn)->Unit(benchmark::kMicrosecond);

void BM_WaveformColumns_WholeClipAfterZoomStep(benchmark::State& state) { zoom_step_clips(state, 2000.0 / 180.0); }
void BM_WaveformColumns_ZoomedAfterZoomStep(benchmark::State& state) { zoom_step_clips(state, 200.0); }
BENCHMARK(BM_WaveformColumns_WholeClipAfterZoomStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WaveformColumns_ZoomedAfterZoomStep)->Unit(benchmark::kMicrosecond);
void BM_WaveformColumns_WholeClipRefiningAfterZoomStep(benchmark::State& state) {
    zoom_step_clips(state, 2000.0 / 180.0, true);
}
BENCHMARK(BM_WaveformColumns_WholeClipRefiningAfterZoomStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
