#include "analysis/note_segments.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/float_cast.hpp"

namespace daw::analysis {

namespace {

using Kind = PitchAnalysisError::Kind;

bool within(double x, double lo, double hi) { return x >= lo && x <= hi; }

std::int64_t nearest(double x) { return core::saturating_cast<std::int64_t>(std::round(x)); }

struct WorkNote {
    std::size_t start = 0;
    std::size_t end = 0;  // inclusive
    bool starts_split = false;
    bool ends_split = false;
};

double midi_of(double hz) { return 69.0 + 12.0 * std::log2(hz / 440.0); }

using Pitches = std::vector<std::optional<double>>;
using FrameRange = std::pair<std::size_t, std::size_t>;  // first and last frame, inclusive

// The options in frames of the analysis.
struct FrameLimits {
    std::size_t gap = 0;     // longest pause inside a segment
    std::size_t win = 1;     // level-dip window
    std::size_t d_half = 0;  // half the smoothing window
    std::size_t z = 1;       // frames a pitch change must last
    double t_split = 0.0;    // semitones that make a pitch change
    std::size_t l1 = 0;      // shortest note
    std::size_t l2 = 0;      // shortest note that touches a pitch split
    std::size_t reach = 1;   // how far an octave-ambiguous frame looks for an accepted one
};

FrameLimits frame_limits(const PitchAnalysis& analysis, const NoteOptions& o) {
    const double h = static_cast<double>(analysis.hop_frames) * 1000.0 / static_cast<double>(analysis.sample_rate);
    const auto frames_for = [&](double ms) {
        return static_cast<std::size_t>(std::max<std::int64_t>(0, nearest(ms / h)));
    };
    FrameLimits f;
    f.gap = frames_for(o.max_gap_ms);
    f.win = std::max<std::size_t>(1, frames_for(100.0));
    f.d_half = frames_for(o.smooth_ms) / 2;
    f.z = std::max<std::size_t>(1, frames_for(o.min_change_ms));
    f.t_split = o.split_cents / 100.0;
    f.l1 = frames_for(o.min_note_ms);
    f.l2 = frames_for(std::max(o.min_note_ms, 80.0));
    f.reach = std::max<std::size_t>(1, frames_for(30.0));
    return f;
}

// 1. Resolved pitches; octave-ambiguous frames are resolved against a nearby accepted frame.
Pitches resolve_pitches(const std::vector<PitchFrame>& fr, std::size_t reach) {
    const std::size_t n = fr.size();
    Pitches pitch(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (fr[i].hz) pitch[i] = midi_of(*fr[i].hz);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (fr[i].hz || !fr[i].raw_hz || !fr[i].octave_ambiguous) continue;
        std::optional<double> g;
        for (std::size_t dist = 1; dist <= reach && !g; ++dist) {
            if (dist > i && i + dist >= n) break;
            if (dist <= i && fr[i - dist].hz) g = midi_of(*fr[i - dist].hz);
            else if (i + dist < n && fr[i + dist].hz) g = midi_of(*fr[i + dist].hz);
        }
        if (!g) continue;
        double raw = midi_of(*fr[i].raw_hz);
        if (std::fabs(raw - *g) < 1.0) pitch[i] = raw;
        else if (std::fabs(raw - 12.0 - *g) < 1.0) pitch[i] = raw - 12.0;
    }
    return pitch;
}

// 2. Segments on pauses and abrupt jumps.
std::vector<FrameRange> pitch_segments(const Pitches& pitch, std::size_t gap, double split_cents) {
    std::vector<FrameRange> segments;
    std::optional<std::size_t> seg_start, last;
    for (std::size_t i = 0; i < pitch.size(); ++i) {
        if (!pitch[i]) continue;
        if (last && i - *last - 1 <= gap && 100.0 * std::fabs(*pitch[i] - *pitch[*last]) < split_cents) {
            last = i;
            continue;
        }
        if (last) segments.emplace_back(*seg_start, *last);
        seg_start = i;
        last = i;
    }
    if (last) segments.emplace_back(*seg_start, *last);
    return segments;
}

// 3. Pieces on level dips, cut to their frames with an accepted pitch.
std::vector<FrameRange> split_on_level_dips(const std::vector<PitchFrame>& fr, const std::vector<FrameRange>& segments,
                                            double dip_db, std::size_t win) {
    std::vector<FrameRange> pieces;
    auto add_piece = [&](std::size_t a, std::size_t b) {
        while (a <= b && !fr[a].hz) ++a;
        if (a > b) return;
        while (!fr[b].hz) --b;
        pieces.emplace_back(a, b);
    };
    for (auto [s, e] : segments) {
        if (dip_db == 0.0) {
            add_piece(s, e);
            continue;
        }
        std::size_t current = s;
        std::size_t i = s + 1;
        while (i < e) {
            const double level = fr[i].rms_db;
            bool dip = fr[i - 1].rms_db >= level && level < fr[i + 1].rms_db;
            if (dip) {
                double before = -std::numeric_limits<double>::infinity();
                for (std::size_t j = (i - s > win ? i - win : s); j < i; ++j) before = std::max(before, fr[j].rms_db);
                double after = -std::numeric_limits<double>::infinity();
                for (std::size_t j = i + 1; j <= std::min(i + win, e); ++j) after = std::max(after, fr[j].rms_db);
                dip = before >= level + dip_db && after >= level + dip_db;
            }
            if (dip) {
                add_piece(current, i);
                current = i + 1;
                i += win;
            } else {
                ++i;
            }
        }
        if (current <= e) add_piece(current, e);
    }
    return pieces;
}

// 4. Median-smoothed pitch of one piece.
void smooth_piece(const Pitches& pitch, FrameRange piece, std::size_t d_half, Pitches& smooth) {
    const auto [J, E] = piece;
    for (std::size_t i = J; i <= E; ++i) {
        if (!pitch[i]) continue;
        std::vector<double> around;
        for (std::size_t k = (i - J > d_half ? i - d_half : J); k <= std::min(i + d_half, E); ++k) {
            if (pitch[k]) around.push_back(*pitch[k]);
        }
        smooth[i] = middle_median(std::move(around));
    }
}

// 5. Sustained pitch changes of one piece: the frames where a new note begins.
std::vector<std::size_t> pitch_splits(const Pitches& pitch, const Pitches& smooth, FrameRange piece,
                                      const FrameLimits& f) {
    const auto [J, E] = piece;
    std::vector<std::size_t> splits;
    std::size_t last_split = J;
    std::vector<double> list;
    std::vector<std::size_t> run;  // frame indices of the open run
    int run_dir = 0;
    for (std::size_t i = J; i <= E; ++i) {
        if (!smooth[i]) continue;
        const double x = *smooth[i];
        const double t = list.empty() ? x : middle_median(list);
        if (std::fabs(x - t) <= f.t_split) {
            list.push_back(x);
            run.clear();
            continue;
        }
        const int dir = x > t ? 1 : -1;
        if (!run.empty() && dir == run_dir) {
            run.push_back(i);
        } else {
            run.assign(1, i);
            run_dir = dir;
        }
        if (run.size() < f.z) continue;
        std::vector<double> run_pitches;
        for (std::size_t k : run) run_pitches.push_back(*smooth[k]);
        const double a = middle_median(std::move(run_pitches));
        const double mid = (t + a) / 2.0;
        const std::size_t run_start = run.front();
        std::size_t v = run_start;
        const std::size_t stop = std::max(run_start > f.z ? run_start - f.z : 0, last_split + 1);
        for (std::size_t k = run_start; k-- > stop;) {
            if (!pitch[k]) continue;
            bool new_side = a > t ? *pitch[k] > mid : *pitch[k] <= mid;
            if (!new_side) break;
            v = k;
        }
        if (v > last_split) {
            splits.push_back(v);
            last_split = v;
        }
        list.clear();
        for (std::size_t k = v; k <= i; ++k) {
            if (smooth[k]) list.push_back(*smooth[k]);
        }
        run.clear();
    }
    return splits;
}

// 6. Notes of one piece, split at its pitch changes.
void append_piece_notes(const Pitches& pitch, FrameRange piece, const std::vector<std::size_t>& splits,
                        std::vector<WorkNote>& notes) {
    const auto [J, E] = piece;
    std::size_t m = J;
    for (std::size_t split : splits) {
        std::optional<std::size_t> end;
        for (std::size_t k = split; k-- > m;) {
            if (pitch[k]) {
                end = k;
                break;
            }
        }
        if (!end) continue;
        notes.push_back({m, *end, m != J, true});
        m = split;
    }
    notes.push_back({m, E, m != J, false});
}

// 7. Short notes merge across pitch splits or are dropped, shortest first.
void merge_short_notes(const Pitches& pitch, const FrameLimits& f, std::vector<WorkNote>& notes) {
    auto note_median = [&](const WorkNote& w) {
        std::vector<double> values;
        for (std::size_t k = w.start; k <= w.end; ++k) {
            if (pitch[k]) values.push_back(*pitch[k]);
        }
        return middle_median(std::move(values));
    };
    while (true) {
        std::optional<std::size_t> shortest;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const WorkNote& w = notes[i];
            std::size_t len = w.end - w.start + 1;
            std::size_t limit = (w.starts_split || w.ends_split) ? f.l2 : f.l1;
            if (len >= limit) continue;
            if (!shortest || len < notes[*shortest].end - notes[*shortest].start + 1) shortest = i;
        }
        if (!shortest) break;
        const std::size_t i = *shortest;
        const WorkNote w = notes[i];
        const bool join_prev = w.starts_split && i > 0;
        const bool join_next = w.ends_split && i + 1 < notes.size();
        bool into_prev = join_prev;
        if (join_prev && join_next) {
            const double own = note_median(w);
            into_prev = std::fabs(note_median(notes[i - 1]) - own) <= std::fabs(note_median(notes[i + 1]) - own);
        }
        if (into_prev) {
            notes[i - 1].end = w.end;
            notes[i - 1].ends_split = w.ends_split;
        } else if (join_next) {
            notes[i + 1].start = w.start;
            notes[i + 1].starts_split = w.starts_split;
        }
        notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// 9. The notes as candidates: pitch statistics and their frame spans.
std::vector<NoteCandidate> note_candidates(const PitchAnalysis& analysis, const Pitches& pitch,
                                           const std::vector<WorkNote>& notes) {
    const std::vector<PitchFrame>& fr = analysis.frames;
    const std::uint64_t half = analysis.hop_frames / 2;
    const std::uint64_t input = analysis.input_frames;
    std::vector<NoteCandidate> out;
    out.reserve(notes.size());
    for (std::size_t idx = 0; idx < notes.size(); ++idx) {
        const WorkNote& w = notes[idx];
        NoteCandidate c;
        std::vector<double> values;
        double periodicity = 0.0;
        for (std::size_t k = w.start; k <= w.end; ++k) {
            if (fr[k].octave_ambiguous) ++c.ambiguous_frames;
            if (!pitch[k]) continue;
            values.push_back(*pitch[k]);
            periodicity += fr[k].periodicity;
        }
        c.voiced_frames = values.size();
        c.pitch_midi = middle_median(values);
        std::vector<double> deviations;
        for (double v : values) deviations.push_back(100.0 * std::fabs(v - c.pitch_midi));
        c.spread_cents = middle_median(std::move(deviations));
        c.mean_periodicity = values.empty() ? 0.0 : periodicity / static_cast<double>(values.size());

        const std::uint64_t centre_a = fr[w.start].center_frame;
        const std::uint64_t centre_b = fr[w.end].center_frame;
        if (w.starts_split && !out.empty()) {
            c.start_frame = out.back().end_frame;
        } else {
            c.start_frame = centre_a > half ? centre_a - half : 0;
        }
        if (w.ends_split && idx + 1 < notes.size()) {
            const std::uint64_t centre_n = fr[notes[idx + 1].start].center_frame;
            const std::uint64_t sum = centre_b + centre_n;
            c.end_frame = std::min(input, sum / 2 + sum % 2);
        } else {
            c.end_frame = std::min(input, centre_b + half);
        }
        // Never an empty or reversed note, even for a track whose frames lie beyond its length.
        c.end_frame = std::max(c.end_frame, c.start_frame + 1);
        out.push_back(c);
    }
    return out;
}

}  // namespace

double middle_median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n % 2 == 1) return values[n / 2];
    return (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

std::expected<std::vector<NoteCandidate>, PitchAnalysisError> segment_notes(const PitchAnalysis& analysis,
                                                                           const NoteOptions& o) {
    if (!within(o.max_gap_ms, 0.0, 200.0) || !within(o.split_cents, 20.0, 600.0) ||
        !within(o.min_change_ms, 0.0, 500.0) || !within(o.smooth_ms, 0.0, 1000.0) ||
        !within(o.min_note_ms, 0.0, 2000.0) || !within(o.dip_db, 0.0, 60.0) || o.max_notes == 0 ||
        analysis.hop_frames == 0 || analysis.sample_rate == 0) {
        return std::unexpected(PitchAnalysisError{Kind::Parameters});
    }
    const FrameLimits f = frame_limits(analysis, o);
    const Pitches pitch = resolve_pitches(analysis.frames, f.reach);
    const std::vector<FrameRange> pieces =
        split_on_level_dips(analysis.frames, pitch_segments(pitch, f.gap, o.split_cents), o.dip_db, f.win);

    std::vector<WorkNote> notes;
    Pitches smooth(pitch.size());
    for (const FrameRange& piece : pieces) {
        smooth_piece(pitch, piece, f.d_half, smooth);
        append_piece_notes(pitch, piece, pitch_splits(pitch, smooth, piece, f), notes);
    }
    merge_short_notes(pitch, f, notes);

    // 8. The limit.
    if (notes.size() > o.max_notes) return std::unexpected(PitchAnalysisError{Kind::Limit});
    return note_candidates(analysis, pitch, notes);
}

}  // namespace daw::analysis
