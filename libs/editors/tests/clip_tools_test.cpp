/*
 * Checks what a click with each clip tool does: which tool a number stands for, where the scissors
 * cut, which clips are acted on and which command comes out. The click function only builds a
 * command or returns nothing. The project is passed as const, so the tests read the command's
 * fields instead of looking for changed clips.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>

#include "editors/clip_tools.hpp"

namespace daw::editors {
namespace {

namespace m = daw::model;
namespace cmd = daw::gui::cmd;

// Zero gives no tool, like 1, and a number above the last tool gives the last one.
TEST(ClipTools, ToolNumbersMapToTools) {
    EXPECT_EQ(clip_tool_of(0), ClipTool::None);
    EXPECT_EQ(clip_tool_of(1), ClipTool::None);
    EXPECT_EQ(clip_tool_of(2), ClipTool::Scissors);
    EXPECT_EQ(clip_tool_of(3), ClipTool::Mute);
    EXPECT_EQ(clip_tool_of(4), ClipTool::Colour);
    EXPECT_EQ(clip_tool_of(9), ClipTool::Colour);
}

TEST(ClipTools, ScissorsCutOnTheGridUnlessNoStepIsGiven) {
    const double quarter = 0.5;  // a 1/4 grid at 120 BPM
    const double huge = std::numeric_limits<double>::max();
    struct Case {
        double pointer;
        std::optional<double> step;
        double cut;
    } cases[] = {
        {1.13, quarter, 1.0},           // snapped to the nearest quarter
        {1.13, std::nullopt, 1.13},     // Ctrl held or snap off
        {1.3, quarter, 1.5},
        {-0.7, quarter, 0.0},           // never before the song's start
        {-0.7, std::nullopt, 0.0},
        {huge, 1e-300, huge},           // the nearest line is not finite: left unsnapped
        {2.2, 0.0, 2.2},                // a zero step does not snap
    };
    // The cut is the nearest multiple of the step: 1.13 / 0.5 = 2.26 rounds to 2, giving 1.0, and
    // 1.3 / 0.5 = 2.6 rounds to 3, giving 1.5. With the huge pointer the division overflows to
    // infinity, so the pointer time itself is kept.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(scissors_time(c.pointer, c.step), c.cut) << c.pointer;
}

// One clip of each kind, on its own track: audio clip 1 is muted, MIDI clip 2 is not, video clip 3
// is muted. The mute cases depend on these states and on the lookup reaching all three lists.
m::Project three_clip_project() {
    m::Project p;
    m::Track audio, keys, picture;
    m::Clip a;
    a.id = m::ClipId{1};
    a.muted = true;
    audio.clips.push_back(a);
    m::MidiClip b;
    b.id = m::ClipId{2};
    keys.midi_clips.push_back(b);
    m::VideoClip v;
    v.id = m::ClipId{3};
    v.muted = true;
    picture.video = true;
    picture.video_clips.push_back(v);
    p.tracks.push_back(audio);
    p.tracks.push_back(keys);
    p.tracks.push_back(picture);
    return p;
}

TEST(ClipTools, AClickActsOnTheSelectionOnlyWhenTheClickedClipIsInIt) {
    const std::vector<m::ClipId> selected{m::ClipId{1}, m::ClipId{2}};
    EXPECT_EQ(acted_on_clips(selected, m::ClipId{2}), selected);
    EXPECT_EQ(acted_on_clips(selected, m::ClipId{3}), std::vector<m::ClipId>{m::ClipId{3}});
    EXPECT_EQ(acted_on_clips({}, m::ClipId{3}), std::vector<m::ClipId>{m::ClipId{3}});
}

TEST(ClipTools, EachToolSendsItsCommand) {
    const m::Project p = three_clip_project();
    const std::vector<m::ClipId> selected{m::ClipId{1}, m::ClipId{2}};
    const m::Color red{0xe8, 0x5c, 0x5c};

    EXPECT_FALSE(clip_tool_click(ClipTool::None, p, selected, m::ClipId{1}, 1.0, red));

    auto cut = clip_tool_click(ClipTool::Scissors, p, selected, m::ClipId{3}, 1.25, red);
    // The pointer refers into the optional command, so that must stay alive while the fields are
    // read.
    const auto* split = cut ? std::get_if<cmd::SplitClips>(&cut->value) : nullptr;
    ASSERT_TRUE(split);
    // Clip 3 is outside the selection, so it is cut alone and the selection is left out.
    EXPECT_EQ(split->clips, std::vector<m::ClipId>{m::ClipId{3}});
    EXPECT_EQ(split->at, 1.25);

    // The clicked clip decides: a muted one unmutes the whole selection, an unmuted one mutes it.
    struct MuteCase {
        std::uint64_t clicked;
        std::vector<m::ClipId> clips;
        // Clip 99 is in no track; it counts as unmuted, so the command asks to mute it.
        bool muted;
    } mutes[] = {{1, selected, false}, {2, selected, true}, {3, {m::ClipId{3}}, false}, {99, {m::ClipId{99}}, true}};
    for (const MuteCase& c : mutes) {
        auto sent = clip_tool_click(ClipTool::Mute, p, selected, m::ClipId{c.clicked}, 0.0, red);
        const auto* mute = sent ? std::get_if<cmd::SetClipsMuted>(&sent->value) : nullptr;
        ASSERT_TRUE(mute) << c.clicked;
        EXPECT_EQ(mute->clips, c.clips) << c.clicked;
        EXPECT_EQ(mute->muted, c.muted) << c.clicked;
    }

    auto paint = clip_tool_click(ClipTool::Colour, p, selected, m::ClipId{2}, 0.0, red);
    const auto* colour = paint ? std::get_if<cmd::SetClipColor>(&paint->value) : nullptr;
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->clips, selected);
    EXPECT_EQ(colour->color.color(), std::optional<m::Color>(red));
}

}  // namespace
}  // namespace daw::editors
