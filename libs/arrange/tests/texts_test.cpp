#include <gtest/gtest.h>

#include "arrange/header.hpp"
#include "arrange/info_line.hpp"
#include "arrange/tests/arrange_fixture.hpp"
#include "arrange/time_signature.hpp"

namespace daw::arrange {
namespace {

TEST(InfoLine, TimesInSecondsAndBars) {
    EXPECT_EQ(info_seconds_text(3661.5), "61:01.500");
    EXPECT_EQ(info_seconds_text(75), "1:15.000");
    EXPECT_EQ(info_seconds_text(-3), "0:00.000");
    EXPECT_EQ(info_seconds_text(1.9999), "0:01.999");
    struct Case { double t, tempo; model::TimeSignature sig; const char* text; };
    for (const Case& c : {Case{2.25, 120, {4, 4}, "2.1.500"}, Case{0, 120, {4, 4}, "1.1.000"},
                          Case{-1, 120, {4, 4}, "1.1.000"}, Case{3, 120, {6, 8}, "3.1.000"},
                          Case{2.25, 120, {0, 4}, "5.1.500"}, Case{0.4999997, 120, {4, 4}, "1.1.999"}}) {
        EXPECT_EQ(info_bars_text(c.t, c.tempo, c.sig), c.text) << c.t;
    }
}

TEST(InfoLine, TransposeSplitsIntoSemitonesAndCents) {
    EXPECT_EQ(transpose_parts(250).semitones, 3);
    EXPECT_EQ(transpose_parts(250).cents, -50);
    EXPECT_EQ(transpose_parts(-250).semitones, -3);
    EXPECT_EQ(cents_for_semitones(250, 4), 350);
    EXPECT_EQ(cents_for_fine_tune(250, -20), 280);
    EXPECT_EQ(cents_for_fine_tune(1150, 50), 1200);
}

TEST(InfoLine, PrimaryClipAndWhatAChangedFieldSends) {
    model::Project p = testing::project_with_tracks(2);
    p.tracks[0].clips = {testing::audio_clip(1, 0, 2), testing::audio_clip(2, 3, 2)};
    p.tracks[1].clips = {testing::audio_clip(3, 1, 2)};
    using Ids = std::vector<model::ClipId>;
    const Ids picked = {model::ClipId{3}, model::ClipId{1}};
    struct Case {
        std::optional<model::ClipId> focused;
        std::uint64_t primary;
        std::size_t count;
    } cases[] = {{std::nullopt, 1, 2}, {model::ClipId{3}, 3, 2}, {model::ClipId{2}, 2, 3}};
    for (const Case& c : cases) {
        const InfoSelection sel = info_selection(p, picked, c.focused);
        ASSERT_TRUE(sel.primary);
        EXPECT_EQ(sel.primary->id.value, c.primary);
        EXPECT_EQ(sel.clips.size(), c.count);
    }
    EXPECT_FALSE(info_selection(p, {}, std::nullopt).primary);

    model::Clip clip = testing::audio_clip(1, 0, 2);
    clip.transpose_cents = 250;  // shown as Transpose 3, Fine-Tune −50
    clip.gain_db = -3.0f;
    auto cents = [&](InfoField field, double value) -> std::optional<double> {
        auto sent = info_field_command(field, clip, picked, value);
        if (!sent) return std::nullopt;
        const auto& t = std::get<gui::cmd::SetClipsTranspose>(sent->value);
        EXPECT_EQ(t.clips, picked);
        return t.cents;
    };
    EXPECT_EQ(cents(InfoField::Transpose, 4), 350.0);
    EXPECT_EQ(cents(InfoField::FineTune, -20), 280.0);
    EXPECT_EQ(cents(InfoField::Transpose, 3), std::nullopt) << "released at its own value";
    clip.transpose_cents = 1150;
    EXPECT_EQ(cents(InfoField::FineTune, 50), 1200.0);
    const auto gain = info_field_command(InfoField::Volume, clip, picked, -6.0);
    ASSERT_TRUE(gain);
    EXPECT_EQ(std::get<gui::cmd::SetClipsGain>(gain->value).gain_db, -6.0);
    EXPECT_FALSE(info_field_command(InfoField::Volume, clip, picked, -3.0));
}

TEST(TrackHeader, Texts) {
    EXPECT_EQ(track_number_text(6), "07");
    EXPECT_EQ(track_number_text(119), "120");
    EXPECT_EQ(pan_text(0.004), "C");
    EXPECT_EQ(pan_text(-0.35), "L35");
    EXPECT_EQ(pan_text(1), "R100");
    EXPECT_EQ(volume_text(-6.54), "-6.5 dB");
    EXPECT_EQ(volume_text(0), "+0.0 dB");
}

TEST(TrackHeader, ButtonsByTrackKind) {
    using B = HeaderButton;
    model::Track audio = testing::track(1);
    EXPECT_EQ(header_buttons(audio), (std::vector<B>{B::Mute, B::Solo, B::Read, B::Write, B::Lane, B::Mono}));
    audio.clips.push_back(testing::audio_clip(1, 0, 1));
    EXPECT_EQ(header_buttons(audio).back(), B::Takes);
    model::Track video = testing::track(2);
    video.video = true;
    EXPECT_EQ(header_buttons(video), (std::vector<B>{B::Mute}));
    model::Track folder = testing::track(3);
    folder.folder = true;
    EXPECT_EQ(header_buttons(folder), (std::vector<B>{B::Mute, B::Solo}));
    model::Track bus = testing::track(4);
    bus.bus = model::BusKind::Effect;
    EXPECT_EQ(header_buttons(bus).size(), 5u);
}

TEST(TrackHeader, ButtonRowsWrapAndNeedRoom) {
    const std::vector<HeaderButton> six(6, HeaderButton::Mute);
    // A card 51 points tall shows nothing; at 52 the first row appears.
    EXPECT_TRUE(layout_header_buttons(six, 0, 400, 0, 51).slots.empty());
    const auto wide = layout_header_buttons(six, 0, 400, 0, 52);
    EXPECT_EQ(wide.slots.size(), 6u);
    EXPECT_FALSE(wide.wrapped);
    EXPECT_EQ(wide.slots[1].x, 34);
    EXPECT_EQ(wide.slots[0].y, 31);
    EXPECT_EQ(wide.next_x, 12 + 6 * 22);
    // Narrow: four fit in a row (the fifth would pass right − 20); the second row needs a tall card.
    const auto narrow_low = layout_header_buttons(six, 0, 120, 0, 60);
    EXPECT_EQ(narrow_low.slots.size(), 4u);
    const auto narrow_tall = layout_header_buttons(six, 0, 120, 0, 100);
    EXPECT_EQ(narrow_tall.slots.size(), 6u);
    EXPECT_TRUE(narrow_tall.wrapped);
    EXPECT_EQ(narrow_tall.slots[4].y, 55);
}

TEST(TrackHeader, CardFillGoesHalfwayToTheHoverColour) {
    for (const shell::ThemePalette& p : shell::theme_palettes()) {
        EXPECT_EQ(header_card_fill(p, false, 0), p.colour(4));
        EXPECT_EQ(header_card_fill(p, false, 1), shell::mix_colour(p.colour(4), p.colour(6), 0.5f));
        EXPECT_EQ(header_card_fill(p, false, 0.5f), shell::mix_colour(p.colour(4), p.colour(6), 0.25f));
        EXPECT_EQ(header_card_fill(p, true, 1), p.colour(5)) << "the selected card does not react";
    }
}

TEST(TrackHeader, TakeLaneHeights) {
    EXPECT_EQ(take_area_height(34, 3), 110);
    EXPECT_EQ(take_lane_height_after(34, 30, 3), 44);
    EXPECT_EQ(take_lane_height_after(34, -1000, 3), 22);
    EXPECT_EQ(take_lane_height_after(34, 1000, 3), 200);
}

TEST(TrackHeader, ADroppedHeaderGoesIntoAFolderBelowATrackOrOutOfItsFolder) {
    namespace cmd = gui::cmd;
    using model::TrackId;
    // 1 folder holding 2; 3 and 4 at the top level.
    model::Project p = testing::project_with_tracks(4);
    p.tracks[0].folder = true;
    p.tracks[1].parent = TrackId{1};
    // The command as text: "4 into 1", "4 into none", "4 below 2" or "nothing".
    const auto text = [](const std::optional<gui::GuiCommand>& sent) -> std::string {
        if (!sent) return "nothing";
        if (const auto* f = std::get_if<cmd::SetTrackFolder>(&sent->value))
            return std::to_string(f->track.value) + " into " + (f->folder ? std::to_string(f->folder->value) : "none");
        const auto& m = std::get<cmd::MoveTrackBelow>(sent->value);
        return std::to_string(m.track.value) + " below " + std::to_string(m.below.value);
    };
    struct Case {
        std::uint64_t dragged;
        std::optional<std::uint64_t> onto;
        const char* sent;
    };
    for (const Case& c : std::vector<Case>{
             {4, 1, "4 into 1"},                // onto a folder: into it
             {4, 2, "4 below 2"},               // onto a track in the folder: below it, in there
             {2, 3, "2 below 3"},               // onto a top-level track: out, below it
             {2, std::nullopt, "2 into none"},  // below the list: out of its folder
             {3, std::nullopt, "nothing"},      // already at the top level
             {3, 3, "nothing"},                 // its own header
             {9, 3, "nothing"},                 // gone
             {3, 9, "nothing"},
         }) {
        const auto onto = c.onto ? std::optional{TrackId{*c.onto}} : std::nullopt;
        EXPECT_EQ(text(header_drop_command(p, TrackId{c.dragged}, onto)), c.sent) << c.dragged;
    }
}

TEST(TimeSignature, PresetsAndTypedText) {
    EXPECT_EQ(preset_index({4, 4}), 2u);
    EXPECT_EQ(preset_index({11, 16}), std::nullopt);
    EXPECT_EQ(parse_time_signature(" 6 / 8 "), (model::TimeSignature{6, 8}));
    EXPECT_EQ(parse_time_signature("32/32"), (model::TimeSignature{32, 32}));
    for (const char* bad : {"33/4", "4/3", "0/4", "300/4"})
        EXPECT_EQ(parse_time_signature(bad).error(), model::kTimeSignatureRule) << bad;
    for (const char* bad : {"4", "4/", "/4", "a/4", "-4/4", "4/4/4"})
        EXPECT_EQ(parse_time_signature(bad).error(), "type a time signature like 6/8") << bad;
}

}  // namespace
}  // namespace daw::arrange
