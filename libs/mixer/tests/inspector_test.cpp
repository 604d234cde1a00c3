// The inspector's and the slots' logic: captions, which sections show where, the section menu's
// edits, the channel-strip switches and lines, the insert slots' counts, colours and menu actions,
// and the commands of a track's input row.
#include <gtest/gtest.h>

#include <variant>

#include "mixer/insert_slots.hpp"
#include "mixer/inspector_logic.hpp"
#include "mixer/strip_logic.hpp"
#include "mixer/track_input.hpp"
#include "model/project.hpp"
#include "model/track.hpp"

using namespace daw::mixer;
namespace m = daw::model;
namespace cmd = daw::gui::cmd;

namespace {

m::PluginInsert plugin(std::uint64_t id, std::string name, std::string note = {}) {
    m::PluginInsert p;
    p.id = m::InsertId{id};
    p.plugin.name = std::move(name);
    p.note = std::move(note);
    return p;
}

std::vector<daw::shell::InspectorSection> sections(std::initializer_list<std::pair<Section, bool>> list) {
    std::vector<daw::shell::InspectorSection> out;
    for (auto [s, shown] : list) out.push_back({static_cast<std::uint8_t>(s), shown});
    return out;
}

template <class T>
const T& as(const daw::gui::GuiCommand& c) {
    return std::get<T>(c.value);
}

}  // namespace

TEST(Inspector, Captions) {
    m::Track t = m::track_new(m::TrackId{5}, "Vox");
    EXPECT_EQ(inspector_caption(t, 2), "TRACK 3 · AUDIO");
    // MIDI clips make an instrument track before an instrument is chosen.
    m::MidiClip clip;
    clip.id = m::ClipId{9};
    clip.name = "MIDI";
    t.midi_clips.push_back(clip);
    EXPECT_EQ(inspector_caption(t, 2), "TRACK 3 · INSTRUMENT");
    t.midi_clips = {};
    t.instrument = plugin(1, "Synth");
    EXPECT_EQ(inspector_caption(t, 0), "TRACK 1 · INSTRUMENT");
    t.bus = m::BusKind::Group;
    EXPECT_EQ(inspector_caption(t, 0), "GROUP CHANNEL");
    t.bus = m::BusKind::Effect;
    EXPECT_EQ(inspector_caption(t, 0), "FX CHANNEL");
    t.folder = true;
    EXPECT_EQ(inspector_caption(t, 0), "FOLDER");
}

TEST(Inspector, SectionsInTheUsersOrderAndWhereTheyShow) {
    const auto list = sections({{Section::Pool, true}, {Section::Level, true}, {Section::Strip, true},
                                {Section::Routing, true}, {Section::Note, false}, {Section::Editor, true},
                                {Section::Inserts, true}, {Section::Sends, true}, {Section::Events, true}});
    EXPECT_EQ(card_sections(list, false), (std::vector<Section>{Section::Pool, Section::Strip, Section::Editor,
                                                                Section::Inserts, Section::Sends, Section::Events}));
    // Level comes before Routing when the list says so; a folder has neither, nor the channel cards.
    EXPECT_EQ(header_sections(list, false), (std::vector<Section>{Section::Level, Section::Routing}));
    EXPECT_TRUE(header_sections(list, true).empty());
    EXPECT_EQ(card_sections(list, true), (std::vector<Section>{Section::Pool, Section::Editor}));
    EXPECT_EQ(empty_state_sections(list), (std::vector<Section>{Section::Pool, Section::Editor}));
}

TEST(Inspector, SectionMenuEdits) {
    auto list = daw::shell::default_inspector_sections();
    move_section_up(list, 0);  // the first row cannot go higher
    move_section_down(list, list.size() - 1);
    EXPECT_EQ(list, daw::shell::default_inspector_sections());
    move_section_down(list, 0);
    EXPECT_EQ(list[0].id, static_cast<std::uint8_t>(Section::Routing));
    // Found by section, not by row: the moved editor row is the one hidden.
    set_section_shown(list, Section::Editor, false);
    EXPECT_FALSE(list[1].shown);
    EXPECT_TRUE(list[0].shown);
}

TEST(Inspector, FolderCountsTracksAtAnyDepth) {
    m::Project p = m::project_new("p", 48000, 120.0);
    for (std::uint64_t i = 1; i <= 4; ++i) p.tracks.push_back(m::track_new(m::TrackId{i}, "t"));
    p.tracks[0].folder = p.tracks[1].folder = true;
    p.tracks[1].parent = m::TrackId{1};
    p.tracks[2].parent = m::TrackId{2};
    EXPECT_EQ(tracks_inside_folder(p, m::TrackId{1}), 2u);
    EXPECT_EQ(tracks_inside_folder(p, m::TrackId{2}), 1u);
}

TEST(Inspector, ChannelStripSwitches) {
    m::SignalPrep prep;
    prep.invert_right = true;
    PrepSwitches s = prep_switches(prep);
    EXPECT_TRUE(s.polarity);
    s.polarity = false;
    prep = apply_prep_switches(prep, s, 48000);
    EXPECT_FALSE(prep.invert_left || prep.invert_right);
    s.polarity = true;
    s.high_pass = s.low_pass = s.mono_low_end = true;
    prep = apply_prep_switches(prep, s, 48000);
    EXPECT_TRUE(prep.invert_left && prep.invert_right);
    EXPECT_EQ(prep.high_pass, (m::CutFilter{80.0, 12}));
    EXPECT_EQ(prep.low_pass, (m::CutFilter{18000.0, 12}));
    EXPECT_EQ(apply_prep_switches({}, {false, false, true, false}, 32000).low_pass, (m::CutFilter{14400.0, 12}));
    EXPECT_EQ(high_pass_label(prep), "High-pass 80 Hz, 12 dB/oct");
    EXPECT_EQ(low_pass_label(m::SignalPrep{}), "Low-pass");
    // Off and on again starts at 120 Hz, not at what was set before.
    prep.mono_below_hz = 90.0;
    prep = apply_prep_switches(prep, {true, true, true, false}, 48000);
    prep = apply_prep_switches(prep, {true, true, true, true}, 48000);
    EXPECT_EQ(mono_label(prep), "Mono below 120 Hz");
}

TEST(Inspector, ChannelStripLines) {
    m::SignalPrep prep;
    EXPECT_EQ(delay_line(prep, 48000), std::nullopt);
    prep.delay_samples = -3.0;
    EXPECT_EQ(delay_line(prep, 48000), std::nullopt);
    prep.delay_samples = 24.0;
    EXPECT_EQ(delay_line(prep, 48000), "Delay 24.00 samples (0.500 ms)");
    EXPECT_EQ(right_delay_line(prep, 48000), std::nullopt);
    prep.right_delay_samples = -12.0;
    EXPECT_EQ(right_delay_line(prep, 48000), "Right channel -12.00 samples (-0.250 ms) after the left");
    prep.right_delay_samples = 12.0;
    EXPECT_EQ(right_delay_line(prep, 48000), "Right channel +12.00 samples (+0.250 ms) after the left");
    EXPECT_EQ(eq_band_line({100.0, 0.0, 1.0, m::BandShape::Peak}), "  100 Hz   +0.0 dB");
    EXPECT_EQ(eq_band_line({8000.0, -3.25, 1.0, m::BandShape::LowShelf}), " 8000 Hz   -3.2 dB low shelf");
    m::CompressorSettings c;
    EXPECT_EQ(compressor_line(c), "-18 dB  /  4.0:1");
}

TEST(Inspector, EventsAndPoolTexts) {
    m::Clip clip;
    clip.timeline_start_sec = 1.5;
    clip.duration_sec = 2.25;
    EXPECT_EQ(clip_span_text(clip), "1.50s \xE2\x86\x92 3.75s");
    m::Project p = m::project_new("p", 48000, 120.0);
    p.tracks.push_back(m::track_new(m::TrackId{1}, "a"));
    EXPECT_EQ(pool_rows(p), (std::vector<PoolRow>{{"Sources", "0"}, {"Tracks", "1"}, {"Tempo", "120.0 BPM"}}));
}

TEST(InsertSlots, EmptySlotsAndThePickerTheyOpen) {
    const std::pair<std::size_t, std::size_t> table[] = {{0, 4}, {1, 3}, {2, 2}, {3, 1}, {4, 1}, {15, 1}, {16, 0}};
    for (auto [inserts, empty] : table) EXPECT_EQ(empty_insert_slots(inserts), empty) << inserts;
    m::Track t = m::track_new(m::TrackId{1}, "keys");
    EXPECT_EQ(empty_slot_picker_mode(0, 0, false, &t), PickerMode::Effects);
    t.midi_clips.push_back(m::MidiClip{});
    EXPECT_EQ(empty_slot_picker_mode(0, 0, false, &t), PickerMode::Instruments);
    EXPECT_EQ(empty_slot_picker_mode(1, 0, false, &t), PickerMode::Effects);
    EXPECT_EQ(empty_slot_picker_mode(0, 0, true, &t), PickerMode::Effects);
    EXPECT_EQ(empty_slot_picker_mode(0, 0, false, nullptr), PickerMode::Effects);  // the master
}

TEST(InsertSlots, StateColourAndTexts) {
    const SlotRunStatus running{std::nullopt, 0, 0, true, false}, failed{"host crashed", 0, 0, false, false}, loading{};
    EXPECT_EQ(slot_state_colour(false, std::nullopt), 13);
    EXPECT_EQ(slot_state_colour(true, std::nullopt), 14);
    EXPECT_EQ(slot_state_colour(false, running), 16);
    EXPECT_EQ(slot_state_colour(true, running), 14);
    EXPECT_EQ(slot_state_colour(true, failed), 22);
    EXPECT_EQ(slot_state_colour(false, loading), 13);
    m::PluginInsert p = plugin(3, "Gain", "tames the peaks");
    p.bypass = true;
    EXPECT_EQ(slot_hover_text(p, false, failed), "Gain\nhost crashed\n\ntames the peaks");
    p.note.clear();
    EXPECT_EQ(slot_hover_text(p, true, std::nullopt), "Instrument: Gain\nBypassed");
    p.bypass = false;
    EXPECT_EQ(slot_status_text(p, running), "Running");
    EXPECT_EQ(slot_status_text(p, SlotRunStatus{std::nullopt, 3, 512, true, false}),
              "Running · 512 samples latency · 3 blocks missed");
    EXPECT_EQ(slot_status_text(p, SlotRunStatus{std::nullopt, 0, 64, true, false}), "Running · 64 samples latency");
    EXPECT_EQ(slot_status_text(p, std::nullopt), "Loading…");
}

TEST(InsertSlots, MenuMovesAndItsActions) {
    EXPECT_FALSE(can_move_earlier(SlotPosition::insert(0, 3)));
    EXPECT_TRUE(can_move_later(SlotPosition::insert(0, 3)));
    EXPECT_FALSE(can_move_later(SlotPosition::insert(2, 3)));
    EXPECT_FALSE(can_move_earlier(SlotPosition::insert(0, 1)) || can_move_later(SlotPosition::insert(0, 1)));
    EXPECT_FALSE(can_move_earlier(SlotPosition::instrument()) || can_move_later(SlotPosition::instrument()));

    SlotWindows w;
    const m::PluginInsert a = plugin(7, "A", "old"), b = plugin(8, "B");
    const auto move = perform_insert_menu_action(w, m::TrackId{2}, a, menu_action::MoveTo{1});
    EXPECT_EQ(as<cmd::MovePluginInsert>(*move).position, 1u);
    EXPECT_EQ(as<cmd::MovePluginInsert>(*move).track, m::TrackId{2});
    const auto none = perform_insert_menu_action(w, m::TrackId{2}, a, menu_action::ChooseSidechain{});
    EXPECT_FALSE(as<cmd::SetSidechain>(*none).on);
    const auto side = perform_insert_menu_action(w, m::TrackId{2}, a, menu_action::ChooseSidechain{m::TrackId{4}});
    EXPECT_TRUE(as<cmd::SetSidechain>(*side).on);
    EXPECT_EQ(as<cmd::SetSidechain>(*side).source, m::TrackId{4});
    EXPECT_EQ(as<cmd::RemovePluginInsert>(*perform_insert_menu_action(w, m::TrackId{2}, a, menu_action::Remove{})).insert,
              a.id);

    // The note field: opened with the note, moved to another insert dropping the text, closed
    // by a second choice without sending.
    EXPECT_EQ(perform_insert_menu_action(w, m::TrackId{2}, a, menu_action::EditNote{}), std::nullopt);
    EXPECT_EQ(w.note_insert, a.id);
    EXPECT_EQ(w.note_buffer, "old");
    w.note_buffer = "typed";
    perform_insert_menu_action(w, m::TrackId{2}, b, menu_action::EditNote{});
    EXPECT_EQ(w.note_insert, b.id);
    EXPECT_EQ(w.note_buffer, "");
    perform_insert_menu_action(w, m::TrackId{2}, b, menu_action::EditNote{});
    EXPECT_EQ(w.note_insert, std::nullopt);
    // Committing: unchanged sends nothing, a change sends one note.
    perform_insert_menu_action(w, m::TrackId{2}, a, menu_action::EditNote{});
    EXPECT_EQ(commit_insert_note(w, a), std::nullopt);
    perform_insert_menu_action(w, m::TrackId{2}, a, menu_action::EditNote{});
    w.note_buffer = "new";
    const auto note = commit_insert_note(w, a);
    EXPECT_EQ(as<cmd::SetInsertNote>(*note).text, "new");
    EXPECT_EQ(w.note_insert, std::nullopt);
}

TEST(InsertSlots, OpeningASlot) {
    SlotWindows w;
    const m::PluginInsert a = plugin(7, "A"), b = plugin(8, "B");
    EXPECT_EQ(open_slot(w, a, std::nullopt), std::nullopt);
    perform_insert_menu_action(w, m::TrackId{1}, b, menu_action::OpenParameters{});
    EXPECT_EQ(w.open_parameters, (std::vector<m::InsertId>{a.id, b.id}));
    open_slot(w, a, SlotRunStatus{std::nullopt, 0, 0, true, false});  // runs without an editor of its own
    EXPECT_EQ(w.open_parameters, (std::vector<m::InsertId>{b.id}));
    const auto editor = open_slot(w, a, SlotRunStatus{std::nullopt, 0, 0, true, true});
    EXPECT_EQ(as<cmd::OpenPluginEditor>(*editor).insert, a.id);
    EXPECT_EQ(w.open_parameters, (std::vector<m::InsertId>{b.id}));
}

TEST(InsertSlots, SidechainSourcesAndStripRows) {
    m::Project p = m::project_new("p", 48000, 120.0);
    for (std::uint64_t i = 1; i <= 4; ++i) p.tracks.push_back(m::track_new(m::TrackId{i}, "t" + std::to_string(i)));
    p.tracks[1].folder = true;
    p.tracks[3].bus = m::BusKind::Effect;
    std::vector<m::TrackId> ids;
    for (const m::Track* t : sidechain_sources(p, m::TrackId{1})) ids.push_back(t->id);
    EXPECT_EQ(ids, (std::vector<m::TrackId>{m::TrackId{3}, m::TrackId{4}}));

    EXPECT_EQ(strip_rows(m::project_new("p", 48000, 120.0)), (StripRows{4, 4}));
    for (int i = 0; i < 5; ++i) p.tracks[0].inserts.push_back(plugin(10 + i, "fx"));
    p.tracks[2].instrument = plugin(20, "synth");
    for (int i = 0; i < 20; ++i) p.tracks[1].inserts.push_back(plugin(30 + i, "in a folder"));
    EXPECT_EQ(strip_rows(p), (StripRows{6, 4}));
}

TEST(TrackInput, ChooserAndCommands) {
    m::Track t = m::track_new(m::TrackId{3}, "gtr");
    EXPECT_EQ(input_chooser_for(t, false), InputChooser::AudioInput);
    EXPECT_EQ(input_chooser_for(t, true), InputChooser::TrackChannels);
    m::Track keys = t;
    keys.instrument = plugin(1, "synth");
    EXPECT_EQ(input_chooser_for(keys, true), InputChooser::Midi);

    const OpenAudioInput open{"Card", 0, 2, 4};
    EXPECT_EQ(track_channels_text(std::nullopt, open), "As in the transport (In 1+2)");
    EXPECT_EQ(track_channels_text(m::TrackInput{2, 1}, open), "In 3");
    // Nothing changed: nothing sent.
    EXPECT_TRUE(track_input_commands(t.id, std::nullopt, open, std::nullopt, "Card").empty());
    // Channel 3 alone: the track's pair, then the input reopened on it.
    auto c = track_input_commands(t.id, std::nullopt, open, m::TrackInput{2, 1}, "Card");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(as<cmd::SetTrackInput>(c[0]).input, (m::TrackInput{2, 1}));
    EXPECT_EQ(as<cmd::SetAudioInput>(c[1]).first_channel, 2);
    EXPECT_EQ(as<cmd::SetAudioInput>(c[1]).channel_count, 1);
    EXPECT_EQ(as<cmd::SetAudioInput>(c[1]).live_track, t.id);
    // The pair the input already records: only the track's pair.
    EXPECT_EQ(track_input_commands(t.id, std::nullopt, open, m::TrackInput{0, 2}, "Card").size(), 1u);
    // Back to the transport's channels.
    c = track_input_commands(t.id, m::TrackInput{2, 1}, open, std::nullopt, "Card");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(as<cmd::SetTrackInput>(c[0]).input, std::nullopt);
    // Another device: the own pair cleared first, then that device with the engine's channels.
    c = track_input_commands(t.id, m::TrackInput{2, 1}, open, m::TrackInput{2, 1}, "Other");
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(as<cmd::SetTrackInput>(c[0]).input, std::nullopt);
    EXPECT_EQ(as<cmd::SetAudioInput>(c[1]).name, "Other");
    EXPECT_EQ(as<cmd::SetAudioInput>(c[1]).channel_count, 0);
}
