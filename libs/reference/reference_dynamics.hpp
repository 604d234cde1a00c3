#pragma once
// How the mix's stems move in level against the reference's, stem by stem and section by
// section: crest, spread, attacks, gaps and tails of each side from 5 ms power frames, each
// stem's share of its side, and warnings where the mix differs by more than the thresholds.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/dynamics.hpp"
#include "reference/reference_stems.hpp"
#include "script/stem_words.hpp"

namespace daw::reference {

// A stem's 5 ms power frames with the song time of frame 0 and its gate.
struct StemEnvelope {
    std::vector<float> envelope;
    double offset_sec = 0.0;
    double gate_db = 0.0;  // 30 dB under the stem's loudest 400 ms
};
using StemEnvelopes = std::map<std::string, StemEnvelope>;

StemEnvelopes stem_envelopes(std::map<std::string, std::vector<float>> stems, double offset_sec);
// The stem's level against all the entries together over [t0, t1), in dB.
double stem_share_db(const StemEnvelopes& map, const std::string& stem, double t0, double t1);

struct StemDynamicsRow {
    std::string part;
    std::string stem;
    analysis::DynamicsProfile mix;
    analysis::DynamicsProfile reference;
    double mix_share_db = 0.0;
    double reference_share_db = 0.0;
};

struct StemDynamicsReport {
    bool placed = false;
    double shift = 0.0;
    std::string model;
    std::vector<StemInstruments> stems;
    std::vector<StemDynamicsRow> rows;
    std::vector<std::string> warnings;
    bool by_tracks = false;
};

script::AppResult<StemDynamicsReport> stem_dynamics_report(script::ScriptSession& session, std::string_view path,
                                                           const StemComparisonOptions& options,
                                                           const script::DynamicsTolerances& thresholds,
                                                           const tools::SeparationTools& tools = {});

nlohmann::json stem_profile_json(const analysis::DynamicsProfile& profile);
nlohmann::json stem_dynamics_row_value(const StemDynamicsRow& row);
nlohmann::json stem_instruments_value(const std::vector<StemInstruments>& stems);
nlohmann::json stem_dynamics_json(const StemDynamicsReport& report);

}  // namespace daw::reference
