#pragma once
// Readers of the few records the built-in sample player uses: the sampler oscillator's unison,
// the glide records and the amplifier record, plus the check of an effect-slot list.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "nexus/records.hpp"

namespace daw::nexus {

inline constexpr std::uint32_t kFirstReadableRevision = 2000;
inline constexpr std::uint32_t kLastReadableRevision = 328718;  // 5.4.14

struct UnisonSpec {
    // Left and right gain per voice; voices at spread positions -1, +1, 0, -2, +2.
    std::array<std::array<float, 2>, 5> voice_gains{};
    float detune = 0.0f;
    std::array<std::uint16_t, 5> stagger{};
    std::uint8_t mode = 0;
    bool operator==(const UnisonSpec&) const = default;
};

struct OscUnison {
    std::int8_t pan = 0;
    std::optional<UnisonSpec> unison;
};

struct GlideSettings {
    std::uint8_t mode = 0;
    std::uint16_t timing = 0;  // 0 none, 1 free duration, 2 tempo-synchronised
    std::uint16_t duration = 0;
    float factor = 0.0f;
    float note_value = 0.0f;
    bool operator==(const GlideSettings&) const = default;
};

struct AmpSettings {
    std::array<std::uint8_t, 14> fields{};
    bool operator==(const AmpSettings&) const = default;
};

// Left and right gains of a pan -64..64 (clamped), both 1 at the centre.
std::array<float, 2> pan_law(float pan) noexcept;

// Signed settings stored as 7-bit values around 64 by revisions up to 5.1.11.
std::int8_t centre64(std::uint8_t stored);

Result<OscUnison> read_unison_record(Bytes osc, std::uint32_t revision);
GlideSettings decode_glide_code(std::uint8_t mode, std::uint8_t code);
Result<GlideSettings> read_port_record(const DecodedPreset& preset, unsigned layer);
Result<std::optional<AmpSettings>> read_amplifier_record(const DecodedPreset& preset, unsigned layer,
                                                         bool keep_decay);
Result<AmpSettings> parse_amplifier_record(Bytes amp, std::uint32_t revision, bool keep_decay);
bool check_fx_slot_names(Bytes record);
// The sampler oscillator's bytes against the one reference configuration the player reproduces.
Result<void> check_sampler_osc_fields(Bytes osc);
// True when a matrix slot PRESET_MM{first..end-1} of 20 bytes uses source 15.
bool mod_matrix_uses_source_15(const DecodedPreset& preset, unsigned first, unsigned end);


}  // namespace daw::nexus
