/*
 * Turns a source's audio into the shapes the timeline draws: the lowest and highest value of each
 * pixel column, or a line through single samples at close zoom. A placement becomes a grid of
 * columns, each column a range of source samples, and each range a pair of extremes read from the
 * pyramid and, at its edges, from raw samples; run_columns then turns the pairs into screen
 * heights. WaveformColumnCache keeps the pairs between frames, so that scrolling computes just the
 * new columns and wide columns may start as drafts that later calls make exact. Its end_frame has
 * to follow the drawing of each frame, since it drops the entries not drawn and refills the budget
 * for that exact work. A few small helpers settle a clip body's opacity, wave scale, colour and
 * stereo split.
 */
#include "arrange/waveform.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "core/float_cast.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace daw::arrange {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// A running minimum and maximum. It starts inverted, so the first number taken sets both ends, and
// several scans and channels can add to the same one.
struct Extremes {
    float min = kInf, max = -kInf;
    void take(float lo, float hi) {
        if (lo < min) min = lo;  // a NaN changes neither
        if (hi > max) max = hi;
    }
    void scan(const std::vector<float>& samples, std::uint64_t from, std::uint64_t to) {
        const float* p = samples.data();
        // Starts from the extremes gathered so far, so a second scan widens the first one's result
        // instead of replacing it.
        float lo = min, hi = max;
        std::uint64_t i = from;
#if defined(__SSE2__)
        // minps(s, lo) is s < lo ? s : lo lane by lane, the scalar rule below: a NaN sample never
        // enters, and no lane starts as a NaN, so the lanes reduce in any order.
        if (to - from >= 8) {
            __m128 vlo = _mm_set1_ps(lo), vhi = _mm_set1_ps(hi);
            for (; i + 4 <= to; i += 4) {
                const __m128 s = _mm_loadu_ps(p + i);
                vlo = _mm_min_ps(s, vlo);
                vhi = _mm_max_ps(s, vhi);
            }
            alignas(16) float l[4], h[4];
            _mm_store_ps(l, vlo);
            _mm_store_ps(h, vhi);
            for (int k = 0; k < 4; ++k) {
                lo = l[k] < lo ? l[k] : lo;
                hi = h[k] > hi ? h[k] : hi;
            }
        }
#endif
        // Takes what the lanes left over, or the whole range when it is short or SSE2 is absent:
        // of 11 samples, two steps of four cover 8 and this loop the last 3.
        for (; i < to; ++i) {
            const float s = p[i];
            lo = s < lo ? s : lo;
            hi = s > hi ? s : hi;
        }
        min = lo;
        max = hi;
    }
    // Still inverted means no number was taken (an empty range, or nothing but NaN), which gives a
    // flat (0, 0) rather than infinities.
    graph::MinMax result() const { return min <= max ? graph::MinMax{min, max} : graph::MinMax{0.0f, 0.0f}; }
};

// Adds one channel's samples from `start` up to but not including `end` to `e`. Whole blocks come
// from the pyramid and the ragged ends from raw samples, so the cost hardly grows with the range.
// A missing channel or an empty range adds nothing.
void range_into(const graph::WaveformOverview& cache, std::size_t channel, std::uint64_t start, std::uint64_t end,
                Extremes& e) {
    if (!cache.audio || channel >= cache.channels.size() || channel >= cache.audio->channels.size()) return;
    const std::vector<float>& samples = cache.audio->channels[channel];
    // A source played from its file holds no samples here: its range widens to whole blocks.
    const bool held = !cache.audio->streamed();
    end = std::min<std::uint64_t>(end, held ? cache.audio->channels.front().size() : cache.audio->length());
    // Channels may differ in length; the raw scans below index this one without further checks, so
    // `end` must not pass its own size.
    if (held) end = std::min<std::uint64_t>(end, samples.size());
    if (start >= end) return;
    // The whole blocks inside the range, rounded inwards. From block position 0.5 to 3.25, first
    // is 1 and last is 3: blocks 1 and 2 come from the pyramid, the half block before and the
    // quarter block after are scanned. From 0.25 to 0.75, first is 1 and last is 0: no block
    // boundary lies inside, so the range is scanned directly.
    std::uint64_t first = (start + graph::kOverviewBlock - 1) / graph::kOverviewBlock;
    std::uint64_t last = end / graph::kOverviewBlock;
    if (!held) {
        first = start / graph::kOverviewBlock;
        last = (end + graph::kOverviewBlock - 1) / graph::kOverviewBlock;
    } else if (first > last) {
        e.scan(samples, start, end);
        return;
    } else {
        e.scan(samples, start, first * graph::kOverviewBlock);
        e.scan(samples, last * graph::kOverviewBlock, end);
    }
    const graph::OverviewPyramid& pyramid = cache.channels[channel];
    if (pyramid.empty()) return;
    const std::uint64_t top = pyramid.size() - 1;
    // Covers the blocks with the fewest entries: entry j of level k spans 2^k blocks from j * 2^k
    // on. Each step takes the largest entry that starts at h (its trailing zero bits), does not
    // pass `last`, and exists in the pyramid. For blocks 3 to 7 with three levels or more: level 0
    // entry 3, then h is 4 and level 2 entry 1 finishes the range.
    for (std::uint64_t h = first; h < last;) {
        const std::uint64_t trailing = h == 0 ? top : static_cast<std::uint64_t>(std::countr_zero(h));
        const std::uint64_t fits = static_cast<std::uint64_t>(std::bit_width(last - h) - 1);
        const std::uint64_t k = std::min({trailing, fits, top});
        const graph::OverviewLevel& level = pyramid[k];
        const std::uint64_t j = h >> k;
        if (j < level.size()) e.take(level[j].min, level[j].max);
        h += std::uint64_t{1} << k;
    }
}

// Zero stands for no audio as well as for no usable rate, so a caller that finds the rate above
// zero may also read cache.audio.
double sample_rate_of(const graph::WaveformOverview& cache) {
    return cache.audio && cache.audio->sample_rate > 0 ? static_cast<double>(cache.audio->sample_rate) : 0.0;
}

// Column n of a clip covers the source from offset + (n − phase) / pixels_per_second on, where n
// counts whole pixels from `base`, the pixel holding the clip's left edge, and phase is where in
// that pixel the edge lies. Columns at one zoom, offset and phase cover the same samples wherever
// the clip is on screen.
struct ColumnGrid {
    double base = 0, phase = 0, offset_sec = 0, pixels_per_second = 1, rate = 0;
    std::size_t first_channel = 0, end_channel = 0;
};

ColumnGrid grid_of(const graph::WaveformOverview& cache, const WaveformPlacement& p) {
    ColumnGrid g;
    g.base = std::floor(p.clip_left);
    g.phase = p.clip_left - g.base;
    g.offset_sec = p.offset_sec;
    g.pixels_per_second = p.pixels_per_second;
    g.rate = sample_rate_of(cache);
    g.first_channel = p.one_channel ? p.channel : 0;
    g.end_channel = p.one_channel ? p.channel + 1 : cache.channels.size();
    return g;
}

// The first source sample of column n, which is also the end of column n - 1, so neighbours leave
// no gap. At 48000 Hz, 100 pixels per second, phase 0.25 and no offset, column 1 starts at sample
// 360 and column 2 at 840; column 0 would start at -120 and is held to 0.
std::uint64_t column_start(const ColumnGrid& g, std::int64_t n) {
    const double t = g.offset_sec + (double(n) - g.phase) / g.pixels_per_second;
    return core::saturating_cast<std::uint64_t>(std::max(std::floor(t * g.rate), 0.0));
}

struct DrawnColumns {
    std::int64_t first = 0;  // from the grid's base
    std::size_t count = 0;
};

// The whole-pixel columns a placement draws: from the left of the clip's drawn part to its right.
std::optional<DrawnColumns> drawn_columns(const graph::WaveformOverview& cache, const WaveformPlacement& p) {
    // Written as negated comparisons so that a NaN is turned away too.
    if (!(sample_rate_of(cache) > 0) || !(p.pixels_per_second > 0) || !std::isfinite(p.clip_left)) return std::nullopt;
    const double from = std::floor(std::max(p.clip_left, p.span_left));
    const double to = std::ceil(std::min(p.clip_right, p.span_right));
    if (!(from < to) || !std::isfinite(from) || !std::isfinite(to)) return std::nullopt;
    const double base = std::floor(p.clip_left);
    // A clip from 10.3 to 20.2 wholly in view gives first 0 and count 11, pixels 10 to 20. If the
    // view starts at 15.5, first is 5 and count 6. The first column is never negative and the
    // count is at least 1.
    return DrawnColumns{core::saturating_cast<std::int64_t>(from - base), core::saturating_cast<std::size_t>(to - from)};
}

// Columns are visited left to right, but their samples lie far apart at low zoom: fetching the
// block at a column boundary a few columns ahead hides most of the memory latency.
constexpr std::size_t kPrefetchAhead = 16;

// Touches one address in every 16 floats, 64 bytes, across the block holding `sample`. These are
// hints alone: leaving them out changes the speed and not the result.
void prefetch_block(const graph::WaveformOverview& cache, const ColumnGrid& g, std::uint64_t sample) {
    for (std::size_t c = g.first_channel; c < g.end_channel && c < cache.audio->channels.size(); ++c) {
        const std::vector<float>& samples = cache.audio->channels[c];
        const std::uint64_t block = sample / graph::kOverviewBlock * graph::kOverviewBlock;
        if (block >= samples.size()) continue;
        const float* p = samples.data() + block;
        for (std::uint64_t k = 0; k < graph::kOverviewBlock && block + k < samples.size(); k += 16)
            __builtin_prefetch(p + k);
    }
}

// A column this many samples wide or wider may be drafted from the pyramid alone.
constexpr double kDraftColumnSamples = 2.0 * graph::kOverviewBlock;

// A draft widens columns to whole pyramid entries, the smallest of which is a block, so a column
// narrower than two blocks would be blurred too much and is computed exactly at once.
bool may_draft(const ColumnGrid& g) { return g.rate / g.pixels_per_second >= kDraftColumnSamples; }

// The extremes of columns first ... first + count − 1, appended to `out`; (0, 0) where a column
// holds no number. A draft reads the pyramid alone (no raw sample): each column widened to whole
// entries of one level, so that its extremes hold the exact ones.
void grid_extremes(const graph::WaveformOverview& cache, const ColumnGrid& g, std::int64_t first, std::size_t count,
                   std::vector<graph::MinMax>& out, bool draft = false) {
    if (!cache.audio) {
        out.resize(out.size() + count);
        return;
    }
    // A scratch buffer kept for each thread, to save an allocation per call. It holds one boundary
    // more than there are columns, since the last column needs its end.
    static thread_local std::vector<std::uint64_t> starts;
    starts.resize(count + 1);
    for (std::size_t i = 0; i <= count; ++i) starts[i] = column_start(g, first + std::int64_t(i));
    out.reserve(out.size() + count);
    if (draft) {
        // One pyramid level, read in order: the one whose entries are a quarter to an eighth of a
        // column (or the top one), each column widened to whole entries.
        const double entries_per_column = g.rate / g.pixels_per_second / double(graph::kOverviewBlock);
        // With 100 blocks to a column, log2 floors to 6 and the level is 4: entries of 16 blocks,
        // about 6 to a column.
        std::size_t level = std::size_t(std::max(int(std::floor(std::log2(std::max(entries_per_column, 1.0)))) - 2, 0));
        for (std::size_t c = g.first_channel; c < g.end_channel && c < cache.channels.size(); ++c)
            if (!cache.channels[c].empty()) level = std::min(level, cache.channels[c].size() - 1);
        const std::uint64_t unit = graph::kOverviewBlock << level;
        for (std::size_t i = 0; i < count; ++i) {
            // The start rounds down and the end rounds up, so neighbouring columns may share an
            // entry. The end is at least one sample past the start, so a column covers one entry
            // or more.
            const std::uint64_t j0 = starts[i] / unit, j1 = (std::max(starts[i + 1], starts[i] + 1) + unit - 1) / unit;
            Extremes e;
            for (std::size_t c = g.first_channel; c < g.end_channel && c < cache.channels.size(); ++c) {
                if (level >= cache.channels[c].size()) continue;
                const graph::OverviewLevel& entries = cache.channels[c][level];
                for (std::uint64_t j = j0; j < std::min<std::uint64_t>(j1, entries.size()); ++j)
                    e.take(entries[j].min, entries[j].max);
            }
            out.push_back(e.result());
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kPrefetchAhead <= count) prefetch_block(cache, g, starts[i + kPrefetchAhead]);
        // When zoomed in past one sample per pixel, two boundaries can fall on the same sample;
        // the column then still shows that sample instead of nothing.
        const std::uint64_t s0 = starts[i], s1 = std::max(starts[i + 1], s0 + 1);
        Extremes e;
        for (std::size_t c = g.first_channel; c < g.end_channel; ++c) range_into(cache, c, s0, s1, e);
        out.push_back(e.result());
    }
}

}  // namespace

graph::MinMax peak_range(const graph::WaveformOverview& cache, std::size_t channel, std::uint64_t start,
                         std::uint64_t end) {
    Extremes e;
    range_into(cache, channel, start, end, e);
    return e.result();
}

// True from one pixel per sample on, such as 48000 pixels per second at 48000 Hz. A streamed
// source holds no samples to join, so it stays with columns at any zoom.
bool draws_samples(const graph::WaveformOverview& cache, double pixels_per_second) {
    const double rate = sample_rate_of(cache);
    return rate > 0 && pixels_per_second >= rate && !cache.audio->streamed();
}

// The way without a cache: computes each drawn column exactly and appends it to `out`, which is
// left as it was when nothing is in view.
void waveform_columns(const graph::WaveformOverview& cache, const WaveformPlacement& p, std::vector<WaveColumn>& out) {
    const auto range = drawn_columns(cache, p);
    if (!range) return;
    static thread_local std::vector<graph::MinMax> extremes;
    extremes.clear();
    const ColumnGrid grid = grid_of(cache, p);
    grid_extremes(cache, grid, range->first, range->count, extremes);
    run_columns({grid.base + double(range->first), extremes}, grid.base + double(range->first),
                grid.base + double(range->first + std::int64_t(range->count)), p.centre_y, p.half_height, out);
}

void run_columns(const ColumnRun& run, double from_x, double to_x, float centre_y, float half_height,
                 std::vector<WaveColumn>& out) {
    const double size = double(run.extremes.size());
    // Both ends are held to the run, so asking for more than it has is harmless. A run of 50
    // columns from pixel 100, asked for 90 to 120.5, gives indices 0 to 20, pixels 100 to 120.
    const double lo = std::clamp(std::floor(from_x) - run.first_x, 0.0, size);
    const double hi = std::clamp(std::ceil(to_x) - run.first_x, lo, size);
    if (!(lo < hi)) return;
    const std::size_t first = std::size_t(lo), last = std::size_t(hi);
    out.reserve(out.size() + (last - first));
    for (std::size_t i = first; i < last; ++i) {
        const graph::MinMax m = run.extremes[i];
        // Screen y grows downwards, so the maximum gives the upper end of the column.
        out.push_back({float(run.first_x + double(i)), centre_y - m.max * half_height, centre_y - m.min * half_height});
    }
}

// Returns the columns held for this clip and lane, computing what is missing. The run can reach
// beyond the part asked for, since columns already held are not trimmed when the view shrinks;
// run_columns cuts it to a pixel range.
ColumnRun WaveformColumnCache::columns(std::uint64_t clip, int lane, const graph::SharedOverview& cache,
                                       const WaveformPlacement& p) {
    if (!cache) return {};
    const auto range = drawn_columns(*cache, p);
    if (!range) return {};
    const ColumnGrid grid = grid_of(*cache, p);
    Entry& e = entries_[{clip, lane}];
    // Marks the entry as drawn, so that end_frame keeps it. A clip out of view returned earlier,
    // and its entry goes unless another call marks it.
    e.used = true;
    // The base is left out on purpose: columns count from the clip's own left edge, so a scroll by
    // whole pixels keeps them valid. A scroll by part of a pixel changes the phase and starts the
    // entry afresh.
    const bool same = e.cache == cache && e.offset_sec == p.offset_sec && e.pixels_per_second == p.pixels_per_second &&
                      e.phase == grid.phase && e.one_channel == p.one_channel && (!p.one_channel || e.channel == p.channel);
    const std::int64_t want_first = range->first, want_end = range->first + std::int64_t(range->count);
    const std::int64_t have_end = e.first + std::int64_t(e.extremes.size());
    if (!same || want_end <= e.first || want_first >= have_end) {
        e.cache = cache;
        e.offset_sec = p.offset_sec;
        e.pixels_per_second = p.pixels_per_second;
        e.phase = grid.phase;
        e.one_channel = p.one_channel;
        e.channel = p.channel;
        e.first = want_first;
        e.extremes.clear();
        // A new zoom shows drafts of wide columns at once; later frames make them exact.
        e.exact = may_draft(grid) ? 0 : range->count;
        grid_extremes(*cache, grid, want_first, range->count, e.extremes, e.exact == 0);
        computed_ += range->count;
        return {grid.base + double(e.first), e.extremes};
    }
    // Holding columns 0 to 99 and wanting 20 to 119 keeps 20 to 99 and computes the 20 new ones.
    if (want_first < e.first || want_end > have_end) {
        // Scrolled by whole pixels: keep the columns still in view, compute the new ones (as
        // drafts while the kept ones are not all exact yet).
        const bool draft = e.exact < e.extremes.size();
        std::vector<graph::MinMax> joined;
        joined.reserve(range->count);
        const std::int64_t keep_first = std::max(want_first, e.first), keep_end = std::min(want_end, have_end);
        if (want_first < keep_first)
            grid_extremes(*cache, grid, want_first, std::size_t(keep_first - want_first), joined, draft);
        // Counts positions from the old e.first, so this must run before e.first and e.extremes
        // are replaced below. The order is new left columns, kept ones, new right ones.
        joined.insert(joined.end(), e.extremes.begin() + (keep_first - e.first), e.extremes.begin() + (keep_end - e.first));
        if (keep_end < want_end) grid_extremes(*cache, grid, keep_end, std::size_t(want_end - keep_end), joined, draft);
        computed_ += range->count - std::size_t(keep_end - keep_first);
        e.first = want_first;
        e.extremes = std::move(joined);
        // `exact` counts exact columns from the left end. New drafts may now lie there, so the
        // count restarts at 0, and kept columns that were already exact are computed again.
        e.exact = draft ? 0 : e.extremes.size();
    }
    // Makes drafts exact from left to right within a budget that all entries share during a frame.
    // With 500 drafts and 200 columns of budget left, the first 200 become exact here and the rest
    // wait for later frames.
    if (e.exact < e.extremes.size() && refine_left_ > 0) {
        const std::size_t n = std::min(refine_left_, e.extremes.size() - e.exact);
        static thread_local std::vector<graph::MinMax> exact;
        exact.clear();
        grid_extremes(*cache, grid, e.first + std::int64_t(e.exact), n, exact);
        std::copy(exact.begin(), exact.end(), e.extremes.begin() + std::ptrdiff_t(e.exact));
        e.exact += n;
        refine_left_ -= n;
        computed_ += n;
    }
    return {grid.base + double(e.first), e.extremes};
}

// Tells whether another frame would still sharpen something. Entries not drawn in this frame count
// too until end_frame drops them.
bool WaveformColumnCache::drafts_left() const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [](const auto& item) { return item.second.exact < item.second.extremes.size(); });
}

void WaveformColumnCache::end_frame() {
    // Dropping comes before the marks are cleared; the other way round, each frame would empty the
    // cache.
    std::erase_if(entries_, [](const auto& item) { return !item.second.used; });
    for (auto& [key, entry] : entries_) entry.used = false;
    refine_left_ = kRefinePerFrame;
}

std::vector<std::vector<WavePoint>> waveform_samples(const graph::WaveformOverview& cache, const WaveformPlacement& p) {
    std::vector<std::vector<WavePoint>> lines;
    const double rate = sample_rate_of(cache);
    if (!(rate > 0) || !cache.audio) return lines;
    const double from = std::floor(std::max(p.clip_left, p.span_left));
    const double to = std::ceil(std::min(p.clip_right, p.span_right));
    if (!(from < to)) return lines;
    auto time_at = [&](double x) { return p.offset_sec + (x - p.clip_left) / p.pixels_per_second; };
    const std::uint64_t length = cache.audio->frames();
    // Takes in a neighbour beyond each edge, so the line runs on to the border of the drawn part.
    // Edges at sample positions 10.4 and 20.4 give samples 9 to 21.
    const std::uint64_t first = core::saturating_cast<std::uint64_t>(std::max(std::floor(time_at(from) * rate) - 1, 0.0));
    const std::uint64_t last =
        std::min(core::saturating_cast<std::uint64_t>(std::max(std::floor(time_at(to) * rate) + 2, 0.0)), length);
    for (std::size_t c = 0; c < cache.audio->channels.size(); ++c) {
        if (p.one_channel && c != p.channel) continue;
        const std::vector<float>& samples = cache.audio->channels[c];
        std::vector<WavePoint>& line = lines.emplace_back();
        for (std::uint64_t i = first; i < last && i < samples.size(); ++i) {
            const float v = samples[i];
            // A NaN has no height; leaving it out joins the samples on either side of it.
            if (std::isnan(v)) continue;
            const double x = p.clip_left + (double(i) / rate - p.offset_sec) * p.pixels_per_second;
            line.push_back({static_cast<float>(x), p.centre_y - v * p.half_height});
        }
    }
    return lines;
}

// Cuts the clip's width into heard parts at full opacity and the rest at `overlap_opacity`. The
// spans must be in time order and apart, since `d` just follows the last right edge. A clip at
// pixels 100 to 200, starting at 2 s with 50 pixels per second and heard from 2.5 to 3 s, gives
// 100 to 125 dim, 125 to 150 full and 150 to 200 dim. Without spans the whole clip is dim.
std::vector<BodyPart> clip_body_parts(double clip_left, double clip_right, double clip_start, double pixels_per_second,
                                      const std::vector<std::pair<double, double>>& heard_spans, float overlap_opacity) {
    std::vector<BodyPart> parts;
    double d = clip_left;
    for (const auto& [start, end] : heard_spans) {
        const double x = std::max(clip_left + (start - clip_start) * pixels_per_second, clip_left);
        if (d < x) parts.push_back({d, x, overlap_opacity});
        const double right = std::min(clip_left + (end - clip_start) * pixels_per_second, clip_right);
        parts.push_back({x, right, 1.0f});
        d = right;
    }
    if (d < clip_right) parts.push_back({d, clip_right, overlap_opacity});
    return parts;
}

// The cap applies to the gain alone, before the zoom: 20 dB is a factor of 10, held to 4, and a
// zoom of 2 then makes it 8.
double waveform_scale(double gain_db, double wave_zoom) { return std::min(std::pow(10.0, gain_db / 20.0), 4.0) * wave_zoom; }

Colour lighten_for_waveform(Colour colour) {
    // Moves a channel 18 percent of the way to 255: 100 becomes 128, and 255 stays, so the cast
    // cannot overflow. Alpha is lifted in the same way.
    auto lift = [](std::uint8_t c) { return static_cast<std::uint8_t>(std::lround((255 - c) * 0.18 + c)); };
    return {lift(colour.r), lift(colour.g), lift(colour.b), lift(colour.a)};
}

bool split_stereo_lanes(const graph::WaveformOverview* cache, double inner_height) {
    return cache && cache->channels.size() > 1 && inner_height >= 24.0;
}

}  // namespace daw::arrange
