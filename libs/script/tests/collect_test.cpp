/*
 * Checks how the files a song uses are gathered into its project folder, and how those it does not
 * use are found and set aside. collect_files copies outside files, points the sources at the
 * copies and reports what was redirected, missing or unusable. remove_unused_sources edits the
 * project's source list, while unused_files and move_unused_files deal with the files on disk. The
 * tests build both sides in temporary folders, then compare the report with the project and, where
 * it matters, with the disk.
 */
#include <fstream>
#include <gtest/gtest.h>

#include "graph/missing_source.hpp"
#include "script/collect.hpp"
#include "script/session_import.hpp"
#include "script/session_edits.hpp"
#include "script/versions.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/script_fixture.hpp"

namespace daw::script {
namespace {

using namespace testing;
namespace m = daw::model;

// Makes the parent folders first, because an output stream does not create them and would fail
// without a word. The stream is a temporary, so the file is closed when the statement ends.
void write_bytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// 48 frames at 48000 per second are one millisecond, the same length as the takes written in the
// copying test.
m::AudioSource source(std::uint64_t id, const fs::path& path) {
    return m::AudioSource{m::AudioSourceId{id}, path, 48000, 1, 48, ""};
}

TEST(Collect, RefusesFoldersOutsideTheProject) {
    TempFolder dir;
    ScriptSession s = make_session(two_tracks(), dir.path);
    // The last path begins inside the project folder but climbs out of it: Audio/../../x comes
    // down to ../x.
    for (const fs::path& folder : {fs::path(".."), fs::path("/tmp"), fs::path("Audio/../../x")}) {
        auto r = collect_files(s, folder);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "files are collected into a folder inside the project folder");
    }
    // The project folder itself is allowed as the target.
    EXPECT_TRUE(collect_files(s, "."));
}

TEST(Collect, CopiesOutsideFilesOnceAndReusesOnlyTheSameFile) {
    TempFolder dir;
    TempFolder outside;
    // Takes of 48 frames each, told apart by their samples.
    const auto take = [](const fs::path& path, float seed) {
        write_test_wav(path, 48000, 48, seed);
        return fs::file_size(path);
    };
    // The sizes are kept to check the byte count of the report; the tom's is not, as that file is
    // not to be copied.
    const std::uint64_t kick = take(outside.path / "kick.wav", 1.0f), snare = take(outside.path / "snare.wav", 2.0f),
                        hat = take(outside.path / "hat.wav", 3.0f);
    take(outside.path / "tom.wav", 4.0f);
    take(dir.path / "Audio" / "snare.wav", 5.0f);  // same name, other content
    take(dir.path / "Audio" / "hat.wav", 3.0f);    // same bytes, another file
    fs::create_symlink(outside.path / "tom.wav", dir.path / "Audio" / "tom.wav");  // the file itself
    m::Project p = two_tracks();
    p.audio_sources.push_back(source(1, outside.path / "kick.wav"));
    // Two sources share one file, which must be copied once while both paths are redirected.
    p.audio_sources.push_back(source(2, outside.path / "kick.wav"));
    p.audio_sources.push_back(source(3, outside.path / "snare.wav"));
    p.audio_sources.push_back(source(4, outside.path / "hat.wav"));
    p.audio_sources.push_back(source(5, outside.path / "gone.wav"));
    // This file is not written either, yet it does not appear among the missing: its path already
    // lies in the project folder.
    p.audio_sources.push_back(source(6, dir.path / "inside.wav"));
    p.audio_sources.push_back(source(7, outside.path / "tom.wav"));
    ScriptSession s = make_session(p, dir.path);
    auto r = collect_files(s, "Audio");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->bytes, kick + snare + hat);  // the kick once
    // One entry per file, not per source, in the order of the sources: kick, snare, hat, tom.
    ASSERT_EQ(r->redirected.size(), 4u);
    EXPECT_TRUE(r->redirected[0].copied);
    // The name is taken by other content, so the copy gets a number before its extension.
    EXPECT_EQ(r->redirected[1].to, dir.path / "Audio" / "snare 2.wav");
    EXPECT_TRUE(r->redirected[2].copied);
    // Equal bytes are not enough for reuse: the hat in the folder is a separate file, so a second
    // copy is made beside it.
    EXPECT_EQ(r->redirected[2].to, dir.path / "Audio" / "hat 2.wav");
    // The link in the folder leads to the outside file, so the source is redirected to it without
    // a copy.
    EXPECT_FALSE(r->redirected[3].copied);
    EXPECT_EQ(r->missing, std::vector<fs::path>{outside.path / "gone.wav"});
    const auto& sources = s.project().audio_sources;
    EXPECT_EQ(sources[0].path, dir.path / "Audio" / "kick.wav");
    EXPECT_EQ(sources[1].path, dir.path / "Audio" / "kick.wav");
    EXPECT_EQ(sources[3].path, dir.path / "Audio" / "hat 2.wav");
    EXPECT_EQ(sources[4].path, outside.path / "gone.wav");
    EXPECT_EQ(sources[5].path, dir.path / "inside.wav");
    EXPECT_EQ(sources[6].path, dir.path / "Audio" / "tom.wav");
    ASSERT_TRUE(session_undo(s));
    EXPECT_EQ(s.project().audio_sources[0].path, outside.path / "kick.wav");
}

// A file outside the folder that is not the one the project recorded (another take in its place,
// or the take damaged) is not copied in as if it were the song's: the source keeps its path, and
// the file is named with what is wrong and what to do.
TEST(Collect, LeavesAFileThatIsNotTheSourcesOwnWhereItIs) {
    struct Case {
        const char* what;
        void (*spoil)(const fs::path&);
        graph::SourceTrouble trouble;
    };
    // The replaced take keeps rate and length and differs in its samples alone, so it can still be
    // read but counts as changed. The other two cannot be read as whole audio files.
    const Case cases[] = {
        {"replaced", [](const fs::path& f) { write_test_wav(f, 48000, 4800, 7.0f); }, graph::SourceTrouble::Changed},
        {"damaged", [](const fs::path& f) { write_bytes(f, "RIFF junk, no audio"); }, graph::SourceTrouble::Unreadable},
        {"cut short", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); }, graph::SourceTrouble::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir, outside;
        write_test_wav(outside.path / "good.wav", 48000, 4800, 1.0f);
        write_test_wav(outside.path / "bad.wav", 48000, 4800, 2.0f);
        ScriptSession s = make_session(m::project_new("Song", 48000, 120.0), dir.path);
        // The files are imported while they are still good, so that the project records what they
        // were; spoiling them before this would make the spoiled file the recorded one.
        auto imported = import_files(s, {{std::nullopt, outside.path / "good.wav"}, {std::nullopt, outside.path / "bad.wav"}}, 0.0);
        ASSERT_TRUE(imported && imported->failed.empty());
        c.spoil(outside.path / "bad.wav");

        auto r = collect_files(s, "Audio");
        ASSERT_TRUE(r) << r.error().message();
        // The bad file does not fail the call, and the good one is still collected.
        ASSERT_EQ(r->redirected.size(), 1u);
        EXPECT_EQ(r->redirected[0].from, outside.path / "good.wav");
        ASSERT_EQ(r->unusable.size(), 1u);
        EXPECT_EQ(r->unusable[0].path, outside.path / "bad.wav");
        const std::string& reason = r->unusable[0].reason;
        EXPECT_NE(reason.find("source 2"), std::string::npos) << reason;
        EXPECT_NE(reason.find("bad.wav"), std::string::npos) << reason;
        // The reason names the source and its file, and closes with the advice that fits the kind
        // of trouble.
        EXPECT_TRUE(reason.ends_with(graph::trouble_advice(c.trouble))) << reason;
        EXPECT_EQ(s.project().audio_sources[1].path, outside.path / "bad.wav");
        EXPECT_FALSE(fs::exists(dir.path / "Audio" / "bad.wav"));
    }
}

TEST(Collect, OnlyMissingFilesMakesNoUndoStep) {
    TempFolder dir;
    m::Project p = two_tracks();
    p.audio_sources.push_back(source(1, "/nonexistent/x.wav"));
    ScriptSession s = make_session(p, dir.path);
    auto r = collect_files(s, "Audio");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->missing.size(), 1u);
    // A missing file is reported in a successful result, but with no path changed there is nothing
    // to undo.
    EXPECT_FALSE(session_undo(s));
}

TEST(Unused, SkipsUsedVersionedAndSpecialFolders) {
    TempFolder dir;
    // The contents do not matter here, just names and places. The ending counts in capitals too,
    // the text file is passed over, and folders ending in .analysis are skipped at the top and
    // further down.
    for (const char* f : {"used.wav", "loose.WAV", "notes.txt", "Takes/Old/a.flac", "Unused/b.wav",
                          "Versions/c.wav", "song.analysis/d.wav", "Takes/x.analysis/e.wav", "versioned.wav"})
        write_bytes(dir.path / f, f);
    m::Project p = two_tracks();
    p.audio_sources.push_back(source(1, dir.path / "used.wav"));
    p.audio_sources.push_back(source(2, dir.path / "versioned.wav"));
    ScriptSession s = make_session(p, dir.path);
    // The version has to be saved while both sources are still listed: after the next line it is
    // what keeps used.wav and versioned.wav from counting as unused.
    ASSERT_TRUE(save_version(s, "keep"));
    ASSERT_TRUE(remove_unused_sources(s));
    EXPECT_TRUE(s.project().audio_sources.empty());
    auto unused = unused_files(s);
    ASSERT_TRUE(unused) << unused.error().message();
    const std::vector<fs::path> expected{dir.path / "Takes/Old/a.flac", dir.path / "loose.WAV"};
    EXPECT_EQ(*unused, expected);

    // Takes the place the moved file would get under Unused, so the move has to pick the name a
    // 2.flac; the subfolders Takes/Old are kept.
    write_bytes(dir.path / "Unused/Takes/Old/a.flac", "older");
    auto moved = move_unused_files(s);
    ASSERT_TRUE(moved);
    ASSERT_EQ(moved->size(), 2u);
    EXPECT_EQ((*moved)[0].second, dir.path / "Unused/Takes/Old/a 2.flac");
    EXPECT_EQ((*moved)[1].second, dir.path / "Unused/loose.WAV");
    EXPECT_TRUE(fs::exists(dir.path / "versioned.wav"));
    EXPECT_TRUE(unused_files(s)->empty());
}

TEST(Unused, RemoveUnusedSources) {
    TempFolder dir;
    m::Project p = two_tracks();
    p.audio_sources.push_back(source(1, dir.path / "a.wav"));
    p.audio_sources.push_back(source(2, dir.path / "b.wav"));
    // The clip plays source 1 for 0.001 seconds, its whole 48 frames, which leaves source 2 as the
    // unused one.
    p.tracks[0].clips.push_back(make_audio_clip(m::ClipId{1}, "a", m::AudioSourceId{1}, 0.0, 0.0, 0.001));
    ScriptSession s = make_session(p, dir.path);
    auto removed = remove_unused_sources(s);
    ASSERT_TRUE(removed);
    // Neither file was ever written, so the answer comes from the project's clips and not from the
    // disk.
    EXPECT_EQ(*removed, std::vector<fs::path>{dir.path / "b.wav"});
    EXPECT_TRUE(remove_unused_sources(s)->empty());
    ASSERT_TRUE(session_undo(s));
    EXPECT_EQ(s.project().audio_sources.size(), 2u);
    // The second removal found nothing and made no step, so after one undo none is left.
    EXPECT_FALSE(session_undo(s));
}

}  // namespace
}  // namespace daw::script
