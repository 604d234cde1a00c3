#pragma once
// Tempo from hit times (seconds, ascending): a coarse search over 50 to 260 BPM scored by how
// many hits gather around one phase of the beat and how many beats of the span they mark, then a
// least-squares refinement of period and offset over the hits near the grid.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace daw::analysis {

struct TempoAlternative {
    double bpm = 0.0;
    double score = 0.0;
    double ratio = 1.0;  // 1, 2, 0.5, 1.5 or 2/3 of the estimate
    bool operator==(const TempoAlternative&) const = default;
};

struct TempoEstimate {
    double bpm = 0.0;
    double offset_sec = 0.0;  // first grid beat at or after 0, within one period
    std::uint64_t hit_count = 0;
    double median_off_ms = 0.0;     // median distance of the hits to their nearest beat
    double on_beat_fraction = 0.0;  // share of hits within 35 ms of a beat
    std::vector<TempoAlternative> alternatives;  // ratio 1 first, then by descending score
    bool operator==(const TempoEstimate&) const = default;
};

// x folded into [0, period): the remainder, plus one period when negative. A remainder within
// 50 us of the period's end (a phase at 0 a sample or two early) folds to 0.
double fold_phase(double x, double period);

// The element at round(q x (n - 1)) of the ascending sort (total order on doubles); 0 when empty.
// The median (q = 0.5) of an even count is the upper middle.
double quantile(std::vector<double> values, double q);

// How weighted hits sit on the beats of a tempo whose grid starts at `phase` seconds.
struct BeatFit {
    double share = 0.0;       // of the whole weight, the share within 35 ms of a beat
    double filled = 0.0;      // share of the beat slots from the first hit to the last that hold a hit
    double unevenness = 0.0;  // spread of the weight per beat (empty ones too) over its mean
    double phase = 0.0;
    bool operator==(const BeatFit&) const = default;
};

// Without weights every hit weighs 1.
BeatFit beat_fit_at(std::span<const double> hits, std::span<const double> weights, double bpm, double phase);

// Phase bins on each side of the centre of the window a tempo's score counts hits in.
inline constexpr std::size_t kTempoWindowHalf = 7;

// (score, phase in seconds) of one tempo: the share of hits in the best circular window of 5 ms
// phase bins (15 bins, about 70 ms, by default), times the square root of the share of beat slots
// marked.
std::pair<double, double> tempo_score(std::span<const double> hits, double bpm,
                                      std::size_t window_half = kTempoWindowHalf);

// (tempo, grid offset): of a tempo, its half and its double (within 40..325 BPM), the one whose
// beats the weighted hits mark best, by the share of the weight on its beats, toward the tempos
// listeners prefer. A level must fill three quarters as many of its beats as the tempo does, and
// the half needs a tempo whose beats differ in weight; it keeps the heavier of its two phases.
// Where `found_from`, the hits the tempo was found from, fill nine in ten of its beats, the half
// also needs its beats to outweigh the beats between them by a quarter in three pairs in four.
// Three times the tempo, 3/2, 2/3 or a third of it is the beat where the strokes fill its beats,
// it holds as much of their weight as the tempo, keeps the tempo's hits on its beats and scores
// higher; three times the tempo also needs `kicks` (`found_from` when empty) on nine in ten of
// the tempo's beats, alike in weight on the even and the odd ones, and so read as bars of three it
// scores its share alone, however fast, up to the fastest tempo the search finds. Kicks whose
// pattern repeats every odd count of beats (bars of five or seven, 2+2+3 too) have no half, nor
// has a tempo whose half leaves four kicks in five off its beats (a two-step's backbeat), or four
// in five of the strokes as heavy between the kicks without holding three kicks in four.
// Where every level leaves the strokes' beats empty as often as not, the half of the level chosen
// is the beat where the strokes repeat every four of its beats (a clave's bar), and else the pulse
// of the strokes, where they fill it, it holds as much of their weight and keeps `found_from` on
// its beats; that pulse is also the beat where the level chosen holds less than two thirds of the
// strokes' weight and is five, seven or another odd count of its pulses (a fast 5/8's bar). A level
// above 325 BPM gives way to its half. A phase half a beat from another whose beats the strokes
// weigh alike (within 5 %) gives way to it where one stroke in eight more anticipates a beat under
// it, else where only it keeps the first stroke on a beat.
std::pair<double, double> beat_level(std::span<const double> hits, std::span<const double> weights, double bpm,
                                     double offset_sec, std::span<const double> found_from,
                                     std::span<const double> kicks = {});

// Candidates at 1, 2, 0.5, 1.5 and 2/3 times the tempo that lie within 40..325 BPM, unsorted.
std::vector<TempoAlternative> tempo_alternatives(double bpm, std::span<const double> hits);

// The estimate of a given tempo and grid offset: its alternatives and how the hits fit its grid.
TempoEstimate tempo_estimate_at(std::span<const double> hits, double bpm, double offset_sec);

// Absent with fewer than 8 hits. A narrower window searches for a grid the hits fit tightly.
std::optional<TempoEstimate> estimate_tempo(std::span<const double> hits,
                                            std::size_t window_half = kTempoWindowHalf);

// Sparse kicks between the beats (a half-time groove's kick pushed to the and of four, a rock
// beat's on the and of three, a broken beat's) fit, within the search's wide window, a grid that is
// no beat of the song, 20 to 30 ms from every kick: where `loose` lies more than 10 ms from its
// hits, the grid that the hits of the whole signal fit within a narrow window, when they fill it
// half as well again as `loose`'s. Where that grid, or `loose` without one, still lies more than
// 10 ms from its hits (a clave read at five beats to its bar), the tempo 4/5, 8/5 or 16/5 of it, its
// double, the narrow search's or that one's double, whose beats the whole signal's hits fit within
// 10 ms and fill best within the narrow window, better than the loose grid; none otherwise. Those
// tempos reach twice the fastest searched (a fast clave's eighths), faster than `beat_level` keeps.
std::optional<TempoEstimate> tighter_grid(const TempoEstimate& loose, std::span<const double> whole);

}  // namespace daw::analysis
