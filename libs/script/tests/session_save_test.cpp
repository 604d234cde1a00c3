#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "core/read_file.hpp"
#include "graph/missing_source.hpp"
#include "model/project_file.hpp"
#include "script/batch.hpp"
#include "script/session_edits.hpp"
#include "script/session_export.hpp"
#include "script/session_import.hpp"
#include "script/file_versions.hpp"
#include "script/session_save.hpp"
#include "script/snapshot.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/script_fixture.hpp"

namespace daw::script {
namespace {

using namespace testing;
namespace m = daw::model;

std::string read_text(const fs::path& path) { return *core::read_file(path); }
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

TEST(SessionSave, ExtensionAndExistingFileChecks) {
    TempFolder dir;
    ScriptSession s = make_session(two_tracks(), dir.path);
    EXPECT_TRUE(save_project(s, "mix.ORVO"));
    EXPECT_TRUE(fs::exists(dir.path / "mix.ORVO"));
    for (const char* bad : {"mix.txt", "mix", "mix.orvox"}) {
        auto r = save_project(s, bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().message(), "save_project requires a .orvo filename");
    }
    write_text(dir.path / "notes.orvo", "just some notes");
    auto over_text = save_project(s, "notes.orvo");
    ASSERT_FALSE(over_text);
    EXPECT_EQ(over_text.error().kind, AppError::Kind::Model);
    EXPECT_EQ(read_text(dir.path / "notes.orvo"), "just some notes");
    // An older accepted format version is a project file too.
    write_text(dir.path / "old.orvo",
               "(format_version: 1, project: (name: \"x\", sample_rate: 48000, tempo_bpm: 120.0, "
               "master_gain_db: 0.0, audio_sources: [], tracks: []))");
    ASSERT_TRUE(save_project(s, "old.orvo"));
    EXPECT_TRUE(read_text(dir.path / "old.orvo").find("format_version: 30") != std::string::npos);
    // Replacing a project file works, and leaves no temporary file.
    ASSERT_TRUE(save_project(s, "mix.ORVO"));
    for (const auto& e : fs::directory_iterator(dir.path))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos);
    auto missing = save_project(s, "nowhere/mix.orvo");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, AppError::Kind::Io);
}

// What another program does: writes the file without this program noting what it wrote.
void save_elsewhere(const fs::path& file, const std::string& track_name) {
    m::Project project = two_tracks();
    project.tracks.push_back(track(9, track_name));
    ASSERT_TRUE(core::write_file_atomic(file, *m::write_project_file(project)));
}

TEST(SessionSave, AFileAnotherProgramSavedSinceItWasReadOrSavedIsNotReplaced) {
    TempFolder dir;
    const fs::path song = dir.path / "song.orvo";
    save_elsewhere(song, "Other");
    auto reader = open_project_session(song);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(add_track(*reader, "Reader"));
    // Saved again and again while nothing else writes it.
    ASSERT_TRUE(save_project(*reader, "song.orvo"));
    ASSERT_TRUE(save_project(*reader, "song.orvo"));
    save_elsewhere(song, "Later");
    const std::string others = read_text(song);
    auto refused = save_project(*reader, "song.orvo");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), song.string() + " was saved by another program after this one read it; not "
                                                         "saved, so that its change stays (load_project reads it in, "
                                                         "or save under another name)");
    EXPECT_EQ(read_text(song), others);
    // Another name keeps both, and a file it has saved is as guarded as one it read.
    ASSERT_TRUE(save_project(*reader, "mine.orvo"));
    save_elsewhere(dir.path / "mine.orvo", "Later");
    EXPECT_FALSE(save_project(*reader, "mine.orvo"));
    // Reading the file again takes its change in; choosing the session's edits over it (the
    // window's "Keep my edits") lets the next save replace it; a file gone is written anew.
    auto again = open_project_session(song);
    ASSERT_TRUE(again);
    EXPECT_TRUE(save_project(*again, "song.orvo"));
    keep_edits_over_file(dir.path / "mine.orvo");
    EXPECT_TRUE(save_project(*reader, "mine.orvo"));
    save_elsewhere(song, "Again");
    fs::remove(song);
    EXPECT_TRUE(save_project(*reader, "song.orvo"));
}

TEST(SessionSave, LinksStayLinksReadOnlyFilesAreRefusedAndFifosWrittenInPlace) {
    TempFolder dir;
    ScriptSession s = make_session(two_tracks(), dir.path);
    fs::create_directories(dir.path / "real");
    ASSERT_TRUE(save_project(s, "real/p.orvo"));
    fs::create_symlink("real/p.orvo", dir.path / "link.orvo");
    ASSERT_TRUE(rename_track(s, m::TrackId{1}, "Through the link"));
    ASSERT_TRUE(save_project(s, "link.orvo"));
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.orvo"));
    EXPECT_NE(read_text(dir.path / "real" / "p.orvo").find("Through the link"), std::string::npos);

    const std::string before = read_text(dir.path / "real" / "p.orvo");
    fs::permissions(dir.path / "real" / "p.orvo", fs::perms::owner_read | fs::perms::group_read);
    ASSERT_TRUE(rename_track(s, m::TrackId{1}, "Lost"));
    auto refused = save_project(s, "link.orvo");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().ends_with("link.orvo is read-only")) << refused.error().message();
    EXPECT_EQ(read_text(dir.path / "real" / "p.orvo"), before);

    ASSERT_EQ(::mkfifo((dir.path / "snap").c_str(), 0644), 0);
    const int reader = ::open((dir.path / "snap").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(save_snapshot_file(s, "snap", {}));
    std::string received;
    char buf[4096];
    for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) received.append(buf, static_cast<std::size_t>(n));
    ::close(reader);
    EXPECT_EQ(received, project_snapshot_json(s, {}).value());
    EXPECT_TRUE(fs::is_fifo(dir.path / "snap"));
}

TEST(SessionSave, RefusedInsideBatchAndKeepsHistory) {
    TempFolder dir;
    ScriptSession s = make_session(two_tracks(), dir.path);
    ASSERT_TRUE(rename_track(s, m::TrackId{1}, "Vocal"));
    s.plugin_state_dirty = true;
    begin_session_batch(s);
    auto r = save_project(s, "a.orvo");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "save the project after the batch ends");
    EXPECT_FALSE(fs::exists(dir.path / "a.orvo"));
    ASSERT_TRUE(commit_batch_in_session(s));
    ASSERT_TRUE(save_project(s, "a.orvo"));
    EXPECT_FALSE(s.plugin_state_dirty);
    EXPECT_TRUE(session_undo(s));
    EXPECT_EQ(s.project().tracks[0].name, "Lead");
}

TEST(SessionSave, SourcesInsideFolderBecomeRelative) {
    TempFolder dir;
    TempFolder other;
    m::Project p = two_tracks();
    p.audio_sources.push_back(m::AudioSource{m::AudioSourceId{1}, dir.path / "media/kick.wav", 48000, 1, 48, ""});
    p.audio_sources.push_back(m::AudioSource{m::AudioSourceId{2}, other.path / "snare.wav", 48000, 1, 48, ""});
    ScriptSession s = make_session(p, dir.path);
    ASSERT_TRUE(save_project(s, "song.orvo"));
    auto saved = m::read_project_file(read_text(dir.path / "song.orvo"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->audio_sources[0].path, "media/kick.wav");
    EXPECT_EQ(saved->audio_sources[1].path, other.path / "snare.wav");
    // The session keeps its absolute paths.
    EXPECT_EQ(s.project().audio_sources[0].path, dir.path / "media/kick.wav");
}

TEST(SessionSave, MoveProjectFolder) {
    TempFolder dir;
    fs::create_directories(dir.path / "sub");
    ScriptSession s = make_session(two_tracks(), dir.path);
    auto none = move_project_folder(s, "song.orvo");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "the project file has no folder");
    ASSERT_TRUE(move_project_folder(s, "sub/song.orvo"));
    EXPECT_EQ(s.base_folder, dir.path / "sub");
}

TEST(SessionRender, RendersThroughSessionCaches) {
    TempFolder dir;
    write_test_wav(dir.path / "a.wav", 48000, 4800);
    ScriptSession s = make_session(m::project_new("Song", 48000, 120.0), dir.path);
    auto imported = import_files(s, {{std::nullopt, "a.wav"}}, 0.0);
    ASSERT_TRUE(imported && imported->failed.empty());
    auto summary = render_wav_in_session(s, "out.wav", graph::ExportSettings{});
    ASSERT_TRUE(summary) << summary.error().message();
    EXPECT_EQ(summary->frames, 4800u);
    EXPECT_GT(summary->peak_left, 0.1f);
    EXPECT_TRUE(fs::exists(dir.path / "out.wav"));
    EXPECT_GT(s.cache_prep_seconds, 0.0);
    auto again = render_wav_in_session(s, "out.wav", graph::ExportSettings{});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, AppError::Kind::Export);
    auto checked = check_session_graph(s);
    ASSERT_TRUE(checked);
    EXPECT_EQ((*checked)->sample_rate, 48000u);
}

TEST(SessionRender, MissingSourceFailsInAudioLayer) {
    TempFolder dir;
    write_test_wav(dir.path / "a.wav", 48000, 480);
    ScriptSession s = make_session(m::project_new("Song", 48000, 120.0), dir.path);
    ASSERT_TRUE(import_files(s, {{std::nullopt, "a.wav"}}, 0.0));
    fs::remove(dir.path / "a.wav");
    s.audio_cache.reset();
    auto r = render_wav_in_session(s, "out.wav", graph::ExportSettings{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, AppError::Kind::Audio);
    EXPECT_EQ(s.cache_prep_seconds, 0.0);
    EXPECT_FALSE(fs::exists(dir.path / "out.wav"));
}

// A file put in the place of another the way a copy or a download does: a new file renamed over it.
void put_in_place(const fs::path& path, const std::string& bytes) {
    write_text(path.string() + ".new", bytes);
    fs::rename(path.string() + ".new", path);
}

void replace_with_other_audio(const fs::path& path) {
    write_test_wav(path.string() + ".new", 48000, 960, 3.0f);
    fs::rename(path.string() + ".new", path);
}

// A session that plays on without its bad files, as the window's does, renders only the whole
// song: a file missing, replaced or damaged, found so at open or since, refuses the render, named.
TEST(SessionRender, BadSourceRefusesTheRenderOfASessionThatPlaysOnWithout) {
    struct Case {
        const char* what;
        void (*spoil)(const fs::path&);
        bool before_open;
        graph::SourceTrouble trouble;
    };
    using graph::SourceTrouble;
    const auto cut_short = [](const fs::path& f) {
        const std::string bytes = core::read_file(f).value();
        put_in_place(f, bytes.substr(0, bytes.size() / 2));
    };
    const Case cases[] = {
        {"missing", [](const fs::path& f) { fs::remove(f); }, true, SourceTrouble::Missing},
        {"replaced", replace_with_other_audio, true, SourceTrouble::Changed},
        {"damaged", [](const fs::path& f) { put_in_place(f, std::string("RIFF\x10\0\0\0WAVEjunk") + std::string(200, '\0')); }, true,
         SourceTrouble::Unreadable},
        {"cut short", cut_short, true, SourceTrouble::Unreadable},
        {"replaced after open", replace_with_other_audio, false, SourceTrouble::Changed},
        {"damaged after open", [](const fs::path& f) { put_in_place(f, "not audio at all"); }, false, SourceTrouble::Unreadable},
        {"cut short after open", cut_short, false, SourceTrouble::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        write_test_wav(dir.path / "kept.wav", 48000, 4800);
        write_test_wav(dir.path / "bad.wav", 48000, 4800, 2.0f);
        ScriptSession s = make_session(m::project_new("Song", 48000, 120.0), dir.path);
        auto imported = import_files(s, {{std::nullopt, "kept.wav"}, {std::nullopt, "bad.wav"}}, 0.0);
        ASSERT_TRUE(imported && imported->failed.empty());
        s.audio_cache.reset();  // the project opened afresh
        session_audio_cache(s).missing_plays_silent = true;
        session_audio_cache(s).check_unused_sources = true;
        if (c.before_open) c.spoil(dir.path / "bad.wav");
        auto opened = decode_project_sources(s);
        ASSERT_TRUE(opened) << opened.error().message();
        ASSERT_TRUE(graph::is_missing_source_audio(*opened->at(m::AudioSourceId{2})) == c.before_open);
        if (c.before_open) {
            EXPECT_EQ(opened->at(m::AudioSourceId{2})->trouble, c.trouble);
        }
        if (!c.before_open) c.spoil(dir.path / "bad.wav");

        auto render = render_wav_in_session(s, "mix.wav", graph::ExportSettings{});
        ASSERT_FALSE(render);
        EXPECT_EQ(render.error().kind, AppError::Kind::Audio);
        // The command line's words: "source 2 (bad.wav): …", or "source 2 changed …: bad.wav", then
        // what is wrong and what to do.
        const std::string refused = render.error().message();
        EXPECT_TRUE(refused.find("source 2 ") != std::string::npos && refused.find("bad.wav") != std::string::npos)
            << refused;
        EXPECT_TRUE(refused.ends_with(graph::trouble_advice(c.trouble))) << refused;
        EXPECT_FALSE(fs::exists(dir.path / "mix.wav"));
        // The session plays on as before: the bad file silent, the other one heard.
        EXPECT_TRUE(session_audio_cache(s).missing_plays_silent);
        auto played = decode_project_sources(s);
        ASSERT_TRUE(played) << played.error().message();
        EXPECT_TRUE(graph::is_missing_source_audio(*played->at(m::AudioSourceId{2})));
        EXPECT_FALSE(graph::is_missing_source_audio(*played->at(m::AudioSourceId{1})));
    }
}

TEST(SessionExport, FailedRenderLeavesNoFiles) {
    TempFolder dir;
    write_test_wav(dir.path / "a.wav", 48000, 48000);
    ScriptSession s = make_session(m::project_new("Song", 48000, 120.0), dir.path);
    ASSERT_TRUE(import_files(s, {{std::nullopt, "a.wav"}}, 0.0));
    auto graph = prepare_session_graph(s);
    ASSERT_TRUE(graph);
    graph::ExportSettings settings;
    settings.block_size = 1024;
    auto cancelled = export_wav_to(*graph, settings, dir.path / "out.wav",
                                   [](std::uint64_t done, std::uint64_t) { return done < 4096; });
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, graph::ExportError::Kind::Cancelled);
    for (const auto& e : fs::directory_iterator(dir.path)) EXPECT_EQ(e.path().filename(), "a.wav");
    auto captured = export_wav_to_with_capture(*graph, settings, dir.path / "out.wav", std::nullopt);
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->first.frames, 48000u);
}

TEST(SessionDescribe, DescribesAFileOfTheProjectFolder) {
    TempFolder dir;
    write_test_wav(dir.path / "takes" / "a.wav", 48000, 48000, 3.0f);
    ScriptSession s = make_session(m::project_new("Song", 48000, 120.0), dir.path);
    auto described = describe_session_file(s, "takes/a.wav");
    ASSERT_TRUE(described) << described.error().message();
    EXPECT_GT(described->active_sec, 0.5);
    EXPECT_GT(described->level_db, -40.0);
    auto missing = describe_session_file(s, "none.wav");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, AppError::Kind::Io);
}

}  // namespace
}  // namespace daw::script
