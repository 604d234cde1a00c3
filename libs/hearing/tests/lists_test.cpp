/*
 * Tests the spoken lists in two ways. Some tests run whole frames against a recorded window, with
 * a scripted view in place of the drawing, and compare the lines spoken in each frame. The others
 * build the rows of one screen directly from a window's state and compare their labels. The
 * interface language is shared by the whole process, so a test that switches to Russian has to
 * switch back to English before it ends.
 */
#include <gtest/gtest.h>

#include "hearing/actions.hpp"
#include "hearing/lists.hpp"
#include "shell/translation.hpp"
#include "window_fixture.hpp"

namespace daw::hearing {
namespace {

using test::RecordedWindow;
using test::key;
using test::project_with_tracks;

// The drawing side as a user would work it: typing goes into the field, a click picks a row.
struct ScriptedView : ListView {
    // Reported to the list once as the clicked row and then cleared, so one setting stands for one
    // click.
    std::optional<std::size_t> click;
    bool close = false;
    std::vector<std::string> shown;  // the labels of the last drawn rows
    // Passes the events to the real typing code, so the filter text changes here as it would with
    // a drawn field.
    void text_field(HearingScreen& screen, std::vector<InputEvent>& events) override {
        apply_typing(screen.text, events);
    }
    std::optional<std::size_t> rows(const std::string&, const std::vector<ListEntry>& entries, std::size_t,
                                    bool) override {
        // Cleared on every draw, so the labels never mix two frames.
        shown.clear();
        for (const ListEntry& entry : entries) shown.push_back(entry.label);
        return std::exchange(click, std::nullopt);
    }
    // Resets the flag while reading it; otherwise one click on the button would go back a screen
    // in every later frame.
    bool close_clicked() override { return std::exchange(close, false); }
};

// Text arrives as an event of its own kind, separate from key presses, and one event may hold
// several characters.
InputEvent typed(std::string text) {
    InputEvent e;
    e.kind = InputEvent::Kind::Text;
    e.text = std::move(text);
    return e;
}

// Keeps one view across frames, so a flag set on it between two calls is seen by the next frame.
struct Frames {
    explicit Frames(RecordedWindow& window) : w(window) {}
    // Held by reference: the window must outlive this object, and tests may change it directly
    // between frames.
    RecordedWindow& w;
    ScriptedView view;
    // Runs one frame with these events; returns what it said.
    std::vector<std::string> operator()(std::vector<InputEvent> events = {}) {
        hearing_frame(w.window, events, view);
        // An open list must use up its events, even those it ignores; anything left over could
        // still trigger the window's own keys.
        EXPECT_TRUE(events.empty());
        // The exact comparisons rely on getting just the lines spoken since the previous call.
        return w.said();
    }
};

using Said = std::vector<std::string>;

TEST(HearingList, MovesWithPlainArrowsOnlyAndNeverWraps) {
    RecordedWindow w(project_with_tracks({"A"}));
    Frames frame(w);
    // Opening a screen says nothing by itself; the next frame speaks the title, the number of rows
    // and the selected row.
    menu_key(w.window);
    EXPECT_EQ(frame(), Said{"Menu, 12 items. New project \u2014 Ctrl+N"});
    // Shift+Down, Ctrl+Up and a letter are swallowed without moving the selection, so nothing is
    // spoken.
    EXPECT_EQ(frame({key(keys::kDown, false, true), key(keys::kUp, true), key(keys::letter('C'))}), Said{});
    EXPECT_EQ(frame({key(keys::kDown)}), Said{"Recent projects"});
    EXPECT_EQ(frame({key(keys::kEnd)}), Said{"Exit \u2014 Alt+F4"});
    // Down on the last row stays there in silence, and so does Up on the first row below.
    EXPECT_EQ(frame({key(keys::kDown)}), Said{});
    EXPECT_EQ(frame({key(keys::kHome)}), Said{"New project \u2014 Ctrl+N"});
    EXPECT_EQ(frame({key(keys::kUp)}), Said{});
    // A frame without a change repeats nothing, or the same row would be read out many times a
    // second.
    EXPECT_EQ(frame(), Said{});
    EXPECT_EQ(w.window.screen->selected, 0u);
    // Moving through the rows must not send anything on its own.
    EXPECT_TRUE(w.sent->empty());
}

TEST(HearingList, FilterResetsTheSelectionAndHomeStaysWithTheField) {
    RecordedWindow w(project_with_tracks({"A"}));
    Frames frame(w);
    run_key_command(w.window, KeyCommand::ActionList);
    EXPECT_EQ(frame(), Said{"Actions, 45 items. Previous track \u2014 Up"});
    EXPECT_EQ(frame({key(keys::kDown), key(keys::kDown)}), Said{"Next track \u2014 Down"});  // one per frame counts
    // Typing moves the selection from row 1 back to row 0, and the row now found there is spoken
    // without the title.
    EXPECT_EQ(frame({typed("solo")}), Said{"Solo the track \u2014 F6"});
    EXPECT_EQ(w.window.screen->selected, 0u);
    EXPECT_EQ(frame({key(keys::kEnd)}), Said{});  // Home and End belong to the text field here
    // The filter is now "solox". The list still has something to say when no row matches.
    EXPECT_EQ(frame({typed("x")}), Said{"Nothing found"});
    // Five presses remove the five characters of "solox" within one frame, unlike the arrows,
    // where one press per frame counts. The empty filter brings back the full list.
    EXPECT_EQ(frame(std::vector<InputEvent>(5, key(keys::kBackspace))),
              Said{"Previous track \u2014 Up"});
    EXPECT_EQ(frame.view.shown.size(), 45u);
}

TEST(HearingList, EscapeAndTheCloseButtonGoBackOneScreen) {
    model::Project project = project_with_tracks({"Lead"});
    // The insert's id, 7, has no entry in the window's parameters, which is why the next screen
    // shows a placeholder row.
    project.tracks[0].inserts.push_back(test::plugin_insert(7, "Reverb"));
    RecordedWindow w(project);
    Frames frame(w);
    run_key_command(w.window, KeyCommand::FxChain);
    EXPECT_EQ(frame(), Said{"Inserts and sends of Lead, 2 items. 1 Reverb"});
    // Enter switches the screen at the end of a silent frame; the new screen is announced in the
    // following one.
    EXPECT_EQ(frame({key(keys::kEnter)}), Said{});
    EXPECT_EQ(w.window.screen->kind, ScreenKind::Parameters);
    // The placeholder is an ordinary row, so it is counted as one item.
    EXPECT_EQ(frame(), Said{"Parameters of Reverb, 1 items. Reading the parameters\u2026"});
    EXPECT_EQ(frame({key(keys::kEscape)}), Said{});
    // Going back announces the earlier screen again in full, with its title and count.
    EXPECT_EQ(frame(), Said{"Inserts and sends of Lead, 2 items. 1 Reverb"});
    frame.view.close = true;
    EXPECT_EQ(frame(), Said{});
    // The inserts screen was opened straight from the window, so there is no screen to return to
    // and the list closes.
    EXPECT_FALSE(w.window.screen);
    // Closed: the window's own keys work again.
    std::vector<InputEvent> events{key(keys::function_key(5))};
    EXPECT_EQ(match_key_presses(events, default_key_bindings(), false), std::vector<BoundCommand>{KeyCommand::Mute});
}

// Builds the rows without opening a screen or running a frame. What target means depends on kind:
// a track for TrackMenu, a clip for ClipMenu and Notes, an insert for Parameters. Screens without
// a target are given 0.
std::vector<std::string> labels(const HearingWindow& window, ScreenKind kind, std::uint64_t target,
                                std::string text = {}) {
    HearingScreen screen;
    screen.kind = kind;
    screen.target = target;
    screen.text = std::move(text);
    std::vector<std::string> out;
    for (const ListEntry& entry : build_entries(window, screen)) out.push_back(entry.label);
    return out;
}

TEST(HearingMenus, TrackAndClipMenus) {
    model::Project project = project_with_tracks({"Group", "Inner", "Solo"});
    project.tracks[0].folder = true;
    project.tracks[1].folder = true;
    // Nests the tracks as Group, then Inner, then Solo. Ids count from 1 while the vector counts
    // from 0, so TrackId{1} is tracks[0].
    project.tracks[1].parent = model::TrackId{1};
    project.tracks[2].mono = true;
    project.tracks[2].parent = model::TrackId{2};
    model::Clip clip = test::audio_clip(20, "Take", 1.0, 2.0);
    clip.muted = true;
    project.tracks[2].clips.push_back(clip);
    project.tracks[2].midi_clips.push_back(test::midi_clip(21, "Riff", 0.0, 1.0));
    RecordedWindow w(project);

    const std::vector<std::string> common{"Add Audio Track", "Add Instrument Track", "Add Folder Track",
                                          "Add Group Channel", "Add FX Channel", "Rename the track",
                                          "Inserts and sends"};
    // Works on a copy, so common can be reused for the next menu. The rows special to a track come
    // after the shared ones.
    auto with = [&](std::vector<std::string> tail) {
        auto all = common;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    // The outer folder: the only other folder lies inside it.
    EXPECT_EQ(labels(w.window, ScreenKind::TrackMenu, 1), with({"Delete Folder (keeps its tracks)"}));
    // Solo is mono, so the row offers stereo, and it lies in a folder, so it can be taken out of
    // one.
    EXPECT_EQ(labels(w.window, ScreenKind::TrackMenu, 3),
              with({"Make the track stereo", "Move into Folder", "Take out of Folder", "Delete Track"}));
    // Inner is left out because the track is already in it; Group, one level further out, is still
    // a choice.
    EXPECT_EQ(labels(w.window, ScreenKind::MoveIntoFolder, 3), std::vector<std::string>{"Group"});
    // No track has the id 9. The menu is then empty, without even the shared rows.
    EXPECT_EQ(labels(w.window, ScreenKind::TrackMenu, 9), std::vector<std::string>{});
    EXPECT_EQ(labels(w.window, ScreenKind::ClipMenu, 20),
              (std::vector<std::string>{"Unmute the clip", "Split at the cursor", "Bring to the top (the take heard)",
                                        "Delete the clip"}));
    // A MIDI clip has no row for bringing a take to the top, unlike the audio clip above.
    EXPECT_EQ(labels(w.window, ScreenKind::ClipMenu, 21),
              (std::vector<std::string>{"Mute the clip", "Split at the cursor", "Delete the clip"}));
}

TEST(HearingMenus, InsertsSendsAndThePluginFilter) {
    model::Project project = project_with_tracks({"Lead", "Bass"});
    model::Track& lead = project.tracks[0];
    lead.instrument = test::plugin_insert(1, "Synth", true);
    lead.inserts.push_back(test::plugin_insert(2, "Reverb"));
    lead.inserts.push_back(test::plugin_insert(3, "Delay"));
    // Both flags are set so that the label has to mention each of them: pre-fader and off.
    lead.sends.push_back({model::TrackId{2}, -6.0f, true, true});
    RecordedWindow w(project);
    // Listed out of order, with one lower-case name, so the results below show sorting that
    // ignores case; by plain byte order "arp" would come last.
    w.window.catalog = {{{"/p/rev.clap", model::PluginFormat::Clap, "rev", "Reverb Two", false}, "Acme"},
                        {{"/p/arp.clap", model::PluginFormat::Clap, "arp", "arp", true}, "Zed"},
                        {{"/p/pr.clap", model::PluginFormat::Clap, "pr", "Prevert", false}, "Acme"}};

    EXPECT_EQ(labels(w.window, ScreenKind::InsertsAndSends, 1),
              (std::vector<std::string>{"Instrument: Synth, bypassed", "1 Reverb", "2 Delay",
                                        "Send to Bass: -6.0 dB, pre-fader, off", "Add a plugin\u2026"}));
    // A filter made of spaces counts as empty and leaves the five rows of the unfiltered screen.
    EXPECT_EQ(labels(w.window, ScreenKind::InsertsAndSends, 1, "   ").size(), 5u);
    // Typing a filter also searches the catalog: "REV" is found in Reverb and inside Prevert. The
    // last row stays while the catalog is still loading, to show that more may come.
    EXPECT_EQ(labels(w.window, ScreenKind::InsertsAndSends, 1, "REV"),
              (std::vector<std::string>{"1 Reverb", "Add Prevert, Acme", "Add Reverb Two, Acme",
                                        "Looking for plugins\u2026"}));
    w.window.catalog_loaded = true;
    EXPECT_EQ(labels(w.window, ScreenKind::AddPlugin, 1),
              (std::vector<std::string>{"arp, Zed, instrument", "Prevert, Acme", "Reverb Two, Acme"}));
}

TEST(SpokenRows, PluginRowsMarkOnlyExactInstrumentsAndMenuRowsShowTheirKeys) {
    struct Case {
        std::string name, vendor;
        std::vector<std::string> features;
        std::string label;
        bool instrument;
    };
    // The feature has to be exactly "instrument": a capital letter, a plural or a leading space
    // doesn't count. An empty vendor still leaves the comma and space after the name.
    for (const Case& c : std::vector<Case>{
             {"Echo", "Acme", {"audio-effect", "delay"}, "Echo, Acme", false},
             {"Keys", "Acme", {"synthesizer", "instrument"}, "Keys, Acme, instrument", true},
             {"Keys", "Acme", {"Instrument"}, "Keys, Acme", false},
             {"Keys", "Acme", {"instruments", " instrument"}, "Keys, Acme", false},
             {"Solo", "", {}, "Solo, ", false},
         }) {
        plugin::PluginDescriptor d;
        d.path = "/p/x.clap";
        d.id = "x.id";
        d.name = c.name;
        d.vendor = c.vendor;
        d.features = c.features;
        const ListEntry row = plugin_row(catalog_plugin(d));
        EXPECT_EQ(row.label, c.label);
        // The row carries what is needed to add the plugin, so choosing it needs no second search
        // by label.
        EXPECT_EQ(row.action, EntryAction(action::PluginToAdd{{"/p/x.clap", model::PluginFormat::Clap, "x.id", c.name,
                                                               c.instrument}}));
    }
    plugin::PluginDescriptor keys;
    keys.name = "Keys";
    keys.vendor = "Acme";
    keys.features = {"instrument"};
    shell::install_bridge_translator();
    shell::set_language(shell::Language::Russian);
    // Just the word for instrument is translated; the plugin's name and vendor stay as they are.
    EXPECT_EQ(plugin_row(catalog_plugin(keys)).label, "Keys, Acme, \u0438\u043d\u0441\u0442\u0440\u0443\u043c\u0435\u043d\u0442");
    // A failed EXPECT doesn't leave the test, so this line is reached even when the comparison
    // above fails.
    shell::set_language(shell::Language::English);

    EXPECT_EQ(menu_row("Save", "Ctrl+S", MenuCommand::Save), (ListEntry{"Save \u2014 Ctrl+S", action::Menu{MenuCommand::Save}}));
    // Without a key the dash is left out too.
    EXPECT_EQ(menu_row("Recent projects", "", MenuCommand::RecentProjects).label, "Recent projects");
}

TEST(SpokenRows, FilterMatchesLowerCasedLabelsInEveryScript) {
    struct Case {
        std::string_view label, filter;
        bool matches;
    };
    // Lower-casing depends on position: a capital sigma at the end of a word becomes the final
    // form, so a filter typed with the ordinary form doesn't match. The label alone is lower-cased
    // here, which is why "ECHO" fails.
    for (const Case& c : std::vector<Case>{
             {"Echo, Acme", "acme", true},
             {"Keys, Acme, instrument", "instrument", true},
             {"\u041f\u0420\u0418\u0412\u0415\u0422", "\u043f\u0440\u0438\u0432\u0435\u0442", true},  // ПРИВЕТ
             {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2", true},  // a final capital sigma: ς
             {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c3", false},
             {"Anything", "", true},
             {"Echo", "ECHO", false},  // the filter comes lower-cased already
         })
        EXPECT_EQ(row_matches(c.label, c.filter), c.matches) << c.label << " / " << c.filter;
}

TEST(HearingMenus, NotesParametersRecentProjectsAndSettings) {
    model::Project project = project_with_tracks({"Keys"});
    model::MidiClip riff = test::midi_clip(30, "Riff", 4.0, 4.0);
    // Stored later note first. The rows are ordered by start, so the note at 0.5 becomes number 1.
    // Its time is 4.0 + 0.5 = 4.5 s, which at two beats a second and four beats a bar is bar 3,
    // beat 2. Velocity 0.5 of 127 is 63.5, spoken as 64.
    riff.notes.push_back({1.5, 0.5, 64, 0.25f, 0});
    riff.notes.push_back({0.5, 0.5, 61, 0.5f, 0});
    project.tracks[0].midi_clips.push_back(riff);
    project.tracks[0].midi_clips.push_back(test::midi_clip(31, "Empty", 0.0, 1.0));
    model::Clip voice = test::audio_clip(32, "Voice", 2.0, 4.0);
    // Pitch notes are timed in the source recording, so the offset is subtracted: 2.0 + 1.0 - 1.0
    // = 2.0 s, which is bar 2, beat 1.
    voice.source_offset_sec = 1.0;
    model::PitchNote unvoiced;
    unvoiced.start_sec = 1.0;
    unvoiced.end_sec = 1.5;
    voice.pitch_map.notes.push_back(unvoiced);
    project.tracks[0].clips.push_back(voice);
    RecordedWindow w(project);

    EXPECT_EQ(labels(w.window, ScreenKind::Notes, 30),
              (std::vector<std::string>{"1 C\u266F4, velocity 64, Bar 3, beat 2, 0.50 s long",
                                        "2 E4, velocity 32, Bar 3, beat 4, 0.50 s long"}));
    EXPECT_EQ(labels(w.window, ScreenKind::Notes, 31), std::vector<std::string>{"No notes"});
    // A clip whose map holds nothing but an unvoiced note is still offered the search; once a
    // pitched note joins it, both are listed.
    EXPECT_EQ(labels(w.window, ScreenKind::Notes, 32), std::vector<std::string>{"Find the notes"});
    model::PitchNote sung = unvoiced;
    sung.pitch_midi = 60.0;
    sung.shift_cents = 12.0;
    voice.pitch_map.notes.push_back(sung);
    // The project holds its own copy of the clip, so the change has to be stored back and the
    // project set again before the rows show it.
    project.tracks[0].clips[0] = voice;
    w.set_project(project);
    EXPECT_EQ(labels(w.window, ScreenKind::Notes, 32),
              (std::vector<std::string>{"1 unvoiced, Bar 2, beat 1, 0.50 s long",
                                        "2 C4 +12\u00A2, shifted +12\u00A2, Bar 2, beat 1, 0.50 s long"}));

    // Covers how a value is worded: blank text falls back to two decimals, a stepped 2.4 is spoken
    // as 2, and a text of its own is used as given. The hidden parameter gets no row.
    w.window.parameters[model::InsertId{5}] = {test::parameter(1, "Mix", 0.5, 0, 1, false, false, false, " "),
                                               test::parameter(2, "Mode", 2.4, 0, 3, true, false, true),
                                               test::parameter(3, "Hidden", 0, 0, 1, false, true),
                                               test::parameter(4, "Cutoff", 0, 0, 1, false, false, false, "1.2 kHz")};
    EXPECT_EQ(labels(w.window, ScreenKind::Parameters, 5),
              (std::vector<std::string>{"Mix: 0.50", "Mode: 2, read-only", "Cutoff: 1.2 kHz"}));

    // An entry without an age stands for a file that no longer exists. The folder part of the path
    // isn't spoken.
    w.window.recent_projects = {{"/songs/a.orvo", 0, std::string("3 min ago")}, {"/songs/gone.orvo", 0, {}}};
    EXPECT_EQ(labels(w.window, ScreenKind::RecentProjects, 0),
              (std::vector<std::string>{"a.orvo, 3 min ago", "gone.orvo, the file is gone"}));
    w.window.settings.clips_under_others = 0.3;
    w.window.settings.theme = 7;
    // Rows are picked by position, so a setting added above these shifts both indexes.
    EXPECT_EQ(labels(w.window, ScreenKind::SettingsList, 0)[1], "Colour theme: Light");
    EXPECT_EQ(labels(w.window, ScreenKind::SettingsList, 0)[8], "Clips under others: 30%");
    w.window.output_devices = {"USB", "HDMI"};
    w.window.settings.output_device = "HDMI";
    EXPECT_EQ(labels(w.window, ScreenKind::DefaultOutput, 0),
              (std::vector<std::string>{"System default", "USB", "HDMI, chosen"}));
    // The program's own devices are named in the window's language, the system's as it names them.
    w.window.inputs = {"USB Mic", "Null audio device", "Loopback: Null audio device"};
    // The setting holds the untranslated name, and the row is still marked as chosen when its
    // label is in Russian.
    w.window.settings.input = "Null audio device";
    shell::install_bridge_translator();
    shell::set_language(shell::Language::Russian);
    EXPECT_EQ(labels(w.window, ScreenKind::DefaultInput, 0),
              (std::vector<std::string>{"Нет", "USB Mic", "Аудиоустройство без звука, выбрано",
                                        "Всё, что играет: Аудиоустройство без звука"}));
    shell::set_language(shell::Language::English);
    // On the start screen the menu is shorter and begins with the recent projects, where the
    // ordinary menu begins with New project.
    w.window.start_screen_shown = true;
    EXPECT_EQ(labels(w.window, ScreenKind::Menu, 0),
              (std::vector<std::string>{"Recent projects", "New project \u2014 Ctrl+N", "Open other\u2026 \u2014 Ctrl+O",
                                        "Empty session", "Back to the project \u2014 Esc",
                                        "Settings \u2014 Ctrl+,", "Exit \u2014 Alt+F4"}));
}

}  // namespace
}  // namespace daw::hearing
