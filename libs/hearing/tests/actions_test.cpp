#include <gtest/gtest.h>

#include "hearing/actions.hpp"
#include "hearing/lists.hpp"
#include "window_fixture.hpp"

namespace daw::hearing {
namespace {

using test::RecordedWindow;
using test::project_with_tracks;
using Said = std::vector<std::string>;
using test::key;

// Opens a screen with the entry at `index` selected and the opening sentence already spoken.
void show(HearingWindow& window, ScreenKind kind, std::uint64_t target, std::size_t index = 0) {
    window.screen.reset();
    open_screen(window, kind, target);
    window.screen->selected = index;
    window.screen->announced = true;
}

ListEntry selected_entry(const HearingWindow& window) {
    return build_entries(window, *window.screen).at(window.screen->selected);
}

void choose(HearingWindow& window) {
    HearingScreen screen = std::move(*window.screen);
    window.screen.reset();
    // Enter on the rename screen stands for its information action.
    const EntryAction chosen = screen.kind == ScreenKind::Rename ? EntryAction(action::Info{})
                                                                 : build_entries(window, screen).at(screen.selected).action;
    perform_entry_action(window, std::move(screen), chosen);
}

void press(HearingWindow& window, std::vector<InputEvent> events) {
    handle_entry_keys(window, *window.screen, selected_entry(window), events);
}

TEST(HearingActions, TrackActionsCloseTheViewAndConfirmAfterTheWorker) {
    RecordedWindow w(project_with_tracks({"Lead", "Bass"}));
    show(w.window, ScreenKind::TrackMenu, 2, 8);  // Delete Track
    EXPECT_EQ(selected_entry(w.window).label, "Delete Track");
    choose(w.window);
    EXPECT_FALSE(w.window.screen);
    ASSERT_TRUE(w.last_sent<gui::cmd::DeleteTrack>());
    EXPECT_EQ(w.last_sent<gui::cmd::DeleteTrack>()->track, model::TrackId{2});
    EXPECT_TRUE(w.said().empty());
    EXPECT_EQ(w.worker_caught_up(), Said{"Bass deleted"});

    // Rename from the track menu replaces the chain: Escape then closes the view.
    show(w.window, ScreenKind::TrackMenu, 1, 5);
    choose(w.window);
    ASSERT_TRUE(w.window.screen);
    EXPECT_EQ(w.window.screen->kind, ScreenKind::Rename);
    EXPECT_EQ(w.window.screen->text, "Lead");
    EXPECT_FALSE(w.window.screen->parent);
    w.window.screen->text = "  Lead 2 ";
    w.window.screen->announced = true;
    choose(w.window);
    EXPECT_FALSE(w.window.screen);
    ASSERT_TRUE(w.last_sent<gui::cmd::RenameTrack>());
    EXPECT_EQ(w.last_sent<gui::cmd::RenameTrack>()->name, "Lead 2");
    EXPECT_EQ(w.worker_caught_up(), Said{"Renamed to Lead 2"});
}

TEST(HearingActions, ClipSplitOnlyInsideTheClip) {
    model::Project project = project_with_tracks({"Lead"});
    project.tracks[0].clips.push_back(test::audio_clip(5, "Take", 1.0, 2.0));
    RecordedWindow w(project);
    for (double cursor : {1.0, 3.0}) {
        w.window.cursor = cursor;
        show(w.window, ScreenKind::ClipMenu, 5, 1);
        choose(w.window);
        EXPECT_EQ(w.said(), Said{"The cursor is not inside the clip"});
    }
    EXPECT_TRUE(w.sent->empty());
    w.window.cursor = 2.0;
    show(w.window, ScreenKind::ClipMenu, 5, 1);
    choose(w.window);
    ASSERT_TRUE(w.last_sent<gui::cmd::SplitClips>());
    EXPECT_EQ(w.worker_caught_up(), Said{"Split"});
}

TEST(HearingActions, MenuKeyAndSettings) {
    RecordedWindow w(project_with_tracks({"Lead"}));
    int saves = 0, languages = 0;
    w.window.hooks.save_settings = [&](HearingWindow&) { ++saves; };
    w.window.hooks.apply_language = [&](HearingWindow&) { ++languages; };

    show(w.window, ScreenKind::SettingsList, 0);
    menu_key(w.window);  // F10 on the settings does nothing
    ASSERT_TRUE(w.window.screen);
    EXPECT_TRUE(w.said().empty());
    choose(w.window);  // Enter on the language line
    EXPECT_TRUE(w.window.settings.russian);
    EXPECT_EQ(languages, 1);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(w.said().size(), 1u);

    show(w.window, ScreenKind::SettingsList, 0, 1);
    w.window.settings.theme = 4;
    press(w.window, {key(keys::kRight)});
    EXPECT_EQ(w.window.settings.theme, 0);
    press(w.window, {key(keys::kLeft)});
    EXPECT_EQ(w.window.settings.theme, 4);
    show(w.window, ScreenKind::SettingsList, 0, 8);
    w.window.settings.clips_under_others = 1.0;
    press(w.window, {key(keys::kRight)});
    EXPECT_EQ(w.window.settings.clips_under_others, 1.0);
    EXPECT_EQ(w.said(), (Said{"Colour theme: Plovatek", "Colour theme: Light", "Clips under others: 100%"}));

    // The output device screen opens on top of the settings and returns to them.
    show(w.window, ScreenKind::SettingsList, 0, 4);
    press(w.window, {key(keys::kRight)});
    EXPECT_EQ(w.window.screen->kind, ScreenKind::SettingsList);
    choose(w.window);
    EXPECT_EQ(w.window.screen->kind, ScreenKind::DefaultOutput);
    ASSERT_TRUE(w.window.screen->parent);
    choose(w.window);  // System default
    EXPECT_EQ(w.window.screen->kind, ScreenKind::SettingsList);
    ASSERT_TRUE(w.last_sent<gui::cmd::SetSessionOutput>());

    w.window.screen.reset();
    menu_key(w.window);
    EXPECT_EQ(w.window.screen->kind, ScreenKind::Menu);
    menu_key(w.window);
    EXPECT_FALSE(w.window.screen);
    EXPECT_EQ(w.said(), Said{"Menu closed"});
}

TEST(HearingInPlace, InsertsAndSends) {
    model::Project project = project_with_tracks({"Lead", "Bus"});
    project.tracks[0].inserts.push_back(test::plugin_insert(2, "EQ"));
    project.tracks[0].inserts.push_back(test::plugin_insert(3, "Comp", true));
    project.tracks[0].sends.push_back({model::TrackId{2}, 24.0f, false, true});
    RecordedWindow w(project);

    show(w.window, ScreenKind::InsertsAndSends, 1, 0);
    press(w.window, {key(keys::kUp, true)});  // the first insert cannot go up
    EXPECT_TRUE(w.sent->empty());
    press(w.window, {key(keys::kDown, true)});
    ASSERT_TRUE(w.last_sent<gui::cmd::MovePluginInsert>());
    EXPECT_EQ(w.last_sent<gui::cmd::MovePluginInsert>()->position, 1u);
    EXPECT_EQ(w.window.screen->selected, 1u);
    EXPECT_EQ(w.said(), Said{"EQ to place 2"});

    show(w.window, ScreenKind::InsertsAndSends, 1, 1);
    w.window.screen->text = "c";
    w.sent->clear();
    press(w.window, {key(keys::kDelete)});  // the filter has text: Delete edits it
    EXPECT_TRUE(w.sent->empty());
    w.window.screen->text.clear();
    press(w.window, {key(keys::letter('B'), true), key(keys::kDelete)});
    EXPECT_EQ(w.sent->size(), 2u);
    EXPECT_EQ(w.worker_caught_up(), (Said{"On", "Comp removed"}));

    show(w.window, ScreenKind::InsertsAndSends, 1, 2);
    press(w.window, {key(keys::kRight), key(keys::letter('M'), true)});
    ASSERT_EQ(w.sent->size(), 4u);
    const auto* level = std::get_if<gui::cmd::SetSend>(&(*w.sent)[2].value);
    ASSERT_TRUE(level);
    EXPECT_EQ(level->gain_db, 24.0);
    EXPECT_EQ(w.said(), Said{"24.0 dB"});
    EXPECT_EQ(w.worker_caught_up(), Said{"On"});
}

TEST(HearingInPlace, ParametersStepAndEchoTheirNewValue) {
    model::Project project = project_with_tracks({"Lead"});
    project.tracks[0].inserts.push_back(test::plugin_insert(4, "Synth"));
    RecordedWindow w(project);
    auto& params = w.window.parameters[model::InsertId{4}];
    params = {test::parameter(1, "Cutoff", 1.0, 0.0, 1.0), test::parameter(2, "Voices", 3.0, 1.0, 8.0, true),
              test::parameter(3, "Meter", 0.0, 0.0, 1.0, false, false, true)};

    show(w.window, ScreenKind::Parameters, 4, 0);
    press(w.window, {key(keys::kRight)});  // already at its maximum
    EXPECT_TRUE(w.sent->empty());
    EXPECT_EQ(w.said(), Said{"Cutoff: 1.00"});
    show(w.window, ScreenKind::Parameters, 4, 2);
    press(w.window, {key(keys::kLeft)});
    EXPECT_EQ(w.said(), Said{"read-only"});

    show(w.window, ScreenKind::Parameters, 4, 1);
    w.window.now = 10.0;
    press(w.window, {key(keys::kPageUp), key(keys::kLeft)});  // Left comes first in the key order
    ASSERT_TRUE(w.last_sent<gui::cmd::SetPluginParameter>());
    EXPECT_EQ(w.last_sent<gui::cmd::SetPluginParameter>()->value, 2.0);
    hearing_echoes(w.window, *w.window.screen);
    EXPECT_TRUE(w.said().empty());  // the plug-in has not answered yet
    w.window.now = 11.5;
    hearing_echoes(w.window, *w.window.screen);
    EXPECT_TRUE(w.said().empty());
    w.window.now = 11.6;  // a slow plug-in: its old value is spoken after 1.5 s, once
    hearing_echoes(w.window, *w.window.screen);
    hearing_echoes(w.window, *w.window.screen);
    EXPECT_EQ(w.said(), Said{"Voices: 3"});

    press(w.window, {key(keys::kRight)});
    params[1].value = 4.0;  // the new value arrives
    hearing_echoes(w.window, *w.window.screen);
    EXPECT_EQ(w.said(), Said{"Voices: 4"});
}

TEST(HearingInPlace, NotesStepTheirPitch) {
    model::Project project = project_with_tracks({"Keys"});
    project.tracks[0].instrument = test::plugin_insert(9, "Piano");
    model::MidiClip riff = test::midi_clip(30, "Riff", 0.0, 4.0);
    riff.notes.push_back({1.0, 0.5, 64, 0.5f, 0});
    riff.notes.push_back({0.0, 0.5, 127, 0.5f, 0});
    project.tracks[0].midi_clips.push_back(riff);
    RecordedWindow w(project);

    show(w.window, ScreenKind::Notes, 30, 0);  // key 127, the first by time
    press(w.window, {key(keys::kRight, false, true)});
    press(w.window, {key(keys::kRight)});
    EXPECT_TRUE(w.sent->empty());
    press(w.window, {key(keys::kLeft)});
    const auto* notes = w.last_sent<gui::cmd::SetMidiNotes>();
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->notes[1].key, 126);  // the clip's own order is kept
    EXPECT_EQ(notes->notes[0].key, 64);
    EXPECT_EQ(w.said(), Said{"F\u266F9"});

    choose(w.window);  // plays the note
    ASSERT_TRUE(w.last_sent<gui::cmd::PreviewNote>());
    EXPECT_TRUE(w.last_sent<gui::cmd::PreviewNote>()->on);
    ASSERT_TRUE(w.window.note_preview);
    EXPECT_DOUBLE_EQ(w.window.note_preview->ends_at, 0.5);
}

TEST(HearingInPlace, NoteSearchEndsWhenTheWorkerHasRunIt) {
    model::Project project = project_with_tracks({"Voice"});
    project.tracks[0].clips.push_back(test::audio_clip(8, "Sung", 0.0, 4.0));
    RecordedWindow w(project);
    show(w.window, ScreenKind::Notes, 8, 0);
    choose(w.window);  // Find the notes
    ASSERT_TRUE(w.last_sent<gui::cmd::DetectClipNotes>());
    EXPECT_EQ(w.said(), Said{"Looking for notes\u2026"});
    EXPECT_EQ(selected_entry(w.window).label, "Looking for notes\u2026");

    hearing_echoes(w.window, *w.window.screen);
    EXPECT_TRUE(w.said().empty());
    model::PitchNote found;
    found.start_sec = 0.5;
    found.end_sec = 1.0;
    found.pitch_midi = 62.0;
    w.window.update.note_detection = std::make_shared<const gui::NoteDetectionSlot>(
        gui::NoteDetectionSlot{model::ClipId{8}, {found}, w.window.sent_commands, {}});
    w.window.update.finished_commands = w.window.sent_commands;
    hearing_echoes(w.window, *w.window.screen);
    ASSERT_TRUE(w.last_sent<gui::cmd::StoreClipNotes>());
    EXPECT_FALSE(w.window.screen->announced);
    EXPECT_EQ(w.worker_caught_up(), Said{"1 notes found"});
}

}  // namespace
}  // namespace daw::hearing
