/*
 * Decodes single preset records into typed settings: unison and pan, glide, amplifier, plus checks
 * on oscillator, effect-name and matrix records. The layout and meaning of bytes change with the
 * preset's revision, so most readers first place the revision in a range and then choose sizes and
 * conversions by it. Functions that take a preset look up the records themselves and pass the
 * bytes on to a decoder such as decode_port or parse_amplifier_record. Errors carry no record name
 * where the caller is expected to add it.
 */
#include "nexus/record_readers.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string_view>

#include <fmt/format.h>

namespace daw::nexus {

namespace {

// These numbers pack a version as major * 65536 + minor * 256 + patch: 4 * 65536 + 5 * 256 =
// 263424 is 4.5.0. Plain numbers such as 2500 are therefore below all of them.
constexpr std::uint32_t kRevision450 = 263424;
constexpr std::uint32_t kRevision454 = 263428;
constexpr std::uint32_t kRevision506 = 327686;
constexpr std::uint32_t kLastCentre64Revision = 327947;  // 5.1.11

bool readable_revision(std::uint32_t r) {
    return r >= kFirstReadableRevision && r <= kLastReadableRevision;
}

}  // namespace

// A constant-power law scaled so that the centre gives about 1.0 on both sides. At -64 the result
// is about 1.414 and 0. The outer max removes the tiny negative value a rounded cosine can give at
// the far right.
std::array<float, 2> pan_law(float pan) noexcept {
    const float p = std::clamp(pan, -64.0f, 64.0f);
    const float theta = (p + 64.0f) / 128.0f * (std::numbers::pi_v<float> / 2.0f);
    return {std::max(std::cos(theta), 0.0f) / 0.70710677f, std::max(std::sin(theta), 0.0f) / 0.70710677f};
}

// Maps a stored pan byte around 64 to -64..64. The upper half is stretched so that 127 reaches the
// full 64: 63 * 1.0158731 truncates to 64, while 100 gives 36. Bytes from 128 up fall to -1 or
// -64.
std::int8_t centre64(std::uint8_t x) {
    if (x < 64) return std::int8_t(int(x) - 64);
    if (x <= 127) return std::int8_t(std::trunc(float(int(x) - 64) * 1.0158731f));
    if (x < 192) return -1;
    return -64;
}

Result<OscUnison> read_unison_record(Bytes osc, std::uint32_t revision) {
    if (!readable_revision(revision)) return fail("unknown sampler oscillator revision");
    if (osc.size() < 45) return fail("truncated sampler oscillator record");
    OscUnison out;
    // Set before the unison switch is looked at, so a caller gets the pan even without unison.
    out.pan = revision <= kLastCentre64Revision ? centre64(osc[36]) : std::int8_t(osc[36]);
    bool on = false, staggered = false;
    // Before 4.5.0 byte 41 holds both the switch and the stagger choice. Later, byte 86 is the
    // switch and byte 41 just turns the stagger off when it is 1, hence the longer record.
    if (revision < kRevision450) {
        on = osc[41] == 1 || osc[41] == 2;
        staggered = osc[41] == 1;
    } else {
        if (osc.size() < 87) return fail("truncated sampler oscillator unison flag");
        on = osc[86] != 0;
        staggered = osc[41] != 1;
    }
    // Returning here means that mode, detune and spread are not checked while unison is off.
    if (!on) return out;
    const std::uint8_t mode = osc[42], detune = osc[43], spread = osc[44];
    if (detune > 127 || spread > 127) return fail("unison detune and spread must be in 0..=127");
    if (mode > 3) return fail("unison mode must be in 0..=3");

    UnisonSpec u;
    const float pan = float(std::clamp<int>(out.pan, -64, 64));
    // Scales 0..127 to about 0..128. With pan 0 and spread 32 the voices sit at about -32, 32, 0,
    // -64 and 64, the outer two being clamped by pan_law.
    const float s = float(spread) * 1.007874f;
    constexpr float kPositions[5] = {-1.0f, 1.0f, 0.0f, -2.0f, 2.0f};
    for (int k = 0; k < 5; ++k) u.voice_gains[k] = pan_law(pan + kPositions[k] * s);
    u.detune = float(detune) * 0.05f / 127.0f;
    if (staggered) {
        // The row is chosen by mode, which the check above limits to 0..3.
        constexpr std::uint16_t kStagger[4][5] = {
            {132, 0, 0, 0, 0}, {264, 132, 0, 0, 0}, {396, 264, 0, 132, 0}, {529, 396, 0, 264, 132}};
        std::copy(std::begin(kStagger[mode]), std::end(kStagger[mode]), u.stagger.begin());
    }
    u.mode = mode;
    out.unison = u;
    return out;
}

// The code divided by 8 picks the factor and the remainder the note value. Code 3 gives 2^(7 - 3)
// = 16 with factor 1, and code 11 gives 16 with 2/3. A remainder of 0 sets the mode alone, and
// codes from 24 up are read as 1.
GlideSettings decode_glide_code(std::uint8_t mode, std::uint8_t code) {
    GlideSettings g;
    g.mode = mode;
    const unsigned e = code < 24 ? code : 1;
    if (e % 8 == 0) return g;
    g.timing = 2;
    g.note_value = float(1u << (7 - e % 8));
    constexpr float kFactors[3] = {1.0f, 2.0f / 3.0f, 1.5f};
    g.factor = kFactors[e / 8];
    return g;
}

namespace {

// Tells the three layouts apart by size alone, so the caller must have checked that it is 2, 3 or
// 6 bytes; anything else would be read as the longest.
Result<GlideSettings> decode_port(Bytes r) {
    GlideSettings none;
    if (r.size() == 2) {
        const unsigned c = r[0];
        if (c < 1 || c > 4) return none;
        if (c == 4) return GlideSettings{.mode = 3};
        // The two-byte form uses 0 for off and stores the mode one higher, so a stored 2 is mode
        // 1. The longer forms store the mode itself and keep the switch in byte 2.
        return decode_glide_code(std::uint8_t(c - 1), r[1]);
    }
    if (r.size() == 3) {
        const unsigned mode = r[0];
        if (mode >= 4) return none;
        if (mode == 3) return GlideSettings{.mode = 3};
        return decode_glide_code(std::uint8_t(mode), r[1]);
    }
    const unsigned t = r[0], v = r[3];
    const std::uint16_t u = std::uint16_t(r[4] | r[5] << 8);
    if (t == 3) return GlideSettings{.mode = 3};
    if (t > 3) return none;
    // The limit is 20 * 256, so n below is at most 19 and the shift by 19 - n cannot become
    // negative.
    if (v == 1 && u >= 5120) return fail("unsupported synchronized PORT duration");
    GlideSettings g;
    g.mode = std::uint8_t(t);
    g.duration = u;
    if (v == 1) {
        const unsigned n = u / 256;
        // The high byte selects the note value in three groups: 3, 10 and 16 all give 8, with
        // factors 1, 2/3 and 1.5.
        if (n <= 6) g.factor = 1.0f, g.note_value = float(1u << (6 - n));
        else if (n <= 13) g.factor = 2.0f / 3.0f, g.note_value = float(1u << (13 - n));
        else g.factor = 1.5f, g.note_value = float(1u << (19 - n));
        g.timing = 2;
    } else {
        // Read as signed, so 0 and values from 32768 up give timing 0.
        g.timing = std::int16_t(u) > 0 ? 1 : 0;
    }
    return g;
}

}  // namespace

Result<GlideSettings> read_port_record(const DecodedPreset& preset, unsigned layer) {
    if (layer >= 16) return fail("layer index is out of range");
    auto revision = preset_revision(preset);
    if (!revision) return std::unexpected(revision.error());
    std::size_t size = 0;
    // The revision fixes the one size accepted for both PORT records. Readable revisions without a
    // known size are refused instead of being guessed from the length.
    if (*revision >= kFirstReadableRevision && *revision < kRevision450) size = 2;
    else if (*revision == kRevision450 || *revision == kRevision454) size = 3;
    else if (*revision == kLastReadableRevision) size = 6;
    else return fail("unknown PORT record revision");

    if (auto global = find_record(preset, "PRESET_PORT")) {
        if (global->size() != size) return fail("unknown PORT record size for this revision");
        const std::uint8_t enable = size == 2 ? (*global)[0] : (*global)[2];
        // An enabled global record decides the result even when it decodes to no glide; the
        // layer's own record counts only when the global one is missing or off.
        if (enable != 0) {
            if (size != 2 && enable != 1) return fail("unsupported PRESET_PORT enable value");
            return decode_port(*global);
        }
    }
    auto own = find_record(preset, layer_prefix(layer) + "PORT");
    if (!own) return GlideSettings{};
    if (own->size() != size) return fail("unknown PORT record size for this revision");
    const std::uint8_t enable = size == 2 ? (*own)[0] : (*own)[2];
    if (enable == 0) return GlideSettings{};
    return decode_port(*own);
}

// An empty optional means that the layer is absent or switched off, which is not an error. An
// active layer without an amplifier record is one.
Result<std::optional<AmpSettings>> read_amplifier_record(const DecodedPreset& preset, unsigned layer,
                                                         bool keep_decay) {
    if (layer >= 16) return fail("layer index is out of range");
    const std::string prefix = layer_prefix(layer);
    auto prop = find_record(preset, prefix + "PROP");
    if (!prop) return std::optional<AmpSettings>{};
    if (prop->empty()) return fail("empty layer properties");
    if ((*prop)[0] == 0) return std::optional<AmpSettings>{};
    auto amp = find_record(preset, prefix + "AMP");
    if (!amp) return fail("active layer has no amplifier record");
    auto revision = preset_revision(preset);
    if (!revision) return std::unexpected(revision.error());
    auto parsed = parse_amplifier_record(*amp, *revision, keep_decay);
    if (!parsed) return std::unexpected(parsed.error());
    return std::optional<AmpSettings>(*parsed);
}

Result<AmpSettings> parse_amplifier_record(Bytes amp, std::uint32_t revision, bool keep_decay) {
    if (amp.size() != 14) return fail("unknown amplifier record size");
    if (!readable_revision(revision)) return fail("unknown amplifier record revision");
    AmpSettings a;
    std::copy(amp.begin(), amp.end(), a.fields.begin());
    // The signed pan is stored back in an unsigned byte: 64 becomes 0, and 0 becomes -64, held as
    // 192.
    if (revision <= kLastCentre64Revision) a.fields[2] = std::uint8_t(centre64(amp[2]));
    // Older revisions count this field the other way round; for 0..127 the exclusive-or equals 127
    // minus the value, so 100 becomes 27.
    if (revision < kRevision506) a.fields[6] = std::uint8_t(amp[6] ^ 127);
    // Looks at field 10 for the full value 127 and then clears 8 and 9, unless the caller asks to
    // keep them.
    if (revision < kRevision450 && !keep_decay && a.fields[10] == 127) a.fields[8] = a.fields[9] = 0;
    return a;
}

// The size is a 65-byte head with the count at 64, 32 names of 16 bytes and a closing zero: 65 +
// 512 + 1 = 578.
bool check_fx_slot_names(Bytes r) {
    if (r.size() != 578 || r[577] != 0) return false;
    const unsigned n = r[64];
    if (n > 32) return false;
    for (unsigned i = 0; i < 32; ++i) {
        const auto field = r.subspan(65 + 16 * i, 16);
        const auto nul = std::find(field.begin(), field.end(), std::uint8_t{0});
        const std::string_view text(reinterpret_cast<const char*>(field.data()),
                                    std::size_t(nul - field.begin()));
        if (!std::all_of(nul, field.end(), [](std::uint8_t b) { return b == 0; })) return false;
        // Names below the count must be delay or reverb; those past it must be empty.
        if (i < n ? text != "delay" && text != "reverb" : !text.empty()) return false;
    }
    return true;
}

Result<void> check_sampler_osc_fields(Bytes osc) {
    // Bytes 45..66 of the reference configuration; 3..39 and 41..44 are read elsewhere.
    constexpr std::array<std::uint8_t, 22> kFixed{0, 0, 127, 127, 1, 1, 127, 127, 0, 0, 0,
                                                  0, 90, 0, 0, 0, 0, 0, 0, 0, 0, 100};
    for (std::size_t i = 0; i < osc.size(); ++i) {
        const unsigned v = osc[i];
        bool ok = true;
        // Indexes that match no branch pass here and are left to other readers; everything from 67
        // on must be zero.
        if (i <= 2) ok = v == 0;
        else if (i == 40) ok = v == 100;
        else if (i >= 45 && i <= 66) ok = v == kFixed[i - 45];
        else if (i >= 67) ok = v == 0;
        if (!ok) return fail(fmt::format("unsupported sampler OSC field [{}] = {}", i, v));
    }
    return {};
}

// Looks at slots from first up to but not including end. Missing slots and those not 20 bytes long
// are passed over without an error.
bool mod_matrix_uses_source_15(const DecodedPreset& preset, unsigned first, unsigned end) {
    for (unsigned i = first; i < end; ++i) {
        const auto slot = find_record(preset, fmt::format("PRESET_MM{}", i));
        if (slot && slot->size() == 20 && u16_le(*slot, 2) == 15) return true;
    }
    return false;
}

}  // namespace daw::nexus
