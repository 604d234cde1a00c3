/*
 * Checks filter, modulation and limiter records and converts their bytes into the values used for
 * playback. Configurations outside the accepted set return an error instead of an approximation,
 * whereas a switched-off filter or limiter is a normal result. The cutoff amount found in the
 * modulation slots is an input to the filter check, so the slots have to be read first.
 */
#include "nexus/layer_filter.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace daw::nexus {

namespace {

constexpr float k127 = 0.007874016f;  // 1/127 as the player applies it

}  // namespace

float exp_polynomial(float x) noexcept {
    // A zero time makes the limiter's coefficient argument minus infinity, and this turns it into
    // a coefficient of 0 instead of NaN.
    if (!std::isfinite(x)) return 0.0f;
    return 1.0f + x +
           x * x * (0.5f + x * (1.0f / 6.0f + x * (1.0f / 24.0f + x * (1.0f / 120.0f + x * (1.0f / 720.0f + x / 5040.0f)))));
}

Result<std::array<float, 5>> check_envelope_range(const std::array<std::uint8_t, 5>& e) {
    if (std::any_of(e.begin(), e.end(), [](std::uint8_t b) { return b >= 128; }))
        return fail("unknown envelope parameter range");
    // Only the fourth value, the sustain, is squared: a byte of 64 becomes about 0.254, while the
    // other four stay linear.
    return std::array<float, 5>{e[0] * k127, e[1] * k127, e[2] * k127, (e[3] * k127) * (e[3] * k127), e[4] * k127};
}

Result<FilterSettings> check_layer_filter(Bytes r, std::int8_t cutoff_modulation) {
    if (r.size() != 17) return fail("unknown 2.7 filter record size");
    // A disabled filter returns before its other bytes are looked at, so their contents cannot
    // make the preset fail.
    if (r[0] == 0) return FilterSettings{};
    if (r[0] != 1) return fail("unknown filter enable value");
    constexpr std::array<std::uint8_t, 6> kTypes{0, 1, 2, 3, 12, 13};
    const auto type = std::find(kTypes.begin(), kTypes.end(), r[1]);
    if (type == kTypes.end()) return fail("filter type is not implemented");
    if (r[7] != 0 || r[8] != 0 || r[16] != 0) return fail("unsupported filter modulation field");
    if (r[2] >= 128 || r[3] >= 128 || r[6] >= 128) return fail("invalid filter field");
    if ((r[1] == 12 || r[1] == 13) && r[3] >= 111)
        return fail("filter resonance of types 12 and 13 above 110 is not implemented");
    auto envelope = check_envelope_range({r[9], r[10], r[11], r[12], r[13]});
    if (!envelope) return std::unexpected(envelope.error());

    const float c = r[2], m = float(cutoff_modulation) / 127.0f;
    // Positive modulation covers a share of the way up to 127, negative a share of the way down to
    // 0. From cutoff 64, an amount of 64 gives about 95.7 and -64 about 31.7. An amount of -128
    // goes slightly below zero, which the next line corrects.
    float cutoff = m >= 0 ? c + (127.0f - c) * m : c + c * m;
    if (!(cutoff > 0)) cutoff = 0;
    FilterSettings f;
    f.cutoff = cutoff;
    f.resonance = r[3];
    f.value_4 = std::int8_t(r[4]);
    f.value_5 = std::int8_t(r[5]);
    f.value_6 = r[6];
    f.envelope = *envelope;
    // Stores the position in kTypes, not the file's number, so types 12 and 13 become 4 and 5.
    f.type_code = std::uint8_t(type - kTypes.begin());
    return f;
}

Result<std::int8_t> check_mod_matrix_slots(const DecodedPreset& preset) {
    struct Slot {
        unsigned index;
        std::uint16_t destination;
        std::int8_t amount;
    };
    std::optional<Slot> first, second;
    // Stops at the second matching slot, since two are enough to decide the result. Slots with
    // another mode, a zero amount or a different size are passed over.
    for (unsigned i = 0; i < 10 && !second; ++i) {
        const auto r = find_record(preset, fmt::format("PRESET_MM{}", i));
        if (!r || r->size() != 20 || (*r)[0] != 2 || (*r)[1] == 0) continue;
        const Slot slot{i, u16_le(*r, 2), std::int8_t((*r)[1])};
        (first ? second : first) = slot;
    }
    if (!first) return std::int8_t{0};
    const auto not_measured = [](const Slot& s) {
        return fail(fmt::format("PRESET_MM{}: mode 2 on destination {} is not measured", s.index, s.destination));
    };
    if (first->destination != 2) return not_measured(*first);
    if (second) {
        if (second->destination == 2) return fail("two PRESET_MM slots in mode 2 on the filter cutoff");
        return not_measured(*second);
    }
    return first->amount;
}

Result<std::optional<LegacyLimiterSettings>> check_legacy_limiter(const DecodedPreset& preset) {
    auto revision = preset_revision(preset);
    if (!revision) return std::unexpected(revision.error());
    if (*revision > 3999) return std::optional<LegacyLimiterSettings>{};
    if (*revision < 2000) return fail("unknown legacy limiter revision");
    // These bytes stand in when the preset has no limiter record, so an old preset without one
    // still gets a limiter.
    std::array<std::uint8_t, 5> b{1, 45, 90, 1, 25};
    if (const auto r = find_record(preset, "PRESET_LIMIT")) {
        if (r->size() != 5) return fail("unknown legacy limiter record size");
        std::copy(r->begin(), r->end(), b.begin());
    }
    if (b[0] != 1) return std::optional<LegacyLimiterSettings>{};
    if (std::any_of(b.begin() + 1, b.end(), [](std::uint8_t x) { return x >= 128; }))
        return fail("unsupported legacy limiter parameter range");

    const float t3 = std::min(b[3] / 127.0f * 1.27f, 1.0f) * 44100.0f;
    const float t4 = std::min(b[4] / 127.0f * 1.27f, 1.0f) * 100.0f * 44100.0f;
    const float b1 = b[1] / 127.0f;
    const float frames = t3 * 0.1f;
    LegacyLimiterSettings s;
    // With the default byte 1, t3 is 441 frames and the look-ahead 44. A byte of 0 would give no
    // frames, so at least one is kept.
    s.look_ahead = std::max<std::uint64_t>(frames > 0 ? std::uint64_t(frames) : 0, 1);
    s.input_gain = b1 * b1 * 8.0f;
    // The result lies between 0.01 and 1, which keeps the division below finite. Byte 90 gives
    // 0.901 and an output gain of about 1.01; bytes from 100 up all give 1.
    s.threshold = std::min(b[2] / 127.0f * 1.27f, 1.0f) * 0.99f + 0.01f;
    s.output_gain = 1.0f / s.threshold - 0.1f;
    s.initial_level = b[2] / 127.0f;
    s.attack_coef = exp_polynomial(-10.0f / t3);
    s.initial_release_coef = exp_polynomial(-1000.0f / t4);
    s.automatic_release = b[4] < 2 ? 1 : 0;
    return std::optional<LegacyLimiterSettings>(s);
}

VoiceEnvelope init_filter_envelope(const FilterSettings& filter) { return make_envelope(filter.envelope); }

}  // namespace daw::nexus
