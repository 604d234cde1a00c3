// Clip commands of the arrange view's handles on a real session without the worker thread.
#include <gtest/gtest.h>

#include "gui/handler.hpp"
#include "gui/tests/bridge_fixture.hpp"
#include "testsupport/audio_fixture.hpp"

namespace daw::gui {
namespace {

using namespace testing;
namespace m = daw::model;

// Drives the clip commands behind the arrange view's handles and menus: fades, stretching,
// trimming, stacking order, transposition, muting and splitting. Each test places clips on the
// first track, runs a command and reads the track back from the session. An Undo then often has to
// restore the earlier state in a single step, which shows that the command recorded all its
// changes as one edit. Refusals come back as texts, and some tests also check that a refused
// command left the clip or the undo count alone.
TEST(ClipHandleCommands, FadesAreOneUndoStep) {
    TempFolder folder;
    GuiBackend backend = backend_on(tone_clips(48000 * 10, {{0.0, 4.0}}), folder.path);
    // Returns a copy and drops the lock on return, so the next command does not run with the
    // session still locked by this test.
    auto clip = [&] {
        auto guard = backend.session.lock();
        return (*guard)->project().tracks[0].clips[0];
    };
    EXPECT_EQ(run_control_command(backend, cmd::SetClipFades{m::ClipId{5}, 0.5, 1.25}), std::nullopt);
    EXPECT_EQ(clip().fade_in_sec, 0.5);
    EXPECT_EQ(clip().fade_out_sec, 1.25);
    EXPECT_EQ(run_control_command(backend, cmd::Undo{}), std::nullopt);
    EXPECT_EQ(clip().fade_in_sec, 0.0);
    EXPECT_EQ(clip().fade_out_sec, 0.0);
    // Clip ids from the fixture start at 5, so 99 names no clip and has to be refused.
    EXPECT_TRUE(run_control_command(backend, cmd::SetClipFades{m::ClipId{99}, 0.5, 0}).has_value());
}

TEST(ClipHandleCommands, SizeClipStretchesToTheNewStartAndLength) {
    TempFolder folder;
    script::testing::write_test_wav(folder.path / "tone.wav", 48000, 48000 * 10);
    GuiBackend backend = backend_on(tone_clips(48000 * 10, {{0.0, 4.0}}), folder.path);
    auto clip = [&] {
        auto guard = backend.session.lock();
        return (*guard)->project().tracks[0].clips[0];
    };
    const m::Clip before = clip();
    // The clip goes from 0..4 s to a start of 1 s and a length of 6 s, so its right edge lands at
    // 7 s on the timeline.
    EXPECT_EQ(run_control_command(backend, cmd::SizeClip{m::ClipId{5}, 1.0, 6.0}), std::nullopt);
    EXPECT_EQ(clip().timeline_start_sec, 1.0);
    EXPECT_EQ(clip().duration_sec, 6.0);
    EXPECT_EQ(clip().source_offset_sec, before.source_offset_sec);  // the same source, played slower
    ASSERT_FALSE(clip().warp_map.points.empty());
    // Warp points count from the clip's own start, not from the project's: the last one is at 6.0
    // although the clip ends at 7.0. It maps to source second 4.0, so 4 s of sound are spread over
    // 6 s.
    EXPECT_EQ(clip().warp_map.points.back().timeline_sec, 6.0);
    EXPECT_EQ(clip().warp_map.points.back().source_sec, 4.0);
    EXPECT_EQ(run_control_command(backend, cmd::Undo{}), std::nullopt);
    // Comparing the whole clip after one Undo proves that start, length and warp map were changed
    // in the same step.
    EXPECT_EQ(clip(), before);
    EXPECT_EQ(run_control_command(backend, cmd::SizeClip{m::ClipId{5}, 1.0, 0.0}), "invalid stretch");
    EXPECT_EQ(run_control_command(backend, cmd::SizeClip{m::ClipId{77}, 1.0, 2.0}), "clip 77 not found");
}

TEST(ClipHandleCommands, AnAnalysedOrWarpedClipMovesButIsNotTrimmed) {
    m::Project warped = tone_clips(48000 * 10, {{0.0, 4.0}});
    // The middle point plays source second 2.5 at clip second 2, so the first half runs faster
    // than the second, and a changed length or offset would no longer fit these pairs.
    warped.tracks[0].clips[0].warp_map.points = {{0, 0}, {2, 2.5}, {4, 4}};
    m::Project analysed = tone_clips(48000 * 10, {{0.0, 4.0}});
    m::PitchNote note;
    note.end_sec = 1.0;
    note.pitch_midi = 60;
    analysed.tracks[0].clips[0].pitch_map.notes.push_back(note);
    // Both kinds of clip go through the same steps, each on a backend and folder of its own, so
    // nothing carries over from the first pass.
    for (const m::Project& p : {warped, analysed}) {
        TempFolder folder;
        script::testing::write_test_wav(folder.path / "tone.wav", 48000, 48000 * 10);
        GuiBackend backend = backend_on(p, folder.path);
        auto clip = [&] {
            auto guard = backend.session.lock();
            return (*guard)->project().tracks[0].clips[0];
        };
        const m::Clip before = clip();
        // The clip window's Apply with only the start changed.
        EXPECT_EQ(run_control_command(backend, cmd::TrimClip{m::ClipId{5}, 2.5, 0.0, 4.0}), std::nullopt);
        EXPECT_EQ(clip().timeline_start_sec, 2.5);
        EXPECT_EQ(clip().warp_map, before.warp_map);
        EXPECT_EQ(clip().pitch_map, before.pitch_map);
        // The start is the one already reached and only the length differs, 3.0 against 4.0, so
        // the refusal comes from the trim and not from the move.
        EXPECT_EQ(run_control_command(backend, cmd::TrimClip{m::ClipId{5}, 2.5, 0.0, 3.0}),
                  "A clip with found notes or warp markers keeps its length and source offset: they are tied to the sound "
                  "under them; it can still be moved");
        EXPECT_EQ(clip().duration_sec, 4.0);
    }
}

TEST(ClipHandleCommands, BringClipToFrontPutsTheTakeOnTop) {
    m::Project p = tone_clips(48000 * 10, {{0.0, 4.0}});
    m::Clip second = p.tracks[0].clips[0];
    second.id = m::ClipId{6};
    // Clip 6 covers 2..6 s and clip 5 covers 0..4 s, so they overlap from 2 to 4 s, where stacking
    // matters.
    second.timeline_start_sec = 2;
    p.tracks[0].clips.push_back(second);
    TempFolder folder;
    GuiBackend backend = backend_on(p, folder.path);
    auto order = [&] {
        auto guard = backend.session.lock();
        std::vector<std::uint64_t> ids;
        for (const m::Clip& c : (*guard)->project().tracks[0].clips) ids.push_back(c.id.value);
        return ids;
    };
    EXPECT_EQ(run_control_command(backend, cmd::BringClipToFront{m::ClipId{5}}), std::nullopt);
    // The front clip is the last in the track's list: bringing 5 to the front turns {5, 6} into
    // {6, 5}.
    EXPECT_EQ(order(), (std::vector<std::uint64_t>{6, 5}));
    EXPECT_EQ(run_control_command(backend, cmd::Undo{}), std::nullopt);
    EXPECT_EQ(order(), (std::vector<std::uint64_t>{5, 6}));
    EXPECT_TRUE(run_control_command(backend, cmd::BringClipToFront{m::ClipId{99}}).has_value());
}

// The clip tools of the timeline's menus: transposition within an octave either way, muting and
// splitting, each one undo step.
TEST(ClipHandleCommands, TransposeMuteAndSplitAreOneStepEach) {
    TempFolder folder;
    script::testing::write_test_wav(folder.path / "tone.wav", 48000, 48000 * 10);
    GuiBackend backend = backend_on(tone_clips(48000 * 10, {{0.0, 4.0}}), folder.path);
    // Copies the list out under the lock; a reference into the project would be read after the
    // guard is gone.
    const auto clips = [&] {
        auto guard = backend.session.lock();
        const auto& list = (*guard)->project().tracks[0].clips;
        return std::vector<m::Clip>(list.begin(), list.end());
    };
    const auto steps = [&] {
        auto guard = backend.session.lock();
        return (*guard)->controller.undo_steps();
    };
    // The command takes cents while its message speaks of semitones: 1200 cents are 12 semitones,
    // so 1200.5 is just outside and 1200 is the last value allowed.
    EXPECT_EQ(run_control_command(backend, cmd::SetClipsTranspose{{m::ClipId{5}}, 1200.5}),
              "transposition must be -12..12 semitones");
    EXPECT_EQ(run_control_command(backend, cmd::SetClipsTranspose{{m::ClipId{5}}, 1200}), std::nullopt);
    EXPECT_EQ(clips()[0].duration_sec, 4.0) << "the clip keeps its length";
    EXPECT_EQ(run_control_command(backend, cmd::SetClipsMuted{{m::ClipId{5}}, true}), std::nullopt);
    EXPECT_TRUE(clips()[0].muted);
    // Two steps, for the transposition and the mute; the refused 1200.5 added none.
    EXPECT_EQ(steps(), 2u);
    EXPECT_EQ(run_control_command(backend, cmd::SplitClips{{m::ClipId{5}}, 1.5}), std::nullopt);
    ASSERT_EQ(clips().size(), 2u);
    // The split must neither lose nor repeat time: the two parts still add up to the original 4 s.
    EXPECT_EQ(clips()[0].duration_sec + clips()[1].duration_sec, 4.0);
    EXPECT_EQ(steps(), 3u);
    EXPECT_EQ(run_control_command(backend, cmd::Undo{}), std::nullopt);
    EXPECT_EQ(clips().size(), 1u);
}

}  // namespace
}  // namespace daw::gui
