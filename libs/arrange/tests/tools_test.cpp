/*
 * Checks which command clip_tool_command builds when a tool is used on a clip, and which clips
 * that command names. The tests work on the same small project, in which audio clips 1 and 2 are
 * unmuted on the first track and MIDI clip 3 is muted on the second. A result is an optional
 * command holding a variant, so a test first asserts the expected alternative and only then reads
 * it with std::get.
 */
#include <gtest/gtest.h>

#include "arrange/tests/arrange_fixture.hpp"
#include "arrange/tools.hpp"

namespace daw::arrange {
namespace {

namespace cmd = gui::cmd;
using model::ClipId;

// Clips 1 and 3 differ in track, kind and mute state, so a selection of both shows that a command
// reaches across all three.
model::Project two_clips_one_muted() {
    model::Project p = testing::project_with_tracks(2);
    p.tracks[0].clips.push_back(testing::audio_clip(1, 0.0, 4.0));
    p.tracks[0].clips.push_back(testing::audio_clip(2, 5.0, 4.0));
    p.tracks[1].midi_clips.push_back(testing::midi_clip(3, 0.0, 4.0));
    p.tracks[1].midi_clips[0].muted = true;
    return p;
}

std::vector<std::uint64_t> ids(const std::vector<ClipId>& clips) {
    std::vector<std::uint64_t> out;
    for (ClipId c : clips) out.push_back(c.value);
    return out;
}

// The clicked clip alone unless it is selected; then the whole selection, in id order.
TEST(ClipTools, ActOnTheClipOrTheSelectionItBelongsTo) {
    const model::Project p = two_clips_one_muted();
    struct Case { ClipSelection selection; std::uint64_t clip; std::vector<std::uint64_t> acted; };
    // In the second case clip 2 is selected but clip 1 is clicked, so clip 2 must stay untouched.
    // The third gives the selection as 3, 1 and expects 1, 3.
    for (const Case& k : std::vector<Case>{
             {{}, 1, {1}},
             {{ClipId{2}}, 1, {1}},
             {{ClipId{3}, ClipId{1}}, 1, {1, 3}},
         }) {
        const auto split = clip_tool_command(p, k.selection, kToolScissors, ClipId{k.clip}, 2.5, kDefaultPaintColour);
        ASSERT_TRUE(split && std::holds_alternative<cmd::SplitClips>(split->value));
        EXPECT_EQ(ids(std::get<cmd::SplitClips>(split->value).clips), k.acted);
        EXPECT_EQ(std::get<cmd::SplitClips>(split->value).at, 2.5);
        for (std::uint8_t tool : {kToolColour, std::uint8_t(kToolColour + 1)}) {  // every tool past Mute paints
            const auto paint = clip_tool_command(p, k.selection, tool, ClipId{k.clip}, 0.0, model::Color{1, 2, 3});
            ASSERT_TRUE(paint && std::holds_alternative<cmd::SetClipColor>(paint->value));
            const cmd::SetClipColor& c = std::get<cmd::SetClipColor>(paint->value);
            EXPECT_EQ(ids(c.clips), k.acted);
            EXPECT_EQ(c.color.color(), (model::Color{1, 2, 3}));
        }
    }
}

// The clicked clip's own state decides: a muted clip unmutes everything acted on, and back.
TEST(ClipTools, MuteFlipsTheClickedClip) {
    const model::Project p = two_clips_one_muted();
    // Clicking unmuted clip 1 mutes both 1 and 3; clicking muted clip 3 unmutes both, although
    // clip 1 was unmuted already.
    for (auto [clip, muted] : {std::pair{1u, true}, std::pair{3u, false}}) {
        const auto sent = clip_tool_command(p, {ClipId{1}, ClipId{3}}, kToolMute, ClipId{clip}, 0.0, kDefaultPaintColour);
        ASSERT_TRUE(sent && std::holds_alternative<cmd::SetClipsMuted>(sent->value));
        EXPECT_EQ(std::get<cmd::SetClipsMuted>(sent->value).muted, muted);
        EXPECT_EQ(ids(std::get<cmd::SetClipsMuted>(sent->value).clips), (std::vector<std::uint64_t>{1, 3}));
    }
}

TEST(ClipTools, SelectionAndStretchLeaveClipsToTheirZones) {
    const model::Project p = two_clips_one_muted();
    for (std::uint8_t tool : {kToolSelect, kToolStretch}) {
        EXPECT_FALSE(tool_takes_clips(tool));
        // Clip 1 exists, so the empty result here comes from the tool and not from a failed
        // lookup.
        EXPECT_FALSE(clip_tool_command(p, {}, tool, ClipId{1}, 1.0, kDefaultPaintColour));
    }
    for (std::uint8_t tool : {kToolScissors, kToolMute, kToolColour, std::uint8_t(kToolColour + 1)}) {
        EXPECT_TRUE(tool_takes_clips(tool));
        // The tool does take clips, but id 99 is not in the project, so there is no command.
        EXPECT_FALSE(clip_tool_command(p, {}, tool, ClipId{99}, 1.0, kDefaultPaintColour)) << "a clip that is gone";
    }
}

}  // namespace
}  // namespace daw::arrange
