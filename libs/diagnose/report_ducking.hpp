#pragma once
// The ducking report: which tracks get quieter right after the hits of a trigger track, how deep
// and for how long, and which processing stages on their way to the master do the pushing. One
// render finds the trigger's hits, one render taps every other track's output on a 5 ms grid, and
// a few chain probes measure the gain of each stage around the hits.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/band_envelopes.hpp"
#include "measure/render_options.hpp"
#include "model/ids.hpp"
#include "script/session.hpp"

namespace daw::diagnose {

// What counts as a hit: a rise of `rise_db` (1..40) within 30 dB of the loudest block, hits at
// least `gap_seconds` (0.02..2) apart.
struct HitSettings {
    double rise_db = 6.0;
    double gap_seconds = 0.08;
};
inline constexpr double kHitRangeDb = 30.0;

struct TrackHits {
    std::vector<double> hit_times;  // seconds from the range start, at least two
    analysis::HitEnvelope envelope;
};

// The track alone (soloed, unmuted, master inserts bypassed) over the range, its envelope and
// hits; hits before 0.08 s are dropped. Progress "hits"; through the render cache.
script::AppResult<TrackHits> measure_track_hits(script::ScriptSession& session, model::TrackId track,
                                                const measure::RenderOptions& options, const HitSettings& settings);

struct DipAtHit {
    double depth_db = 0.0;  // 0 or below
    bool came_back = false;
    double recovery_ms = 0.0;  // from the hit; only when it came back
};

// The dip of a level curve (one value per block, non-finite: none) right after a hit at `hit`
// seconds, against the level just before it. `plain` averages values as they are (gains), else by
// power (levels in dB).
std::optional<DipAtHit> measure_dip(std::span<const double> curve, double block_seconds, double hit, bool plain);

struct DuckedTrack {
    model::TrackId track;
    std::string name;
    double dip_db = 0.0;
    std::optional<double> recovery_ms;
    std::uint64_t hits = 0;
    double consistency = 0.0;
    bool carries_trigger = false;
    double caused_db = 0.0;
    std::vector<std::string> by;  // "chain / stage"
    bool complete = false;
};

struct PumpingStage {
    bool is_insert = false;
    model::InsertId insert;
    std::optional<double> recovery_ms;
    std::string chain_name;
    std::string name;
    std::uint64_t chain = 0;  // 0: the master
    double depth_db = 0.0;
    std::uint64_t hits = 0;
    bool sidechain_from_trigger = false;
};

struct DuckingAnalysis {
    std::vector<double> hit_times;  // song seconds
    std::vector<DuckedTrack> dips;
    std::vector<PumpingStage> stages;
    model::TrackId track;
};

inline constexpr std::uint64_t kMaxDuckingProbes = 16;

script::AppResult<DuckingAnalysis> ducking_analysis(script::ScriptSession& session, model::TrackId trigger,
                                                    const measure::RenderOptions& options, const HitSettings& settings,
                                                    std::uint64_t probe);

std::string ducking_report_text(const DuckingAnalysis& analysis);
nlohmann::json ducking_report_value(const DuckingAnalysis& analysis);

}  // namespace daw::diagnose
