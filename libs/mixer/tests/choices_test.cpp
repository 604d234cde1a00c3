/*
 * Checks the decisions behind the mixer's menus, choosers and small readouts by calling their
 * functions with hand-built values, without drawing anything. The routing tests share a small
 * project and change its sends and outputs step by step, so the order of their statements matters.
 * Tests of commands unpack them with std::get, which throws on another alternative and so checks
 * the kind of command as well as its fields. Sizes are often asserted before rows are indexed, to
 * stop a short result from being read past its end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "mixer/inputs.hpp"
#include "mixer/menus.hpp"
#include "mixer/midi_learn.hpp"
#include "mixer/routing.hpp"
#include "model/queries.hpp"
#include "model/project.hpp"
#include "model/track.hpp"

using namespace daw::mixer;
using daw::model::BusKind;
using daw::model::Project;
using daw::model::Track;
using daw::model::TrackId;

namespace {

// Builds an ordinary track first and then marks it as a bus, so everything but the kind keeps the
// values track_new gives it.
Track bus(std::uint64_t id, const char* name, BusKind kind) {
    Track t = daw::model::track_new({id}, name);
    t.bus = kind;
    return t;
}

// Tracks 1 (ordinary), 2 (folder), buses 3 "Verb" (effect), 4 "Drums" (group), 5 "Delay" (effect).
Project routing_project() {
    Project p = daw::model::project_new("p", 48000, 120.0);
    p.tracks.push_back(daw::model::track_new({1}, "Vox"));
    Track folder = daw::model::track_new({2}, "Folder");
    folder.folder = true;
    p.tracks.push_back(folder);
    p.tracks.push_back(bus(3, "Verb", BusKind::Effect));
    p.tracks.push_back(bus(4, "Drums", BusKind::Group));
    p.tracks.push_back(bus(5, "Delay", BusKind::Effect));
    return p;
}

// Hands out a reference into the project, so a test can edit a send or output in place. An unknown
// id throws and fails the test instead of leaving a reference to nothing.
Track& track(Project& p, std::uint64_t id) {
    for (Track& t : p.tracks)
        if (t.id.value == id) return t;
    throw std::runtime_error("no track");
}

// Reduces the choices to their ids, in the order bus_choices returns them, so the comparisons
// check order too. The looked-up track is dereferenced unchecked, so the id must exist in the
// project.
std::vector<std::uint64_t> offered(const Project& p, std::uint64_t id) {
    std::vector<std::uint64_t> ids;
    for (const BusChoice& c : bus_choices(p, *daw::model::project_track_by_id(p, {id}))) ids.push_back(c.bus.value);
    return ids;
}

}  // namespace

// Each step adds a route to the same project, and the later expectations depend on the earlier
// routes still being there.
TEST(Routing, OffersOnlyBusesThatCannotCloseALoop) {
    Project p = routing_project();
    EXPECT_EQ(offered(p, 1), (std::vector<std::uint64_t>{3, 4, 5}));  // never an ordinary or folder track
    EXPECT_EQ(offered(p, 3), (std::vector<std::uint64_t>{4, 5}));     // never itself

    // Verb sends to Delay: Delay must not offer Verb, Verb still offers Delay.
    track(p, 3).sends.push_back({TrackId{5}, -6.0f, false, false});
    // Sending Delay into Verb would close the loop Verb, Delay, Verb, so only Drums is left. The
    // opposite direction only repeats a route that exists and stays allowed.
    EXPECT_EQ(offered(p, 5), (std::vector<std::uint64_t>{4}));
    EXPECT_EQ(offered(p, 3), (std::vector<std::uint64_t>{4, 5}));

    // A bus whose routing reaches the track through another bus is left out: Drums -> Verb -> Delay.
    track(p, 4).output = TrackId{3};
    // Drums now feeds Verb, which sends to Delay. Both other buses therefore reach Delay, and it
    // has nothing left to offer.
    EXPECT_EQ(offered(p, 5), (std::vector<std::uint64_t>{}));
    // A bus that merely receives a send from the track is offered.
    track(p, 1).sends.push_back({TrackId{4}, 0.0f, false, false});
    // Vox feeds Drums, but no bus leads back to Vox, so its list is unchanged.
    EXPECT_EQ(offered(p, 1), (std::vector<std::uint64_t>{3, 4, 5}));
    // A cycle already in the project (left by an old file) does not hang the walk.
    track(p, 5).output = TrackId{4};
    // Delay, Drums and Verb now form a ring that does not contain Vox. A walk that did not
    // remember visited buses would go round it forever; one that does finds no way to Vox and
    // offers all three.
    EXPECT_EQ(offered(p, 1), (std::vector<std::uint64_t>{3, 4, 5}));
}

// Covers the text shown for a route and the rule for when picking an output yields a change.
// Picking what is already stored yields none.
TEST(Routing, LabelsNamesAndPicks) {
    Project p = routing_project();
    const std::vector<BusChoice> choices = bus_choices(p, *daw::model::project_track_by_id(p, {1}));
    EXPECT_EQ(choices[0].label, "Verb \xC2\xB7 FX");
    EXPECT_EQ(choices[1].label, "Drums \xC2\xB7 GR");
    EXPECT_EQ(output_name(p, std::nullopt), "Stereo Out");
    EXPECT_EQ(output_name(p, TrackId{4}), "Drums");
    EXPECT_EQ(output_name(p, TrackId{99}), "Stereo Out");  // a bus that is gone
    EXPECT_FALSE(output_change(TrackId{4}, TrackId{4}));
    EXPECT_FALSE(output_change(std::nullopt, std::nullopt));
    EXPECT_EQ(output_change(TrackId{4}, TrackId{3})->output, TrackId{3});
    // Choosing the stereo out repairs an output that names a vanished bus.
    const auto repair = output_change(TrackId{99}, std::nullopt);
    // A stored id of 99 and no output at all both read "Stereo Out". The change must therefore
    // come from comparing the stored values, because comparing the shown names would find no
    // difference and leave the dead id in place.
    ASSERT_TRUE(repair);
    EXPECT_EQ(repair->output, std::nullopt);
}

// Checks how a flat list of inputs becomes grouped rows, with device inputs ahead of computer
// sound whatever order they arrive in.
TEST(Inputs, AudioInputRows) {
    using Kind = InputListRow::Kind;
    // An empty list still gives one row, so the open box has something to show.
    EXPECT_EQ(audio_input_rows({}), (std::vector<InputListRow>{{Kind::Empty, "No audio inputs found", "", ""}}));

    // The loopback input is passed first on purpose: the microphone must still come out on top.
    // Three inputs become five rows, because the second group brings a separator and a heading.
    const std::vector<InputListRow> rows =
        audio_input_rows({{"Loopback: Speakers", 2}, {"USB Mic", 1}, {"PC sound (without Sonavel)", 2}});
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (InputListRow{Kind::Choice, "USB Mic", "USB Mic", ""}));
    EXPECT_EQ(rows[1].kind, Kind::Separator);
    EXPECT_EQ(rows[2].label, "COMPUTER SOUND");
    EXPECT_EQ(rows[3].label, "All that plays on Speakers");
    EXPECT_EQ(rows[3].value, "Loopback: Speakers");  // a choice stores the full name
    EXPECT_EQ(rows[3].hover, "Everything this output plays, Sonavel included");
    EXPECT_EQ(rows[4].value, "PC sound (without Sonavel)");

    // Only computer-sound inputs: no device rows before the separator.
    EXPECT_EQ(audio_input_rows({{"Loopback: X", 2}})[0].kind, Kind::Separator);
    // The prefix alone is enough, but its trailing space is part of it, so the next name without
    // the space counts as a device.
    EXPECT_TRUE(is_computer_sound_name("Loopback: "));
    EXPECT_FALSE(is_computer_sound_name("Loopback:X"));
}

// Pairs come first and singles after them. Five channels give two pairs and five singles, the odd
// last channel appearing only as a single, while one channel gives no pair and zero channels give
// nothing.
TEST(Inputs, ChannelChoices) {
    struct Case { std::uint16_t channels; std::vector<std::string> texts; };
    for (const Case& c : {Case{0, {}}, {1, {"In 1"}}, {2, {"In 1+2", "In 1", "In 2"}},
                          {5, {"In 1+2", "In 3+4", "In 1", "In 2", "In 3", "In 4", "In 5"}}}) {
        std::vector<std::string> texts;
        for (ChannelChoice ch : input_channel_choices(c.channels)) texts.push_back(channel_text(ch));
        EXPECT_EQ(texts, c.texts) << c.channels;
    }
    // The pair 3+4 is first channel 2, two channels.
    EXPECT_EQ(input_channel_choices(4)[1], (ChannelChoice{2, 2}));
}

TEST(Inputs, RecordGlowPulses) {
    const double pi = std::acos(-1.0);
    // The expected shares fit 0.12 + 0.08 * |sin(4t)|. At pi / 24 the sine is 0.5, which gives
    // 0.16, and the negative time shows that the glow never dips below its base.
    for (auto [t, share] : {std::pair{0.0, 0.12f}, {pi / 8, 0.20f}, {pi / 4, 0.12f}, {-pi / 8, 0.20f}, {pi / 24, 0.16f}})
        EXPECT_NEAR(record_glow_share(t), share, 1e-6) << t;
}

TEST(Inputs, ChannelBoxKeepsItsWidthWhileItsTextReadsWhole) {
    struct Case { float text, padding, arrow; ChannelBoxFit fit; };
    // The arrow stays while text + 2 * padding + arrow is at most 58: 30 + 8 + 20 just fits, 31 +
    // 8 + 20 does not. Without the arrow the width is text + 2 * padding but at least 58, so 38 +
    // 12 = 50 stays at 58 and 50 + 12 gives 62.
    for (const Case& c : {Case{30, 4, 20, {58, true}},     // text, padding and arrow fill it exactly
                          Case{31, 4, 20, {58, false}},    // one point more: the arrow goes
                          Case{38, 6, 23, {58, false}},    // "In 1+2" in the theme's padding
                          Case{50, 6, 23, {62, false}}}) { // "In 15+16" widens the box
        EXPECT_EQ(channel_box_fit(c.text, c.padding, c.arrow), c.fit) << c.text;
    }
}

// Covers the rows and caption of the output chooser, then the falling peak hold of a meter.
TEST(Inputs, OutputRowsAndMeterHold) {
    const std::vector<OutputRow> rows = session_output_rows({"hw:0"}, std::nullopt, "System default");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].label, "Default (System default)");
    EXPECT_EQ(rows[0].value, std::nullopt);
    EXPECT_TRUE(rows[1].separator);
    // "System default" is not among the listed devices, yet it gets a row of its own. That row
    // holds no device name, just like the default row above.
    EXPECT_EQ(rows[2], (OutputRow{"System default", std::nullopt, false}));
    EXPECT_EQ(rows[3].value, "hw:0");
    // With no devices listed, the named hw:1 still comes first, so the current choice does not
    // vanish from its own list.
    EXPECT_EQ(session_output_rows({}, "hw:1", "hw:1")[0].value, "hw:1");
    EXPECT_EQ(session_output_text(std::nullopt), "Stereo out → Default device");
    EXPECT_EQ(session_output_text("hw:1"), "Stereo out → hw:1");

    // With a lower peak the hold keeps 92 % of its value per step; a higher peak replaces it at
    // once.
    EXPECT_FLOAT_EQ(meter_hold_step(1.0f, 0.0f), 0.92f);
    EXPECT_FLOAT_EQ(meter_hold_step(0.1f, 0.5f), 0.5f);
    // A NaN hold must give way to the new peak, because multiplying it by the decay would keep it
    // NaN for good.
    EXPECT_FLOAT_EQ(meter_hold_step(std::nanf(""), 0.25f), 0.25f);
    float hold = 1.0f;
    int frames = 0;
    while (hold > 0.000001f) {
        hold = meter_hold_step(hold, 0.0f);
        ++frames;
    }
    // 0.92 to the power 165 is still just above 0.000001, and one more step takes it below.
    EXPECT_EQ(frames, 166);  // silence takes the hold to "-∞ dB" in 166 frames
}

TEST(Inputs, InputLevelText) {
    const std::pair<float, const char*> table[] = {{0.0f, "Input \xE2\x88\x92\xE2\x88\x9E dB"},
                                                   {0.000001f, "Input \xE2\x88\x92\xE2\x88\x9E dB"},
                                                   {1.0f, "Input +0.0 dB"},
                                                   {0.5f, "Input -6.0 dB"},
                                                   {2.0f, "Input +6.0 dB"}};
    for (auto [peak, text] : table) EXPECT_EQ(input_level_text(peak), text) << peak;
}

// MIDI learn: the first mapping of a target names its controller; a click arms or cancels, a
// right click forgets only what is mapped, and the menu offers forgetting only then.
TEST(MidiLearn, ButtonMenuAndCommands) {
    namespace cmd = daw::gui::cmd;
    using daw::model::MidiMapping;
    using daw::model::MidiTarget;
    Project p = daw::model::project_new("p", 48000, 120.0);
    const MidiTarget pan = MidiTarget::pan(TrackId{2}), master = MidiTarget::gain(TrackId{0});
    // Pan is mapped twice, to 129 here and to controller 7 next, so the lookup has to pick by
    // order. The third mapping reuses controller 7 for another target, which must not be confused
    // with pan.
    p.midi_mappings.push_back(MidiMapping{129, std::nullopt, pan});
    p.midi_mappings.push_back(MidiMapping{7, std::uint8_t{0}, pan});
    p.midi_mappings.push_back(MidiMapping{7, std::uint8_t{0}, MidiTarget::gain(TrackId{2})});
    const auto mapped = target_mapping(p, pan);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->controller, 129);
    EXPECT_EQ(midi_hover_line(mapped), "MIDI: Pitch bend");
    // The channel is stored from 0 and shown from 1.
    EXPECT_EQ(midi_hover_line(target_mapping(p, MidiTarget::gain(TrackId{2}))), "MIDI: CC 7 · ch 1");
    EXPECT_EQ(target_mapping(p, master), std::nullopt);
    EXPECT_EQ(midi_hover_line(std::nullopt), "");

    struct Case { bool learning; bool mapped; const char* text; int colour; const char* hover; };
    // Learning decides the text and colour whether or not a mapping exists, but an existing
    // mapping decides the hover text. That is why the last two rows share their hover while their
    // looks differ.
    for (const Case& c : std::vector<Case>{
             {false, false, "M", 13, "MIDI learn: click, then move a controller on the MIDI input"},
             {true, false, "M…", 22, "Move a controller on the MIDI input… (click to cancel)"},
             {false, true, "M", 16, "MIDI: Pitch bend. Click to learn another controller, right-click to forget"},
             {true, true, "M…", 22, "MIDI: Pitch bend. Click to learn another controller, right-click to forget"},
         }) {
        const auto look = midi_learn_button_look(c.learning, c.mapped ? mapped : std::nullopt);
        EXPECT_EQ(look.text, c.text);
        EXPECT_EQ(look.colour, c.colour);
        EXPECT_EQ(look.selected, c.learning);
        EXPECT_EQ(look.hover, c.hover);
    }
    // The same click arms with the target or, while learning, sends the command with an empty
    // target. Cancelling has no command type of its own.
    EXPECT_EQ(std::get<cmd::SetMidiLearnTarget>(midi_learn_click(master, false).value).target, master);
    EXPECT_EQ(std::get<cmd::SetMidiLearnTarget>(midi_learn_click(master, true).value).target, std::nullopt);
    // Nothing is mapped to the master here, so a right click must produce no command at all.
    EXPECT_EQ(midi_learn_secondary_click(master, std::nullopt), std::nullopt);
    EXPECT_EQ(std::get<cmd::ForgetMidiMapping>(midi_learn_secondary_click(pan, mapped)->value).target, pan);

    const auto unmapped_menu = midi_learn_menu_entries(master, false, std::nullopt);
    ASSERT_EQ(unmapped_menu.size(), 1u);
    EXPECT_EQ(unmapped_menu[0].label, "MIDI learn — move a controller");
    // The first entry switches between learning and cancelling; the second appears because a
    // mapping was passed in.
    const auto menu = midi_learn_menu_entries(pan, true, mapped);
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].label, "Cancel MIDI learn");
    EXPECT_EQ(std::get<cmd::SetMidiLearnTarget>(menu[0].command.value).target, std::nullopt);
    EXPECT_EQ(menu[1].label, "Forget MIDI (Pitch bend)");

    // The controls' targets: the master's volume is track 0; other values have none.
    using daw::model::ValueTarget;
    EXPECT_EQ(midi_target_of(ValueTarget::master_gain_db()), master);
    EXPECT_EQ(midi_target_of(ValueTarget::track_pan(TrackId{2})), pan);
    EXPECT_EQ(midi_target_of(ValueTarget::tempo_bpm()), std::nullopt);
}

// A new default input is kept with its channels left to the engine and opened for the selected
// track; "None" forgets it and closes the input. Its channel box needs it open.
TEST(DeviceSettings, DefaultInputChoiceAndItsChannels) {
    // The choice produces two results that must agree: what is stored as the default and the
    // command that opens the input now.
    const auto chosen = default_input_change(std::string("Loopback: Speakers"), TrackId{3});
    ASSERT_TRUE(chosen.stored);
    EXPECT_EQ(*chosen.stored, (daw::shell::InputDeviceChoice{"Loopback: Speakers", 0, 0}));
    EXPECT_EQ(chosen.open.live_track, TrackId{3});
    EXPECT_EQ(chosen.open.name, "Loopback: Speakers");
    EXPECT_EQ(chosen.open.first_channel + chosen.open.channel_count, 0);
    const auto none = default_input_change(std::nullopt, std::nullopt);
    EXPECT_FALSE(none.stored);
    EXPECT_FALSE(none.open.name);
    EXPECT_FALSE(none.open.live_track);

    const daw::shell::InputDeviceChoice stored{"Mic", 2, 1};
    // The box shows only when an input is open, a default is stored and their names match. Each of
    // the next three lines breaks one of these conditions.
    EXPECT_TRUE(default_channels_shown(std::string("Mic"), stored));
    EXPECT_FALSE(default_channels_shown(std::string("Line"), stored));  // another input opened elsewhere
    EXPECT_FALSE(default_channels_shown(std::nullopt, stored));
    EXPECT_FALSE(default_channels_shown(std::string("Mic"), std::nullopt));
}

TEST(SendMenu, ChoicesBecomeCommandsWithTheStoredLevelAndTap) {
    using daw::gui::GuiCommand;
    namespace cmd = daw::gui::cmd;
    // The level and the pre-fader flag are given unusual values so that a command falling back to
    // defaults would be noticed. -6.5 is exact in float and double, so comparing with plain
    // equality works.
    const daw::model::TrackSend send{TrackId{3}, -6.5f, true, false};
    auto set_send = [](const GuiCommand& c) { return std::get<cmd::SetSend>(c.value); };

    // Changing the tap resends the whole send, so the stored level has to travel along with the
    // new flag.
    auto pre = send_menu_commands(TrackId{1}, send, send_action::SetPreFader{false});
    ASSERT_EQ(pre.size(), 1u);
    EXPECT_EQ(set_send(pre[0]).target, TrackId{3});
    EXPECT_EQ(set_send(pre[0]).gain_db, -6.5);
    EXPECT_FALSE(set_send(pre[0]).pre_fader);

    // A move adds the new send first, so a refused one leaves the old send and its level.
    auto moved = send_menu_commands(TrackId{1}, send, send_action::MoveTo{TrackId{5}});
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(set_send(moved[0]).target, TrackId{5});
    EXPECT_EQ(set_send(moved[0]).gain_db, -6.5);
    EXPECT_TRUE(set_send(moved[0]).pre_fader);
    EXPECT_EQ(std::get<cmd::RemoveSend>(moved[1].value).target, TrackId{3});
    // Moving a send to its own bus must yield nothing. The usual add and remove pair would name
    // the same bus twice and end by removing the send.
    EXPECT_TRUE(send_menu_commands(TrackId{1}, send, send_action::MoveTo{TrackId{3}}).empty());

    auto removed = send_menu_commands(TrackId{1}, send, send_action::Remove{});
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(std::get<cmd::RemoveSend>(removed[0].value).track, TrackId{1});
}

// Buses used by the track's other sends are left out, while the send's own bus stays in the list.
// Bus 5 is therefore missing for the first send and bus 3 for the second, and bus 4 is free for
// both.
TEST(SendMenu, MovesOnlyToBusesNotAlreadySentTo) {
    Track t = daw::model::track_new({1}, "Vox");
    t.sends.push_back({TrackId{3}, 0.0f, false, false});
    t.sends.push_back({TrackId{5}, 0.0f, false, false});
    const std::vector<TrackId> offered{TrackId{3}, TrackId{4}, TrackId{5}};
    EXPECT_EQ(send_move_targets(t, t.sends[0], offered), (std::vector<TrackId>{TrackId{3}, TrackId{4}}));
    EXPECT_EQ(send_move_targets(t, t.sends[1], offered), (std::vector<TrackId>{TrackId{4}, TrackId{5}}));
}
