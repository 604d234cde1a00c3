// Window commands of plug-ins, inputs and recording on a real session and the null audio host.
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

#include "measure/ab_compare.hpp"
#include "engine/audio_host.hpp"
#include "engine/devices.hpp"
#include "engine/null_backend.hpp"
#include "graph/live_input.hpp"
#include "gui/handler.hpp"
#include "gui/status.hpp"
#include "gui/publish.hpp"
#include "gui/tests/bridge_fixture.hpp"
#include "gui/worker.hpp"
#include "script/audio_recorder.hpp"
#include "script/session_edits.hpp"
#include "script/session_playback.hpp"
#include "script/plugin_instances.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/null_host.hpp"
#include "testsupport/recording_wait.hpp"
#include "testsupport/wait.hpp"

namespace daw::gui {
namespace {

using namespace testing;
namespace m = daw::model;

struct Backend {
    Backend() : backend(backend_on(two_tracks(), folder.path)) {}
    std::optional<std::string> run(GuiCommand command) { return run_control_command(backend, std::move(command)); }
    // Waits until the running take holds the input's sound and more than the latencies it skips.
    bool take_heard() {
        return testsupport::eventually([&] {
            auto guard = backend.session.lock();
            const auto& recorder = (*guard)->audio_recorder;
            return recorder && testsupport::take_holds_input(*recorder->preview, 0.25f);
        });
    }
    TempFolder folder;
    GuiBackend backend;
};

TEST(PluginCommands, PathsAndTheCatalogView) {
    Backend b;
    EXPECT_EQ(b.run(cmd::AddPluginInsert{fs::path("bad\xff.clap"), std::nullopt, m::TrackId{1}}),
              "Path is not valid Unicode");
    EXPECT_EQ(b.run(cmd::SetInstrument{b.folder.path / "gone.clap", std::nullopt, m::TrackId{1}}),
              "plugin bundle " + (b.folder.path / "gone.clap").string() + " not found");
    EXPECT_EQ(b.run(cmd::RemovePluginInsert{m::InsertId{5}}), "plugin insert 5 not found");
    EXPECT_EQ(b.run(cmd::OpenPluginEditor{m::InsertId{5}}), "plugin insert 5 not found");
    EXPECT_EQ(b.run(cmd::ClosePluginEditor{m::InsertId{5}}), "plugin insert 5 not found");
    EXPECT_EQ(b.run(cmd::SetPluginParameter{m::InsertId{5}, 1, 0.5, {}}), "plugin insert 5 not found");
    // A live value needs no running plug-in, but a finite value.
    EXPECT_EQ(b.run(cmd::SetPluginParameterLive{m::InsertId{5}, 1, 0.5}), std::nullopt);
    EXPECT_EQ(b.run(cmd::SetPluginParameterLive{m::InsertId{5}, 1, std::nan("")}), "a parameter value must be finite");
    EXPECT_FALSE(b.backend.plugin_catalog->loaded);
}

// Two tracks, the first with insert 9 whose bundle is gone.
m::Project with_gone_insert(const TempFolder& folder) {
    m::Project project = two_tracks();
    m::PluginInsert insert;
    insert.id = m::InsertId{9};
    insert.plugin = m::PluginRef{m::PluginFormat::Clap, folder.path / "gone.clap", "org.example.gone", "Gone"};
    project.tracks[0].inserts.push_back(insert);
    return project;
}

// An insert whose plug-in does not run keeps a side-chain set from the window, with a notice; its
// lanes need the plug-in.
TEST(PluginCommands, SideChainsAndLanesOfAnInsertThatDoesNotRun) {
    TempFolder folder;
    GuiBackend backend = backend_on(with_gone_insert(folder), folder.path);
    const auto run = [&](GuiCommand command) { return run_control_command(backend, std::move(command)); };

    EXPECT_EQ(run(cmd::SetSidechain{m::InsertId{9}, m::TrackId{2}, true}), std::nullopt);
    EXPECT_EQ(backend.notice_text, "This plugin has no side-chain input; the setting is kept.");
    {
        auto guard = backend.session.lock();
        EXPECT_EQ((*guard)->project().tracks[0].inserts[0].sidechain, (m::Sidechain{m::TrackId{2}, true}));
    }
    EXPECT_EQ(run(cmd::SetSidechain{m::InsertId{9}, m::TrackId{0}, false}), std::nullopt);
    {
        auto guard = backend.session.lock();
        EXPECT_FALSE((*guard)->project().tracks[0].inserts[0].sidechain);
    }
    const auto refused = run(cmd::AutomatePluginParameter{m::InsertId{9}, 1, {{0.0, 0.5, 0.0}}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->rfind("plugin insert 9 (Gone) is not running: ", 0), 0u) << *refused;
}

// The status record carries an insert's run state once the session tried to start it: none
// before, then the failure of a bundle that is gone.
TEST(PluginCommands, TheStatusRecordCarriesEachInsertsRunState) {
    TempFolder folder;
    GuiBackend backend = backend_on(with_gone_insert(folder), folder.path);
    EXPECT_TRUE(build_gui_update(backend)->plugin_status->empty());
    {
        auto guard = backend.session.lock();
        script::start_imported_plugins(**guard);
    }
    const auto statuses = build_gui_update(backend)->plugin_status;
    ASSERT_EQ(statuses->size(), 1u);
    const PluginRunStatus& gone = statuses->at(m::InsertId{9});
    EXPECT_FALSE(gone.running);
    ASSERT_TRUE(gone.failure);
    EXPECT_NE(gone.failure->find("gone.clap"), std::string::npos) << *gone.failure;
}

// MIDI learn arms only a target that exists and is cancelled by none; forgetting a target without
// mappings changes nothing. The A/B panel's commands with no set.
TEST(PluginCommands, MidiLearnAndTheAbPanelWithoutASet) {
    Backend b;
    EXPECT_EQ(b.run(cmd::SetMidiLearnTarget{m::MidiTarget::gain(m::TrackId{42})}), "track 42 not found");
    EXPECT_EQ(b.run(cmd::SetMidiLearnTarget{m::MidiTarget::pan(m::TrackId{1})}), std::nullopt);
    {
        auto guard = b.backend.session.lock();
        EXPECT_TRUE((*guard)->midi_input.learn);
    }
    EXPECT_EQ(b.run(cmd::SetMidiLearnTarget{std::nullopt}), std::nullopt);
    {
        auto guard = b.backend.session.lock();
        EXPECT_FALSE((*guard)->midi_input.learn);
    }
    const std::size_t steps = [&] {
        auto guard = b.backend.session.lock();
        return (*guard)->controller.undo_steps();
    }();
    EXPECT_EQ(b.run(cmd::ForgetMidiMapping{m::MidiTarget::gain(m::TrackId{1})}), std::nullopt);
    {
        auto guard = b.backend.session.lock();
        EXPECT_EQ((*guard)->controller.undo_steps(), steps);
    }
    EXPECT_TRUE(b.run(cmd::AbPlayVariant{3}).has_value());
    EXPECT_EQ(b.run(cmd::AbStop{}), std::nullopt);
    EXPECT_EQ(b.run(cmd::AbClear{}), std::nullopt);
}

// The transport's reference switch, and the record's reference state that makes the window offer it.
TEST(AuditionCommands, ListeningToTheConfirmedReference) {
    Backend b;
    EXPECT_EQ(b.run(cmd::ListenReference{true}),
              "the project has no confirmed reference; confirm one with confirm_reference");
    EXPECT_EQ(b.run(cmd::ListenReference{false}), std::nullopt);
    EXPECT_EQ(build_gui_update(b.backend)->reference_listening, std::nullopt);
    EXPECT_EQ(build_gui_update(b.backend)->audition, nullptr) << "no A/B set";

    script::testing::write_test_wav(b.folder.path / "ref.wav", 48000, 48000);
    {
        auto guard = b.backend.session.lock();
        ASSERT_TRUE(script::apply_session_edit(**guard, m::edits::SetReferenceAlignment{"ref.wav", 0.25}));
    }
    EXPECT_EQ(build_gui_update(b.backend)->reference_listening,
              (script::ListeningStatus{"ref.wav", 0.25, false, std::nullopt, 0.0, std::nullopt}));
    EXPECT_EQ(b.run(cmd::ListenReference{true}), std::nullopt);
    EXPECT_TRUE(build_gui_update(b.backend)->reference_listening->on);
    EXPECT_EQ(b.run(cmd::ListenReference{false}), std::nullopt);
    EXPECT_FALSE(build_gui_update(b.backend)->reference_listening->on);
}

TEST(AuditionCommands, TheRecordCarriesTheAbSet) {
    Backend b;
    {
        auto guard = b.backend.session.lock();
        measure::AbSet set;
        set.target = -18.5;
        set.start = 1.0;
        set.end = 4.0;
        set.loudness = measure::AbLoudness::ShortTermMax;
        set.variants.resize(2);
        set.variants[0].name = "mix";
        set.variants[1].name = "dry";
        set.variants[1].gain_db = 2.5;
        measure::session_ab_state(**guard).set = std::move(set);
    }
    const auto audition = build_gui_update(b.backend)->audition;
    ASSERT_TRUE(audition);
    EXPECT_EQ(*audition, (AbAuditionState{{{"mix", 0.0}, {"dry", 2.5}}, "the loudest 3 s", -18.5, 1.0, 4.0,
                                          std::nullopt, false, 0.0}));
    EXPECT_EQ(b.run(cmd::AbClear{}), std::nullopt);
    EXPECT_EQ(build_gui_update(b.backend)->audition, nullptr);
}

// A device that fails while playback is open: the record carries the engine's error text, which
// the clip editors check before playing a note.
TEST(TransportCommands, TheRecordCarriesTheErrorOfAFailedDevice) {
    testsupport::PlainNullHost audio(engine::NullPace::Fast);
    Backend b;
    {
        auto guard = b.backend.session.lock();
        ASSERT_TRUE(script::open_playback(**guard, script::PlaybackOpenOptions{std::nullopt, 240000, std::nullopt}));
    }
    ASSERT_TRUE(testsupport::eventually([&] { return audio.probe()->output_callbacks.load() > 0; }));
    EXPECT_EQ(build_gui_update(b.backend)->engine_error, std::nullopt);
    audio.probe()->raise_error("unplugged");
    EXPECT_TRUE(testsupport::eventually([&] {
        return build_gui_update(b.backend)->engine_error == "audio device failed; close and reopen playback";
    }));
    auto guard = b.backend.session.lock();
    script::close_playback(**guard);
}

// The count-in is for recordings started from a stop: a plain Play starts at once.
TEST(TransportCommands, PlayDoesNotCountIn) {
    testsupport::PlainNullHost audio(engine::NullPace::RealTime);
    TempFolder folder;
    script::testing::write_test_wav(folder.path / "tone.wav", 48000, 48000 * 2);
    m::Project project = tone_clips(48000 * 2, {{0.0, 2.0}});
    project.tempo_bpm = 30.0;  // four bars of count-in last 32 s
    GuiBackend backend = backend_on(std::move(project), folder.path);
    ASSERT_EQ(run_control_command(backend, cmd::SetMetronome{{}, 4}), std::nullopt);
    ASSERT_EQ(run_control_command(backend, cmd::PlayPause{}), std::nullopt);
    std::optional<engine::PlaybackState> started;
    ASSERT_TRUE(testsupport::eventually([&] {
        const auto update = build_gui_update(backend);
        const auto& state = update->playback;
        if (state && (state->playing || state->counting_in)) started = *state;
        return started.has_value();
    }));
    EXPECT_TRUE(started->playing);
    EXPECT_FALSE(started->counting_in);
    auto guard = backend.session.lock();
    script::close_playback(**guard);
}

TEST(RecordingCommands, ATakeFromTheWindowBecomesAClip) {
    testsupport::SteadyInputHost host({0.25f});
    Backend b;
    EXPECT_EQ(b.run(cmd::SetRecording{true}), "Nothing to record: give the track an instrument or open an audio input");
    EXPECT_EQ(b.run(cmd::SetAudioInput{std::nullopt, std::nullopt, 0, 0}), std::nullopt) << "closing nothing";
    EXPECT_EQ(b.run(cmd::SetAudioInput{m::TrackId{2}, std::string("0"), 0, 0}), std::nullopt);
    EXPECT_EQ(build_gui_update(b.backend)->live_track, m::TrackId{2}) << "the window shows the live track";
    EXPECT_EQ(b.run(cmd::SetInputMonitoring{false}), std::nullopt);
    EXPECT_EQ(b.run(cmd::SetRecording{true}), std::nullopt);
    ASSERT_TRUE(b.take_heard());
    // The record carries the input's level for the window's meters, and no MIDI port.
    EXPECT_TRUE(testsupport::eventually([&] { return build_gui_update(b.backend)->input_peak == 0.25f; }));
    EXPECT_EQ(build_gui_update(b.backend)->midi_input_label, std::nullopt);
    // It carries the take for the timeline's live overlay: its track, start and growing peaks.
    {
        const auto recording = build_gui_update(b.backend)->recording;
        ASSERT_TRUE(recording);
        EXPECT_EQ(recording->track, m::TrackId{2});
        EXPECT_GE(recording->start_sec, 0.0);
        auto guard = b.backend.session.lock();
        EXPECT_EQ(recording->preview, (*guard)->audio_recorder->preview);
    }
    EXPECT_EQ(b.run(cmd::SetAudioInput{m::TrackId{2}, std::string("0"), 0, 0}),
              "stop recording before changing the audio input");
    EXPECT_EQ(b.run(cmd::SetRecording{false}), std::nullopt);
    EXPECT_FALSE(build_gui_update(b.backend)->recording);
    auto guard = b.backend.session.lock();
    const m::Project& p = (*guard)->project();
    ASSERT_EQ(p.tracks[1].clips.size(), 1u);
    EXPECT_EQ(p.tracks[1].clips.front().name, "Bass 01");
    EXPECT_TRUE(fs::exists(b.folder.path / "Recordings" / "Bass 01.wav"));
    EXPECT_FALSE((*guard)->audio_recorder);
    EXPECT_FALSE(graph::input_monitoring_flag(*(*guard)->input_capture));
}

TEST(InputCommands, TheInputListCarriesEachDevicesChannels) {
    testsupport::SteadyInputHost host({0.25f});
    Backend b;
    EXPECT_EQ(b.run(cmd::RefreshAudioInputs{}), std::nullopt);
    auto devices = engine::list_input_devices();
    ASSERT_TRUE(devices);
    ASSERT_FALSE(devices->empty());
    const auto update = build_gui_update(b.backend);
    ASSERT_TRUE(update->audio_inputs && update->audio_input_channels);
    ASSERT_EQ(update->audio_input_channels->size(), update->audio_inputs->size());
    for (std::size_t i = 0; i < devices->size(); ++i) {
        EXPECT_EQ((*update->audio_inputs)[i], (*devices)[i].name);
        EXPECT_EQ((*update->audio_input_channels)[i], (*devices)[i].channels.value_or(0));
    }
    EXPECT_GT(update->audio_input_channels->front(), 0);
}

}  // namespace
}  // namespace daw::gui
