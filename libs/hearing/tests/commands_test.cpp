#include <gtest/gtest.h>

#include "hearing/describe.hpp"
#include "hearing/window.hpp"
#include "shell/value_texts.hpp"
#include "window_fixture.hpp"

namespace daw::hearing {
namespace {

using test::RecordedWindow;
using test::project_with_tracks;

TEST(SpokenTexts, PositionsInBarsBeatsAndPercent) {
    struct Case {
        double seconds;
        std::uint8_t numerator, denominator;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{
             {0.009 * 0.5, 4, 4, "Bar 1, beat 1"},
             {0.01 * 0.5, 4, 4, "Bar 1, beat 1, 1%"},
             {0.999 * 0.5, 4, 4, "Bar 1, beat 1, 99%"},
             {1.5, 6, 8, "Bar 2, beat 1"},   // an eighth lasts 0.25 s at 120
             {9.25, 4, 4, "Bar 5, beat 3, 50%"},
             {-3.0, 4, 4, "Bar 1, beat 1"},
             {1.0, 0, 4, "Bar 3, beat 1"},   // a numerator of 0 counts as 1
         }) {
        model::Project project = project_with_tracks({});
        project.time_signature = {c.numerator, c.denominator};
        EXPECT_EQ(position_text(project, c.seconds), c.text) << c.seconds;
    }
}

TEST(SpokenTexts, TracksClipsPansAndPeaks) {
    model::Project project = project_with_tracks({"Drums", "Bus", "Keys"});
    model::Track& drums = project.tracks[0];
    drums.gain_db = -3.0f;
    drums.pan = -0.25f;
    drums.muted = true;
    drums.instrument = test::plugin_insert(9, "Kit");
    drums.inserts.push_back(test::plugin_insert(10, "EQ"));
    drums.inserts.push_back(test::plugin_insert(11, "Comp"));
    drums.clips.push_back(test::audio_clip(5, "Loop", 2.0, 1.25));
    drums.midi_clips.push_back(test::midi_clip(6, "Fill", 4.0, 1.0));
    project.tracks[1].bus = model::BusKind::Effect;
    project.tracks[1].soloed = true;
    project.tracks[2].folder = true;
    project.view.automation_off = {model::TrackId{3}};
    project.view.automation_write = {model::TrackId{3}};

    EXPECT_EQ(track_report(project, 0, project.tracks[0]),
              "1 Drums, muted, -3.0 dB, 25% left, instrument Kit, inserts: EQ, Comp, clips: 2");
    EXPECT_EQ(track_line(project, 1, project.tracks[1]), "2 Bus, FX channel, solo");
    EXPECT_EQ(track_line(project, 2, project.tracks[2]), "3 Keys, folder, automation off, writes automation");
    EXPECT_EQ(clip_description(project, {model::ClipId{6}}), "Fill, Bar 3, beat 1, 1.0 s long");
    EXPECT_EQ(clip_description(project, {model::ClipId{5}, model::ClipId{6}}), "Loop, Bar 2, beat 1, 1.2 s long");
    EXPECT_EQ(clip_description(project, {model::ClipId{7}}), std::nullopt);

    for (const auto& [pan, text] : std::vector<std::pair<double, std::string>>{
             {0.0, "center"}, {-0.004, "center"}, {1.0, "100% right"}, {-0.5, "50% left"}, {NAN, "center"}})
        EXPECT_EQ(pan_text(pan), text) << pan;
    EXPECT_EQ(peak_text(0.0f, 0.000001f), "silence");
    EXPECT_EQ(peak_text(0.5f, 0.45f), "-6.0 dB");
    EXPECT_EQ(peak_text(1.0f, 0.1f), "0.0 dB left, -20.0 dB right");
    EXPECT_EQ(shell::key_label(61), "C\u266F4");
    EXPECT_EQ(shell::key_label(0), "C-1");
    EXPECT_EQ(pitch_text(60.12), "C4 +12\u00A2");
    EXPECT_EQ(pitch_text(69.0), "A4");
}

TEST(KeyCommands, CursorStepsGoStrictlyPastTheCurrentPosition) {
    const model::Project project = project_with_tracks({});  // 4/4 at 120: a beat is 0.5 s
    struct Case {
        double position, beats;
        bool forward;
        double expected;
    };
    for (const Case& c : std::vector<Case>{
             {1.0, 1.0, true, 1.5},
             {1.9999995 * 0.5, 1.0, true, 1.5},
             {0.0, 1.0, false, 0.0},
             {1.0, 1.0, false, 0.5},
             {1.2, 4.0, false, 0.0},
             {0.0, 0.01, true, 0.005},
         }) {
        EXPECT_DOUBLE_EQ(cursor_step_target(project, c.position, c.beats, c.forward), c.expected)
            << c.position << " " << c.beats;
    }
    RecordedWindow w(project);
    w.window.cursor = 1.0;
    run_key_command(w.window, KeyCommand::BarForward);
    ASSERT_TRUE(w.last_sent<gui::cmd::SeekPlayhead>());
    EXPECT_DOUBLE_EQ(w.last_sent<gui::cmd::SeekPlayhead>()->seconds, 2.0);
    EXPECT_EQ(w.said(), std::vector<std::string>{"Bar 2, beat 1"});
}

TEST(KeyCommands, MixingStepsClampAndConfirmAfterTheWorker) {
    model::Project project = project_with_tracks({"Lead"});
    struct Case {
        float gain, pan;
        KeyCommand command;
        double sent;
        std::string said;
    };
    for (const Case& c : std::vector<Case>{
             {23.5f, 0.0f, KeyCommand::VolumeUp, 24.0, "24.0 dB"},
             {24.0f, 0.0f, KeyCommand::VolumeUp, 24.0, "24.0 dB"},
             {-120.0f, 0.0f, KeyCommand::VolumeDown, -120.0, "-120.0 dB"},
             {0.0f, 0.98f, KeyCommand::PanRight, 1.0, "100% right"},
             {0.0f, -0.02f, KeyCommand::PanRight, 0.03, "3% right"},
         }) {
        project.tracks[0].gain_db = c.gain;
        project.tracks[0].pan = c.pan;
        RecordedWindow w(project);
        run_key_command(w.window, c.command);
        const auto* set = w.last_sent<gui::cmd::SetValue>();
        ASSERT_TRUE(set);
        EXPECT_DOUBLE_EQ(set->value, c.sent);
        EXPECT_EQ(w.said(), std::vector<std::string>{c.said});
    }

    RecordedWindow w(project);
    run_key_command(w.window, KeyCommand::Mute);
    ASSERT_TRUE(w.last_sent<gui::cmd::SetTrackMuted>());
    EXPECT_TRUE(w.last_sent<gui::cmd::SetTrackMuted>()->muted);
    EXPECT_TRUE(w.said().empty());  // not before the worker has muted it
    EXPECT_EQ(w.worker_caught_up(), std::vector<std::string>{"Muted"});

    RecordedWindow empty(project_with_tracks({}));
    for (KeyCommand command : {KeyCommand::VolumeUp, KeyCommand::PanLeft, KeyCommand::Mute, KeyCommand::Solo})
        run_key_command(empty.window, command);
    EXPECT_TRUE(empty.sent->empty());
    EXPECT_TRUE(empty.said().empty());
}

TEST(KeyCommands, TrackAndClipNavigation) {
    model::Project project = project_with_tracks({"A", "B"});
    project.tracks[0].clips.push_back(test::audio_clip(10, "one", 1.0, 1.0));
    project.tracks[0].midi_clips.push_back(test::midi_clip(11, "two", 1.0, 1.0));
    project.tracks[0].clips.push_back(test::audio_clip(12, "three", 3.0, 1.0));
    RecordedWindow w(project);

    run_key_command(w.window, KeyCommand::NextTrack);  // no selection: the first, no prefix
    EXPECT_EQ(w.said(), std::vector<std::string>{"1 A"});
    run_key_command(w.window, KeyCommand::NextTrack);
    run_key_command(w.window, KeyCommand::NextTrack);
    EXPECT_EQ(w.said(), (std::vector<std::string>{"2 B", "Last track, 2 B"}));
    EXPECT_EQ(w.window.selected_track, model::TrackId{2});
    run_key_command(w.window, KeyCommand::NextClip);
    EXPECT_EQ(w.said(), std::vector<std::string>{"No clips on the track"});

    w.window.selected_track = model::TrackId{1};
    run_key_command(w.window, KeyCommand::NextClip);
    EXPECT_EQ(w.window.selected_clips, std::set<model::ClipId>{model::ClipId{10}});
    EXPECT_FALSE(w.window.track_navigated);
    run_key_command(w.window, KeyCommand::NextClip);  // same start: on to the MIDI clip
    EXPECT_EQ(w.window.focused_midi_clip, model::ClipId{11});
    run_key_command(w.window, KeyCommand::NextClip);
    run_key_command(w.window, KeyCommand::NextClip);
    EXPECT_EQ(w.said(), (std::vector<std::string>{"one, Bar 1, beat 3, 1.0 s long", "two, Bar 1, beat 3, 1.0 s long",
                                                  "three, Bar 2, beat 3, 1.0 s long", "No more clips"}));
    w.window.selected_clips.clear();
    w.window.cursor = 0.5;
    run_key_command(w.window, KeyCommand::PreviousClip);
    EXPECT_EQ(w.said(), std::vector<std::string>{"No clips before"});
}

TEST(KeyCommands, RefusalsHintsAndPeaks) {
    model::Project project = project_with_tracks({"Folder"});
    project.tracks[0].folder = true;
    RecordedWindow w(project);
    run_key_command(w.window, KeyCommand::Record);
    run_key_command(w.window, KeyCommand::AutomationRead);
    run_key_command(w.window, KeyCommand::ReportPeak);  // nothing selected
    run_key_command(w.window, KeyCommand::Undo);
    EXPECT_TRUE(w.sent->empty());
    EXPECT_EQ(w.said(), (std::vector<std::string>{
                            "To record, choose an audio input below (or select an instrument track); the selected "
                            "track records",
                            "No tracks", "No tracks", "Nothing to undo"}));

    w.window.master_peak = {1.0f, 0.5f};
    run_key_command(w.window, KeyCommand::ReportMasterPeak);
    run_key_command(w.window, KeyCommand::ReportMasterPeak);
    EXPECT_EQ(w.said(), (std::vector<std::string>{"Master peak: 0.0 dB left, -6.0 dB right, clipping",
                                                  "Master peak: silence"}));
}

TEST(KeyCommands, AutomationConfirmsWhatChanged) {
    model::Project project = project_with_tracks({"Lead"});
    project.view.automation_off = {model::TrackId{1}};
    RecordedWindow w(project);
    run_key_command(w.window, KeyCommand::AutomationRead);
    const auto* modes = w.last_sent<gui::cmd::SetAutomationModes>();
    ASSERT_TRUE(modes);
    EXPECT_TRUE(modes->read);
    EXPECT_FALSE(modes->write);
    run_key_command(w.window, KeyCommand::AutomationWrite);
    EXPECT_EQ(w.worker_caught_up(), (std::vector<std::string>{"Automation plays", "Automation writes"}));
}

TEST(KeyCommands, DescribeTrackScript) {
    model::Project project = project_with_tracks({"Bass \"low\""});
    project.view.locators = std::pair{8.0, 12.5};
    RecordedWindow w(project);
    w.window.selected_track = model::TrackId{1};
    run_key_command(w.window, KeyCommand::DescribeTrack);
    EXPECT_EQ(w.said(), std::vector<std::string>{"Listening\u2026"});
    const auto* run = w.last_sent<gui::cmd::RunScript>();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->script,
              "let name = \"Bass \\\"low\\\"\";\n"
              "let d = describe_track(1, #{start: 8.0, end: 12.5});\n"
              "let parts = #{drums: \"drums\", kick: \"kick\", bass: \"bass\", pad: \"pad\", keys: \"keys\", "
              "lead: \"lead\", vocal: \"vocal\", texture: \"texture\", silent: \"silent\"};\n"
              "let part = parts[d.part];\n"
              "if part == () { part = d.part; }\n"
              "let tonal = if d.tonal { \"tonal\" } else { \"atonal\" };\n"
              "let rhythm = if d.rhythmic { \"rhythmic\" } else { \"sustained\" };\n"
              "say(`${name}: ${part}, ${(d.confidence * 100.0).round().to_int()}% sure, level "
              "${(d.level_db * 10.0).round() / 10.0} dB, ${tonal}, ${rhythm}`);");
}

TEST(KeyCommands, LoudnessScriptsOfTheMixAndATrack) {
    model::Project project = project_with_tracks({"Lead", "Bass \"low\" \\"});
    const std::string fmt_line = "fn f(v) { if v == () { \"\u2014\" } else { `${(v * 10.0).round() / 10.0}` } }\n";
    const std::string say_line = "if m != () { say(`${name}: ${f(m.integrated_lufs)} LUFS, true peak "
                                 "${f(m.true_peak_dbtp)} dBTP, range ${f(m.loudness_range_lu)} LU`); }";
    // A measurement that fails is answered with its reason.
    const auto measure_line = [](std::string options) {
        return "let m = ();\ntry { m = measure(#{" + options + "}); } catch (e) { say(`${name}: ${e}`); }\n";
    };
    EXPECT_EQ(loudness_script(project, std::nullopt), "let name = \"Mix\";\n" + measure_line("") + fmt_line + say_line);
    project.view.locators = std::pair{1.0, 3.5};
    EXPECT_EQ(loudness_script(project, model::TrackId{2}),
              "let name = \"Bass \\\"low\\\" \\\\\";\n" + measure_line("start: 1.0, end: 3.5, track: 2") + fmt_line +
                  say_line);
    project.view.locators = std::pair{3.5, 1.0};  // reversed: the whole length
    EXPECT_TRUE(loudness_script(project, model::TrackId{9}).starts_with("let name = \"\";\n" + measure_line("track: 9")));
}

TEST(KeyCommands, RefusedSendIsNotCountedAndItsConfirmationIsDropped) {
    RecordedWindow w(project_with_tracks({"Lead"}));
    w.window.sender = [](gui::GuiCommand) -> std::optional<std::string> { return std::string("full"); };
    run_key_command(w.window, KeyCommand::Solo);
    EXPECT_EQ(w.window.sent_commands, 0u);
    ASSERT_TRUE(w.window.status_error);
    TransportObservation update;
    observe_transport(w.window.speech, update, w.window.status_error);
    EXPECT_EQ(w.said(), std::vector<std::string>{"Error: Control queue: full. Please retry."});
}

}  // namespace
}  // namespace daw::hearing
