/*
 * Runs the version and file name routines against real temporary folders, from single names up to
 * saving, loading, comparing and restoring through a ScriptSession. The files in the Versions
 * folder are the state that matters: the next number and the listing are expected to follow from
 * what lies there. Several tests therefore remove, copy or plant files between calls and then look
 * at the numbers that come out.
 */
#include <fstream>
#include <gtest/gtest.h>

#include "script/batch.hpp"
#include "script/session_edits.hpp"
#include "script/versions.hpp"
#include "testsupport/script_fixture.hpp"

namespace daw::script {
namespace {

using namespace testing;
namespace m = daw::model;

TEST(VersionLabel, MakesFileSafeLabels) {
    // Blanks and dots at the ends go first, then characters unfit for a file name become one
    // underscore apiece; a text with nothing left gives "version".
    const std::pair<const char*, const char*> cases[] = {
        {"  first  ", "first"},     {" . .. ", "version"},      {"", "version"},
        {"a/b:c", "a_b_c"},         {"mix\t2", "mix_2"},        {"take...", "take"},
        {"\"q\"*<>?\\|", "_q_______"}, {"caf\xC3\xA9 \xC2\x85", "caf\xC3\xA9"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(version_label(in), out) << in;
    EXPECT_EQ(version_label(std::string(100, 'x')), std::string(80, 'x'));
    // U+0080 takes two bytes but becomes one underscore. U+0085 in the table above is also a
    // control character, yet at the end of a text it is trimmed like a blank.
    EXPECT_EQ(version_label("\xC2\x80x"), "_x");
}

TEST(FreeFileNames, SafeNamesAndNumberedNames) {
    EXPECT_EQ(safe_file_name("  My: mix?.  "), "My_ mix_");
    EXPECT_EQ(safe_file_name(" ... "), "untitled");
    EXPECT_EQ(safe_file_name(std::string(100, 'x')), std::string(100, 'x'));  // no length limit
    // Linux counts a file name's bytes (at most 255): long characters are cut sooner, never split.
    std::string clefs, accents;
    // A clef takes 4 bytes, so 80 of them are within the label's 80 characters but make 320 bytes;
    // the cut at 200 bytes leaves 50.
    for (int i = 0; i < 80; ++i) clefs += "\xF0\x9D\x84\x9E";
    for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";
    EXPECT_EQ(version_label(clefs), clefs.substr(0, 200));
    EXPECT_EQ(safe_file_name(accents), accents.substr(0, 200));
    // The last letter would end at byte 201, so it is dropped whole and 199 bytes remain.
    EXPECT_EQ(safe_file_name(std::string(199, 'x') + "\xC3\xA9"), std::string(199, 'x'));
    EXPECT_EQ(safe_file_name("a/b"), "a_b");
    TempFolder dir;
    EXPECT_EQ(*numbered_file_name(dir.path, "Song - Vocals.wav"), dir.path / "Song - Vocals.wav");
    std::ofstream(dir.path / "Song - Vocals.wav") << "x";
    std::ofstream(dir.path / "Song - Vocals 2.wav") << "x";
    // A link to nothing still occupies its name, so with 2 and 3 taken the answer is 4.
    fs::create_symlink(dir.path / "gone", dir.path / "Song - Vocals 3.wav");
    EXPECT_EQ(*numbered_file_name(dir.path, "Song - Vocals.wav"), dir.path / "Song - Vocals 4.wav");
    EXPECT_EQ(normalize_plain_path("/a/./b/../c"), fs::path("/a/c"));

    // A name that cannot be looked at is neither free nor taken: the search stops with the error
    // (it used to go on for ever).
    auto blocked = numbered_file_name(dir.path, std::string(300, 'x') + ".wav");
    ASSERT_FALSE(blocked);
    EXPECT_NE(blocked.error().message().find("File name too long"), std::string::npos) << blocked.error().message();
}

TEST(VersionListing, NumbersLabelsAndSkippedNames) {
    TempFolder dir;
    // A folder without a Versions folder has an empty list, not an error.
    EXPECT_TRUE(list_versions(dir.path)->empty());
    fs::create_directories(dir.path / "Versions");
    // Four of these count: 002, +7, 001 and "004 ", whose label is empty. The others lack a blank
    // after the number, have no valid number or another extension; 4294967296 is one more than 32
    // bits can hold.
    for (const char* name : {"002 b.orvo", "+7 plus.ORVO", "001 a.orvo", "010.orvo", "x y.orvo", "- z.orvo",
                             "4294967296 big.orvo", "3 three.txt", "004 .orvo"})
        std::ofstream(dir.path / "Versions" / name) << "x";
    auto listed = list_versions(dir.path);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 4u);
    EXPECT_EQ((*listed)[0].number, 1u);
    EXPECT_EQ((*listed)[0].label, "a");
    EXPECT_EQ((*listed)[1].number, 2u);
    EXPECT_EQ((*listed)[2].number, 4u);
    EXPECT_EQ((*listed)[2].label, "");
    EXPECT_EQ((*listed)[3].number, 7u);
}

TEST(VersionDate, UtcText) {
    using namespace std::chrono;
    EXPECT_EQ(utc_date_text(system_clock::time_point(seconds(1709967900))), "2024-03-09 07:05:00 UTC");
    // A time before 1970 is shown as the start of 1970.
    EXPECT_EQ(utc_date_text(system_clock::time_point(seconds(-5))), "1970-01-01 00:00:00 UTC");
}

TEST(Versions, SaveNumbersFromExistingFiles) {
    TempFolder dir;
    ScriptSession s = make_session(two_tracks(), dir.path);
    auto first = save_version(s, "first");
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->number, 1u);
    EXPECT_EQ(first->path, dir.path / "Versions" / "001 first.orvo");
    EXPECT_TRUE(fs::exists(first->path));
    // Numbers come from the files present, so removing the only version makes 1 free again.
    fs::remove(first->path);
    EXPECT_EQ(save_version(s, "again")->number, 1u);
    // The next number is the highest plus one: with 1 and 5 present it is 6, and the gap from 2 to
    // 4 stays.
    fs::copy_file(dir.path / "Versions" / "001 again.orvo", dir.path / "Versions" / "005 five.orvo");
    auto sixth = save_version(s, " a/b: ");
    ASSERT_TRUE(sixth);
    EXPECT_EQ(sixth->number, 6u);
    EXPECT_EQ(sixth->path.filename(), "006 a_b_.orvo");

    begin_session_batch(s);
    auto refused = save_version(s, "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "save a version after the batch ends");
    ASSERT_TRUE(rollback_batch_in_session(s));
    // Versions 1, 5 and 6: the refused save left no file behind.
    EXPECT_EQ(list_versions(dir.path)->size(), 3u);
}

TEST(Versions, SourcePathsRoundTripThroughVersionFolder) {
    TempFolder dir;
    TempFolder other;
    m::Project p = two_tracks();
    p.audio_sources.push_back(m::AudioSource{m::AudioSourceId{1}, "media/kick.wav", 48000, 1, 48, ""});
    // One source lies below the project folder and one outside it. Both must come back with their
    // full paths although the version file is stored one folder deeper.
    p.audio_sources.push_back(m::AudioSource{m::AudioSourceId{2}, other.path / "snare.wav", 48000, 1, 48, ""});
    ScriptSession s = make_session(p, dir.path);
    auto saved = save_version(s, "v");
    ASSERT_TRUE(saved);
    auto loaded = load_version(s, 1);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(loaded->project.audio_sources[0].path, dir.path / "media/kick.wav");
    EXPECT_EQ(loaded->project.audio_sources[1].path, other.path / "snare.wav");
    auto none = load_version(s, 2);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "there is no version 2");
}

TEST(Versions, RestoreKeepsCurrentAndUndoesInOneStep) {
    TempFolder dir;
    ScriptSession s = make_session(two_tracks(), dir.path);
    ASSERT_TRUE(save_version(s, "one"));  // 1
    ASSERT_TRUE(save_version(s, "two"));  // 2
    ASSERT_TRUE(save_version(s, "three"));  // 3
    ASSERT_TRUE(rename_track(s, m::TrackId{1}, "Changed"));
    auto changes = compare_version(s, 3, std::nullopt);
    ASSERT_TRUE(changes);
    EXPECT_FALSE(changes->empty());
    // Nothing was edited between the first two saves, so they hold equal projects.
    EXPECT_TRUE(compare_version(s, 1, 2)->empty());

    // Keeping the current state saves it as version 4 before version 3 replaces it.
    ASSERT_TRUE(restore_version(s, 3, true));
    auto listed = list_versions(dir.path);
    ASSERT_EQ(listed->size(), 4u);
    EXPECT_EQ(listed->back().label, "before restoring 003");
    EXPECT_EQ(s.project().tracks[0].name, "Lead");
    EXPECT_TRUE(compare_version(s, 3, std::nullopt)->empty());
    // One undo must bring back the renamed track, so the whole replacement has to be a single
    // step.
    ASSERT_TRUE(session_undo(s));
    EXPECT_EQ(s.project().tracks[0].name, "Changed");

    begin_session_batch(s);
    // The save of the current state is refused inside a batch, and the restore must then stop
    // before it touches the project. Without that save, as below, a restore in a batch works.
    auto refused = restore_version(s, 1, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "save a version after the batch ends");
    EXPECT_EQ(s.project().tracks[0].name, "Changed");
    ASSERT_TRUE(restore_version(s, 1, false));
    EXPECT_EQ(s.project().tracks[0].name, "Lead");
    ASSERT_TRUE(rollback_batch_in_session(s));
}

TEST(Versions, RestoreRaisesIdCounters) {
    TempFolder dir;
    m::Project p = two_tracks();
    p.tracks.push_back(track(40, "Far"));
    ScriptSession s = make_session(p, dir.path);
    ASSERT_TRUE(save_version(s, "big"));
    ASSERT_TRUE(session_remove_track(s, m::TrackId{40}));
    // Puts the counter below the id 40 that the saved version uses. The restore must lift it to
    // 41, or a later new track could get an id already in use.
    s.next_track_id = 3;
    ASSERT_TRUE(restore_version(s, 1, false));
    EXPECT_EQ(s.next_track_id, 41);
}

}  // namespace
}  // namespace daw::script
