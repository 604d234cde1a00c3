#include "editors/quantize.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/float_cast.hpp"
#include "shell/translation.hpp"

namespace daw::editors {

std::optional<Grid> grid_from_name(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kGridNames); ++i)
        if (kGridNames[i] == name) return static_cast<Grid>(i);
    return std::nullopt;
}

double grid_step_sec(std::uint8_t grid, const Meter& meter, double px_per_sec, double min_px) {
    const double q = meter.quarter_sec();
    const double bar = meter.bar_sec();
    switch (static_cast<Grid>(grid)) {
        case Grid::Bar: return bar;
        case Grid::Half: return 2.0 * q;
        case Grid::Quarter: return q;
        case Grid::Eighth: return q / 2.0;
        case Grid::Sixteenth: return q / 4.0;
        case Grid::ThirtySecond: return q / 8.0;
        case Grid::QuarterTriplet: return 2.0 * q / 3.0;
        case Grid::EighthTriplet: return q / 3.0;
        case Grid::SixteenthTriplet: return q / 6.0;
        case Grid::Adaptive: {
            double step = q / 16.0;
            while (step * px_per_sec < min_px && step * 2.0 <= bar) step *= 2.0;
            if (step * px_per_sec >= min_px) return step;
            double bars = 1.0;
            while ((bars * bar) * px_per_sec < min_px && bars < 64.0) bars *= 2.0;
            return bars * bar;
        }
    }
    return 2.0 * q;
}

namespace {
double line_at(std::int64_t k, double step, double swing) {
    return static_cast<double>(k) * step + ((k % 2 != 0) ? step * swing / 3.0 : 0.0);
}
}  // namespace

double nearest_grid_line(double t, double step, double swing) {
    const std::int64_t k = core::saturating_cast<std::int64_t>(std::floor(t / step));
    if (k == std::numeric_limits<std::int64_t>::min() || k == std::numeric_limits<std::int64_t>::max()) return t;
    double best = line_at(k - 1, step, swing);
    for (std::int64_t candidate : {k, k + 1}) {
        const double line = line_at(candidate, step, swing);
        // Strictly nearer only: on equal distance the earlier line stays.
        if (std::abs(line - t) < std::abs(best - t)) best = line;
    }
    return best;
}

void quantize_notes(const NoteList& notes, const Selection& selection, double clip_start_sec,
                    double step, double strength, double swing, bool ends, std::vector<MidiNote>& out) {
    for (std::size_t i : selection) {
        MidiNote note = notes[i];
        if (!(step > 0.0)) {
            out.push_back(note);
            continue;
        }
        const double t = clip_start_sec + note.start_sec;
        const double s = std::max(nearest_grid_line(t, step, swing), 0.0);
        const double a = std::max(t + (s - t) * strength, clip_start_sec);
        double b;
        if (ends) {
            const double e = t + note.duration_sec;
            double es = std::max(nearest_grid_line(e, step, swing), 0.0);
            if (es <= s + 1e-9) es = s + step;
            b = e + (es - e) * strength;
        } else {
            b = a + note.duration_sec;
        }
        note.start_sec = a - clip_start_sec;
        note.duration_sec = std::max(b - a, 0.01);
        out.push_back(note);
    }
}

void note_release_messages(const HeldNotes& held, std::vector<std::vector<std::uint8_t>>& out) {
    for (const auto& [channel, key] : held)
        out.push_back({static_cast<std::uint8_t>(0x80 | (channel & 0x0F)), key, 0});
}

std::optional<std::string> follow_summary(const model::Clip& clip) {
    const auto percent = [](double strength) { return fmt::format("{:.0f}", strength * 100.0); };
    std::vector<std::string> parts;
    if (clip.pitch_follow)
        parts.push_back(shell::tr_format("curve {} % of clip {}", percent(clip.pitch_follow->strength),
                                         clip.pitch_follow->guide.value));
    if (clip.level_follow)
        parts.push_back(shell::tr_format("level {} % of clip {}", percent(clip.level_follow->strength),
                                         clip.level_follow->guide.value));
    if (parts.empty()) return std::nullopt;
    return shell::tr_format("follows {}", fmt::format("{}", fmt::join(parts, ", ")));
}

namespace {

std::string scale_with_root(std::uint8_t key, ScaleKind kind, std::string_view kind_name) {
    if (kind == ScaleKind::Chromatic) return std::string(kind_name);
    return fmt::format("{} {}", kKeyNames[key % 12], kind_name);
}

}  // namespace

std::string scale_text(std::uint8_t key, ScaleKind kind) {
    return scale_with_root(key, kind, kScaleKindNames[static_cast<std::size_t>(kind)]);
}

std::string scale_kind_name(ScaleKind kind) {
    return std::string(shell::tr(kScaleKindNames[static_cast<std::size_t>(kind)]));
}

std::string scale_name(std::uint8_t root_pitch, ScaleKind kind) {
    return scale_with_root(root_pitch, kind, scale_kind_name(kind));
}

double step_in_scale(double pitch, int steps, std::span<const int> scale) {
    double at = steps > 0 ? std::floor(pitch + 0.05) : std::ceil(pitch - 0.05);
    // A scale without a pitch class of the octave is no scale: the walk would never land.
    const bool walk = std::any_of(scale.begin(), scale.end(), [](int c) { return c >= 0 && c < 12; });
    if (!walk || !std::isfinite(at) || std::abs(at) > 1e6) return at + steps;
    const auto in_scale = [&](double p) {
        const int pitch_class = ((core::saturating_cast<int>(p) % 12) + 12) % 12;
        return std::find(scale.begin(), scale.end(), pitch_class) != scale.end();
    };
    const double direction = steps > 0 ? 1.0 : -1.0;
    for (int landed = 0, left = steps > 0 ? steps : -steps; landed < left;) {
        at += direction;
        if (in_scale(at)) ++landed;
    }
    return at;
}

}  // namespace daw::editors
