#pragma once
// The stem comparisons of the mix with a reference recording share this set-up: the separation
// model, the reference's placement, the reference separated into stem files once per (content,
// model) and found again through the manifest beside them, the mix separated through a private
// per-user cache keyed by the rendered audio, and every instrument of the project assigned to a
// stem (the user's map, else a guess from its class and names).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "measure/diag_masking.hpp"
#include "measure/render_options.hpp"
#include "tools/separation_step.hpp"
#include "tools/stem_manifest.hpp"
#include "reference/stem_names.hpp"
#include "rhai/value.hpp"
#include "script/session.hpp"

namespace daw::reference {

struct StemComparisonOptions {
    measure::RenderOptions range;
    std::optional<std::string> model;
    std::optional<double> shift;
    std::map<std::string, std::string> map;  // instrument name -> stem name
    bool merge = true;
    double listen_db = 80.0;
    double apply = 0.0;
    bool by_tracks = false;  // the mix's stems from its own instruments, not separated
};

// Reads the render keys and model, shift, map, merge, mix and `extra_keys` (read by the caller
// from `range.extra`).
script::AppResult<StemComparisonOptions> read_stem_comparison_options(const rhai::Map& options,
                                                                      std::span<const std::string> extra_keys);
// ---- instruments to stems

// names[0] is the instrument's own name, the rest its members'.
std::string guess_stem(measure::TrackClass cls, std::span<const std::string> names);
std::string stem_alias(std::string_view name, bool merge);
// One stem per group of the analysis, in group order; effect returns take their senders' stem.
std::vector<std::string> assign_instrument_stems(const model::Project& project, const measure::MaskingAnalysis& analysis,
                                                 const StemComparisonOptions& options,
                                                 std::span<const std::string> available);

struct StemInstruments {
    std::string stem;
    std::vector<std::string> instruments;
    bool operator==(const StemInstruments&) const = default;
};

struct StemComparisonSetup {
    bool placed = false;
    double shift = 0.0;
    std::string model;
    std::vector<tools::StemFile> reference_stems;
    measure::MaskingAnalysis audibility;
    std::vector<std::string> group_stems;  // per group of `audibility`
    std::vector<StemInstruments> members;  // stems in first-assigned order
};

// Of vocals, drums, bass, guitar, piano and other (in that order): the stems that an instrument
// was assigned to and that both sides hold.
template <class MixMap, class ReferenceMap>
std::vector<std::string> compared_stems(const StemComparisonSetup& setup, const MixMap& mix, const ReferenceMap& reference) {
    std::vector<std::string> out;
    for (std::string_view name : kCommonStemNames) {
        const std::string stem(name);
        const bool assigned = std::any_of(setup.members.begin(), setup.members.end(),
                                          [&](const StemInstruments& m) { return m.stem == stem; });
        if (assigned && mix.contains(stem) && reference.contains(stem)) out.push_back(stem);
    }
    return out;
}
// The compared stems with their instruments.
std::vector<StemInstruments> stems_summary(const StemComparisonSetup& setup, const std::vector<std::string>& compared);

// The opening lines of a stem comparison's text: the model, how the mix was split, where the
// reference was placed, then each stem with its instruments.
std::string stem_comparison_heading(const std::string& model, bool by_tracks, bool placed, double shift,
                                    const std::vector<StemInstruments>& stems);
// The song parts of the rows in the order they first appear.
template <class Row>
std::vector<std::string> parts_in_order(const std::vector<Row>& rows) {
    std::vector<std::string> parts;
    for (const Row& row : rows)
        if (std::find(parts.begin(), parts.end(), row.part) == parts.end()) parts.push_back(row.part);
    return parts;
}
// "warnings:" and one indented line each; nothing without warnings.
std::string warnings_text(const std::vector<std::string>& warnings);

// The store folder of a reference: "{name} {first 12 digest digits}/{model}" in the stems store.
std::filesystem::path reference_store_folder(const std::filesystem::path& reference, std::string_view digest,
                                             std::string_view model);
// The private per-user folder of separated mix renders.
std::filesystem::path mix_stems_cache_folder();

script::AppResult<StemComparisonSetup> ensure_reference_stems(script::ScriptSession& session, std::string_view path,
                                                              const StemComparisonOptions& options,
                                                              const tools::SeparationTools& tools = {});
// The mix separated once per distinct render (samples, length, rate and model).
script::AppResult<std::vector<tools::StemFile>> separate_mix_cached(script::ScriptSession& session,
                                                             std::span<const float> left,
                                                             std::span<const float> right, std::uint32_t rate,
                                                             const tools::SeparationModel& model,
                                                             const tools::SeparationTools& tools = {});
std::uint64_t mix_cache_key(std::span<const float> left, std::span<const float> right, std::uint32_t rate,
                            std::string_view model);

}  // namespace daw::reference
