// Note analysis and dub alignment from the window, on a real session without the worker thread.
#include <gtest/gtest.h>

#include <numbers>

#include <fmt/format.h>

#include "gui/handler.hpp"
#include "gui/status.hpp"
#include "gui/tests/bridge_fixture.hpp"
#include "testsupport/audio_fixture.hpp"

namespace daw::gui {
namespace {

using namespace testing;
namespace m = daw::model;

// Runs note analysis, pitch analysis and dub alignment through run_control_command, which answers
// nullopt on success and an error text on refusal. The findings do not come back with that answer:
// the command leaves them in a shared slot on the backend, and the tests read them there. Project
// state is read separately under the session lock, with the guard confined to an inner block or to
// the end of a test, so no command here runs while the test itself holds the lock. The audio is
// generated into a temporary folder, which lets the expected pitch and timing be worked out from
// how it was made.
TEST(AnalysisCommands, NoteAnalysisFillsItsSlotAndStoresNothing) {
    TempFolder folder;
    script::testing::write_test_wav(folder.path / "tone.wav", 48000, 48000 * 4);
    GuiBackend backend = backend_on(tone_clips(48000 * 4, {{0.0, 2.0}, {3.0, 2.0}}), folder.path);
    EXPECT_EQ(run_control_command(backend, cmd::AnalyzeClipNotes{m::ClipId{99}}).has_value(), true);
    EXPECT_FALSE(backend.note_analysis);

    EXPECT_EQ(run_control_command(backend, cmd::AnalyzeClipNotes{m::ClipId{5}}), std::nullopt);
    ASSERT_TRUE(backend.note_analysis);
    ASSERT_TRUE(backend.note_analysis->clip);
    EXPECT_EQ(backend.note_analysis->clip->id, m::ClipId{5});
    // The streamed text is evaluated only when the expectation fails, which is when error holds
    // something, so the dereference never meets an empty value.
    EXPECT_FALSE(backend.note_analysis->error) << *backend.note_analysis->error;
    EXPECT_FALSE(backend.note_analysis->clip->pitch_map.notes.empty());
    auto guard = backend.session.lock();
    // The notes found live in the slot alone: the project's own clip keeps an empty pitch map, and
    // with no edit made there is nothing to undo.
    EXPECT_TRUE((*guard)->project().tracks[0].clips[0].pitch_map.notes.empty());
    EXPECT_EQ((*guard)->controller.undo_steps(), 0u);
}

TEST(AnalysisCommands, PitchAnalysisIsPublishedWithTheClipsKey) {
    TempFolder folder;
    script::testing::write_test_wav(folder.path / "tone.wav", 48000, 48000 * 4);
    GuiBackend backend = backend_on(tone_clips(48000 * 4, {{0.0, 2.0}}), folder.path);
    // The refused clip must leave the slot null, so that the window is not handed a result for a
    // clip that does not exist.
    EXPECT_EQ(run_control_command(backend, cmd::AnalyseClipPitch{m::ClipId{99}}), "clip 99 not found");
    EXPECT_FALSE(backend.pitch_analysis);
    ASSERT_EQ(run_control_command(backend, cmd::AnalyseClipPitch{m::ClipId{5}}), std::nullopt);
    ASSERT_TRUE(backend.pitch_analysis);
    const PitchAnalysisSlot& slot = *backend.pitch_analysis;
    EXPECT_EQ(slot.clip, m::ClipId{5});
    EXPECT_FALSE(slot.error) << *slot.error;
    ASSERT_TRUE(slot.track);
    // The clip is 2 s long and has no warp points, so the analysed stretch ends at exactly 2.0.
    EXPECT_EQ(slot.warp_end, 2.0);
    // The test tone is a steady sine of 0.05 radians per sample.
    const double hz = 0.05 * 48000.0 / (2.0 * std::numbers::pi);
    std::size_t voiced = 0;
    for (const auto& frame : slot.track->frames)
        if (frame.hz) {
            ++voiced;
            // 0.05 * 48000 / (2 * pi) is about 381.97 Hz, so a voiced frame may read from about
            // 379.97 to 383.97 Hz.
            EXPECT_NEAR(*frame.hz, hz, 2.0);
        }
    // Without this count the loop above would also pass on a track in which no frame was voiced.
    EXPECT_GT(voiced, slot.track->frames.size() / 2);
    // Shared pointers compare by address, so the status record has to carry the very same slot,
    // not an equal copy.
    EXPECT_EQ(build_gui_update(backend)->pitch_analysis, backend.pitch_analysis);
}

TEST(AnalysisCommands, RefusedAlignmentsKeepTheEarlierResult) {
    TempFolder folder;
    script::testing::write_test_wav(folder.path / "tone.wav", 48000, 48000 * 4);
    GuiBackend backend = backend_on(tone_clips(48000 * 4, {{0.0, 2.0}, {3.0, 2.0}}), folder.path);
    EXPECT_EQ(run_control_command(backend, cmd::AlignDubs{{}, {m::ClipId{5}}, m::ClipId{5}}),
              "dubs must be distinct clips other than the guide");
    // 65 is one above the limit. The entries are also duplicates, so the expected text shows that
    // the batch size is judged before distinctness.
    std::vector<m::ClipId> many(65, m::ClipId{6});
    EXPECT_EQ(run_control_command(backend, cmd::AlignDubs{{}, many, m::ClipId{5}}), "at most 64 dubs per batch");
    EXPECT_FALSE(backend.alignment_result);
}

// The takes window's request reaches the align operation whole: a dub 50 ms late moves back, its
// notes and links are left alone unless asked for, and unlinking is a request of its own.
TEST(AnalysisCommands, AlignmentResultsCarryEachDubsFigures) {
    TempFolder folder;
    const auto f = [&](const char* name) { return (folder.path / name).string(); };
    script::testing::sox(fmt::format("-n -r 48000 -c 1 '{}' synth 3 pinknoise tremolo 3 100 vol 0.5", f("guide.wav")));
    // The dub is the guide with 50 ms of silence put in front, cut back to 3 s, so the same sound
    // arrives 0.05 s later.
    script::testing::sox(fmt::format("'{}' '{}' pad 0.05 trim 0 3", f("guide.wav"), f("dub.wav")));
    GuiBackend backend = backend_on(two_tracks(), folder.path);
    ASSERT_EQ(run_control_command(backend, cmd::RunScript{"import_clip(1, \"guide.wav\", 1.0);"
                                                          "import_clip(2, \"dub.wav\", 1.0);"}),
              std::nullopt);
    m::ClipId guide, dub;
    {
        auto guard = backend.session.lock();
        guide = (*guard)->project().tracks[0].clips[0].id;
        dub = (*guard)->project().tracks[1].clips[0].id;
    }
    cmd::DubAlignOptions align;
    align.level = 0.8;
    ASSERT_EQ(run_control_command(backend, cmd::AlignDubs{align, {dub}, guide}), std::nullopt);
    ASSERT_TRUE(backend.alignment_result);
    EXPECT_EQ(backend.alignment_result->guide, guide);
    // The slot carries the number one past the counter as it stands when run_control_command has
    // returned.
    EXPECT_EQ(backend.alignment_result->command_number, backend.finished_commands + 1);
    ASSERT_EQ(backend.alignment_result->results.size(), 1u);
    const DubAlignment& entry = backend.alignment_result->results[0];
    EXPECT_EQ(entry.clip, dub);
    ASSERT_TRUE(entry.timing);
    EXPECT_GE(entry.timing->points, 2u);
    EXPECT_NEAR(entry.timing->moved_ms, -50.0, 1.0);
    EXPECT_FALSE(entry.notes);
    EXPECT_FALSE(entry.curve);
    EXPECT_EQ(entry.level, 0.8);
    {
        auto guard = backend.session.lock();
        const m::Clip& clip = (*guard)->project().tracks[1].clips[0];
        // Both clips were imported at 1.0 s, so moving the dub 50 ms earlier puts its start at 1.0
        // - 0.05 = 0.95 s.
        EXPECT_NEAR(clip.timeline_start_sec, 0.95, 0.001);
        ASSERT_TRUE(clip.level_follow);
        EXPECT_EQ(clip.level_follow->guide, guide);
    }

    cmd::DubAlignOptions unlink;
    // With timing off and both amounts at zero the request moves nothing and only takes the level
    // link away.
    unlink.timing = false;
    unlink.curve = 0.0;
    unlink.level = 0.0;
    ASSERT_EQ(run_control_command(backend, cmd::AlignDubs{unlink, {dub}, guide}), std::nullopt);
    EXPECT_FALSE(backend.alignment_result->results.at(0).timing);
    auto guard = backend.session.lock();
    const m::Clip& clip = (*guard)->project().tracks[1].clips[0];
    EXPECT_FALSE(clip.level_follow);
    EXPECT_NEAR(clip.timeline_start_sec, 0.95, 0.001);  // the timing stays
}

}  // namespace
}  // namespace daw::gui
