#pragma once
// Matching the mix to a reference recording over the same stretch of the song. The groups whose
// outputs make up the mix are rendered with the master, the reference is cut at its shift, all are
// turned into third-octave band frames every quarter second, and per-group band gains fitted to
// follow the reference give each group a fader change, an EQ correction and part levels; with
// them come the tone all groups share, each part's level and octave balance against the reference
// and how much of the reference's movement the fit explains.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/third_octave.hpp"
#include "measure/render_options.hpp"
#include "model/ids.hpp"
#include "model/project.hpp"
#include "script/session.hpp"

namespace daw::reference {

inline constexpr std::array<double, 10> kOctaveCentres{31.5, 63.0, 125.0, 250.0, 500.0,
                                                        1000.0, 2000.0, 4000.0, 8000.0, 16000.0};

struct MatchOptions {
    measure::RenderOptions range;
    std::optional<std::vector<model::TrackId>> groups;
    std::optional<std::vector<model::SongPart>> parts;
    std::optional<double> shift;
    bool apply = false;
    double step = 0.7;
    std::optional<model::TrackId> tone_track;
};

using OptionalValues = std::vector<std::optional<double>>;

struct GroupMatch {
    model::TrackId track;
    std::string name;
    double gain_db = 0.0;
    OptionalValues eq;     // per band, relative to gain_db; absent where the group holds <= 3 %
    OptionalValues parts;  // per part, relative to the group's mean part level
    double share = 0.0;
    bool operator==(const GroupMatch&) const = default;
};

struct PartMatch {
    std::string name;
    double start = 0.0, end = 0.0;
    std::optional<double> level_db;
    OptionalValues octaves;  // ten, relative to level_db
    bool operator==(const PartMatch&) const = default;
};

struct ExplainedBand {
    double from = 0.0, to = 0.0, share = 0.0;
    bool operator==(const ExplainedBand&) const = default;
};

struct MatchResult {
    std::array<double, analysis::kThirdOctaveBands> centres{};
    std::vector<double> tone;  // per band, dB
    std::vector<GroupMatch> groups;
    std::vector<PartMatch> parts;
    std::vector<ExplainedBand> explained;
    double shift = 0.0;
    bool applied = false;
};

script::AppResult<MatchOptions> read_match_options(const rhai::Map& options);
script::AppResult<MatchResult> match_to_reference(script::ScriptSession& session, std::string_view reference,
                                                  const MatchOptions& options);
// Whether every part is named like one of the project's song parts (true for no parts).
bool parts_are_song_parts(std::span<const model::SongPart> parts, const model::Project& project);

// ---- the figures, band by band

// [group][band] matrices; `diff_db` is already held within 12 dB of `offset_db`.
std::vector<double> whole_mix_tone(const std::vector<std::vector<double>>& weights,
                                   const std::vector<std::vector<double>>& diff_db, double offset_db);
OptionalValues group_band_steps(std::size_t group, const std::vector<std::vector<double>>& weights,
                                const std::vector<std::vector<double>>& diff_db, double offset_db,
                                std::span<const double> tone, bool remove_tone);
// The mean of the present values of each octave's bands.
OptionalValues octave_means(std::span<const std::optional<double>> band_values, std::span<const double> centres);
// Per octave 10 log10(m scale / r) - level_offset over the grid points inside it; absent where
// either side is silent.
OptionalValues octave_differences(std::span<const double> centres, std::span<const double> mix_power,
                                  std::span<const double> reference_power, double scale, double level_offset);

// ---- the report

nlohmann::json optional_numbers_json(std::span<const std::optional<double>> values);
nlohmann::json match_groups_json(const std::vector<GroupMatch>& groups, std::span<const double> centres);
nlohmann::json match_parts_json(const std::vector<PartMatch>& parts);
nlohmann::json explained_json(const std::vector<ExplainedBand>& bands);
std::vector<std::string> part_column_heads(const std::vector<PartMatch>& parts);
nlohmann::json match_report_json(const MatchResult& result);
std::string match_report_text(const MatchResult& result);

}  // namespace daw::reference
