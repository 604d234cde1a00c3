#include <gtest/gtest.h>

#include "editors/audio_side.hpp"

namespace daw::editors {
namespace {

model::Clip clip_with(std::uint64_t id, model::ClipAlgorithm algorithm, double duration = 2.0) {
    model::Clip clip;
    clip.id = model::ClipId{id};
    clip.algorithm = algorithm;
    clip.duration_sec = duration;
    return clip;
}

TEST(AudioSide, AlgorithmChoiceActsOnlyOnTheCopyOfTheInspectedClip) {
    const model::Clip edited = clip_with(1, model::ClipAlgorithm::Spectral);
    const model::Clip other = clip_with(2, model::ClipAlgorithm::Voice);
    WarpState warp;
    ASSERT_TRUE(sync_warp_state(warp, edited, true));
    // The editor's clip: the copy's choice shows, and a click changes the copy.
    EXPECT_TRUE(choose_algorithm(warp, edited, model::ClipAlgorithm::Voice));
    EXPECT_EQ(shown_algorithm(warp, edited), model::ClipAlgorithm::Voice);
    EXPECT_FALSE(choose_algorithm(warp, edited, model::ClipAlgorithm::Voice));  // already chosen
    // Another clip inspected: its own algorithm shows and a click leaves the copy alone.
    EXPECT_EQ(shown_algorithm(warp, other), model::ClipAlgorithm::Voice);
    EXPECT_FALSE(choose_algorithm(warp, other, model::ClipAlgorithm::Spectral));
    EXPECT_EQ(shown_algorithm(warp, other), model::ClipAlgorithm::Voice);
    EXPECT_EQ(warp.clip, 1u);
    EXPECT_EQ(warp.algorithm, model::ClipAlgorithm::Voice);
}

TEST(AudioSide, WorkingCopyWaitsForTheWorkerBeforeTakingAnotherClip) {
    const model::Clip first = clip_with(1, model::ClipAlgorithm::Spectral, 2.0);
    const model::Clip second = clip_with(2, model::ClipAlgorithm::Voice, 3.0);
    WarpState warp;
    ASSERT_TRUE(sync_warp_state(warp, first, true));
    ASSERT_EQ(warp.points.size(), 2u);  // the identity map of a clip without one
    EXPECT_DOUBLE_EQ(warp.points.back().timeline_sec, 2.0);
    warp.selected = 1;
    // Commands still unanswered: the copy stays the first clip's, and is none of the second's.
    EXPECT_FALSE(sync_warp_state(warp, second, false));
    EXPECT_EQ(warp.clip, 1u);
    EXPECT_TRUE(sync_warp_state(warp, second, true));
    EXPECT_EQ(warp.algorithm, model::ClipAlgorithm::Voice);
    EXPECT_DOUBLE_EQ(warp.points.back().timeline_sec, 3.0);
    EXPECT_EQ(warp.selected, 0u);  // a new clip starts at its first point
}

}  // namespace
}  // namespace daw::editors
