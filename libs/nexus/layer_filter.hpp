#pragma once
// The checks that decide whether a layer's filter, its envelopes and an old preset's master
// limiter are in a measured configuration, and the values the player takes from them.
#include <array>
#include <cstdint>
#include <optional>

#include "nexus/envelope.hpp"
#include "nexus/legacy_limiter.hpp"
#include "nexus/records.hpp"

namespace daw::nexus {

inline constexpr std::uint8_t kFilterOff = 255;

struct FilterSettings {
    float cutoff = 0;     // after the matrix's cutoff modulation, 0..127
    float resonance = 0;  // 0..127
    float value_4 = 0;    // envelope depth, signed
    float value_5 = 0;    // key tracking of the cutoff, signed
    float value_6 = 0;    // velocity to cutoff, 0..127
    std::array<float, 5> envelope{};
    std::uint8_t type_code = kFilterOff;  // 0..5, or kFilterOff
    bool operator==(const FilterSettings&) const = default;
};

// e^x as the player always computed it: the series to x^7 in single precision; 0 for an
// infinite or NaN argument.
float exp_polynomial(float x) noexcept;

Result<std::array<float, 5>> check_envelope_range(const std::array<std::uint8_t, 5>& bytes);
Result<FilterSettings> check_layer_filter(Bytes record, std::int8_t cutoff_modulation);
// The amount by which the matrix moves the filter cutoff, 0 when no slot does.
Result<std::int8_t> check_mod_matrix_slots(const DecodedPreset& preset);
Result<std::optional<LegacyLimiterSettings>> check_legacy_limiter(const DecodedPreset& preset);
// An idle envelope over the filter record's five envelope values.
VoiceEnvelope init_filter_envelope(const FilterSettings& filter);

}  // namespace daw::nexus
