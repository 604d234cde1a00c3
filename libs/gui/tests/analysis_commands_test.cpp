// Note analysis and dub alignment from the window, on a real session without the worker thread.
#include <gtest/gtest.h>

#include "gui/handler.hpp"
#include "gui/tests/bridge_fixture.hpp"
#include "testsupport/audio_fixture.hpp"

namespace daw::gui {
namespace {

using namespace testing;
namespace m = daw::model;

// Track 1 holds clips 5 and 6 of one mono tone (0.05 rad a sample: about 382 Hz at 48 kHz).
m::Project two_clips() {
    m::Project p = two_tracks();
    m::AudioSource source;
    source.id = m::AudioSourceId{1};
    source.path = "tone.wav";
    source.sample_rate = 48000;
    source.channels = 1;
    source.duration_frames = 48000 * 4;
    p.audio_sources.push_back(source);
    for (std::uint64_t id : {5, 6}) {
        m::Clip clip;
        clip.id = m::ClipId{id};
        clip.name = "tone";
        clip.source_id = source.id;
        clip.duration_sec = 2;
        clip.timeline_start_sec = id == 5 ? 0.0 : 3.0;
        p.tracks[0].clips.push_back(clip);
    }
    return p;
}

TEST(AnalysisCommands, NoteAnalysisFillsItsSlotAndStoresNothing) {
    TempFolder folder;
    script::testing::write_test_wav(folder.path / "tone.wav", 48000, 48000 * 4);
    GuiBackend backend = backend_on(two_clips(), folder.path);
    EXPECT_EQ(run_control_command(backend, cmd::AnalyzeClipNotes{m::ClipId{99}}).has_value(), true);
    EXPECT_FALSE(backend.note_analysis);

    EXPECT_EQ(run_control_command(backend, cmd::AnalyzeClipNotes{m::ClipId{5}}), std::nullopt);
    ASSERT_TRUE(backend.note_analysis);
    ASSERT_TRUE(backend.note_analysis->clip);
    EXPECT_EQ(backend.note_analysis->clip->id, m::ClipId{5});
    EXPECT_FALSE(backend.note_analysis->error) << *backend.note_analysis->error;
    EXPECT_FALSE(backend.note_analysis->clip->pitch_map.notes.empty());
    auto guard = backend.session.lock();
    EXPECT_TRUE((*guard)->project().tracks[0].clips[0].pitch_map.notes.empty());
    EXPECT_EQ((*guard)->controller.undo_steps(), 0u);
}

TEST(AnalysisCommands, RefusedAlignmentsKeepTheEarlierResult) {
    TempFolder folder;
    script::testing::write_test_wav(folder.path / "tone.wav", 48000, 48000 * 4);
    GuiBackend backend = backend_on(two_clips(), folder.path);
    EXPECT_EQ(run_control_command(backend, cmd::AlignDubs{{}, {m::ClipId{5}}, m::ClipId{5}}),
              "dubs must be distinct clips other than the guide");
    std::vector<m::ClipId> many(65, m::ClipId{6});
    EXPECT_EQ(run_control_command(backend, cmd::AlignDubs{{}, many, m::ClipId{5}}), "at most 64 dubs per batch");
    EXPECT_FALSE(backend.alignment_result);
}

}  // namespace
}  // namespace daw::gui
