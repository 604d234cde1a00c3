#pragma once
// The hit comparison: how the attacks of one track come through in the mix and in a reference
// recording, over the whole spectrum and in the seven perception bands, and how loud the track
// alone is against the mix at its hits.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "measure/measure_compare.hpp"
#include "measure/render_options.hpp"
#include "diagnose/report_ducking.hpp"
#include "model/ids.hpp"
#include "script/session.hpp"

namespace daw::diagnose {

struct HitBandRow {
    std::optional<double> mix_db;
    std::optional<double> reference_db;
    std::optional<double> track_share_db;
    std::string band;
    double low_hz = 0.0;
    double high_hz = 0.0;
};

struct HitComparison {
    measure::ShiftEstimate alignment;
    bool has_reference_envelope = false;
    double reference_hit_share = 0.0;
    std::vector<double> hit_times;  // song seconds
    std::vector<HitBandRow> bands;  // "full", then the seven perception bands
    model::TrackId track;
};

// The mean of an envelope's blocks from round(from / block) to round(to / block), clamped to the
// envelope; nothing for an empty window.
std::optional<double> envelope_window_power(const std::vector<float>& powers, double block_seconds, double from,
                                            double to);

script::AppResult<HitComparison> hit_comparison(script::ScriptSession& session, model::TrackId track,
                                                const std::string& reference, const measure::RenderOptions& options,
                                                const HitSettings& settings, const measure::CompareOptions& compare);

std::string hit_comparison_text(const HitComparison& comparison);
nlohmann::json hit_comparison_value(const HitComparison& comparison);

}  // namespace daw::diagnose
