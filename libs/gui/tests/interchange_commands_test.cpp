// Export to a DAWproject archive and opening it again through the window's open command: the
// report, the foreign-project route, and what the window then knows of its project.
#include <gtest/gtest.h>

#include "gui/tests/bridge_fixture.hpp"
#include "gui/window_runner.hpp"

namespace daw::gui {
namespace {

using namespace testing;
namespace m = daw::model;

TEST(InterchangeCommands, ExportThenOpenTheArchive) {
    TempFolder folder;
    GuiBackend backend = backend_on(two_tracks(), folder.path);
    const auto archive = folder.path / "Song.DAWPROJECT";
    ASSERT_EQ(run_control_command(backend, cmd::ExportDawproject{archive}), std::nullopt);
    ASSERT_TRUE(backend.notice_text);
    EXPECT_TRUE(backend.notice_text->starts_with("Exported Song.DAWPROJECT. In Cubase: File \u2192 Import"));

    backend.notice_text = "an older notice";
    ASSERT_EQ(run_control_command(backend, cmd::OpenProject{archive}), std::nullopt);
    EXPECT_EQ(backend.snapshot->tracks.size(), 2u);
    EXPECT_FALSE(backend.project_path);
    EXPECT_EQ(backend.second_path, archive);
    EXPECT_EQ(backend.notice_text, std::nullopt);  // nothing was lost
    EXPECT_EQ(backend.task_indicator->state.load(), 0);
    WindowRequestResult info = run_window_request(backend, "let i = session_info(); [i.path, i.origin, i.unsaved]");
    EXPECT_EQ(info.lines.back(), "[\"\", \"" + archive.string() + "\", true]");
}

TEST(EditingCommands, WindowViewKeepsTheAutomationListsOfTheSession) {
    TempFolder folder;
    m::Project project = two_tracks();
    project.view.automation_off = {m::TrackId{2}};
    GuiBackend backend = backend_on(std::move(project), folder.path);
    m::ProjectView window_copy;
    window_copy.locators = std::pair{1.0, 4.0};
    window_copy.pinned = {m::TrackId{1}};
    ASSERT_EQ(run_control_command(backend, cmd::SetProjectView{window_copy}), std::nullopt);
    EXPECT_EQ(backend.snapshot->view.locators, window_copy.locators);
    EXPECT_EQ(backend.snapshot->view.pinned, window_copy.pinned);
    EXPECT_EQ(backend.snapshot->view.automation_off, std::vector<m::TrackId>{m::TrackId{2}});
}

TEST(EditingCommands, FaderMovesFoldIntoOneUndoStep) {
    TempFolder folder;
    GuiBackend backend = backend_on(two_tracks(), folder.path);
    ASSERT_EQ(run_control_command(backend, cmd::MoveFader{m::MidiTarget::gain(m::TrackId{1}), -3.0}), std::nullopt);
    ASSERT_EQ(run_control_command(backend, cmd::MoveFader{m::MidiTarget::gain(m::TrackId{1}), -6.0}), std::nullopt);
    EXPECT_EQ(backend.snapshot->tracks[0].gain_db, -6.0f);
    // The window sends the value where a drag is let go as a set value: it ends the same step.
    ASSERT_EQ(run_control_command(backend, cmd::SetValue{m::ValueTarget::track_gain_db(m::TrackId{1}), -7.5}), std::nullopt);
    EXPECT_EQ(backend.snapshot->tracks[0].gain_db, -7.5f);
    ASSERT_EQ(run_control_command(backend, cmd::Undo{}), std::nullopt);
    EXPECT_EQ(backend.snapshot->tracks[0].gain_db, 0.0f);

    // Another control's value, or one set after another edit, is a step of its own.
    ASSERT_EQ(run_control_command(backend, cmd::MoveFader{m::MidiTarget::gain(m::TrackId{1}), -2.0}), std::nullopt);
    ASSERT_EQ(run_control_command(backend, cmd::SetValue{m::ValueTarget::track_pan(m::TrackId{1}), 0.5}), std::nullopt);
    ASSERT_EQ(run_control_command(backend, cmd::SetValue{m::ValueTarget::track_gain_db(m::TrackId{1}), -4.0}), std::nullopt);
    ASSERT_EQ(run_control_command(backend, cmd::Undo{}), std::nullopt);
    EXPECT_EQ(backend.snapshot->tracks[0].gain_db, -2.0f);
    EXPECT_EQ(backend.snapshot->tracks[0].pan, 0.5f);
}

TEST(EditingCommands, FaderValuesStopAtTheEndsAndRefusalsSayWhy) {
    TempFolder folder;
    GuiBackend backend = backend_on(two_tracks(), folder.path);
    struct Case {
        m::MidiTarget target;
        double value;
        std::optional<std::string> refused;
        float gain, pan, master;  // afterwards: track 1's gain and pan, the master's gain
    };
    for (const Case& c : std::vector<Case>{
             {m::MidiTarget::gain(m::TrackId{1}), 60.0, std::nullopt, 24.0f, 0.0f, 0.0f},
             {m::MidiTarget::gain(m::TrackId{1}), -500.0, std::nullopt, -120.0f, 0.0f, 0.0f},
             {m::MidiTarget::pan(m::TrackId{1}), 3.0, std::nullopt, -120.0f, 1.0f, 0.0f},
             {m::MidiTarget::pan(m::TrackId{1}), -1.5, std::nullopt, -120.0f, -1.0f, 0.0f},
             {m::MidiTarget::gain(m::TrackId{0}), 30.0, std::nullopt, -120.0f, -1.0f, 24.0f},
             {m::MidiTarget::pan(m::TrackId{0}), 0.5, "the master has no pan", -120.0f, -1.0f, 24.0f},
             {m::MidiTarget::gain(m::TrackId{99}), -6.0, "track 99 not found", -120.0f, -1.0f, 24.0f},
             {m::MidiTarget::gain(m::TrackId{1}), std::nan(""), "a fader or pan value must be finite", -120.0f, -1.0f, 24.0f},
         }) {
        EXPECT_EQ(run_control_command(backend, cmd::Boxed{GuiCommand{cmd::MoveFader{c.target, c.value}}}), c.refused)
            << c.value;
        EXPECT_EQ(backend.snapshot->tracks[0].gain_db, c.gain) << c.value;
        EXPECT_EQ(backend.snapshot->tracks[0].pan, c.pan) << c.value;
        EXPECT_EQ(backend.snapshot->master_gain_db, c.master) << c.value;
    }
}

TEST(ImportCommands, DroppedFilesLeaveTheProgressAtZeroAndNameTheFailures) {
    TempFolder folder;
    GuiBackend backend = backend_on(two_tracks(), folder.path);
    cmd::AddDroppedFiles dropped;
    dropped.files = {{false, {}, folder.path / "missing.wav"}};
    const auto text = run_control_command(backend, dropped);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with("Some files were not imported:\nmissing.wav")) << *text;
    EXPECT_EQ(backend.import_progress->total.load(), 0u);
    cmd::AddDroppedFiles onto_gone;
    onto_gone.files = {{true, m::TrackId{77}, folder.path / "missing.wav"}};
    EXPECT_TRUE(run_control_command(backend, onto_gone));
    EXPECT_EQ(backend.import_progress->total.load(), 0u);
    EXPECT_EQ(backend.snapshot->tracks.size(), 2u);
}

}  // namespace
}  // namespace daw::gui
