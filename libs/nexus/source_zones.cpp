/*
 * Turns a MIDI note into five unison voices in two steps. source_zones finds the single zone of a
 * group that covers the note and decodes its blocks to floats; zone_note_voices then works out
 * speed, start and state for the voices on that zone. The voices point at the PreparedZone they
 * were given, so it must outlive them and stay where it is in memory. Input that either step
 * cannot handle comes back as an error.
 */
#include "nexus/source_zones.hpp"

#include <cmath>
#include <limits>

#include "nexus/legacy_audio.hpp"

namespace daw::nexus {
namespace {

Result<std::vector<float>> decode_channel(std::span<const std::uint8_t> file, std::uint64_t offset,
                                          std::uint32_t length, std::uint32_t frames) {
    // Must come before the sum below, which could wrap: offset 2^64 - 1 with length 2 would add up
    // to 1 and seem to fit in the file.
    if (offset > std::numeric_limits<std::uint64_t>::max() - length) return fail("source offset overflow");
    if (offset + length > file.size()) return fail("source block exceeds file");
    auto block = decode_legacy_block(file.subspan(offset, length), frames);
    if (!block) return std::unexpected(block.error());
    return legacy_samples_to_float(*block);
}

// Converting a double outside the range of the integer type is undefined, so both ends are clamped
// first. NaN fails the first comparison and becomes 0.
std::uint64_t saturating_fixed(double v) {
    constexpr double kTop = 18446744073709551616.0;  // 2^64
    if (!(v > 0.0)) return 0;
    if (v >= kTop) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

}  // namespace

Result<PreparedZone> source_zones(std::span<const std::uint8_t> file, const ZoneTableLayout& layout,
                                  std::size_t group, unsigned note) {
    if (note >= 128) return fail("invalid source MIDI note");
    auto table = layout(file);
    if (!table) return std::unexpected(table.error());
    if (table->segments != 1) return fail("playback of concatenated NXS segments is not implemented");
    if (group >= table->groups.size()) return fail("source group is out of range");
    const SourceZoneEntry* zone = nullptr;
    for (const SourceZoneEntry& e : table->groups[group]) {
        // An entry without frames is skipped before its keys are looked at, so it can neither
        // match nor count as an overlap.
        if (e.frames == 0 || note < e.low_key || note > e.high_key) continue;
        // The loop runs on after a match to find a second one, so the result never depends on the
        // order of the entries.
        if (zone) return fail("overlapping source zones need a selection rule");
        zone = &e;
    }
    if (!zone) return fail("no source zone covers this MIDI note");
    const SourceZoneEntry& z = *zone;
    if (z.low_key > z.high_key || z.root_key >= 128 || z.high_key >= 128) return fail("invalid source key mapping");
    // Bits 0 and 1 are the ones read below; a value above 3 has some other bit set.
    if (z.flags > 3) return fail("source playback flags are not implemented");
    if (z.frames == 0) return fail("empty source zone");
    const bool looped = (z.flags & 1) != 0, stereo = (z.flags & 2) != 0;
    // The loop must start on an existing frame: with 100 frames, 99 is accepted and 100 is
    // refused.
    if (looped && z.loop_start >= z.frames) return fail("source loop starts outside PCM");
    // The stereo bit and the second block must agree: flags 2 with second length 0 is refused, and
    // so is flags 0 with second length 500.
    if (z.block_length == 0 || (z.second_block_length != 0) != stereo) {
        return fail("source channel flags and block lengths disagree");
    }
    PreparedZone out;
    auto left = decode_channel(file, z.block_offset, z.block_length, z.frames);
    if (!left) return std::unexpected(left.error());
    out.left = std::move(*left);
    if (stereo) {
        auto right = decode_channel(file, z.second_block_offset, z.second_block_length, z.frames);
        if (!right) return std::unexpected(right.error());
        out.right = std::move(*right);
    }
    out.looped = looped;
    out.loop_start = looped ? z.loop_start : 0;
    out.stereo = stereo;
    out.root_key = z.root_key;
    out.low_key = z.low_key;
    out.high_key = z.high_key;
    out.sample_rate = z.sample_rate;
    return out;
}

Result<NoteVoices> zone_note_voices(const UnisonSpec& unison, const PreparedZone& zone, unsigned note,
                                    std::uint32_t output_rate) {
    if (!zone.looped) return fail("unison on a one-shot zone is not implemented");
    bool staggered = false;
    for (std::uint16_t s : unison.stagger) staggered = staggered || s != 0;
    if (staggered) {
        // Staggered starts are taken at 44.1 kHz on both sides; without stagger, other source
        // rates are accepted.
        if (zone.sample_rate != 44100 || output_rate != 44100) {
            return fail("staggered unison requires 44.1 kHz source and core rates");
        }
        if (zone.left.size() <= unison.stagger[0]) return fail("sample is shorter than the staggered unison start");
    }
    if (note >= 128 || output_rate < 8000 || output_rate > 384000) return fail("invalid source note or output rate");
    if (note < zone.low_key || note > zone.high_key) return fail("MIDI note is outside the prepared source zone");

    const double s = static_cast<double>(note) - static_cast<double>(zone.root_key);
    // The constant is ln(2) / 12, so 12 semitones above the root give a ratio of 2 and 12 below
    // give 0.5.
    const double ratio = std::exp(0.057762265 * s);
    const float source_rate = staggered ? 44100.0f : static_cast<float>(zone.sample_rate);
    // The division is done in float and widened afterwards; dividing in double could change the
    // low bits of the steps.
    const double r = static_cast<double>(source_rate / static_cast<float>(output_rate));
    constexpr std::array<double, 5> kPositions{-1, 1, 0, -2, 2};
    NoteVoices out;
    for (std::size_t i = 0; i < 5; ++i) {
        NoteVoice& v = out.voices[i];
        // With detune 0.01 the factors are 0.99, 1.01, 1, 0.98 and 1.02, in voice order.
        const double detuned = 1.0 + kPositions[i] * static_cast<double>(unison.detune);
        v.state = 1;
        v.zone = &zone;
        v.step = ratio * r * detuned;
        // Multiplying by 2^36 gives the same 36 fraction bits as position: step 1.5 becomes
        // 103079215104.
        v.step_fixed = saturating_fixed(v.step * 68719476736.0);
        v.rate_factor = r * detuned;
        // Widened before the shift, because shifting a promoted 16-bit value by 36 would exceed
        // the width of int.
        v.position = static_cast<std::uint64_t>(unison.stagger[i]) << 36;
        v.semitones = s;
    }
    // Mode bit 0 lets the centre voice sound and bit 1 the outer pair, so mode 0 leaves voices 0
    // and 1 and mode 3 plays five. Silenced voices keep their slots, so gains still line up by
    // index.
    if (!(unison.mode & 1)) out.voices[2].state = 2;
    if (!(unison.mode & 2)) out.voices[3].state = out.voices[4].state = 2;
    out.gains = unison.voice_gains;
    return out;
}

}  // namespace daw::nexus
