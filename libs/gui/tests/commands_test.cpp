// Window commands on a real session without the worker thread: project files, the file watch,
// transport with playback closed, and the typed cancellation of long commands.
#include <fstream>
#include <gtest/gtest.h>

#include "gui/handler.hpp"
#include "gui/publish.hpp"
#include "gui/tests/bridge_fixture.hpp"
#include "graph/missing_source.hpp"
#include "gui/worker.hpp"
#include "model/edit.hpp"
#include "script/session_save.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/float_wav.hpp"
#include "testsupport/ended_process.hpp"
#include "testsupport/manual_clock.hpp"

namespace daw::gui {
namespace {

using namespace testing;
namespace m = daw::model;

// Holds what one window backend needs for a test: a temporary folder, a clock moved by hand and
// the backend itself on a two-track project. The tests send commands through run, which returns
// nullopt or the text the user would see, then look at the backend's fields or read the project
// under the session lock. They cover opening and saving project files, a missing audio file,
// changes made to the project file from outside, transport with playback closed, and how long
// commands report cancellation.
struct Backend {
    Backend() : backend(backend_on(two_tracks(), folder.path)) { backend.clock = &clock; }
    std::optional<std::string> run(GuiCommand command) { return run_control_command(backend, std::move(command)); }
    std::size_t tracks() {
        auto guard = backend.session.lock();
        return (*guard)->project().tracks.size();
    }
    // The order of these members matters: the folder must exist before the backend is built on its
    // path, and because members are destroyed in reverse, the clock outlives the backend that
    // points to it.
    TempFolder folder;
    testsupport::ManualClock clock;
    GuiBackend backend;
};

TEST(ProjectCommands, OpenCreateSaveAndNewSession) {
    Backend b;
    const auto song = b.folder.path / "song.orvo";
    // A failed open must change nothing: the two tracks of the current project remain and the task
    // indicator stands at 0.
    EXPECT_EQ(b.run(cmd::OpenProject{b.folder.path / "missing.orvo"}).has_value(), true);
    EXPECT_EQ(b.tracks(), 2u);  // the old project stays
    EXPECT_EQ(b.backend.task_indicator->state.load(), 0);

    EXPECT_EQ(b.run(cmd::CreateProject{song, "Fresh"}), std::nullopt);
    EXPECT_EQ(b.backend.snapshot->name, "Fresh");
    EXPECT_EQ(b.backend.project_path, song);
    // Creating never overwrites: the second attempt on the same path is refused, and the snapshot
    // still shows the first project's name.
    EXPECT_EQ(b.run(cmd::CreateProject{song, "Again"}), song.string() + " already exists.");
    EXPECT_EQ(b.backend.snapshot->name, "Fresh");

    b.run(cmd::AddAudioTrack{});
    b.run(cmd::RunScript{"begin_batch();"});  // left open: rolled back by the runner
    {
        auto guard = b.backend.session.lock();
        (*guard)->controller.begin_batch();
    }
    const auto other = b.folder.path / "other.orvo";
    // An open batch holds edits that may still be rolled back, so the save is refused and the
    // project path does not switch to the new file.
    EXPECT_EQ(b.run(cmd::SaveProject{other}), "The project was not saved: save the project after the batch ends");
    EXPECT_EQ(b.backend.project_path, song);
    {
        auto guard = b.backend.session.lock();
        // The batch is committed in a block of its own, so the lock is released before the save
        // below runs.
        ASSERT_TRUE((*guard)->controller.commit_batch());
    }
    EXPECT_EQ(b.run(cmd::SaveProject{other}), std::nullopt);
    EXPECT_EQ(b.backend.project_path, other);
    EXPECT_TRUE(b.backend.file_stamp);

    // 7 is just a recognisable value. A new session replaces the name and the path, but the count
    // of finished commands has to carry on, as the window receives it in each status record.
    b.backend.finished_commands = 7;
    EXPECT_EQ(b.run(cmd::NewSession{}), std::nullopt);
    EXPECT_EQ(b.backend.finished_commands, 7u);
    EXPECT_EQ(b.backend.snapshot->name, "Untitled session");
    EXPECT_FALSE(b.backend.project_path);
}

TEST(ProjectCommands, OpeningAProjectClearsWhatAKilledSaveLeftBesideItAndNothingElse) {
    Backend b;
    const auto song = b.folder.path / "song.orvo";
    write_project(song, "Song", 1);
    // The process number in the temporary's name belongs to a process that has already ended, so
    // no running writer can still own the file.
    const std::string dead = std::to_string(testsupport::ended_process());
    const auto left = b.folder.path / ("song.orvo.tmp-" + dead + "-0");
    std::ofstream(left) << "half a project";
    // The user's files, and another project's temporary that its own writer sweeps.
    const std::vector<std::string> kept = {"Vocal.tmp-" + dead + "-2", "Interview.partial.2024", "other.orvo.tmp-" + dead + "-0"};
    for (const std::string& name : kept) std::ofstream(b.folder.path / name) << "kept";
    ASSERT_EQ(b.run(cmd::OpenProject{song}), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(left));
    // None of these may be swept: two do not start with the opened project's file name, and the
    // third is a temporary of other.orvo, although two of them carry the same ended process
    // number.
    for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(b.folder.path / name)) << name;
}

// Lead plays a.wav; Bass plays b.wav three ways: straight, transposed (shifted as it plays) and
// warped (rendered ahead). Each source is a quiet 0.5 s sine of its own.
m::Project lead_and_bass() {
    m::Project p = two_tracks();
    for (std::uint64_t id : {1, 2}) {
        m::AudioSource source;
        source.id = m::AudioSourceId{id};
        source.path = id == 1 ? "a.wav" : "b.wav";
        source.sample_rate = 48000;
        source.channels = 1;
        // 24000 frames at 48000 per second make 0.5 s, the length of each clip below.
        source.duration_frames = 24000;
        p.audio_sources.push_back(source);
    }
    const auto clip = [](std::uint64_t id, std::uint64_t source, double start) {
        m::Clip c;
        c.id = m::ClipId{id};
        c.name = "clip";
        c.source_id = m::AudioSourceId{source};
        c.timeline_start_sec = start;
        c.duration_sec = 0.5;
        return c;
    };
    p.tracks[0].clips.push_back(clip(5, 1, 0.0));
    p.tracks[1].clips.push_back(clip(6, 2, 0.0));
    m::Clip transposed = clip(7, 2, 0.5);
    // 300 cents are three semitones up.
    transposed.transpose_cents = 300.0;
    p.tracks[1].clips.push_back(transposed);
    m::Clip warped = clip(8, 2, 1.0);
    // Clip second 0.25 already reaches source second 0.5, the end of the source, so the sound runs
    // at double speed.
    warped.warp_map.points = {m::WarpPoint{0.0, 0.0}, m::WarpPoint{0.25, 0.5}};
    p.tracks[1].clips.push_back(warped);
    return p;
}

// Opens the file in a separate session, so the result shows what is on disk and not what the
// window holds in memory. If the open fails, the failure is recorded and an empty list returned,
// so nothing is dereferenced.
std::vector<m::AudioSource> sources_in_file(const std::filesystem::path& path) {
    auto opened = script::open_project_session(path);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message());
    return opened ? std::vector<m::AudioSource>(opened->project().audio_sources.begin(), opened->project().audio_sources.end())
                  : std::vector<m::AudioSource>{};
}

// A project whose audio file is gone opens in the window: the file is named with what to do, its
// clips stay in place and play silent in the window's graph, and a save keeps the missing source
// as it was. A render, from the window as from outside it, refuses the project in the same words;
// once no clip plays the missing file, the window renders the rest.
TEST(ProjectCommands, AProjectWhoseAudioFileIsMissingOpensWithThatFileSilent) {
    Backend b;
    const auto song = b.folder.path / "song.orvo";
    script::testing::write_test_wav(b.folder.path / "a.wav", 48000, 24000, 1.0f);
    script::testing::write_test_wav(b.folder.path / "b.wav", 48000, 24000, 2.0f);
    ASSERT_TRUE(script::write_project_atomically(lead_and_bass(), song));
    // Taken while both audio files still exist, as the measure for what the save must preserve
    // once b.wav is gone.
    const std::vector<m::AudioSource> stored = sources_in_file(song);
    std::filesystem::remove(b.folder.path / "b.wav");

    ASSERT_EQ(b.run(cmd::OpenProject{song}), std::nullopt);
    EXPECT_EQ(b.backend.notice_text,
              "1 audio file(s) of the project cannot be found: their clips are silent and marked missing, and the "
              "project keeps their paths. Put each file back at its path and open the project again; `orvo collect` "
              "copies a project's audio from outside its folder into it, so that the audio moves with the project."
              "\n• source 2 (b.wav)");
    ASSERT_TRUE(b.backend.waveforms);
    EXPECT_TRUE(graph::is_missing_source_audio(*b.backend.waveforms->at(m::AudioSourceId{2})->audio));
    EXPECT_FALSE(graph::is_missing_source_audio(*b.backend.waveforms->at(m::AudioSourceId{1})->audio));

    graph::ExportSettings settings;
    // At 48 kHz this is 2 s, which reaches past the last clip's end at 1.0 + 0.5 = 1.5 s.
    settings.frames = 96000;
    std::string in_window;
    {
        auto guard = b.backend.session.lock();
        // The reference is good only while the guard lives, so the graph check and the render both
        // stay inside this block.
        script::ScriptSession& session = **guard;
        // What playback plays: Bass keeps its length but has nothing to play.
        auto graph = script::check_session_graph(session);
        ASSERT_TRUE(graph) << graph.error().message();
        ASSERT_EQ((*graph)->tracks.size(), 2u);
        EXPECT_EQ((*graph)->tracks[0].sources.size(), 1u);
        // Bass stays in the graph as a track without sources, so Lead keeps its place and the
        // track count matches the project.
        EXPECT_TRUE((*graph)->tracks[1].sources.empty());
        auto rendered = script::render_wav_in_session(session, "with.wav", settings);
        ASSERT_FALSE(rendered);
        in_window = rendered.error().message();
        // A refused render must not leave an output file behind.
        EXPECT_FALSE(std::filesystem::exists(b.folder.path / "with.wav"));
    }
    ASSERT_EQ(b.run(cmd::SaveProject{song}), std::nullopt);
    EXPECT_EQ(sources_in_file(song), stored);
    // The paths are also compared one by one, because putting a file back at its stored path is
    // how the user repairs the project.
    for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(sources_in_file(song)[i].path, stored[i].path);

    {
        auto guard = b.backend.session.lock();
        script::ScriptSession& session = **guard;
        // The three Bass clips are the only ones that play source 2, so without this track nothing
        // needs the missing file. The edit comes after the save, so the file on disk still
        // contains Bass for the render from outside below.
        ASSERT_TRUE(session.controller.apply_edit(m::edits::RemoveTrack{m::TrackId{2}}));
        auto rendered = script::render_wav_in_session(session, "alone.wav", settings);
        ASSERT_TRUE(rendered) << rendered.error().message();
    }
    const std::vector<float> alone = testsupport::read_float_wav(b.folder.path / "alone.wav");
    // A render of pure silence would succeed as well, so at least one non-zero sample has to show
    // that Lead is heard.
    EXPECT_TRUE(std::any_of(alone.begin(), alone.end(), [](float v) { return v != 0.0f; }));

    auto outside = script::open_project_session(song);
    ASSERT_TRUE(outside);
    auto refused = script::render_wav_in_session(*outside, "refused.wav", settings);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("source 2 (b.wav): No such file or directory (the audio file is missing"),
              std::string::npos)
        << refused.error().message();
    // The refusal taken inside the window is compared word for word with the one from a separately
    // opened session.
    EXPECT_EQ(in_window, refused.error().message());
}

TEST(ProjectCommands, OutsideChangesAreReadInOnlyWithoutUnsavedEdits) {
    Backend b;
    const auto song = b.folder.path / "song.orvo";
    write_project(song, "Song", 1);
    ASSERT_EQ(b.run(cmd::OpenProject{song}), std::nullopt);
    // Without this first stamp there would be nothing to compare the later writes with. The track
    // count tells which version is loaded, as the file is written with 1, 3, 5 and then 6 tracks.
    watch_project_file(b.backend);  // takes the first stamp

    // Changed outside, nothing edited here: read in again.
    write_project(song, "Song", 3);
    b.clock.sleep_for(std::chrono::seconds(1));
    watch_project_file(b.backend);
    EXPECT_EQ(b.tracks(), 3u);
    EXPECT_EQ(b.backend.notice_text, "The project file changed outside the window and was read again.");

    // With unsaved edits the change waits for the user.
    b.run(cmd::AddAudioTrack{});
    write_project(song, "Song", 5);
    b.clock.sleep_for(std::chrono::seconds(1));
    watch_project_file(b.backend);
    // Four is the 3 tracks read earlier plus the one added here; 5 would mean that the file had
    // replaced the unsaved edit.
    EXPECT_EQ(b.tracks(), 4u);
    ASSERT_TRUE(b.backend.pending_outside_change);
    b.run(cmd::KeepMyEdits{});
    EXPECT_FALSE(b.backend.pending_outside_change);
    b.clock.sleep_for(std::chrono::seconds(1));
    watch_project_file(b.backend);
    EXPECT_FALSE(b.backend.pending_outside_change);  // the dismissed state is not offered again
    write_project(song, "Song", 6);
    b.clock.sleep_for(std::chrono::seconds(1));
    watch_project_file(b.backend);
    EXPECT_TRUE(b.backend.pending_outside_change);  // a later change is
    // Choosing to read it in.
    b.run(cmd::ReloadProjectFile{});
    // Reloading takes the file as it is: its 6 tracks replace the 4 in memory, and the added track
    // is given up.
    EXPECT_EQ(b.tracks(), 6u);
}

TEST(TransportCommands, WithPlaybackClosed) {
    Backend b;
    EXPECT_EQ(b.run(cmd::PlayPause{}), "Import audio before starting playback.");
    EXPECT_EQ(b.run(cmd::LoopWholeProject{true}), "Import audio before starting playback.");
    EXPECT_EQ(b.run(cmd::SetLoop{0.0, 1.0}), "Import audio before starting playback.");
    // A position before the start is not an error; it is brought up to 0.
    EXPECT_EQ(b.run(cmd::SeekPlayhead{-3.0}), std::nullopt);
    EXPECT_EQ(b.backend.last_position, 0.0);
    // The clip starts at 2 s and lasts 8 s, so the project now ends at 10 s, and the seek to 12.5
    // below stops there.
    b.run(cmd::AddMidiClip{m::TrackId{1}, 2.0, 8.0});
    EXPECT_EQ(b.run(cmd::SeekPlayhead{12.5}), std::nullopt);
    EXPECT_EQ(b.backend.last_position, 10.0);  // clamped to the last clip's end
    EXPECT_EQ(b.run(cmd::StopPlayback{}), std::nullopt);
    EXPECT_EQ(b.backend.last_position, 0.0);
}

TEST(LongCommands, CancellationIsTypedNotReadFromTheText) {
    auto services = std::make_shared<CommandServices>();
    // Replaces the real export with a body that returns at once with the typed cancellation, which
    // run has to report as nullopt, since a cancelled command is no error to show.
    services->long_bodies[command_index<cmd::ExportMix>()] = [](GuiBackend&, script::ScriptSession&, GuiCommand&) {
        return LongCommandResult(std::unexpected(LongCommandError::cancelled()));
    };
    services->long_bodies[command_index<cmd::ExportVideo>()] = [](GuiBackend&, script::ScriptSession&, GuiCommand&) {
        // The counterpart: an ordinary failure whose text happens to contain the word "cancelled".
        // It must still reach the user, which would go wrong if the outcome were judged by
        // searching the message.
        return LongCommandResult(std::unexpected(LongCommandError::failed("the encoder was cancelled")));
    };
    Backend b;
    b.backend.services = services;
    EXPECT_EQ(b.run(cmd::ExportMix{}), std::nullopt);
    EXPECT_EQ(b.run(cmd::ExportVideo{}), "the encoder was cancelled");
}

}  // namespace
}  // namespace daw::gui
