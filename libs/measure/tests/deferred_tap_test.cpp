/*
 * Feeds the same blocks to taps with different numbers of worker threads and compares what each
 * analysis received. A recording tap stores its calls, and the run without threads is the
 * reference for the others. The recorded calls are read only after finish, which also brings out
 * an exception thrown during analysis.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "measure/deferred_tap.hpp"

namespace {

using namespace daw;

// Owns copies of the samples, because the spans given to analyse are only views. The defaulted
// comparison makes a whole run comparable, position and samples alike.
struct Call {
    std::uint64_t position;
    std::vector<float> left, right;
    bool operator==(const Call&) const = default;
};

// Records every call it analyses; a call at `fail_at` throws.
class RecordingTap final : public measure::DeferredTap {
public:
    // The default is the largest 64-bit value, a position no test here reaches, so such a tap does
    // not throw.
    RecordingTap(measure::AnalysisWorkers& workers, std::uint64_t fail_at = ~0ull)
        : DeferredTap(workers), fail_at_(fail_at) {}
    std::vector<Call> calls;

protected:
    void analyse(std::uint64_t position, std::span<const float> left, std::span<const float> right) override {
        // Throws before recording, so the failing call is missing from the list.
        if (position == fail_at_) throw std::runtime_error("analysis failed");
        calls.push_back({position, {left.begin(), left.end()}, {right.begin(), right.end()}});
    }

private:
    std::uint64_t fail_at_;
};

// Blocks of uneven lengths (a render's last block is short, a tap may see gaps), several taps fed
// in turn as the render mixes them.
std::vector<std::vector<Call>> feed(std::size_t threads, std::size_t taps) {
    measure::AnalysisWorkers workers(threads, "test tap");
    std::vector<std::shared_ptr<RecordingTap>> list;
    for (std::size_t t = 0; t < taps; ++t) list.push_back(std::make_shared<RecordingTap>(workers));
    std::uint64_t position = 0;
    for (std::size_t block = 0; block < 90; ++block) {
        // Blocks 6, 13, 20 and so on have 1000 frames, the others 4096.
        const std::size_t frames = block % 7 == 6 ? 1000 : 4096;
        for (std::size_t t = 0; t < taps; ++t) {
            std::vector<float> left(frames), right(frames);
            for (std::size_t i = 0; i < frames; ++i) {
                // Every sample encodes its position and its tap, so a swapped, shifted or
                // misrouted block shows up. The values stay far below 2^24, where floats still
                // hold whole numbers exactly.
                left[i] = static_cast<float>(position + i) + static_cast<float>(t);
                right[i] = -left[i];
            }
            // Both buffers die at the end of this pass, so later analysis must not depend on them.
            list[t]->push(position, left, right);
        }
        // After blocks 10, 21 and so on the position skips 512 frames, leaving a gap.
        position += frames + (block % 11 == 10 ? 512 : 0);
    }
    std::vector<std::vector<Call>> out;
    for (const auto& tap : list) {
        tap->finish();
        out.push_back(tap->calls);
    }
    return out;
}

TEST(DeferredTap, AnalysesExactlyTheCallsItWasGivenWhateverTheWorkers) {
    const std::vector<std::vector<Call>> inline_calls = feed(0, 3);
    ASSERT_EQ(inline_calls[0].size(), 90u);
    EXPECT_EQ(inline_calls[1][77].position, inline_calls[0][77].position);
    EXPECT_EQ(inline_calls[1][77].left.front(), inline_calls[0][77].left.front() + 1.0f);
    for (std::size_t threads : {1u, 2u, 8u}) EXPECT_EQ(feed(threads, 3), inline_calls) << threads << " threads";
}

TEST(DeferredTap, AnAnalysisFailureComesOutOfFinishAndStopsTheRest) {
    for (std::size_t threads : {0u, 2u}) {
        measure::AnalysisWorkers workers(threads, "test tap");
        auto tap = std::make_shared<RecordingTap>(workers, 4096 * 20);
        std::vector<float> block(4096, 0.5f);
        // Blocks 0 to 19 are recorded and block 20 throws. The 40 pushes after it must neither
        // throw nor add calls, so 20 remain.
        for (std::uint64_t b = 0; b < 60; ++b) tap->push(b * 4096, block, block);
        EXPECT_THROW(tap->finish(), std::runtime_error) << threads << " threads";
        EXPECT_EQ(tap->calls.size(), 20u) << threads << " threads";
    }
}

}  // namespace
