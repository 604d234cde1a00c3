// Window commands on a real session without the worker thread: project files, the file watch,
// transport with playback closed, and the typed cancellation of long commands.
#include <fstream>
#include <gtest/gtest.h>

#include "gui/handler.hpp"
#include "gui/publish.hpp"
#include "gui/tests/bridge_fixture.hpp"
#include "gui/worker.hpp"
#include "script/session_save.hpp"
#include "testsupport/ended_process.hpp"
#include "testsupport/manual_clock.hpp"

namespace daw::gui {
namespace {

using namespace testing;
namespace m = daw::model;

struct Backend {
    Backend() : backend(backend_on(two_tracks(), folder.path)) { backend.clock = &clock; }
    std::optional<std::string> run(GuiCommand command) { return run_control_command(backend, std::move(command)); }
    std::size_t tracks() {
        auto guard = backend.session.lock();
        return (*guard)->project().tracks.size();
    }
    TempFolder folder;
    testsupport::ManualClock clock;
    GuiBackend backend;
};

TEST(ProjectCommands, OpenCreateSaveAndNewSession) {
    Backend b;
    const auto song = b.folder.path / "song.orvo";
    EXPECT_EQ(b.run(cmd::OpenProject{b.folder.path / "missing.orvo"}).has_value(), true);
    EXPECT_EQ(b.tracks(), 2u);  // the old project stays
    EXPECT_EQ(b.backend.task_indicator->state.load(), 0);

    EXPECT_EQ(b.run(cmd::CreateProject{song, "Fresh"}), std::nullopt);
    EXPECT_EQ(b.backend.snapshot->name, "Fresh");
    EXPECT_EQ(b.backend.project_path, song);
    EXPECT_EQ(b.run(cmd::CreateProject{song, "Again"}), song.string() + " already exists.");
    EXPECT_EQ(b.backend.snapshot->name, "Fresh");

    b.run(cmd::AddAudioTrack{});
    b.run(cmd::RunScript{"begin_batch();"});  // left open: rolled back by the runner
    {
        auto guard = b.backend.session.lock();
        (*guard)->controller.begin_batch();
    }
    const auto other = b.folder.path / "other.orvo";
    EXPECT_EQ(b.run(cmd::SaveProject{other}), "save the project after the batch ends");
    EXPECT_EQ(b.backend.project_path, song);
    {
        auto guard = b.backend.session.lock();
        ASSERT_TRUE((*guard)->controller.commit_batch());
    }
    EXPECT_EQ(b.run(cmd::SaveProject{other}), std::nullopt);
    EXPECT_EQ(b.backend.project_path, other);
    EXPECT_TRUE(b.backend.file_stamp);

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
    const std::string dead = std::to_string(testsupport::ended_process());
    const auto left = b.folder.path / ("song.orvo.tmp-" + dead + "-0");
    std::ofstream(left) << "half a project";
    // The user's files, and another project's temporary that its own writer sweeps.
    const std::vector<std::string> kept = {"Vocal.tmp-" + dead + "-2", "Interview.partial.2024", "other.orvo.tmp-" + dead + "-0"};
    for (const std::string& name : kept) std::ofstream(b.folder.path / name) << "kept";
    ASSERT_EQ(b.run(cmd::OpenProject{song}), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(left));
    for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(b.folder.path / name)) << name;
}

TEST(ProjectCommands, OutsideChangesAreReadInOnlyWithoutUnsavedEdits) {
    Backend b;
    const auto song = b.folder.path / "song.orvo";
    write_project(song, "Song", 1);
    ASSERT_EQ(b.run(cmd::OpenProject{song}), std::nullopt);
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
    EXPECT_EQ(b.tracks(), 6u);
}

TEST(TransportCommands, WithPlaybackClosed) {
    Backend b;
    EXPECT_EQ(b.run(cmd::PlayPause{}), "Import audio before starting playback.");
    EXPECT_EQ(b.run(cmd::LoopWholeProject{true}), "Import audio before starting playback.");
    EXPECT_EQ(b.run(cmd::SetLoop{0.0, 1.0}), "Import audio before starting playback.");
    EXPECT_EQ(b.run(cmd::SeekPlayhead{-3.0}), std::nullopt);
    EXPECT_EQ(b.backend.last_position, 0.0);
    b.run(cmd::AddMidiClip{m::TrackId{1}, 2.0, 8.0});
    EXPECT_EQ(b.run(cmd::SeekPlayhead{12.5}), std::nullopt);
    EXPECT_EQ(b.backend.last_position, 10.0);  // clamped to the last clip's end
    EXPECT_EQ(b.run(cmd::StopPlayback{}), std::nullopt);
    EXPECT_EQ(b.backend.last_position, 0.0);
}

TEST(LongCommands, CancellationIsTypedNotReadFromTheText) {
    auto services = std::make_shared<CommandServices>();
    services->long_bodies[command_index<cmd::ExportMix>()] = [](GuiBackend&, script::ScriptSession&, GuiCommand&) {
        return LongCommandResult(std::unexpected(LongCommandError::cancelled()));
    };
    services->long_bodies[command_index<cmd::ExportVideo>()] = [](GuiBackend&, script::ScriptSession&, GuiCommand&) {
        return LongCommandResult(std::unexpected(LongCommandError::failed("the encoder was cancelled")));
    };
    Backend b;
    b.backend.services = services;
    EXPECT_EQ(b.run(cmd::ExportMix{}), std::nullopt);
    EXPECT_EQ(b.run(cmd::ExportVideo{}), "the encoder was cancelled");
}

}  // namespace
}  // namespace daw::gui
