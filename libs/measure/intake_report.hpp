#pragma once
// The intake check of recorded takes before mixing: each take rendered alone and dry, its levels,
// pitch and stereo image measured, then the takes compared with each other (layers, the band's
// tuning, takes a semitone off or between two notes) and each finding put in one sentence. On
// request the channel fixes it finds are applied as one undo step.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/take_checks.hpp"
#include "measure/render_options.hpp"
#include "model/ids.hpp"
#include "script/session.hpp"

namespace daw::measure {

struct TakeTuning {
    std::uint64_t windows = 0;
    std::vector<std::pair<std::uint8_t, std::uint64_t>> notes;  // pitch class, windows; most first
    double cents = 0.0;  // against A440
    double low = 0.0;    // half of its notes lie in [low, high]
    double high = 0.0;
    std::vector<analysis::TakePitchFrame> frames;  // for comparing takes
};

struct TakeChannels {
    double lag_ms = 0.0;  // right against left
    double correlation = 0.0;
    double correlation_now = 0.0;
    double low_sum_db = 0.0;
    double low_sum_aligned_db = 0.0;
    bool apart = false;
};

struct TakeDi {
    std::string reason;
    double clip_gain_db = 0.0;
};

struct TrackIntake {
    std::optional<double> against_band;            // cents from the band, in [-50, 50)
    std::optional<std::array<double, 3>> key;      // likeness moved down, as it is, moved up
    std::optional<double> transpose;               // semitones, with the semitone finding only
    std::string name;
    std::string part;                              // the sound's kind word, or "silent"
    std::vector<std::string> warnings;
    std::optional<TakeDi> di;
    std::optional<TakeTuning> tuning;
    analysis::TakeLevels levels;
    std::optional<TakeChannels> channels;
    model::TrackId track;
};

struct LayerPair {
    std::string first;
    std::string second;
    std::string verdict;  // "in tune", "near", "apart" or "off"
    std::uint64_t shared = 0;
    std::uint64_t same = 0;
    double cents = 0.0;  // first minus second
    double low = 0.0;
    double high = 0.0;
};

struct IntakeReport {
    std::optional<double> band_cents;
    std::vector<TrackIntake> tracks;
    std::vector<LayerPair> layers;
    std::vector<std::string> warnings;
    std::vector<std::pair<std::string, std::string>> applied;  // track name, change
};

// The search band of a take's pitch in Hz: 30..400 for low parts and kicks, else 60..4000.
std::pair<double, double> pitch_search_band(std::string_view name, std::string_view part);
// A lead or string voice, whose pitch line is checked for wandering.
bool is_lead_or_strings(std::string_view name, std::string_view part);
// The semitone (-1 or +1) a take sits off the band's notes, or nothing.
std::optional<int> semitone_shift_decision(const TrackIntake& entry, double band_cents);

// The tracks examined: those listed, else every track that is no folder or bus and has audio.
script::AppResult<IntakeReport> intake_report(script::ScriptSession& session, const RenderOptions& options,
                                              bool apply);

// The report in lines, each ended by a line feed.
std::string intake_report_text(const IntakeReport& report);
// The script's map: band_cents, tracks, layers, warnings, applied (and the text added by the caller).
nlohmann::json intake_report_json(const IntakeReport& report);

}  // namespace daw::measure
