// Every window command that puts something at a time on the timeline refuses a time the timeline
// cannot hold (and one that is no time at all) before anything changes: no undo step, the project
// as it was, and the refusal in the words the script functions give for the same time.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gui/tests/bridge_fixture.hpp"
#include "gui/worker.hpp"
#include "script/session.hpp"

namespace daw::gui {
namespace {

using namespace testing;
namespace m = daw::model;

constexpr m::ClipId kAudio{5}, kMidi{20};
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Track 1 ("Lead") holds audio clip 5 ("tone", 0..1 s of a 1 s source); track 2 ("Bass") holds
// MIDI clip 20 ("keys", 0..4 s) with one note.
m::Project project() {
    m::Project p = tone_clips(48000, {{0.0, 1.0}});
    m::MidiClip keys;
    keys.id = kMidi;
    keys.name = "keys";
    keys.duration_sec = 4.0;
    keys.notes = std::vector<m::MidiNote>{m::MidiNote{0.0, 0.5, 60, 0.8f, 0}};
    p.tracks[1].midi_clips.push_back(keys);
    return p;
}

struct Form {
    const char* what;
    std::function<GuiCommand(double)> command;  // the command with the time tried
};

std::vector<Form> forms() {
    const auto note_at = [](double start, double length) {
        return cmd::SetMidiNotes{{m::MidiNote{0.0, 0.5, 60, 0.8f, 0}, m::MidiNote{start, length, 62, 0.8f, 0}}, kMidi.value};
    };
    const auto view_with = [](double left, double right) {
        m::ProjectView view;
        view.locators = std::pair{left, right};
        return cmd::SetProjectView{view};
    };
    return {
        {"clip moved", [](double x) { return cmd::MoveClip{kAudio, m::TrackId{1}, x}; }},
        {"clip typed start", [](double x) { return cmd::TrimClip{kAudio, x, 0.0, 0.5}; }},
        {"clip typed length", [](double x) { return cmd::TrimClip{kAudio, 0.0, 0.0, x}; }},
        {"clip sized", [](double x) { return cmd::SizeClip{kAudio, 0.0, x}; }},
        {"clips moved", [](double x) { return cmd::MoveClips{{cmd::ClipMove{kAudio.value, m::TrackId{2}, x}}}; }},
        {"clips copied", [](double x) { return cmd::CopyClips{{cmd::ClipMove{kAudio.value, m::TrackId{2}, x}}}; }},
        {"note start", [=](double x) { return note_at(x, 0.5); }},
        {"note length", [=](double x) { return note_at(1.0, x); }},
        {"controller change",
         [](double x) { return cmd::SetMidiControls{{m::MidiControl{x, 1, 0.5f, 0}}, kMidi.value}; }},
        {"MIDI clip moved", [](double x) { return cmd::MoveMidiClip{kMidi.value, m::TrackId{2}, x}; }},
        {"MIDI clip sized", [](double x) { return cmd::ResizeMidiClip{kMidi.value, x}; }},
        {"MIDI clip drawn", [](double x) { return cmd::AddMidiClip{m::TrackId{2}, x, 1.0}; }},
        {"volume point",
         [](double x) {
             return cmd::AutomateMixerParam{m::TrackId{1}, m::MixerParam::volume(), {{0.0, 0.5, 0.0}, {x, 0.7, 0.0}}};
         }},
        {"left locator", [=](double x) { return view_with(x, x + 1.0); }},
        {"right locator", [=](double x) { return view_with(0.0, x); }},
        {"marker", [](double x) { return cmd::AddPartMarker{"Far", x, 0.0}; }},
        {"song part",
         [](double x) { return cmd::SetSongParts{{m::SongPart{"Verse", 0.0, 8.0}, m::SongPart{"Far", x, x + 8.0}}}; }},
    };
}

TEST(TimelineLimitCommands, TimesPastTheTimelineOrNoTimeAtAllChangeNothing) {
    const std::string held = "the timeline holds 187649984473 s at 48000 Hz";
    for (const Form& form : forms()) {
        for (const double x : {1e18, 1e300, kInf, -kInf, kNaN, -1.0}) {
            SCOPED_TRACE(::testing::Message() << form.what << " at " << x);
            TempFolder dir;
            GuiBackend backend = backend_on(project(), dir.path);
            std::size_t steps = 0;
            m::Project before;
            {
                auto guard = backend.session.lock();
                steps = (*guard)->controller.undo_steps();
                before = (*guard)->project();
            }
            const std::optional<std::string> answer = run_control_command(backend, form.command(x));
            if (!answer) {
                ADD_FAILURE() << "taken";
                continue;
            }
            if (std::isfinite(x) && x > 0) {
                EXPECT_NE(answer->find(held), std::string::npos) << *answer;
            }
            EXPECT_EQ(answer->find("Id("), std::string::npos) << *answer;
            auto guard = backend.session.lock();
            EXPECT_EQ((*guard)->controller.undo_steps(), steps) << *answer;
            EXPECT_TRUE((*guard)->project() == before) << *answer;
        }
    }
}

// A tempo or a time signature that is no tempo or signature changes nothing either.
TEST(TimelineLimitCommands, NoTempoOrSignatureIsTaken) {
    std::vector<std::pair<std::string, GuiCommand>> commands;
    for (const double bpm : {kNaN, kInf, -kInf, -120.0, 0.0})
        commands.emplace_back(fmt::format("tempo {}", bpm), cmd::SetValue{m::ValueTarget::tempo_bpm(), bpm});
    for (const auto& [n, d] : std::vector<std::pair<int, int>>{{0, 4}, {4, 0}, {4, 3}, {255, 4}})
        commands.emplace_back(fmt::format("{}/{}", n, d),
                              cmd::SetTimeSignature{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(d)});
    for (auto& [what, command] : commands) {
        SCOPED_TRACE(what);
        TempFolder dir;
        GuiBackend backend = backend_on(project(), dir.path);
        const m::Project before = (*backend.session.lock())->project();
        const std::optional<std::string> answer = run_control_command(backend, std::move(command));
        EXPECT_TRUE(answer.has_value()) << "taken";
        EXPECT_TRUE((*backend.session.lock())->project() == before) << answer.value_or("");
    }
}

}  // namespace
}  // namespace daw::gui
