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

// A send's level dragged moves live (boxed moves) and the whole drag, release included, is one undo
// step; what is not a quick move of that one send's level is a step of its own. `undone`: the
// levels after one undo.
TEST(EditingCommands, SendLevelMovesFoldIntoOneUndoStepAsAFadersDo) {
    struct Step {
        enum Kind { Live, Set, SetPreFader, Pan, Fader } kind;
        std::uint64_t track;  // the send's, for the send steps
        double value;
    };
    struct Levels {
        float send1, send2;
        bool pre1;
        float pan1, gain1;
        bool operator==(const Levels&) const = default;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        Levels undone;
    };
    const std::vector<Case> cases{
        {"a drag's live moves and its release", {{Step::Live, 1, -3}, {Step::Live, 1, -6}, {Step::Set, 1, -7.5}}, {0, 0, false, 0, 0}},
        {"a level set twice", {{Step::Set, 1, -3}, {Step::Set, 1, -6}}, {-3, 0, false, 0, 0}},
        {"the tap turned after a drag", {{Step::Live, 1, -3}, {Step::SetPreFader, 1, -3}}, {-3, 0, false, 0, 0}},
        {"another edit before the release", {{Step::Live, 1, -3}, {Step::Pan, 1, 0.5}, {Step::Set, 1, -4}}, {-3, 0, false, 0.5f, 0}},
        {"another send's drag", {{Step::Live, 1, -3}, {Step::Live, 2, -5}, {Step::Set, 2, -6}}, {-3, 0, false, 0, 0}},
        {"a fader's drag, then a send's level", {{Step::Fader, 1, -2}, {Step::Set, 1, -4}}, {0, 0, false, 0, -2}},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        m::Project project = two_tracks();
        m::Track fx = m::track_new(m::TrackId{3}, "FX");
        fx.bus = m::BusKind::Effect;
        project.tracks.push_back(fx);
        for (std::size_t i : {0u, 1u}) project.tracks[i].sends = {m::TrackSend{m::TrackId{3}, 0.0f, false, false}};
        GuiBackend backend = backend_on(std::move(project), folder.path);
        for (const Step& step : c.steps) {
            const m::TrackId track{step.track};
            GuiCommand command = cmd::SetSend{track, m::TrackId{3}, step.value, step.kind == Step::SetPreFader};
            if (step.kind == Step::Live) command = cmd::Boxed{std::move(command)};
            if (step.kind == Step::Pan) command = cmd::SetValue{m::ValueTarget::track_pan(track), step.value};
            if (step.kind == Step::Fader) command = cmd::MoveFader{m::MidiTarget::gain(track), step.value};
            ASSERT_EQ(run_control_command(backend, std::move(command)), std::nullopt) << c.what;
        }
        const auto levels = [&] {
            const auto& tracks = backend.snapshot->tracks;
            return Levels{tracks[0].sends[0].gain_db, tracks[1].sends[0].gain_db, tracks[0].sends[0].pre_fader,
                          tracks[0].pan, tracks[0].gain_db};
        };
        const Step& last = c.steps.back();
        if (last.kind != Step::Pan && last.kind != Step::Fader) {
            EXPECT_EQ((last.track == 1 ? levels().send1 : levels().send2), static_cast<float>(last.value)) << c.what;
        }
        ASSERT_EQ(run_control_command(backend, cmd::Undo{}), std::nullopt);
        EXPECT_EQ(levels(), c.undone) << c.what;
    }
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
