/*
 * Runs batch_detect_voices on a session holding one imported clip and checks what it leaves in the
 * project, the undo history and the batch state. The test is one sequence on a shared session: two
 * successful batches, two undos, refused batches, then a last success, so each part relies on the
 * state left by the one before. Undo counts are compared with the count taken after the import.
 */
#include <gtest/gtest.h>

#include "tools/note_edit_batch.hpp"
#include "script/session_import.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;

struct ClipFixture {
    // The wav has to be in the folder before import_files is asked for it by its bare name.
    ClipFixture() : session(script::testing::make_session(m::project_new("Song", 48000, 120.0), dir.path)) {
        script::testing::write_test_wav(dir.path / "a.wav", 48000, 48000);
        auto imported = script::import_files(session, {{std::nullopt, "a.wav"}}, 0.0);
        EXPECT_TRUE(imported && imported->failed.empty());
    }
    // Looked up anew on each call, so a check after an edit or undo reads the current project.
    const m::Clip& clip() const { return session.project().tracks[0].clips[0]; }
    // Must stay declared before session, whose initializer reads dir.path; members are built in
    // declaration order.
    script::testing::TempFolder dir;
    script::ScriptSession session;
};

std::vector<m::PitchNote> notes(double shift) {
    m::PitchNote note;
    note.start_sec = 0.1;
    note.end_sec = 0.5;
    note.pitch_midi = 60;
    note.shift_cents = shift;
    return {note};
}

TEST(NoteEditBatch, StoresAllOrNothingAsOneUndoStep) {
    ClipFixture f;
    const m::ClipId id = f.clip().id;
    const std::size_t steps = f.session.controller.undo_steps();
    ASSERT_TRUE(tools::batch_detect_voices(f.session, id, notes(100), true, false).has_value());
    EXPECT_EQ(f.clip().algorithm, m::ClipAlgorithm::Voice);
    EXPECT_EQ(f.clip().pitch_map.notes.size(), 1u);
    EXPECT_EQ(f.session.controller.undo_steps(), steps + 1);
    EXPECT_FALSE(f.session.in_batch());

    ASSERT_TRUE(tools::batch_detect_voices(f.session, id, notes(200), false, false).has_value());
    EXPECT_EQ(f.session.controller.undo_steps(), steps + 2);

    // A step that fails leaves the clip's algorithm and notes as they were, and no batch open.
    ASSERT_TRUE(f.session.controller.undo());
    // The second undo returns the clip to Spectral with no notes, which the checks below count on.
    ASSERT_TRUE(f.session.controller.undo());
    for (const auto& list : {notes(5000), notes(-5000)}) {
        auto failed = tools::batch_detect_voices(f.session, id, list, true, true);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(f.clip().algorithm, m::ClipAlgorithm::Spectral);
        EXPECT_TRUE(f.clip().pitch_map.notes.empty());
        EXPECT_FALSE(f.session.in_batch());
    }
    EXPECT_FALSE(tools::batch_detect_voices(f.session, m::ClipId{99}, notes(0), false, false).has_value());

    // Looking for a second voice runs inside the same step; a steady tone has none.
    ASSERT_TRUE(tools::batch_detect_voices(f.session, id, notes(100), true, true).has_value());
    EXPECT_EQ(f.clip().pitch_map.notes.size(), 1u);
    EXPECT_EQ(f.clip().algorithm, m::ClipAlgorithm::Voice);
    // Both earlier batches were undone and the refused ones added nothing, so one new step gives
    // steps + 1.
    EXPECT_EQ(f.session.controller.undo_steps(), steps + 1);
}

}  // namespace
