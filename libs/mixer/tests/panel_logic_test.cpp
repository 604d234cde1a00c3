#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <variant>

#include "mixer/menus.hpp"
#include "mixer/metronome_settings.hpp"
#include "mixer/part_levels.hpp"
#include "mixer/strip_logic.hpp"
#include "mixer/tempo_item.hpp"
#include "model/project.hpp"
#include "model/track.hpp"

using namespace daw::mixer;
using daw::model::ClipId;
using daw::model::Project;
using daw::model::Track;

TEST(Metronome, DefaultsKeepOnAndDeriveTheClick) {
    MetronomeSettings s;
    s.on = true;
    s.level_db = 3.0f;
    s.division = 3;
    s.count_in = true;
    s.while_playing = false;
    const MetronomeSettings d = metronome_defaults(s);
    EXPECT_TRUE(d.on);
    EXPECT_EQ(d.level_db, -6.0f);
    EXPECT_EQ(d.division, 1);
    EXPECT_FALSE(d.count_in);
    EXPECT_TRUE(d.while_playing && d.while_recording && d.accent_first_beat);
    EXPECT_FALSE(metronome_defaults(MetronomeSettings{}).on);

    // Click while recording only: playback is silent, recording clicks.
    EXPECT_FALSE(derive_metronome(s, false).click.enabled);
    EXPECT_TRUE(derive_metronome(s, true).click.enabled);
    EXPECT_EQ(derive_metronome(s, true).click.subdivisions, 3);
    s.level_db = -40.0f;
    EXPECT_NEAR(derive_metronome(s, false).click.gain, 0.01f, 1e-7);
    s.level_db = 6.0f;
    EXPECT_NEAR(derive_metronome(s, false).click.gain, 1.995f, 1e-3);
    // Count-in off sends 0 but keeps the bars; a number the panel does not offer is sent as it is.
    s.count_in_bars = 3;
    EXPECT_EQ(derive_metronome(s, false).count_in_bars, 3);
    s.count_in = false;
    EXPECT_EQ(derive_metronome(s, false).count_in_bars, 0);
    EXPECT_EQ(s.count_in_bars, 3);
    EXPECT_EQ(choice_name(kCountInChoices, 3), "1 bar");
    EXPECT_EQ(choice_name(kClickChoices, 9), "Quarter notes");
    EXPECT_EQ(choice_name(kClickChoices, 4), "Sixteenth notes");
}

TEST(Metronome, SendsOnlyChangesAndRetriesARefusedSend) {
    MetronomeSync sync;
    MetronomeSettings s;  // off: derives to gain 0.501, not the engine's 0.5, so the first frame sends
    auto first = sync.due(s, false);
    ASSERT_TRUE(first);
    // Not delivered (a full queue): the same values are due again next frame.
    EXPECT_EQ(sync.due(s, false), first);
    sync.delivered(*first);
    EXPECT_FALSE(sync.due(s, false));
    // Recording flips enabled only when the two "while" switches differ.
    s.on = true;
    s.while_playing = false;
    EXPECT_FALSE(sync.due(s, false));  // still silent while playing
    auto rec = sync.due(s, true);
    ASSERT_TRUE(rec);
    EXPECT_TRUE(rec->click.enabled);
}

TEST(Menus, TimeSignatureRows) {
    const Signature six_eight{6, 8};
    EXPECT_FALSE(note_value_click(six_eight, 8));
    EXPECT_EQ(note_value_click({3, 4}, 16)->denominator, 16);
    EXPECT_EQ(note_value_click({3, 4}, 16)->numerator, 3);
    EXPECT_EQ(preset_click(six_eight).numerator, 6);  // the current preset is sent again
    EXPECT_FALSE(numerator_change({4, 4}, 4.4));
    EXPECT_EQ(numerator_change({4, 4}, 7.0)->numerator, 7);
    EXPECT_EQ(numerator_change({4, 4}, 7.0)->denominator, 4);
    EXPECT_EQ(numerator_change({4, 4}, 90.0)->numerator, 32);
    EXPECT_FALSE(numerator_change({32, 4}, 90.0));  // at the limit nothing more is sent
    EXPECT_FALSE(numerator_change({1, 4}, -5.0));
}

TEST(Menus, ColourChoices) {
    EXPECT_EQ(kSwatches[0].color, (daw::model::Color{0xff, 0x92, 0x2e}));
    EXPECT_EQ(kSwatches[15].name, "Steel");
    EXPECT_FALSE(ColourChoice{}.chosen());
    const auto v = ColourChoice::of(kSwatches[13].color).value();
    EXPECT_EQ(v.color(), (daw::model::Color{0xe8, 0x5c, 0x5c}));
    EXPECT_EQ(ColourChoice::automatic().value().color(), std::nullopt);
}

namespace {
Project clips_project() {
    Project p = daw::model::project_new("p", 48000, 120.0);
    Track t = daw::model::track_new({1}, "A");
    for (std::uint64_t id : {10, 11, 12}) {
        daw::model::Clip c;
        c.id = {id};
        c.name = "c";
        c.duration_sec = 1.0;
        t.clips.push_back(c);
    }
    p.tracks.push_back(t);
    return p;
}
}  // namespace

TEST(Menus, ClipActionsWorkOnTheRightClips) {
    const Project p = clips_project();
    // MIDI clip 50 in the selection is not an audio clip.
    EXPECT_EQ(selected_audio_clips(p, {{ClipId{50}, ClipId{11}}, std::nullopt}), (std::vector<ClipId>{ClipId{11}}));
    EXPECT_EQ(selected_audio_clips(p, {{}, ClipId{12}}), (std::vector<ClipId>{ClipId{12}}));
    EXPECT_EQ(selected_audio_clips(p, {{ClipId{50}}, ClipId{99}}), (std::vector<ClipId>{}));

    const MenuClips two{{ClipId{10}, ClipId{11}}, std::nullopt};
    // Deleting an unselected clip removes it alone.
    auto del = clip_delete_command(two, ClipId{12});
    ASSERT_TRUE(std::holds_alternative<daw::gui::cmd::RemoveClip>(del.value));
    EXPECT_EQ(std::get<daw::gui::cmd::RemoveClip>(del.value).clip, ClipId{12});
    del = clip_delete_command(two, ClipId{11});
    ASSERT_TRUE(std::holds_alternative<daw::gui::cmd::RemoveClips>(del.value));
    EXPECT_EQ(std::get<daw::gui::cmd::RemoveClips>(del.value).clips, (std::vector<std::uint64_t>{10, 11}));
    // The only selected clip goes by RemoveClip.
    del = clip_delete_command({{ClipId{11}}, std::nullopt}, ClipId{11});
    EXPECT_TRUE(std::holds_alternative<daw::gui::cmd::RemoveClip>(del.value));

    // Stems: the selected audio clips when the clicked one is among them (MIDI clip 50 left out),
    // else the clicked clip alone.
    const MenuClips mixed{{ClipId{50}, ClipId{11}}, std::nullopt};
    EXPECT_EQ(daw::arrange::stems_clips(p, mixed, ClipId{11}), (std::vector<ClipId>{ClipId{11}}));
    EXPECT_EQ(daw::arrange::stems_clips(p, mixed, ClipId{12}), (std::vector<ClipId>{ClipId{12}}));

    auto colour = clip_colour_command(two, ClipId{10}, ColourChoice::automatic());
    EXPECT_EQ(std::get<daw::gui::cmd::SetClipColor>(colour.value).clips, two.selected);
    EXPECT_EQ(std::get<daw::gui::cmd::SetClipColor>(colour.value).color.set, 0);
}

TEST(Menus, AutomationEntries) {
    Project p = clips_project();
    Track verb = daw::model::track_new({2}, "Verb");
    verb.bus = daw::model::BusKind::Effect;
    p.tracks.push_back(verb);
    Track t = p.tracks[0];
    auto labels = [&] {
        std::vector<std::string> l;
        for (const AutomationEntry& e : automation_entries(p, t)) l.push_back(e.label);
        return l;
    };
    EXPECT_EQ(labels(), (std::vector<std::string>{"Volume", "Pan", "Mute"}));
    t.sends.push_back({daw::model::TrackId{2}, 0.0f, false, false});
    t.automation[daw::model::MixerParam::pan()] = {};  // a lane without points is not marked
    EXPECT_EQ(labels(), (std::vector<std::string>{"Volume", "Pan", "Mute", "Send \xE2\x86\x92 Verb"}));
    t.automation[daw::model::MixerParam::pan()] = daw::model::AutomationLane{std::vector<daw::model::AutomationPoint>{{1.0, 0.5, 0.0}}};
    EXPECT_EQ(labels(), (std::vector<std::string>{"Volume", "Pan \xE2\x97\x8F", "Mute", "Send \xE2\x86\x92 Verb"}));
}

TEST(PartLevels, RowsKeysAndShownValues) {
    Project p = daw::model::project_new("p", 48000, 120.0);
    p.tracks.push_back(daw::model::track_new({1}, "Plain"));
    Track leveled = daw::model::track_new({2}, "Plain");
    leveled.part_levels["Chorus"] = 2.5f;
    p.tracks.push_back(leveled);
    Track group = daw::model::track_new({3}, "Bus");
    group.bus = daw::model::BusKind::Group;
    p.tracks.push_back(group);
    Track folder = daw::model::track_new({4}, "Folder");
    folder.folder = true;
    folder.part_levels["Chorus"] = 1.0f;
    p.tracks.push_back(folder);
    EXPECT_EQ(part_level_rows(p), (std::vector<PartLevelRow>{{{2}, 1}, {{3}, 2}}));

    EXPECT_EQ(part_level_key({2}, "Chorus"), "part-level 2 Chorus");
    EXPECT_NE(part_level_key({1}, "Chorus"), part_level_key({2}, "Chorus"));
    std::map<std::string, double> pending;
    EXPECT_EQ(part_level_shown(leveled, "Chorus", pending), 2.5);
    EXPECT_EQ(part_level_shown(group, "Chorus", pending), 0.0);
    pending[part_level_key({2}, "Chorus")] = 3.5;
    EXPECT_EQ(part_level_shown(leveled, "Chorus", pending), 3.5);
    EXPECT_EQ(clamp_part_level(40.0), 24.0);
    EXPECT_EQ(clamp_part_level(-40.0), -24.0);
}

TEST(PartLevels, ACellSendsOnceWhenItsGestureEndsAndResetsOnDoubleClick) {
    const daw::model::TrackId track{2};
    const std::string key = part_level_key(track, "Chorus");
    using Events = PartLevelCellEvents;
    struct Case {
        const char* what;
        std::vector<Events> frames;
        std::vector<double> sent;
    };
    for (const Case& c : std::vector<Case>{
             {"a drag to +3.5 sends once, on release",
              {{false, true, 1.0, true, false}, {false, true, 3.5, true, false}, {false, false, 3.5, false, true}},
              {3.5}},
             {"a typed 40 is held to the limit", {{false, true, 40.0, true, false}, {false, false, 40.0, false, true}}, {24.0}},
             {"a keyboard step sends at once", {{false, true, -1.0, false, false}}, {-1.0}},
             {"a release without a change sends nothing", {{false, false, 0.0, true, false}, {false, false, 0.0, false, true}}, {}},
             {"a double click mid-gesture resets and drops it",
              {{false, true, 6.0, true, false}, {true, false, 6.0, true, false}, {false, false, 6.0, false, true}},
              {0.0}},
         }) {
        std::map<std::string, double> pending;
        std::vector<double> sent;
        for (const Events& e : c.frames)
            if (auto command = part_level_cell_frame(pending, track, "Chorus", e)) {
                EXPECT_EQ(command->part, "Chorus") << c.what;
                EXPECT_EQ(command->track, track) << c.what;
                sent.push_back(command->level_db);
            }
        EXPECT_EQ(sent, c.sent) << c.what;
        EXPECT_FALSE(pending.contains(key)) << c.what;
    }
}

TEST(Strip, SendSlotsMasterRowsAndPendingValues) {
    struct Case { std::size_t sends, empty; };
    for (const Case& c : {Case{0, 4}, {1, 3}, {2, 2}, {3, 1}, {7, 1}, {8, 0}, {9, 0}})
        EXPECT_EQ(empty_send_slots(c.sends), c.empty) << c.sends;
    EXPECT_DOUBLE_EQ(send_level_drag(-60.0, 100.0f - 18.0f, 100.0f), 12.0);
    EXPECT_DOUBLE_EQ(send_level_drag(0.0, 1000.0f, 100.0f), 12.0);
    EXPECT_DOUBLE_EQ(send_level_drag(0.0, -41.0f, 100.0f), -36.0);
    EXPECT_EQ(send_value_text(-60.0), "-60.0");
    EXPECT_EQ(send_value_text(12.0), "12.0");
    EXPECT_EQ(send_level_key({3}, {7}), "send 3 7");

    EXPECT_EQ(master_insert_rows(0), 4u);
    EXPECT_EQ(master_insert_rows(3), 4u);
    EXPECT_EQ(master_insert_rows(20), 16u);
    EXPECT_FLOAT_EQ(master_fader_height(300.0f, 4 * 28 + 6), 300.0f - 58.0f - 118.0f);
    EXPECT_FLOAT_EQ(master_fader_height(100.0f, 118.0f), 50.0f);

    PendingLevels pending{{"TrackGainDb 1", -3.0}};
    EXPECT_EQ(pending_value(pending, "TrackGainDb 1"), -3.0);
    EXPECT_EQ(take_pending(pending, "TrackGainDb 1"), -3.0);
    EXPECT_EQ(take_pending(pending, "TrackGainDb 1"), std::nullopt);  // a click without a drag sends nothing
}

TEST(Strip, SlotAreasGiveWayToTheFader) {
    struct Case {
        float room, inserts, sends;
        StripHeights expected;
    };
    for (const Case& c : std::vector<Case>{
             {400, 112, 112, {112, 112, 176}},    // room for both lists and a tall fader
             {294, 112, 112, {112, 112, 70}},     // exactly the least fader left
             {210, 112, 112, {70, 70, 70}},       // both lists shrink alike and scroll
             {210, 168, 56, {105, 35, 70}},       // in proportion to the rows they ask for
             {210, 0, 112, {0, 112, 98}},         // a list that is not shown takes nothing
             {60, 112, 112, {28, 28, 40}},        // each keeps a row; the fader its own least
             {300, 0, 0, {0, 0, 300}},
         })
        EXPECT_EQ(strip_heights(c.room, c.inserts, c.sends, 28), c.expected) << c.room << " " << c.inserts << " " << c.sends;
}

TEST(Strip, ClockBarsAndBeats) {
    struct Case { double seconds, tempo; std::uint8_t n, d; const char* text; };
    for (const Case& c : {Case{0.0, 120.0, 4, 4, "001.01.000"}, {-3.0, 120.0, 4, 4, "001.01.000"},
                          {2.0, 120.0, 4, 4, "002.01.000"}, {0.75, 120.0, 4, 4, "001.02.500"},
                          {1.0, 120.0, 6, 8, "001.05.000"}, {1.999, 60.0, 3, 4, "001.02.999"},
                          {3.0, 120.0, 0, 4, "007.01.000"}}) {
        EXPECT_EQ(bars_beats_text(c.seconds, c.tempo, c.n, c.d), c.text) << c.seconds;
    }
}

// The tempo field and the numerator keep the value under the gesture and send once when it ends,
// typed or dragged, within their ranges; "Auto" waits for the worker and a clip.
TEST(TempoItem, OneChangePerGestureWithinTheRange) {
    namespace cmd = daw::gui::cmd;
    PendingLevels pending;
    EXPECT_FALSE(tempo_field_frame(pending, true, 123.4, true, false));  // dragging: kept, not sent
    EXPECT_EQ(pending_value(pending, kTempoKey), 123.4);
    EXPECT_FALSE(tempo_field_frame(pending, true, 126.0, true, false));
    const auto released = tempo_field_frame(pending, false, 126.0, false, true);
    ASSERT_TRUE(released);
    EXPECT_EQ(std::get<cmd::SetValue>(released->value).value, 126.0);
    EXPECT_EQ(std::get<cmd::SetValue>(released->value).target.kind, daw::model::ValueTarget::Kind::TempoBpm);
    EXPECT_TRUE(pending.empty());
    // Typed past either end, the range holds; a step of the keyboard sends at once.
    for (auto [typed, sent] : {std::pair{10.0, 20.0}, {1000.0, 400.0}, {90.0, 90.0}}) {
        tempo_field_frame(pending, true, typed, true, false);
        EXPECT_EQ(std::get<cmd::SetValue>(tempo_field_frame(pending, false, typed, false, true)->value).value, sent);
    }
    EXPECT_EQ(std::get<cmd::SetValue>(tempo_field_frame(pending, true, 100.0, false, false)->value).value, 100.0);
    EXPECT_FALSE(tempo_field_frame(pending, false, 100.0, false, true));  // a release with nothing kept

    const Signature four{4, 4};
    EXPECT_FALSE(numerator_field_frame(pending, four, true, 6.6, true, false));
    const auto seven = numerator_field_frame(pending, four, true, 7.2, true, true);
    ASSERT_TRUE(seven);
    EXPECT_EQ(std::get<cmd::SetTimeSignature>(seven->value).numerator, 7);
    EXPECT_EQ(std::get<cmd::SetTimeSignature>(seven->value).denominator, 4);
    numerator_field_frame(pending, four, true, 4.2, true, false);
    EXPECT_FALSE(numerator_field_frame(pending, four, false, 4.2, false, true));  // back where it was: nothing

    Project p = daw::model::project_new("p", 48000, 120.0);
    p.tracks.push_back(daw::model::track_new(daw::model::TrackId{1}, "t"));
    EXPECT_FALSE(auto_tempo_enabled(true, p));
    p.tracks[0].midi_clips.push_back(daw::model::MidiClip{});
    EXPECT_TRUE(auto_tempo_enabled(true, p));
    EXPECT_FALSE(auto_tempo_enabled(false, p));
}
