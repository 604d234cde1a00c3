#pragma once
// The harshness report: song part by song part, how sharp the mix is (loudness, sharpness and the
// share of loudness in 2–5 kHz), optionally against a reference recording, and which tracks carry
// the harsh region, with advice naming the installed plug-ins that fit.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/band_loudness.hpp"
#include "analysis/harshness.hpp"
#include "measure/render_options.hpp"
#include "model/ids.hpp"
#include "script/session.hpp"

namespace daw::diagnose {

struct HarshnessTrackShare {
    std::optional<analysis::HarshnessBands> own;
    std::string name;
    model::TrackId track;
    double harsh_share = 0.0;
    double share = 0.0;
    bool vocal = false;
};

struct HarshnessPart {
    std::optional<analysis::HarshnessBands> mix;
    std::optional<analysis::HarshnessBands> reference;
    std::string name;
    std::vector<HarshnessTrackShare> tracks;  // largest harsh share first
};

struct HarshnessAdvice {
    std::string problem;
    std::vector<std::string> plugins;
    std::string how;
};

// A voice track's scan: sibilants are the scan's harsh events, plosives its bursts under 60 Hz.
struct HarshnessVoice {
    std::optional<analysis::HarshnessScan> scan;  // absent when the track hardly sounds
    std::string name;
    model::TrackId track;
    std::size_t loud_sibilants = 0;  // at or over kLoudSibilantDb against the vowels
    std::size_t loud_plosives = 0;   // at or over kLoudPlosiveDb
};

struct HarshnessAnalysis {
    std::optional<double> shift;  // the reference's offset, when known
    std::vector<HarshnessPart> parts;
    std::optional<analysis::HarshnessScan> reference_vocal;
    std::vector<HarshnessVoice> voices;
    std::vector<std::string> warnings;
    std::vector<HarshnessAdvice> advice;
};

struct HarshnessOptions {
    measure::RenderOptions range;
    std::optional<double> shift;
    std::optional<std::string> reference;
    std::optional<std::string> reference_vocal;
    double listen_db = 80.0;
    bool dry = false;  // scan the voices without their own processing
};

script::AppResult<HarshnessAnalysis> analyse_harshness(script::ScriptSession& session, const HarshnessOptions& options);
nlohmann::json harshness_report_value(const HarshnessAnalysis& analysis);

}  // namespace daw::diagnose
