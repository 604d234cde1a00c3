/*
 * Turns a track's F0 values into a curve of semitone shifts, one value per frame. The per-note
 * pass builds a fresh curve from zeros, and the drawn pass then changes that curve in place,
 * fading between its values and the drawn ones, so the drawn pass has to come second. Both passes
 * convert F0 to fractional MIDI pitch and bridge unvoiced frames by interpolation before measuring
 * how far the voice is from its target. Notes are handled in list order, so where two cover the
 * same frame the later one has the last word.
 */
#include "analysis/pitch_line.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/float_cast.hpp"

namespace daw::analysis {
namespace {

// A frame index from a rounded time; negative values become 0.
std::size_t frame_index(double x) {
    // Saturating before the clamp keeps a huge time from overflowing the conversion; callers still
    // limit the result to the frame count.
    return static_cast<std::size_t>(std::max<std::int64_t>(core::saturating_cast<std::int64_t>(x), 0));
}

// 440 Hz gives 69 and 220 Hz gives 57; fractions are kept, so 0.01 is one cent.
double frame_pitch(double hz) { return 12.0 * std::log2(hz / 440.0) + 69.0; }

// Callers must rule out a zero sample rate first, and a zero hop too, since they divide by the
// result.
double frame_seconds(const PitchLineTrack& track) {
    return static_cast<double>(track.hop) / static_cast<double>(track.sample_rate);
}

double raised_cosine(double x) { return 0.5 - 0.5 * std::cos(x * std::numbers::pi); }

}  // namespace

std::optional<std::vector<double>> fill_pitch_gaps(const std::vector<std::pair<bool, double>>& frames) {
    std::vector<std::size_t> voiced;
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].first) voiced.push_back(i);
    if (voiced.empty()) return std::nullopt;
    std::vector<double> out(frames.size());
    for (std::size_t i = 0; i <= voiced.front(); ++i) out[i] = frames[voiced.front()].second;
    for (std::size_t i = voiced.back(); i < frames.size(); ++i) out[i] = frames[voiced.back()].second;
    // Voiced values 60 at frame 1 and 63 at frame 4 give 61 and 62 in between.
    for (std::size_t k = 0; k + 1 < voiced.size(); ++k) {
        const std::size_t a = voiced[k], b = voiced[k + 1];
        const double va = frames[a].second, vb = frames[b].second;
        for (std::size_t i = a; i < b; ++i)
            out[i] = va + (vb - va) * static_cast<double>(i - a) / static_cast<double>(b - a);
    }
    return out;
}

std::vector<double> pitch_line_notes(const PitchLineTrack& track, const std::vector<NoteShape>& notes) {
    const std::size_t count = track.f0_hz.size();
    std::vector<double> curve(count, 0.0);
    if (track.sample_rate == 0 || track.hop == 0) return curve;
    const double d = frame_seconds(track);
    // Half the width of a quarter-second averaging window: with 5 ms frames w is 25, so the mean
    // spans up to 51 frames.
    const auto w = static_cast<std::ptrdiff_t>(frame_index(std::round(0.25 / d * 0.5)));
    const double fade = std::max(0.02 / d, 1.0);

    for (const NoteShape& note : notes) {
        const bool active = note.straighten != 0.0 || note.vibrato != 1.0;
        if (!active && note.tilt == 0.0) continue;
        // Rounding both ends up takes the frames that start within [start, end), so notes that
        // meet at a boundary share no frame.
        const std::size_t a = frame_index(std::ceil(note.start / d));
        const std::size_t b = std::min(count, frame_index(std::ceil(note.end / d)));
        if (a >= b) continue;
        const std::size_t n = b - a;

        std::optional<std::vector<double>> line;
        if (active) {
            std::vector<std::pair<bool, double>> frames(n, {false, 0.0});
            for (std::size_t j = 0; j < n; ++j) {
                const std::optional<double>& f0 = track.f0_hz[a + j];
                if (f0) frames[j] = {true, frame_pitch(*f0) - note.pitch};
            }
            line = fill_pitch_gaps(frames);
        }
        // Without a voiced frame there is nothing to straighten, but a tilt still applies because
        // it needs no sung pitch.
        if (!line && note.tilt == 0.0) continue;

        std::vector<double> prefix;
        if (line) {
            // Prefix sums make each windowed mean one subtraction, whatever the window's width.
            prefix.assign(n + 1, 0.0);
            for (std::size_t j = 0; j < n; ++j) prefix[j + 1] = prefix[j] + (*line)[j];
        }
        for (std::size_t j = 0; j < n; ++j) {
            double correction = 0.0;
            if (line) {
                const auto sj = static_cast<std::ptrdiff_t>(j);
                const auto lo = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, sj - w));
                const auto hi = static_cast<std::size_t>(std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(n), sj + w + 1));
                const double mean = (prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo);
                const double dev = (*line)[j];
                // The target deviation minus the sung one. With dev 0.5, mean 0.3, vibrato 0.5 and
                // straighten 0 this is 0.4 - 0.5 = -0.1; with straighten 1 it is -0.5, which lands
                // on the note.
                correction = ((dev - mean) * note.vibrato + mean) * (1.0 - note.straighten) - dev;
            }
            // Centred on the note so that its average pitch stays put: four frames with tilt 2 get
            // -0.75, -0.25, 0.25 and 0.75.
            const double ramp = ((static_cast<double>(j) + 0.5) / static_cast<double>(n) - 0.5) * note.tilt;
            // Distance to the nearer edge in units of the 20 ms fade, so the shift eases in and
            // out at both ends of the note.
            const double e = (static_cast<double>(std::min(j, n - 1 - j)) + 0.5) / fade;
            const double g = e >= 1.0 ? 1.0 : raised_cosine(e);
            curve[a + j] = std::clamp((correction + ramp) * g, -12.0, 12.0);
        }
    }
    return curve;
}

void pitch_line(const PitchLineTrack& track, std::vector<double>& curve, const std::vector<DrawnNote>& drawn,
                const std::function<double(double)>& reference) {
    if (track.sample_rate == 0 || track.hop == 0) return;
    const double d = frame_seconds(track);
    const std::size_t count = std::min(track.f0_hz.size(), curve.size());

    // Whether another drawn line has an end point within one frame of (t, absolute value v).
    auto joined = [&](std::size_t self, double t, double v) {
        // Values are compared as absolute pitches, within 0.1 semitone, because each line's points
        // are relative to its own note.
        for (std::size_t k = 0; k < drawn.size(); ++k) {
            if (k == self || drawn[k].points.empty()) continue;
            const DrawnNote& other = drawn[k];
            const double offset = other.pitch + other.shift;
            for (const auto& [pt, pv] : {other.points.front(), other.points.back()})
                if (std::fabs(pt - t) <= d && std::fabs(pv + offset - v) <= 0.1) return true;
        }
        return false;
    };

    for (std::size_t k = 0; k < drawn.size(); ++k) {
        const DrawnNote& note = drawn[k];
        if (note.points.empty()) continue;
        const auto [ta, va] = note.points.front();
        const auto [tb, vb] = note.points.back();
        const double o = note.pitch + note.shift;
        const bool start_joined = joined(k, ta, va + o);
        const bool end_joined = joined(k, tb, vb + o);

        const std::size_t from = frame_index(std::floor(ta / d));
        const std::size_t ceil_end = frame_index(std::ceil(tb / d));
        // The end is exclusive, hence the + 1; the check keeps it from wrapping to 0.
        const std::size_t to = std::min(count, ceil_end == SIZE_MAX ? ceil_end : ceil_end + 1);
        if (from >= to) continue;
        std::vector<std::pair<bool, double>> frames(to - from, {false, 0.0});
        for (std::size_t e = from; e < to; ++e)
            if (const std::optional<double>& f0 = track.f0_hz[e]) frames[e - from] = {true, frame_pitch(*f0)};
        const std::optional<std::vector<double>> sung = fill_pitch_gaps(frames);
        // A line over wholly unvoiced frames leaves the curve as it was.
        if (!sung) continue;

        for (std::size_t e = from; e < to; ++e) {
            const double t = static_cast<double>(e) * d;
            if (t < ta || t > tb) continue;
            // The drawn value at t, between the two points around it.
            double line = va;
            // Finds the first point later than t, so the point before it is at or before t and the
            // division below never has a zero span.
            const auto after = std::upper_bound(note.points.begin(), note.points.end(), t,
                                                [](double x, const auto& p) { return x < p.first; });
            if (after == note.points.end()) {
                line = vb;
            } else if (after != note.points.begin()) {
                const auto& [t0, v0] = *(after - 1);
                const auto& [t1, v1] = *after;
                line = v0 + (v1 - v0) * (t - t0) / (t1 - t0);
            }
            // What remains after the sung pitch and the reference shift: a drawn 62.5 over a sung
            // 61.5 with a reference of 1 needs 0.
            const double s = std::clamp(line + o - (*sung)[e - from] - reference(t), -12.0, 12.0);
            double x = 1.0;
            // Only free ends fade, over 10 ms; fading at a joint would let the underlying curve
            // show through between two connected lines.
            if (!start_joined || !end_joined) {
                double edge = INFINITY;
                if (!start_joined) edge = std::min(edge, t - ta);
                if (!end_joined) edge = std::min(edge, tb - t);
                x = std::clamp(edge / 0.01, 0.0, 1.0);
            }
            const double g = raised_cosine(x);
            // At 5 ms from a free end g is 0.5, an even mix of the drawn shift and the value
            // already there.
            curve[e] = g * s + (1.0 - g) * curve[e];
        }
    }
}

}  // namespace daw::analysis
