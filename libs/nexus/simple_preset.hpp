/*
 * Holds a layer's settings as plain values and declares the functions that check a preset's
 * records and fill those values in. The readers take an already decoded preset, a root folder and
 * a tempo, and hand back either the settings or an error through Result. A layer has one main
 * source and a list of further ones that may be empty.
 */
#pragma once
// One playable sampler layer, and the reader of the presets that hold exactly one against a
// fixed whitelist of records.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "nexus/layer_filter.hpp"
#include "nexus/legacy_limiter.hpp"
#include "nexus/record_readers.hpp"
#include "nexus/records.hpp"

namespace daw::nexus {

struct NxsFile {
    std::filesystem::path path;  // canonical
    // Compares the paths as stored, without asking the file system, so two spellings of one file
    // are equal only if both were made canonical first.
    bool operator==(const NxsFile&) const = default;
};
struct BuiltInSine {
    // There is no data to compare, so two of these are equal in every case.
    bool operator==(const BuiltInSine&) const = default;
};
using SampleSource = std::variant<NxsFile, BuiltInSine>;

struct SourceSettings {
    // A default-made variant takes its first alternative, so an unset source is an NxsFile with an
    // empty path, not the sine.
    SampleSource source;
    std::optional<UnisonSpec> unison;
    std::int8_t pan = 0;  // -64..64
    std::uint8_t level = 0;
    std::uint8_t transpose = 0;
    std::uint8_t osc_value_38 = 0;
};

// Already odd, so setting the low bit, as the amp voice test expects of the random state, leaves
// it unchanged.
inline constexpr std::uint32_t kPlayerRandomSeed = 0x2545F491;

struct LayerSettings {
    SourceSettings main_source;
    std::vector<SourceSettings> extra_sources;
    bool tempo_synced = false;
    float tempo_ratio = 0.0f;
    std::optional<LegacyLimiterSettings> legacy_limiter;
    GlideSettings glide;
    float tempo_bpm = 0.0f;
    std::uint32_t random_seed = kPlayerRandomSeed;
    std::uint16_t preset_value_52 = 0;
    AmpSettings amplifier;
    std::array<float, 5> amp_envelope{};
    std::uint8_t preset_value_32 = 0;
    std::uint8_t master_volume = 0;
    std::uint8_t layer_value_69 = 0;
    std::optional<FilterSettings> filter;
};

enum class SamplerProfile { V4_5, V5_4_14 };

inline constexpr std::uint32_t kRevision2700 = 2700;

Result<void> check_osc_record(Bytes osc, SamplerProfile profile);
Result<std::filesystem::path> nxs_source_name_check(const std::filesystem::path& root,
                                                    std::string_view name);
Result<LayerSettings> read_simple_preset(const DecodedPreset& preset,
                                         const std::filesystem::path& root, float tempo_bpm);

// The layers of a preset, chosen by its revision.
Result<std::vector<LayerSettings>> read_preset_revision(const DecodedPreset& preset,
                                                        const std::filesystem::path& root,
                                                        float tempo_bpm);

}  // namespace daw::nexus
