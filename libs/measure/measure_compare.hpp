#pragma once
// The mix against something else: a reference recording lined up with the rendered range and
// measured beside it (optionally brought to the mix's loudness and written out for listening),
// and the level change that a track's or the master's processing makes over time.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/measurement.hpp"
#include "measure/measure_project.hpp"
#include "measure/reference_align.hpp"
#include "measure/render_options.hpp"
#include "model/ids.hpp"
#include "script/session.hpp"

namespace daw::measure {

struct CompareOptions {
    std::optional<double> shift;
    std::optional<SearchRange> search;
    std::optional<std::string> write;
    bool align = true;
    bool match_loudness = true;
};

// Reads shift, align, search, match_loudness and write from the options' extra keys, in that order.
script::AppResult<CompareOptions> parse_compare_options(const rhai::Map& extra);

// How the reference lines up with the mix, and the lined-up reference when the shift is known.
struct Alignment {
    ShiftEstimate estimate;
    std::optional<StereoPair> aligned;          // as long as the mix
    std::optional<std::int64_t> start_frame;  // reference frame heard with the first mix frame
    bool shift_known() const { return start_frame.has_value(); }
};

// Decides the shift (given, confirmed, searched or off) and cuts the reference to the mix's span;
// frames outside the reference are silence.
script::AppResult<Alignment> compare_to_reference(script::ScriptSession& session, const std::filesystem::path& path,
                                                  const CompareOptions& options, double mix_start,
                                                  const StereoPair& mix);

struct ReferenceComparison {
    analysis::Measurement mix;
    ShiftEstimate alignment;
    std::optional<analysis::Measurement> reference;
    std::optional<std::filesystem::path> ab_file;
    double offset_sec = 0.0;
    double gain_db = 0.0;
};

// Renders the range (progress "reference"), lines the reference up, measures both; with `write`
// the lined-up reference goes to a new stereo float WAV (never over an existing file).
script::AppResult<ReferenceComparison> compare_reference(script::ScriptSession& session,
                                                         const std::filesystem::path& path,
                                                         const RenderOptions& options,
                                                         std::optional<model::TrackId> track,
                                                         const CompareOptions& compare);

struct PartComparison {
    ShiftEstimate alignment;
    double gain_db = 0.0;
    std::vector<PartEntry> parts;
};

script::AppResult<PartComparison> compare_reference_parts(script::ScriptSession& session,
                                                          const std::filesystem::path& path,
                                                          const RenderOptions& options,
                                                          std::optional<model::TrackId> track,
                                                          const CompareOptions& compare);

// Mix minus reference: correlation, crest_db, integrated_lu, loudness_range_lu, short_term_max_lu,
// side_to_mid_db, spectrum (per band over the shorter list) and true_peak_db; null where a side
// has no value.
nlohmann::json measurement_difference_json(const analysis::Measurement& mix, const analysis::Measurement& ref);

// A new stereo 32-bit float WAV (folders made as needed): a unique temporary file beside the
// destination, removed on any failure, renamed without replacing anything once complete.
script::AppResult<void> write_stereo_float_wav(const std::filesystem::path& destination, const StereoPair& pair,
                                               std::uint32_t rate);

// The comparison report: the alignment's members, the mix, the reference and their difference.
nlohmann::json comparison_json(const ReferenceComparison& comparison);

// What gain_change leaves out of its second render.
struct InsertSelection {
    enum class Kind { All, Compressor, One };
    Kind kind = Kind::All;
    model::InsertId insert;
};

// Bypasses the selection on the copy: "track {} not found", "plugin insert {} is not on track {}",
// "plugin insert {} is not on the master", "the master has no built-in compressor".
script::AppResult<void> bypass_for_gain_change(model::Project& copy, model::TrackId track,
                                               const InsertSelection& selection);

struct LevelCurve {
    std::vector<std::pair<double, double>> points;  // seconds from the range start, dB
    double min = 0.0, max = 0.0, average = 0.0, range = 0.0;
};

// Per 100 ms block: the level as heard minus the level with the selection bypassed (track 0 is
// the master); blocks whose bypassed level is not above -60 dBFS are left out.
script::AppResult<LevelCurve> gain_change(script::ScriptSession& session, model::TrackId track,
                                          const InsertSelection& selection, const RenderOptions& options);

nlohmann::json level_curve_json(const LevelCurve& curve);

}  // namespace daw::measure
