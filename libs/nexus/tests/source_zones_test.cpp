/*
 * Checks how a source zone is chosen and decoded for a note, and how the unison voices are then
 * set up from it. A layout is a function that returns a zone table, so the tests hand in made-up
 * tables while the audio bytes come from one shared 18-byte buffer. The refusal tests start from a
 * valid zone, spoil one property or argument and compare the whole message. source_zones has to
 * succeed first, since its result is what zone_note_voices works on.
 */
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nexus/source_zones.hpp"

namespace daw::nexus {
namespace {

// A file of two all-zero 16-bit blocks (each 1 + 8 bytes: up to 21 frames decode to 1, 3, 6...).
const std::vector<std::uint8_t> kFile(18, 0);

// Looped mono zone in the first block: keys 48 to 72 around root 60, 10 frames, loop from frame 4.
// Flag 1 marks the loop; adding 2, as in flags = 3, marks a second channel.
SourceZoneEntry mono_zone() {
    SourceZoneEntry e;
    e.block_offset = 0;
    e.block_length = 9;
    e.sample_rate = 44100;
    e.frames = 10;
    e.loop_start = 4;
    e.root_key = 60;
    e.low_key = 48;
    e.high_key = 72;
    e.flags = 1;
    return e;
}

// Wraps the zones as the single group of a table. The lambda captures copies, so the layout stays
// usable after the arguments are gone, and it ignores the file bytes.
ZoneTableLayout table_of(std::vector<SourceZoneEntry> zones, std::uint32_t segments = 1) {
    return [=](std::span<const std::uint8_t>) -> Result<NxsZoneTable> { return NxsZoneTable{segments, {zones}}; };
}

// Empty text means success. Mind the argument order: note comes before group here, the reverse of
// source_zones.
std::string error_of(const ZoneTableLayout& layout, unsigned note = 60, std::size_t group = 0) {
    auto r = source_zones(kFile, layout, group, note);
    return r ? "" : r.error().text;
}

TEST(SourceZones, DecodesTheZoneThatCoversTheNote) {
    SourceZoneEntry stereo = mono_zone();
    stereo.flags = 3;
    // The second block begins where the first ends and finishes at byte 18, the end of the buffer.
    // Both hold the same zeros, so the channels must decode alike.
    stereo.second_block_offset = 9;
    stereo.second_block_length = 9;
    SourceZoneEntry high = mono_zone();
    high.low_key = 73;
    high.high_key = 90;
    high.frames = 0;  // an empty entry is not a cover
    auto zone = source_zones(kFile, table_of({high, stereo}), 0, 60);
    ASSERT_TRUE(zone.has_value()) << zone.error().text;
    EXPECT_TRUE(zone->looped);
    EXPECT_TRUE(zone->stereo);
    EXPECT_EQ(zone->loop_start, 4u);
    ASSERT_EQ(zone->left.size(), 10u);
    EXPECT_FLOAT_EQ(zone->left[3], 10.0f / 32768.0f);
    ASSERT_TRUE(zone->right.has_value());
    EXPECT_EQ(*zone->right, zone->left);
}

TEST(SourceZones, RefusesWhatItCannotPlay) {
    // Applies the change to a valid zone, so a row shows just the property under test.
    const auto with = [](auto change) {
        SourceZoneEntry e = mono_zone();
        change(e);
        return table_of({e});
    };
    const ZoneTableLayout refusing = [](std::span<const std::uint8_t>) -> Result<NxsZoneTable> {
        return fail("the sample file does not fit the zone table layout");
    };
    struct Case {
        ZoneTableLayout layout;
        unsigned note;
        std::size_t group;
        std::string message;
    };
    // Boundary rows: a loop start of 10 is one past the last of 10 frames; a block at offset 10
    // would end at 19 of 18 bytes; the largest offset plus the length wraps around; 40 frames
    // exceed the 21 that fit in a 9-byte block. Flags and lengths must agree both ways: stereo
    // without a second block and mono without a first are refused alike.
    for (const Case& c : std::vector<Case>{
             {table_of({mono_zone()}), 128, 0, "invalid source MIDI note"},
             {refusing, 60, 0, "the sample file does not fit the zone table layout"},
             {table_of({mono_zone()}, 2), 60, 0, "playback of concatenated NXS segments is not implemented"},
             {table_of({mono_zone()}), 60, 1, "source group is out of range"},
             {table_of({mono_zone()}), 30, 0, "no source zone covers this MIDI note"},
             {table_of({mono_zone(), mono_zone()}), 60, 0, "overlapping source zones need a selection rule"},
             {with([](SourceZoneEntry& e) { e.root_key = 128; }), 60, 0, "invalid source key mapping"},
             {with([](SourceZoneEntry& e) { e.flags = 5; }), 60, 0, "source playback flags are not implemented"},
             {with([](SourceZoneEntry& e) { e.loop_start = 10; }), 60, 0, "source loop starts outside PCM"},
             {with([](SourceZoneEntry& e) { e.flags = 3; }), 60, 0, "source channel flags and block lengths disagree"},
             {with([](SourceZoneEntry& e) { e.block_length = 0; }), 60, 0, "source channel flags and block lengths disagree"},
             {with([](SourceZoneEntry& e) { e.block_offset = ~0ull; }), 60, 0, "source offset overflow"},
             {with([](SourceZoneEntry& e) { e.block_offset = 10; }), 60, 0, "source block exceeds file"},
             {with([](SourceZoneEntry& e) { e.frames = 40; }), 60, 0, "legacy audio block is too short for the declared frames"},
         }) {
        EXPECT_EQ(error_of(c.layout, c.note, c.group), c.message);
    }
}

TEST(SourceZones, UnisonVoicesFollowTheModeAndPitch) {
    auto zone = source_zones(kFile, table_of({mono_zone()}), 0, 60);
    ASSERT_TRUE(zone.has_value());
    UnisonSpec unison;
    unison.detune = 0.01f;
    unison.mode = 1;
    unison.voice_gains[0] = {0.5f, 0.25f};
    // Note 72 is 12 keys above the root, so at equal rates the base step is 2. Detune 0.01 gives
    // voice 0 a factor of 0.99 and voice 1 a factor of 1.01.
    auto voices = zone_note_voices(unison, *zone, 72, 44100);
    ASSERT_TRUE(voices.has_value()) << voices.error().text;
    EXPECT_EQ(voices->voices[0].state, 1);
    EXPECT_EQ(voices->voices[2].state, 1);  // centre: mode bit 0
    EXPECT_EQ(voices->voices[3].state, 2);
    EXPECT_EQ(voices->voices[4].state, 2);
    EXPECT_NEAR(voices->voices[2].step, 2.0, 1e-6);  // an octave above the root
    EXPECT_NEAR(voices->voices[0].step, 2.0 * 0.99, 1e-6);
    EXPECT_NEAR(voices->voices[1].rate_factor, 1.01, 1e-6);
    // 68719476736 is 2 to the power 36, so the fixed-point step has 36 fraction bits; the cast
    // cuts off the rest.
    EXPECT_EQ(voices->voices[2].step_fixed, static_cast<std::uint64_t>(voices->voices[2].step * 68719476736.0));
    EXPECT_EQ(voices->gains[0], (std::array<float, 2>{0.5f, 0.25f}));

    struct Case {
        std::function<void(UnisonSpec&, PreparedZone&)> change;
        unsigned note;
        std::uint32_t rate;
        std::string message;
    };
    // A stagger of 10 fails because the zone has just 10 frames, so the voice would start at its
    // end. Note 80 lies above the zone's high key of 72.
    for (const Case& c : std::vector<Case>{
             {[](UnisonSpec&, PreparedZone& z) { z.looped = false; }, 60, 44100, "unison on a one-shot zone is not implemented"},
             {[](UnisonSpec& u, PreparedZone&) { u.stagger[1] = 3; }, 60, 48000,
              "staggered unison requires 44.1 kHz source and core rates"},
             {[](UnisonSpec& u, PreparedZone&) { u.stagger[0] = 10; }, 60, 44100,
              "sample is shorter than the staggered unison start"},
             {[](UnisonSpec&, PreparedZone&) {}, 60, 4000, "invalid source note or output rate"},
             {[](UnisonSpec&, PreparedZone&) {}, 80, 44100, "MIDI note is outside the prepared source zone"},
         }) {
        // Fresh copies keep one row's change out of the next.
        UnisonSpec u = unison;
        PreparedZone z = *zone;
        c.change(u, z);
        auto r = zone_note_voices(u, z, c.note, c.rate);
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_EQ(r.error().text, c.message);
    }
}

}  // namespace
}  // namespace daw::nexus
