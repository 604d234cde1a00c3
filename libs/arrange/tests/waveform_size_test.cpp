/*
 * Checks the control for the waveform's display size: pointer height to value and back, its hover
 * text and handle colour, and whether an action reports a change.
 */
#include <gtest/gtest.h>

#include "arrange/waveform_size.hpp"

namespace daw::arrange {
namespace {

TEST(WaveformSize, PointerHeightsValuesAndTheHandle) {
    const WaveSizeTrack track = WaveSizeTrack::of({0, 0, 16, 112});  // 6 ... 106
    // The scale is geometric: halfway between ×1 and ×64 lies 64^0.5 = 8, not 32.5.
    EXPECT_FLOAT_EQ(waveform_size_at(track, 56, 64), 8.0f);           // the middle of the track
    EXPECT_FLOAT_EQ(waveform_size_at(track, -50, 64), 64.0f);         // above the top
    EXPECT_FLOAT_EQ(waveform_size_at(track, 500, 64), 1.0f);          // below the bottom
    EXPECT_DOUBLE_EQ(waveform_size_handle_y(track, 8, 64), 56);
    EXPECT_DOUBLE_EQ(waveform_size_handle_y(track, 1, 64), 106);
    // With top equal to bottom, a position worked out by division would have no height to divide
    // by; the handle stays at 6.
    EXPECT_DOUBLE_EQ(waveform_size_handle_y(WaveSizeTrack{6, 6}, 1, 64), 6);  // a track of no height
    EXPECT_EQ(waveform_size_hover(8.0f),
              "Waveform size ×8.0 (+18.0618 dB): drag up to see quiet audio bigger; double-click for ×1");
    EXPECT_EQ(waveform_size_handle_colour(1.01f, false), 13);
    EXPECT_EQ(waveform_size_handle_colour(1.02f, false), 16);
    EXPECT_EQ(waveform_size_handle_colour(1.0f, true), 12);
}

TEST(WaveformSize, ActionsReportOnlyAChange) {
    const WaveSizeTrack track = WaveSizeTrack::of({0, 0, 16, 112});
    EXPECT_FALSE(waveform_size_apply(track, 1.0f, 64, {true, std::nullopt}).changed);  // double click at ×1
    // Height 20 alone would give 64^0.86, about 36, so a value of 1 proves that the double click
    // wins.
    const WaveSizeResult reset = waveform_size_apply(track, 8.0f, 64, {true, 20.0});   // beats the pointer
    EXPECT_TRUE(reset.changed);
    EXPECT_EQ(reset.value, 1.0f);
    const WaveSizeResult dragged = waveform_size_apply(track, 1.0f, 64, {false, 56.0});
    EXPECT_TRUE(dragged.changed);
    EXPECT_FLOAT_EQ(dragged.value, 8.0f);
    // The pointer is above the track, which clamps to 64, the value already set.
    EXPECT_FALSE(waveform_size_apply(track, 64.0f, 64, {false, 0.0}).changed);  // already at the top
    EXPECT_FALSE(waveform_size_apply(track, 3.0f, 64, {}).changed);
}

}  // namespace
}  // namespace daw::arrange
