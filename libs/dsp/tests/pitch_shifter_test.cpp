/*
 * Tests the streaming pitch shifter on sine tones: its sizes and clamping, the pitch and level it
 * produces, and how it carries on from one call to the next. A shifter remembers the position it
 * expects next; a call that starts there continues the sound, and one that starts elsewhere resets
 * it. To prove that processing does not touch the heap, the global operator new is replaced for
 * the whole test program and counts calls while a flag is set.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "dsp/stream_pitch.hpp"
#include "dsp_test_signals.hpp"

// Counts heap allocations while a test asks for it, to show that processing never allocates.
namespace {
std::atomic<bool> g_counting{false};
// Relaxed order is enough for both atomics, since no other data is handed between threads through
// them.
std::atomic<int> g_allocations{0};
}  // namespace

// The replacements pair malloc with free; GCC cannot see that through inlined std containers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may return null for a size of 0, which would look like running out of memory, so one
    // byte is requested instead.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form must be replaced along with the plain one, so that memory from malloc goes back
// through free whichever form is called.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace daw::dsp {
namespace {

using testing::rms_of;
using testing::sine_wave;
using testing::zero_crossing_hz;

// Feeds the same source to both channels and returns the left output. The shifter is passed by
// reference, so its position carries over to the caller's next run.
std::vector<float> run_blocks(StreamPitch& s, const std::vector<float>& src, std::int64_t start, std::size_t total,
                              std::size_t block) {
    std::vector<float> left(total), right(total);
    for (std::size_t done = 0; done < total; done += block) {
        // The last block may be short: 48000 frames in blocks of 256 make 187 full blocks and one
        // of 128.
        const std::size_t v = std::min(block, total - done);
        s.process(src, src, start + static_cast<std::int64_t>(done), std::span(left).subspan(done, v),
                  std::span(right).subspan(done, v));
    }
    return left;
}

TEST(StreamPitch, SizesFollowTheRateAndTranspositionIsClamped) {
    const StreamPitch s = new_stream_pitch(48000, 2, 3.0);
    EXPECT_EQ(s.frame_size(), 2048u);
    EXPECT_EQ(s.hop(), 512u);
    EXPECT_EQ(s.ring_length(), 16384u);
    // The shift is limited to one octave either way, so 24 semitones give ratio 2 and -30 give
    // 0.5. The channel count is likewise brought into 1..2.
    EXPECT_DOUBLE_EQ(new_stream_pitch(48000, 1, 24.0).ratio(), 2.0);
    EXPECT_DOUBLE_EQ(new_stream_pitch(48000, 1, -30.0).ratio(), 0.5);
    EXPECT_EQ(new_stream_pitch(48000, 0, 1.0).channel_count(), 1u);
    EXPECT_EQ(new_stream_pitch(48000, 5, 1.0).channel_count(), 2u);
}

TEST(StreamPitch, ShiftsTheFrequencyInStreamingBlocks) {
    const auto tone = sine_wave(440.0, 48000, 96000);
    for (const auto& [semitones, hz] : std::vector<std::pair<double, double>>{{12.0, 880.0}, {-12.0, 220.0}, {7.0, 440.0 * std::exp2(7.0 / 12.0)}}) {
        StreamPitch s = new_stream_pitch(48000, 1, semitones);
        const auto out = run_blocks(s, tone, 0, 48000, 256);
        EXPECT_NEAR(zero_crossing_hz(out, 48000), hz, hz * 0.002) << semitones;
        // The level is measured over the middle half of the output, leaving out the first quarter
        // second where the shifter starts up. The target is the RMS of a sine with amplitude 0.5,
        // about 0.354.
        EXPECT_NEAR(rms_of(std::span(out).subspan(12000, 24000)), 0.5 / std::sqrt(2.0), 0.03) << semitones;
    }
}

TEST(StreamPitch, ContinuesSeamlesslyAndResetsOnJumps) {
    const auto tone = sine_wave(300.0, 48000, 20000);
    StreamPitch whole = new_stream_pitch(48000, 1, 5.0);
    const auto one_call = run_blocks(whole, tone, 0, 2000, 2000);
    StreamPitch parts = new_stream_pitch(48000, 1, 5.0);
    const auto first = run_blocks(parts, tone, 0, 1000, 1000);
    EXPECT_EQ(parts.next_position(), 1000);
    // Starts at next_position(), so it continues the first run. The joined halves must equal the
    // single call sample for sample, which means block sizes leave no trace in the output.
    const auto second = run_blocks(parts, tone, 1000, 1000, 1000);
    std::vector<float> joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    EXPECT_EQ(joined, one_call);
    // Asking for 1000 again is a jump: the same as a fresh shifter started there.
    const auto again = run_blocks(parts, tone, 1000, 1000, 1000);
    StreamPitch fresh = new_stream_pitch(48000, 1, 5.0);
    EXPECT_EQ(again, run_blocks(fresh, tone, 1000, 1000, 1000));
}

TEST(StreamPitch, MonoSilenceAndEmptyCalls) {
    const auto tone = sine_wave(500.0, 44100, 10000);
    StreamPitch mono = new_stream_pitch(44100, 1, -3.0);
    std::vector<float> l(4000), r(4000);
    mono.process(tone, tone, 0, l, r);
    EXPECT_EQ(l, r);
    EXPECT_GT(rms_of(l), 0.1);

    const std::vector<float> silence(10000, 0.0f);
    StreamPitch quiet = new_stream_pitch(44100, 2, 4.0);
    // Filling the outputs with 1 shows that process writes the zeros itself.
    std::vector<float> ql(4000, 1.0f), qr(4000, 1.0f);
    quiet.process(silence, silence, 0, ql, qr);
    EXPECT_EQ(ql, std::vector<float>(4000, 0.0f));
    EXPECT_EQ(qr, std::vector<float>(4000, 0.0f));

    StreamPitch idle = new_stream_pitch(44100, 2, 4.0);
    std::vector<float> none;
    // An empty left output makes this an empty call even though the right one has room, and the
    // shifter stays without a position.
    idle.process(tone, tone, 123, none, l);
    EXPECT_FALSE(idle.positioned());
}

TEST(StreamPitch, ProcessingNeverAllocates) {
    const auto left = sine_wave(330.0, 48000, 48000);
    const auto right = sine_wave(550.0, 48000, 48000);
    StreamPitch s = new_stream_pitch(48000, 2, 12.0);
    // Buffers and shifter are built before counting starts, so their own allocations stay out of
    // the tally.
    std::vector<float> ol(256), orr(256);
    g_allocations = 0;
    g_counting = true;
    for (std::int64_t pos = 0; pos < 20000; pos += 256) s.process(left, right, pos, ol, orr);
    s.process(left, right, 5, ol, orr);  // a jump resets without allocating either
    // Counting stops before the expectations, because the test framework may allocate.
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_NE(ol, orr);
}

}  // namespace
}  // namespace daw::dsp
