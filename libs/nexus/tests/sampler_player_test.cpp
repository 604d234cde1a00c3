/*
 * Plays notes through a complete sampler and through a bare voice pool, checking block limits,
 * event timing, fades, pitch, voice stealing, mono and pedal handling, and envelope steps.
 * SamplerPlayer builds a sampler from a preset on disk and renders it block by block, with state
 * carried between calls until reset_sampler. PoolNotes skips files and audio and sends events
 * straight to handle_note_event, so a slot's state can be read before any rendering changes it.
 * The envelope test goes one level lower and steps envelopes by hand.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "nexus/live_sampler.hpp"
#include "testsupport/nexus_fixtures.hpp"
#include "nexus/voice_pool.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::nexus {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;

NoteEvent on(std::uint32_t offset, std::uint8_t key, std::uint8_t velocity = 127) {
    return NoteEvent{.offset = offset, .kind = NoteEvent::NoteOn, .key = key, .velocity = velocity};
}
NoteEvent off(std::uint32_t offset, std::uint8_t key) {
    return NoteEvent{.offset = offset, .kind = NoteEvent::NoteOff, .key = key};
}
NoteEvent cc(std::uint32_t offset, std::uint8_t number, float value) {
    return NoteEvent{.offset = offset, .kind = NoteEvent::Controller, .controller = number, .value = value};
}

// Returns the length of the buffer when it is silent, which the reset test relies on. The
// comparison is with exact zero, so even the faintest sample counts as sound.
std::size_t first_sound(const std::vector<float>& x) {
    return std::size_t(std::find_if(x.begin(), x.end(), [](float v) { return v != 0.0f; }) - x.begin());
}

class SamplerPlayer : public ::testing::Test {
protected:
    daw::testsupport::TempFolder temp_{"nexus_player"};
    void SetUp() override {
        write_bytes(root_ / "Samples/Lib/Sine.nxs", nxs_file({{sine_periods(100, 40), 60, 0, 127}}));
    }

    // The default capacity matches the 256-frame blocks of play, so a sampler built with less can
    // only be driven by direct calls.
    NexusSamplerPtr build(const Table& t, std::uint32_t capacity = 256) {
        write_bytes(root_ / "preset.fxp", fxp_file(t));
        auto s = build_nexus_sampler(root_ / "preset.fxp", root_, capacity);
        // ASSERT macros work only in functions returning void, so a failure is recorded here and
        // nullptr is returned.
        EXPECT_TRUE(s) << (s ? "" : s.error().text);
        return s ? std::move(*s) : nullptr;
    }

    // Plays `frames` in blocks of at most 256, the events in the first block.
    std::vector<float> play(NexusLiveSampler& s, std::size_t frames, std::vector<NoteEvent> events = {}) {
        std::vector<float> out, l(256), r(256);
        while (out.size() < frames) {
            const std::size_t n = std::min<std::size_t>(256, frames - out.size());
            EXPECT_EQ(process_sampler_block(s, events, std::span(l.data(), n), std::span(r.data(), n)), nullptr);
            out.insert(out.end(), l.begin(), l.begin() + std::ptrdiff_t(n));
            // Without this the same notes would start again in every block.
            events.clear();
        }
        return out;
    }

    fs::path root_ = temp_.path;
};

TEST_F(SamplerPlayer, RefusesBlocksItWasNotPreparedFor) {
    auto s = build(preset_2_5("Lib/Sine"), 64);
    std::vector<float> l(65), r(65), shorter(64);
    // A block of exactly the prepared capacity passes; one frame more is refused just below.
    EXPECT_EQ(process_sampler_block(*s, {}, std::span(l.data(), 64), std::span(r.data(), 64)), nullptr);
    EXPECT_STREQ(process_sampler_block(*s, {}, l, r), "live FXP block exceeds prepared capacity");
    EXPECT_STREQ(process_sampler_block(*s, {}, l, shorter), "invalid live FXP block");
    const std::vector<NoteEvent> many(257, on(0, 60));
    EXPECT_STREQ(process_sampler_block(*s, many, std::span(l.data(), 64), std::span(r.data(), 64)),
                 "invalid live FXP block");
    const std::vector<NoteEvent> unordered{on(10, 60), on(5, 62)};
    EXPECT_STREQ(process_sampler_block(*s, unordered, std::span(l.data(), 64), std::span(r.data(), 64)),
                 "note events must be ordered and inside the block");
    // Offsets count from 0, so 63 is the last one inside a block of 64 frames.
    const std::vector<NoteEvent> outside{on(64, 60)};
    EXPECT_STREQ(process_sampler_block(*s, outside, std::span(l.data(), 64), std::span(r.data(), 64)),
                 "note events must be ordered and inside the block");
}

// Without the master limiter, whose look-ahead would delay everything.
Table unlimited() {
    Table t = preset_2_5("Lib/Sine");
    t.push_back({"PRESET_LIMIT", {0, 45, 90, 1, 25}});
    return t;
}

TEST_F(SamplerPlayer, EventsApplyAtTheControlTickOfTheirWindow) {
    // Ticks fall at frames 0, 44, 88, 132, 176, 220 (44.1 frames apart on average).
    for (const auto& [offset, from, to] : {std::tuple{43u, 0u, 44u}, {44u, 44u, 50u}, {200u, 176u, 182u}}) {
        auto s = build(unlimited());
        const std::vector<float> out = play(*s, 256, {on(offset, 60)});
        const std::size_t first = first_sound(out);
        EXPECT_GE(first, from) << offset;
        EXPECT_LT(first, to) << offset;
    }
    // After a reset nothing sounds and the next note starts afresh.
    auto s = build(unlimited());
    const std::vector<float> a = play(*s, 512, {on(0, 60)});
    reset_sampler(*s);
    EXPECT_EQ(first_sound(play(*s, 512)), 512u);
    reset_sampler(*s);
    // Exact equality with the first run shows that nothing is left of the earlier note or of the
    // position within the control ticks.
    EXPECT_EQ(play(*s, 512, {on(0, 60)}), a);
}

TEST_F(SamplerPlayer, VolumeControllerFadesAndSnapsToSilence) {
    auto s = build(preset_2_5("Lib/Sine"));
    // The note is played for a tenth of a second first, so there is a steady tone to fade.
    play(*s, 4410, {on(0, 60)});
    const std::vector<float> out = play(*s, 8192, {cc(0, 7, 0.0f)});
    // Windows of 100 frames cover a full period of the 441 Hz tone, so the peak gives the
    // amplitude whatever the phase.
    const auto peak = [&](std::size_t from, std::size_t n) {
        float m = 0;
        for (std::size_t i = from; i < from + n; ++i) m = std::max(m, std::fabs(out[i]));
        return m;
    };
    EXPECT_GT(peak(100, 100), 0.05f);     // still fading after 100 frames
    EXPECT_LT(peak(400, 100), peak(100, 100));
    EXPECT_EQ(peak(4096, 4096), 0.0f);    // exactly silent once the gain snapped to 0
}

TEST_F(SamplerPlayer, BuiltInSinePlaysItsPitch) {
    Table t = preset_2700({{0, "OSC/BASIC_SINE"}});
    auto s = build(t);
    // Key 81 lies an octave above the MIDI key for 440 Hz, yet 440 Hz is expected: the built-in
    // sine sounds an octave below standard pitch.
    const std::vector<float> out = play(*s, 44100 + 4410, {on(0, 81)});
    std::size_t crossings = 0;
    // The first 4410 frames are left out to skip the onset. What remains is one second of sound,
    // and as a sine changes sign twice per period, half the count is the frequency in Hz.
    for (std::size_t i = 4411; i < out.size(); ++i) crossings += (out[i - 1] < 0) != (out[i] < 0);
    EXPECT_NEAR(double(crossings) / 2.0, 440.0, 1.0);
}

// The note handling of one layer, seen through its voice slots.
class PoolNotes : public ::testing::Test {
protected:
    // The layer is put together by hand with a single source and no sample file. A sustain of 1
    // and a release time of 0 make a released note idle at once, without rendering.
    VoicePool pool(std::uint8_t polyphony, std::uint8_t mono_mode = 0) {
        PreparedLayer layer;
        layer.settings.glide.mode = mono_mode;
        layer.settings.amplifier.fields[13] = polyphony;
        layer.settings.amp_envelope = {0, 0, 0, 1, 0};
        layer.settings.main_source.level = 127;
        layer.sources.resize(1);
        auto p = build_voice_pool(layer, 64);
        EXPECT_TRUE(p);
        return p ? std::move(*p) : VoicePool{};
    }
    // A stolen voice stays active for a while, so it is left out here; a released voice that has
    // not been cleared still counts.
    static std::size_t sounding(const VoicePool& p) {
        return std::size_t(std::count_if(p.voices.begin(), p.voices.end(), [](const PoolVoice& v) { return v.active && !v.stolen; }));
    }
};

TEST_F(PoolNotes, PolyphonyLimitStealsTheOldestVoice) {
    // A setting of 0 stands for 32 voices and 150 is cut to 100. The 110 notes exceed every limit,
    // so each pool has to steal.
    for (const auto& [setting, limit] : {std::pair{0, 32}, {150, 100}, {2, 2}}) {
        auto p = std::make_unique<VoicePool>(pool(std::uint8_t(setting)));
        for (int k = 0; k < 110; ++k) handle_note_event(*p, on(0, std::uint8_t(k % 128)));
        EXPECT_EQ(sounding(*p), std::size_t(limit)) << setting;
    }
    auto p = std::make_unique<VoicePool>(pool(2));
    handle_note_event(*p, on(0, 60));
    handle_note_event(*p, on(0, 62));
    handle_note_event(*p, off(0, 62));  // released voices go first
    handle_note_event(*p, on(0, 64));
    // Returns a copy, so it must be called again after every event. It expects an active voice
    // with the key to exist.
    const auto voice_of = [&](std::uint8_t key) {
        return *std::find_if(p->voices.begin(), p->voices.end(), [&](const PoolVoice& v) { return v.active && v.key == key; });
    };
    EXPECT_FALSE(voice_of(60).stolen);
    EXPECT_TRUE(voice_of(62).stolen);
    handle_note_event(*p, on(0, 60, 0));  // velocity 0 releases and starts nothing
    EXPECT_EQ(voice_of(60).amp_envelope.stage, VoiceEnvelope::Idle);  // release time 0
    // Key 60 is idle but its slot is still active, since nothing has been rendered. It counts
    // along with key 64, while 62 is stolen.
    EXPECT_EQ(sounding(*p), 2u);
}

TEST_F(PoolNotes, PedalHoldsAndMonoModesRetarget) {
    // Unlike sounding above, this leaves out idle voices, so a release shows up as soon as the
    // event has been handled.
    const auto active = [](const VoicePool& p) {
        std::vector<const PoolVoice*> out;
        for (const auto& v : p.voices)
            if (v.active && v.amp_envelope.stage != VoiceEnvelope::Idle) out.push_back(&v);
        return out;
    };
    auto poly = std::make_unique<VoicePool>(pool(0));
    handle_note_event(*poly, on(0, 60));
    handle_note_event(*poly, cc(0, 64, 1.0f));
    handle_note_event(*poly, off(0, 60));
    ASSERT_EQ(active(*poly).size(), 1u);
    EXPECT_TRUE(active(*poly)[0]->pedal_held);
    handle_note_event(*poly, cc(0, 64, 0.0f));
    EXPECT_TRUE(active(*poly).empty());  // released by the pedal (release time 0)

    // Mode 1: the newest held key sounds on the one voice and a new note retriggers it.
    auto mono = std::make_unique<VoicePool>(pool(0, 1));
    handle_note_event(*mono, on(0, 60));
    handle_note_event(*mono, on(0, 64));
    ASSERT_EQ(active(*mono).size(), 1u);
    // The reference follows one slot through the events below; it stays valid because the pool is
    // neither moved nor replaced.
    const PoolVoice& voice = *active(*mono)[0];
    // A new note in mono mode moves the pitch but not the slot's key, so key tells which note
    // opened the voice and current_pitch which one is heard.
    EXPECT_EQ(voice.key, 60);
    EXPECT_EQ(voice.current_pitch, 64.0f);  // no glide time: the pitch jumps
    EXPECT_EQ(voice.amp_envelope.stage, VoiceEnvelope::StartPending);
    handle_note_event(*mono, off(0, 64));
    EXPECT_EQ(voice.current_pitch, 60.0f);  // back to the held key
    handle_note_event(*mono, off(0, 60));
    EXPECT_TRUE(active(*mono).empty());
}

TEST_F(PoolNotes, ControllersSetTheirTargets) {
    auto p = std::make_unique<VoicePool>(pool(0));
    // The bend is linear with its rest position at 0.5: (value - 0.5) * 4 semitones.
    for (const auto& [value, semitones] : {std::pair{0.5f, 0.0f}, {1.0f, 2.0f}, {0.0f, -2.0f}}) {
        handle_note_event(*p, cc(0, 129, value));
        EXPECT_FLOAT_EQ(p->bend_target, semitones) << value;
    }
    handle_note_event(*p, cc(0, 24, 0.5f));
    // The middle position is exactly 1. The squared curve below would miss it at either
    // neighbouring step: 63 gives about 0.984 and 64 about 1.016.
    EXPECT_EQ(p->cc24_gain, 1.0f);
    handle_note_event(*p, cc(0, 24, 0.25f));
    // The value is first rounded to a 7-bit step: 0.25 * 127 = 31.75 becomes 32, for a gain of
    // about 0.254.
    EXPECT_NEAR(p->cc24_gain, 4 * (32.0f / 127) * (32.0f / 127), 1e-6);
}

TEST(VoiceEnvelopeSteps, StagesFollowTheirTimes) {
    // The fourth parameter is the sustain level and the fifth the release time. With all times at
    // 0 a single step passes through every stage before the sustain.
    VoiceEnvelope flat = make_envelope({0, 0, 0, 0.5f, 0});
    flat.stage = VoiceEnvelope::StartPending;
    EXPECT_EQ(envelope_step(flat), 0.5f);  // straight to the sustain level
    EXPECT_EQ(flat.stage, VoiceEnvelope::Sustain);
    release_envelope(flat);  // a release time of 0 ends at once
    EXPECT_EQ(flat.stage, VoiceEnvelope::Idle);
    EXPECT_EQ(flat.level, 0.0f);
    VoiceEnvelope quick = make_envelope({0, 0, 0, 0.5f, 0.01f});
    quick.stage = VoiceEnvelope::Sustain;
    quick.level = 0.5f;
    release_envelope(quick);
    EXPECT_EQ(quick.stage, VoiceEnvelope::Release);
    EXPECT_EQ(envelope_step(quick), 0.0f);  // the step of a short release passes 1 at the first tick
    EXPECT_EQ(quick.stage, VoiceEnvelope::Idle);

    // A parameter of 0.5 lasts 1875 ticks.
    VoiceEnvelope attack = make_envelope({0.5f, 0, 0, 1, 0});
    attack.stage = VoiceEnvelope::StartPending;
    // Starts at 1 because the call that reaches full level ends the loop without being counted. At
    // 44.1 frames per tick, 1875 ticks last 1.875 seconds.
    int ticks = 1;
    while (envelope_step(attack) < 1.0f) ++ticks;
    EXPECT_EQ(ticks, 1875);

    VoiceEnvelope decay = make_envelope({0, 0, 0.1f, 0, 0});
    decay.stage = VoiceEnvelope::StartPending;
    float last = 1.0f;
    // The loop ends only once the stage turns idle, so this also checks that the decay finishes by
    // itself, with no release.
    while (decay.stage != VoiceEnvelope::Idle) {
        const float level = envelope_step(decay);
        EXPECT_LE(level, last);
        last = level;
    }
    EXPECT_EQ(last, 0.0f);  // a silent sustain ends the decay idle
}

}  // namespace
}  // namespace daw::nexus
