#include <gtest/gtest.h>

#include <tuple>

#include "arrange/selection.hpp"
#include "arrange/tests/arrange_fixture.hpp"

namespace daw::arrange {
namespace {

using testing::audio_clip;
using testing::project_with_tracks;
using model::ClipId;
using model::TrackId;

TEST(Selection, ClicksAndDragStarts) {
    const ClipId a{1}, b{2}, c{3};
    struct Case { ClipSelection before; ClipId clip; SelectPress press; bool modifier; ClipSelection after; };
    for (const Case& k : std::vector<Case>{
             {{a, b}, c, SelectPress::Click, false, {c}},
             {{a, b}, c, SelectPress::Click, true, {a, b, c}},
             {{a, b}, a, SelectPress::Click, true, {b}},
             {{a, b}, a, SelectPress::DragStart, false, {a, b}},
             {{a, b}, c, SelectPress::DragStart, false, {c}},
             {{a, b}, c, SelectPress::DragStart, true, {a, b, c}},
         }) {
        ClipSelection s = k.before;
        clip_click_select(s, k.clip, k.press, k.modifier);
        EXPECT_EQ(s, k.after);
    }
}

using Move = std::tuple<std::uint64_t, std::uint64_t, double>;  // clip, track, start
Move move(std::uint64_t clip, std::uint64_t track, double start) { return {clip, track, start}; }

std::vector<Move> moves_of(const model::Project& p, const ClipSelection& selected, ClipId clip, TrackId target,
                           double start) {
    std::vector<Move> out;
    for (const gui::cmd::ClipMove& m : selection_moves(p, selected, clip, target, start))
        out.emplace_back(m.clip, m.track.value, m.start_sec);
    return out;
}

TEST(Selection, SelectedClipsMoveTogether) {
    // Six tracks; selected clips on the tracks with indices 0, 1 and 4; the clip on index 1 dragged
    // two rows down and 1 s later.
    model::Project p = project_with_tracks(6);
    p.tracks[0].clips.push_back(audio_clip(10, 1, 1));
    p.tracks[1].clips.push_back(audio_clip(11, 2, 1));
    p.tracks[4].clips.push_back(audio_clip(14, 3, 1));
    const ClipSelection selected{ClipId{10}, ClipId{11}, ClipId{14}};
    EXPECT_EQ(moves_of(p, selected, ClipId{11}, TrackId{4}, 3.0),
              (std::vector<Move>{move(10, 3, 2), move(11, 4, 3), move(14, 5, 4)}));

    // Not selected, or alone: the move as asked.
    EXPECT_EQ(moves_of(p, {ClipId{10}, ClipId{14}}, ClipId{11}, TrackId{6}, 9.0),
              (std::vector<Move>{move(11, 6, 9)}));
    EXPECT_TRUE(moves_of(p, selected, ClipId{99}, TrackId{1}, 0).empty());

    // Never before 0: starts 2 s and 5 s, the 5 s clip dragged to 1 s.
    model::Project q = project_with_tracks(1);
    q.tracks[0].clips.push_back(audio_clip(1, 2, 1));
    q.tracks[0].clips.push_back(audio_clip(2, 5, 1));
    EXPECT_EQ(moves_of(q, {ClipId{1}, ClipId{2}}, ClipId{2}, TrackId{1}, 1.0),
              (std::vector<Move>{move(1, 1, 0), move(2, 1, 3)}));
}

TEST(Selection, ClipsNeverLandOnFoldersOrAcrossTheVideoDivide) {
    model::Project p = project_with_tracks(4);
    p.tracks[1].video = true;
    p.tracks[2].folder = true;
    model::VideoClip v;
    v.id = ClipId{20};
    v.timeline_start_sec = 0;
    v.duration_sec = 1;
    p.tracks[1].video_clips.push_back(v);
    p.tracks[0].clips.push_back(audio_clip(10, 0, 1));
    p.tracks[3].clips.push_back(audio_clip(13, 0, 1));
    // One row down: the audio clip would land on the video track, the video clip on the folder,
    // so both stay; the clip on the last track has no row below.
    EXPECT_EQ(moves_of(p, {ClipId{10}, ClipId{20}, ClipId{13}}, ClipId{10}, TrackId{2}, 0),
              (std::vector<Move>{move(10, 1, 0), move(20, 2, 0), move(13, 4, 0)}));
}

}  // namespace
}  // namespace daw::arrange
