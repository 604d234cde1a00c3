/*
 * Checks the calls an application window makes on a session: adding audio files as clips while a
 * progress counter advances, and setting a track's signal preparation. Files are written to a
 * temporary folder and added, and the resulting project is compared with expected values or with a
 * second session that imported the same files by decoding them whole. One call that adds several
 * files makes a single undo step.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "graph/audio_cache.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "script/session_window.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/script_fixture.hpp"

namespace daw::script {
namespace {

using namespace testing;
namespace m = daw::model;

TEST(WindowOperations, AddedFilesAdvanceTheWindowsProgressFileByFile) {
    TempFolder dir;
    write_test_wav(dir.path / "a.wav", 48000, 4800);
    write_test_wav(dir.path / "b.wav", 48000, 4800);
    ScriptSession s = make_session(two_tracks(), dir.path);
    ImportProgress progress;
    progress.total = 3;
    // The first file names an existing track; the others name none and get a new one if they can
    // be read. The missing file uses no track, so b.wav becomes track 3.
    auto added = add_files_as_clips(s, {{m::TrackId{2}, "a.wav"}, {std::nullopt, "gone.wav"}, {std::nullopt, "b.wav"}},
                                    0.5, progress);
    ASSERT_TRUE(added) << added.error().message();
    // A file that fails is counted as done too, so the counter reaches the total set by the
    // caller.
    EXPECT_EQ(progress.done.load(), 3u);
    EXPECT_EQ(added->tracks, (std::vector<m::TrackId>{m::TrackId{2}, m::TrackId{3}}));
    ASSERT_EQ(added->failed.size(), 1u);
    EXPECT_TRUE(added->failed[0].starts_with("gone.wav: ")) << added->failed[0];
    EXPECT_EQ(s.project().tracks[2].name, "b");
    EXPECT_EQ(s.controller.undo_steps(), 1u);
}

// The window reads the files it adds in blocks and keeps none of their decoded audio; the sources
// it records are those of a decoding import, content hash included.
TEST(WindowOperations, AddedFilesAreReadInBlocksIntoTheRecordsADecodingImportMakes) {
    TempFolder dir;
    write_test_wav(dir.path / "a.wav", 48000, 4800);
    write_test_wav(dir.path / "b44.wav", 44100, 44100);
    ScriptSession window = make_session(two_tracks(), dir.path);
    ScriptSession decoding = make_session(two_tracks(), dir.path);
    ImportProgress progress;
    auto added = add_files_as_clips(window, {{std::nullopt, "a.wav"}, {std::nullopt, "b44.wav"}}, 0.0, progress);
    ASSERT_TRUE(added) << added.error().message();
    auto decoded = import_files(decoding, {{std::nullopt, "a.wav"}, {std::nullopt, "b44.wav"}}, 0.0);
    ASSERT_TRUE(decoded) << decoded.error().message();
    // The decoded audio is in one cache and not in the other, which proves that the two sessions
    // took different routes. Without this the comparison below could be comparing a route with
    // itself.
    EXPECT_TRUE(session_audio_cache(window).entries.empty());
    EXPECT_FALSE(session_audio_cache(decoding).entries.empty());
    ASSERT_EQ(window.project().audio_sources.size(), 2u);
    EXPECT_TRUE(window.project().audio_sources == decoding.project().audio_sources);
    for (std::size_t i = 0; i < 2; ++i) {
        const m::AudioSource& a = window.project().audio_sources[i];
        const m::AudioSource& b = decoding.project().audio_sources[i];
        EXPECT_EQ(a.path, b.path);
        EXPECT_EQ(a.content_hash, b.content_hash);
        EXPECT_TRUE(a.content_hash.starts_with("sha256:"));
    }
    // Both sessions began with the same project and the same counters, so even the identifiers of
    // the new tracks and clips have to agree.
    EXPECT_TRUE(window.project().tracks == decoding.project().tracks);
}

TEST(WindowOperations, TrackPrepChangesOnlyWhenItDiffers) {
    TempFolder dir;
    ScriptSession s = make_session(two_tracks(), dir.path);
    m::SignalPrep prep;
    prep.invert_left = true;
    prep.high_pass = m::CutFilter{80.0, 12};
    ASSERT_TRUE(set_track_prep_if_changed(s, m::TrackId{1}, prep));
    EXPECT_EQ(s.controller.undo_steps(), 1u);
    // The same value again succeeds but adds no undo step. An unknown track is still an error, not
    // a case of nothing to change.
    ASSERT_TRUE(set_track_prep_if_changed(s, m::TrackId{1}, prep));
    EXPECT_EQ(s.controller.undo_steps(), 1u);
    EXPECT_EQ(set_track_prep_if_changed(s, m::TrackId{7}, prep).error().message(), "track 7 not found");
}

}  // namespace
}  // namespace daw::script
