/*
 * Plays a reference against a mix in short blocks and checks gain, start offset, crossfade, energy
 * windows and event reading. The player holds the settings and the written events, while the
 * follower carries the smoothed gain, the fade position and the window count from block to block.
 * A test therefore hands the same follower to successive play calls. A position that does not
 * continue the last one restarts the window.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testsupport/alloc_counter.hpp"
#include "graph/reference_player.hpp"

namespace daw::graph {
namespace {

SharedAudio audio_of(std::vector<std::vector<float>> channels, std::uint32_t rate) {
    auto a = std::make_shared<DecodedAudio>();
    a->channels = std::move(channels);
    a->sample_rate = rate;
    return a;
}

// Plays `frames` frames of silent mix from `position` in blocks of 256; returns the left output.
std::vector<float> play(ReferenceFollower& f, ReferencePlayer& p, std::uint64_t position, std::size_t frames,
                        std::vector<float>* right_out = nullptr, float mix = 0.0f) {
    // Both sides start out holding the mix and are overwritten in place. The last block may be
    // short: 3000 frames make eleven blocks of 256 and one of 184.
    std::vector<float> left(frames, mix), right(frames, mix);
    for (std::size_t done = 0; done < frames; done += 256) {
        const std::size_t n = std::min<std::size_t>(256, frames - done);
        play_reference(f, p, position + done, std::span(left).subspan(done, n), std::span(right).subspan(done, n));
    }
    if (right_out) *right_out = right;
    return left;
}

TEST(ReferenceFollower, RatesGiveWindowAndFade) {
    const ReferenceFollower f48 = new_reference_follower(48000);
    // The window is a tenth of a second and the fade a twentieth: 4800 and 2400 frames at 48000.
    // At a rate of 5 a tenth is half a frame, yet the window still comes to 1, not 0.
    EXPECT_EQ(f48.window, 4800u);
    EXPECT_EQ(f48.fade_step, 1.0f / 2400.0f);
    EXPECT_TRUE(std::isnan(f48.smoothed_gain));
    EXPECT_EQ(new_reference_follower(8000).window, 800u);
    EXPECT_EQ(new_reference_follower(5).window, 1u);
}

TEST(ReferencePlayer, GainAndOffset) {
    auto p = new_reference_player(audio_of({{0.0f}}, 48000), -1.0);
    // A negative offset delays the reference: -1.0 s at 48000 is -48000 frames, so its first frame
    // sounds at timeline frame 48000.
    EXPECT_EQ(p->start_offset, -48000);
    // NaN stands for "no gain set", which clearing with nullopt restores below. -6 dB is stored as
    // 10^(-6/20) = 0.5011872.
    EXPECT_TRUE(std::isnan(p->gain.load()));
    set_reference_gain(*p, -6.0);
    EXPECT_FLOAT_EQ(p->gain.load(), 0.5011872f);
    set_reference_gain(*p, std::nullopt);
    EXPECT_TRUE(std::isnan(p->gain.load()));
    // An offset that is not a number counts as 0, and one too large for 64 bits saturates instead
    // of wrapping.
    EXPECT_EQ(new_reference_player(audio_of({{0.0f}}, 48000), std::nan(""))->start_offset, 0);
    EXPECT_EQ(new_reference_player(audio_of({{0.0f}}, 48000), 1e300)->start_offset, INT64_MAX);
}

TEST(ReferencePlayer, CrossfadesToTheAlignedReferenceAtItsGainAndBack) {
    // A one-channel reference of 1.0 that starts sounding at timeline frame 48000.
    auto p = new_reference_player(audio_of({std::vector<float>(96000, 1.0f)}, 48000), -1.0);
    set_reference_gain(*p, -6.0);
    set_reference_mode(*p, true);
    ReferenceFollower f = new_reference_follower(48000);
    std::vector<float> right;
    // Starts 1000 frames before the reference sounds, so left[1000] is timeline frame 48000. The
    // fade counts from the first frame played and has reached 1001/2400 there.
    std::vector<float> left = play(f, *p, 47000, 3000, &right);
    // Before 48000 the reference side is silent; the mix (silence) fades out meanwhile.
    EXPECT_EQ(left[999], 0.0f);
    // The gain is taken at once; the crossfade takes 2400 frames in all.
    EXPECT_NEAR(left[1000], std::sin(1001.0f / 2400.0f * 1.5707964f) * 0.5011872f, 1e-5f);
    EXPECT_FLOAT_EQ(left[2399], 0.5011872f);
    EXPECT_FLOAT_EQ(right[2999], 0.5011872f);  // one channel on both sides

    // Clearing the gain returns to the mix over 2400 frames at the last applied gain.
    set_reference_gain(*p, std::nullopt);
    left = play(f, *p, 50000, 2400, nullptr, 0.5f);
    // The way back steps down before the first frame is mixed, so frame 0 stands at 2399/2400.
    // Reference and mix are weighted by the sine and cosine of the same angle.
    const float a = (1.0f - 1.0f / 2400.0f) * 1.5707964f;
    EXPECT_NEAR(left[0], std::sin(a) * 0.5011872f + 0.5f * std::cos(a), 1e-5f);
    // Exact equality: after 2400 steps the amount must land on 0, with no rounding remnant of the
    // reference left in the mix.
    EXPECT_EQ(left[2399], 0.5f);
    EXPECT_EQ(f.mix_amount, 0.0f);
}

TEST(ReferencePlayer, ListeningWithoutGainNeverCrossfades) {
    // The reference is 1 on the left and -1 on the right, so a leak into the mix of 0.25 would
    // show on either side.
    auto p = new_reference_player(audio_of({std::vector<float>(4800, 1.0f), std::vector<float>(4800, -1.0f)}, 48000), 0);
    set_reference_mode(*p, true);
    ReferenceFollower f = new_reference_follower(48000);
    std::vector<float> right;
    const std::vector<float> left = play(f, *p, 0, 4800, &right, 0.25f);
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(left[i], 0.25f);
        ASSERT_EQ(right[i], 0.25f);
    }
}

TEST(ReferencePlayer, EventsCompareTheMixWithTheReferenceAtUnitGain) {
    std::vector<float> tone(16000);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(static_cast<float>(i) * 0.3f);
    auto p = new_reference_player(audio_of({tone}, 8000), 0);
    set_reference_gain(*p, -20.0);
    set_reference_mode(*p, true);  // the crossfade does not change what is measured
    ReferenceFollower f = new_reference_follower(8000);
    // The mix equals the reference, so both energies must agree although the gain is -20 dB and
    // the crossfade rewrites these buffers. The measure has to use the mix as it came in.
    std::vector<float> left(tone.begin(), tone.begin() + 1600), right = left;
    play_reference(f, *p, 0, left, right);
    // The reader owns this cursor. Reading moves it to the number of events written, so a second
    // read returns nothing.
    std::uint64_t read = 0;
    const auto events = read_reference_events(*p, read);
    ASSERT_EQ(events.size(), 2u);  // two windows of 800
    EXPECT_EQ(read, 2u);
    EXPECT_GT(events[1].mix_energy, 0.0);
    EXPECT_NEAR(events[1].reference_energy, events[1].mix_energy, 1e-12);
    EXPECT_TRUE(read_reference_events(*p, read).empty());
}

TEST(ReferencePlayer, JumpRestartsTheWindowAndSlowReadersGetTheNewest128) {
    auto p = new_reference_player(audio_of({{0.0f}}, 8000), 0);
    ReferenceFollower f = new_reference_follower(8000);
    play(f, *p, 0, 700);
    // Without the restart, 700 + 700 frames would have completed a window of 800.
    play(f, *p, 10000, 700);  // a jump: the 700 frames counted before are dropped
    EXPECT_EQ(p->events_written.load(), 0u);
    play(f, *p, 10700, 100);
    EXPECT_EQ(p->events_written.load(), 1u);

    // Adds 299 windows without a jump, making 300. A reader still at 0 gets the last 128 and its
    // cursor goes to 300, so the 172 older events are skipped.
    play(f, *p, 10800, 299 * 800);
    EXPECT_EQ(p->events_written.load(), 300u);
    std::uint64_t read = 0;
    EXPECT_EQ(read_reference_events(*p, read).size(), 128u);
    EXPECT_EQ(read, 300u);
}

TEST(ReferencePlayer, PlayingAllocatesNothing) {
    auto p = new_reference_player(audio_of({std::vector<float>(48000, 0.5f)}, 48000), 0);
    set_reference_gain(*p, 0.0);
    set_reference_mode(*p, true);
    ReferenceFollower f = new_reference_follower(48000);
    std::vector<float> left(256), right(256);
    // Counting starts after the buffers exist, so what is counted is the playing itself.
    testsupport::CountAllocations counting;
    for (std::uint64_t b = 0; b < 40; ++b) play_reference(f, *p, b * 256, left, right);
    EXPECT_EQ(counting.count(), 0u);
    // 40 blocks are 10240 frames, enough for two windows of 4800, so writing events is covered by
    // the count too.
    EXPECT_EQ(p->events_written.load(), 2u);
}

}  // namespace
}  // namespace daw::graph
