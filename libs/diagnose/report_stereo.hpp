#pragma once
// The stereo report: how wide, balanced and mono-safe the mix is, song part by song part, which
// instruments cause trouble, and whether the tracks that record one instrument together (a drum
// kit on one bus, a guitar on DI and microphone) cancel each other; optionally lined up by
// polarity and delay as one undo step.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/stereo.hpp"
#include "measure/render_options.hpp"
#include "model/ids.hpp"
#include "script/session.hpp"

namespace daw::diagnose {

struct StereoFigures {
    double power = 0.0;
    double balance = 0.0;
    double side_db = 0.0;
    double correlation = 0.0;
    double mono_db = 0.0;
};

enum class StereoGroupKind { Group, Folder, Track, Return };

struct StereoRow {
    std::optional<StereoFigures> low;
    std::optional<StereoFigures> high;
    std::optional<double> wet_db;
    std::string name;
    double level_db = 0.0;
    StereoFigures figures;
    StereoGroupKind kind = StereoGroupKind::Track;
};

struct StereoPart {
    std::optional<StereoFigures> master;
    std::optional<StereoFigures> low_end;
    std::string name;
    std::vector<std::pair<std::string, StereoFigures>> bands;
    std::vector<StereoRow> rows;
    double off_centre = 0.0;
};

struct PhasePair {
    model::TrackId first, second;
    std::string first_name, second_name;
    double delay_ms = 0.0;
    double correlation = 0.0;
    double correlation_now = 0.0;
    double low_now_db = 0.0;
    double low_lined_db = 0.0;
};

struct PhaseGroup {
    std::string name;
    std::vector<model::TrackId> members;
    std::optional<std::pair<model::TrackId, std::string>> lined_up_to;
    std::vector<PhasePair> pairs;
    double start_sec = 0.0;
    double end_sec = 0.0;
    std::uint64_t unrelated = 0;
};

struct AppliedChange {
    std::string track;
    std::string change;
};

struct StereoReport {
    std::vector<StereoPart> parts;
    std::vector<PhaseGroup> phases;
    std::vector<std::string> warnings;
    std::vector<AppliedChange> applied;
};

struct StereoOptions {
    measure::RenderOptions range;
    double phase_sec = 30.0;
    bool apply = false;
};

script::AppResult<StereoReport> build_stereo_report(script::ScriptSession& session, const StereoOptions& options);
// Aligning a pair is worth it: related, gains 1 dB of low end, and upside down, close or strongly
// correlated.
bool pair_worth_lining_up(const PhasePair& pair);
nlohmann::json stereo_report_text(const StereoReport& report);

}  // namespace daw::diagnose
