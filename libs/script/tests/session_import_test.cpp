#include <gtest/gtest.h>

#include <fstream>

#include "script/session_edits.hpp"
#include "script/session_save.hpp"
#include "script/session_import.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/script_fixture.hpp"

namespace daw::script {
namespace {

using namespace testing;
namespace m = daw::model;

TEST(SessionImport, ImportFilesKeepsGoodFilesAndUndoesAsOneStep) {
    TempFolder dir;
    write_test_wav(dir.path / "a.wav", 48000, 4800);
    write_test_wav(dir.path / "c.wav", 48000, 9600);
    ScriptSession s = make_session(m::project_new("Song", 48000, 120.0), dir.path);
    auto r = import_files(s, {{std::nullopt, "a.wav"}, {std::nullopt, "missing.wav"}, {std::nullopt, "c.wav"}}, 1.0);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->tracks.size(), 2u);
    ASSERT_EQ(r->failed.size(), 1u);
    EXPECT_TRUE(r->failed[0].starts_with("missing.wav: ")) << r->failed[0];
    const m::Project& p = s.project();
    ASSERT_EQ(p.tracks.size(), 2u);
    EXPECT_EQ(p.tracks[0].name, "a");
    ASSERT_EQ(p.tracks[1].clips.size(), 1u);
    EXPECT_EQ(p.tracks[1].clips[0].name, "c");
    EXPECT_DOUBLE_EQ(p.tracks[1].clips[0].duration_sec, 0.2);
    EXPECT_DOUBLE_EQ(p.tracks[1].clips[0].timeline_start_sec, 1.0);
    EXPECT_EQ(p.audio_sources.size(), 2u);
    // Each source carries its content hash, as a single import does: the key of its stored
    // analyses and cached renders.
    for (const m::AudioSource& source : p.audio_sources) EXPECT_TRUE(source.content_hash.starts_with("sha256:")) << source.path;
    EXPECT_NE(p.audio_sources[0].content_hash, p.audio_sources[1].content_hash);
    EXPECT_EQ(s.next_source_id, 4);
    ASSERT_TRUE(session_undo(s));
    EXPECT_TRUE(s.project().tracks.empty());
    EXPECT_TRUE(s.project().audio_sources.empty());
}

TEST(SessionImport, AllFailedAppliesNothingButUsesIds) {
    TempFolder dir;
    ScriptSession s = make_session(m::project_new("Song", 48000, 120.0), dir.path);
    auto r = import_files(s, {{std::nullopt, "x.wav"}, {std::nullopt, "y.wav"}}, 0.0);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->tracks.empty());
    EXPECT_EQ(r->failed.size(), 2u);
    EXPECT_EQ(s.next_source_id, 3);
    EXPECT_FALSE(session_undo(s));
}

TEST(SessionImport, ExhaustedClipCounterAppliesNothing) {
    TempFolder dir;
    write_test_wav(dir.path / "a.wav", 48000, 480);
    ScriptSession s = make_session(m::project_new("Song", 48000, 120.0), dir.path);
    s.next_clip_id = -1;
    auto r = import_files(s, {{std::nullopt, "a.wav"}}, 0.0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "no more script IDs are available");
    EXPECT_TRUE(s.project().audio_sources.empty());
    EXPECT_EQ(s.next_source_id, 2);
    EXPECT_FALSE(session_undo(s));
}

TEST(SessionImport, UnknownTrackFailsBeforeAnything) {
    TempFolder dir;
    write_test_wav(dir.path / "a.wav", 48000, 480);
    ScriptSession s = make_session(two_tracks(), dir.path);
    auto r = import_files(s, {{std::nullopt, "a.wav"}, {m::TrackId{9}, "a.wav"}}, 0.0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "track 9 not found");
    EXPECT_EQ(s.next_source_id, 1);
    auto c = import_clip(s, m::TrackId{9}, "a.wav", 0.0);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().message(), "track 9 not found");
    EXPECT_EQ(s.next_source_id, 1);
}

TEST(SessionImport, ImportClipAndAudio) {
    TempFolder dir;
    write_test_wav(dir.path / "drums" / "kick.wav", 48000, 24000);
    ScriptSession s = make_session(two_tracks(), dir.path);
    auto clip = import_clip(s, m::TrackId{2}, "drums/kick.wav", 2.5);
    ASSERT_TRUE(clip) << clip.error().message();
    const m::Clip& c = s.project().tracks[1].clips[0];
    EXPECT_EQ(c.id, *clip);
    EXPECT_EQ(c.name, "kick");
    EXPECT_DOUBLE_EQ(c.timeline_start_sec, 2.5);
    EXPECT_DOUBLE_EQ(c.duration_sec, 0.5);
    EXPECT_EQ(s.project().audio_sources[0].path, dir.path / "drums/kick.wav");
    EXPECT_FALSE(s.project().audio_sources[0].content_hash.empty());

    auto source = import_audio(s, "drums/kick.wav");
    ASSERT_TRUE(source);
    EXPECT_EQ(s.project().audio_sources.size(), 2u);
    EXPECT_EQ(s.project().tracks.size(), 2u);
    EXPECT_EQ(s.project().tracks[1].clips.size(), 1u);

    auto missing = import_audio(s, "nope.wav");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, AppError::Kind::Audio);
}

TEST(SessionImport, UnsupportedProjectRateFailsEveryFile) {
    TempFolder dir;
    write_test_wav(dir.path / "a.wav", 48000, 480);
    m::Project p = m::project_new("Song", 4000, 120.0);
    ScriptSession s = make_session(p, dir.path);
    auto r = import_files(s, {{std::nullopt, "a.wav"}}, 0.0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->failed.size(), 1u);
    auto one = import_audio(s, "a.wav");
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error().kind, AppError::Kind::Audio);
}

// Reading the files in blocks, as scripts do, leaves the project that decoding them whole gives:
// the same sources (length, rate, channels, content key), clips, tracks and warnings, the same
// render, and none of the decoded audio held after the import.
TEST(SessionImport, ReadingInBlocksGivesTheProjectThatDecodingGives) {
    TempFolder dir;
    write_test_wav(dir.path / "at-rate.wav", 48000, 48000);
    write_test_wav(dir.path / "converted.wav", 44100, 30001, 2.0f);
    {
        write_test_wav(dir.path / "open.wav", 48000, 2000, 3.0f);
        std::fstream open(dir.path / "open.wav", std::ios::binary | std::ios::in | std::ios::out);
        const std::string head(std::istreambuf_iterator<char>(open), {});
        open.seekp(static_cast<std::streamoff>(head.find("data") + 4));
        open.write("\0\0\0\0", 4);  // a data size a writer to a pipe leaves
    }
    sox("-n -r 44100 -c 2 -b 24 '" + (dir.path / "tones.flac").string() + "' synth 1.3 sine 300 sine 450");
    sox("-n -r 22050 -c 1 '" + (dir.path / "tone.ogg").string() + "' synth 0.7 sine 600");
    const std::vector<ImportEntry> entries{{std::nullopt, "at-rate.wav"}, {m::TrackId{1}, "converted.wav"},
                                           {std::nullopt, "open.wav"},    {std::nullopt, "tones.flac"},
                                           {m::TrackId{2}, "tone.ogg"},   {std::nullopt, "missing.wav"}};
    const auto import_all = [&](ImportReading reading) {
        ScriptSession s = make_session(two_tracks(), dir.path);
        auto many = import_files(s, entries, 0.5, nullptr, reading);
        EXPECT_TRUE(many) << many.error().message();
        if (many) {
            EXPECT_EQ(many->failed.size(), 1u);
        }
        EXPECT_TRUE(import_clip(s, m::TrackId{2}, "tones.flac", 3.0, reading));
        EXPECT_TRUE(import_audio(s, "converted.wav", reading));
        return s;
    };
    ScriptSession decoded = import_all(ImportReading::Decode);
    ScriptSession blocks = import_all(ImportReading::Blocks);
    EXPECT_EQ(blocks.project(), decoded.project());
    EXPECT_EQ(blocks.project().audio_sources.size(), 7u);
    EXPECT_EQ(blocks.warnings, decoded.warnings);
    EXPECT_EQ(blocks.warnings.size(), 1u);
    EXPECT_TRUE(session_audio_cache(blocks).entries.empty());
    EXPECT_FALSE(session_audio_cache(decoded).entries.empty());

    graph::ExportSettings settings;
    settings.format = graph::RenderFormat::Pcm24;
    ASSERT_TRUE(render_wav_in_session(decoded, "decoded.wav", settings));
    ASSERT_TRUE(render_wav_in_session(blocks, "blocks.wav", settings));
    const auto bytes = [&](const char* name) {
        std::ifstream in(dir.path / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(bytes("blocks.wav"), bytes("decoded.wav"));
}

TEST(SessionImport, FileExistsResolvesAgainstBaseFolder) {
    TempFolder dir;
    write_test_wav(dir.path / "a.wav", 48000, 48);
    ScriptSession s = make_session(m::project_new("Song", 48000, 120.0), dir.path);
    EXPECT_EQ(file_exists(s, "a.wav"), true);
    EXPECT_EQ(file_exists(s, "b.wav"), false);
    EXPECT_EQ(file_exists(s, dir.path / "a.wav"), true);
}

}  // namespace
}  // namespace daw::script
