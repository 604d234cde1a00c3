#pragma once
// Reference recordings against the project: the confirmed shifts the project keeps (a reference
// moment for project time t lies at t + shift), and the alignment that finds a shift by locating
// short excerpts of the rendered mix inside the reference.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/ids.hpp"
#include "rhai/value.hpp"
#include "script/script_frame.hpp"
#include "script/session.hpp"

namespace daw::measure {

inline constexpr std::string_view kSearchText = "search is a width in seconds or [lowest shift, highest shift]";

// ---- confirmed references

// Relative to the base folder when inside it, else absolute; "." and ".." resolved, and "\" taken
// as a separator so that names written on other systems match.
std::filesystem::path normalise_reference_path(const script::ScriptSession& session, std::string_view text);
// The first entry that is the same reference; nothing when none is.
std::optional<double> confirmed_reference_shift(const script::ScriptSession& session, std::string_view text);
// Confirms the file with the shift. The new list is validated as a whole before anything changes,
// so a refused shift keeps the earlier confirmation. The same shift again changes nothing.
script::AppResult<void> confirm_reference_edit(script::ScriptSession& session, std::string_view text, double shift);
// Removes every entry that normalises to the path; nothing matching is no change.
script::AppResult<void> forget_reference_edit(script::ScriptSession& session, const std::filesystem::path& normalised);

// ---- alignment

// A width w >= 0 around the expected shift, or [lowest, highest] as given.
using SearchRange = std::variant<double, std::pair<double, double>>;
script::AppResult<SearchRange> parse_search_option(const rhai::Value& value);
// The allowed shifts of a search around `centre`; refused when not finite or reversed.
script::AppResult<std::pair<double, double>> search_window(const SearchRange& search, double centre);

struct Excerpt {
    double start = 0.0;  // project seconds
    std::vector<float> samples;
};

// Three excerpts of a third each from 9 s of audio on (the last runs to the end), else one.
std::vector<Excerpt> cut_excerpts(double offset, std::span<const float> samples, std::uint32_t rate);

struct AnchorMatch {
    bool found = false;
    double shift = 0.0;
    std::optional<double> runner_up_shift;
    double start = 0.0;
    double end = 0.0;
    double confidence = 0.0;
    double runner_up_confidence = 0.0;
    bool agrees = false;
};

enum class AlignStatus : std::uint8_t { Found, NotFound, Manual, Confirmed, Off };
std::string_view align_status_word(AlignStatus status);

struct ShiftEstimate {
    bool found = false;
    double shift = 0.0;
    std::vector<AnchorMatch> anchors;
    double confidence = 0.0;
    double spread_ms = 0.0;
    AlignStatus status = AlignStatus::NotFound;
};

// Where the excerpt sits in the mono reference, within the window's shifts when given.
AnchorMatch locate_anchor(const Excerpt& excerpt, std::span<const float> reference, std::uint32_t rate,
                          std::optional<std::pair<double, double>> window);
// The largest cluster of confident anchors (within 20 ms) decides the shift.
ShiftEstimate choose_alignment(std::vector<AnchorMatch> anchors);

nlohmann::json anchor_json(const AnchorMatch& anchor);
// anchors, confidence, shift (null unless found), spread_ms, status.
nlohmann::json alignment_json(const ShiftEstimate& estimate);

struct AlignRequest {
    std::optional<model::TrackId> track;
    std::optional<SearchRange> search;
    std::vector<std::pair<double, double>> anchors;
    std::uint64_t anchor_count = 0;  // 0: five
};

// Renders the anchors (through the render cache) and locates them in the reference.
script::AppResult<ShiftEstimate> align_reference_op(script::ScriptSession& session, std::string_view path,
                                                    const AlignRequest& request);

// (left + right) / 2 over the shorter channel.
std::vector<float> mono_of(std::span<const float> left, std::span<const float> right);

// align_reference, confirm_reference, forget_reference, reference_shift, references.
void register_reference_functions(script::Registrar& r);

}  // namespace daw::measure
