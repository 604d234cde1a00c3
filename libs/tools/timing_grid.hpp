#pragma once
// The beat-grid operations on the open project: the automatic tempo (find the song's tempo from
// the mix and move everything onto the grid when it holds steady), the timing report of a track
// against the grid, pulling a track's hits toward the grid with warp points, and the two small
// grid edits. Callers hold the session lock; each change is one edit (one undo step, or part of
// the open batch).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/beat_grid.hpp"
#include "tools/timing_hits.hpp"

namespace daw::tools {

// Where one tempo gives way to another: the time (project seconds) and the tempo each side of it.
struct TempoChange {
    double at_sec = 0.0;
    double before_bpm = 0.0;
    double after_bpm = 0.0;
};

struct AutoTempoResult {
    FoundTempo found;
    std::optional<TempoChange> change;  // where the hits keep the grid in one stretch and not another
    // The slowest and fastest stretch of a take whose tempo drifts away from the whole one's.
    std::optional<std::pair<double, double>> drifting;
    double drift_ms = 0.0;
    std::uint64_t drift_blocks = 0;
    double shift_sec = 0.0;
    bool steady = false;
    bool to_downbeat = false;
};

// Needs a clip; changes the project only when the tempo is steady: its hits keep the grid in every
// part of the take, and no change of tempo is named.
// A tempo with two decimals, without them where they round to nothing: 90, 127.50.
std::string tempo_text(double bpm);

script::AppResult<AutoTempoResult> auto_tempo_op(script::ScriptSession& session, const measure::RenderOptions& range);
nlohmann::json auto_tempo_report(const AutoTempoResult& result);

struct PartTiming {
    std::string name;
    std::uint64_t hits = 0;
    analysis::GridFit fit;
};

struct TimingReport {
    analysis::GridFit fit;
    std::vector<PartTiming> parts;  // song parts holding hits, in project order
};

script::AppResult<TimingReport> timing_report_op(script::ScriptSession& session, model::TrackId track,
                                                 const measure::RenderOptions& range, std::uint32_t subdivision,
                                                 double loose_ms);
nlohmann::json timing_report_value(const TimingReport& report, double loose_ms);

struct AlignOptions {
    double strength = 1.0;
    double min_ms = 10.0;
    double max_ms = 100.0;
    std::uint32_t subdivision = 0;
    bool keep_lean = false;
};

struct AlignResult {
    std::uint64_t moved = 0;
    std::uint64_t skipped = 0;
    std::uint64_t clips = 0;
    double mean_shift_ms = 0.0;
    double max_shift_ms = 0.0;
};

script::AppResult<AlignResult> align_to_grid_op(script::ScriptSession& session, model::TrackId track,
                                                const measure::RenderOptions& range, const AlignOptions& options);

// Tempo 20..400 BPM and a finite offset, stored with the offset reduced into one beat; returns
// that offset.
script::AppResult<double> confirm_grid_op(script::ScriptSession& session, double bpm, double offset_sec);
script::AppResult<void> set_time_signature_op(script::ScriptSession& session, std::uint8_t numerator,
                                              std::uint8_t denominator);

// Beats per bar: 4 / denominator x numerator.
double beats_per_bar(const model::TimeSignature& signature);

}  // namespace daw::tools
