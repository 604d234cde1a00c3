#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mixer/fader_law.hpp"
#include "mixer/pan_text.hpp"

using namespace daw::mixer;
using daw::model::ValueTarget;

TEST(FaderLaw, PositionsOfLevels) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { double db; float position; };
    for (const Case& c : {Case{0.0, 0.75f}, {6.0, 0.88f}, {12.0, 1.0f}, {-60.0, 0.0f}, {-90.0, 0.0f}, {20.0, 1.0f},
                          {-3.0, 0.685f}, {-25.0, 0.3f}, {-12.0, 0.5f}, {nan, 0.0f}}) {
        EXPECT_NEAR(fader_position_from_db(c.db), c.position, 1e-6) << c.db;
    }
}

TEST(FaderLaw, LevelsOfPositions) {
    struct Case { float position; double db; };
    for (const Case& c : {Case{0.5f, -12.0}, {0.3f, -25.0}, {1.2f, 12.0}, {1.0f, 12.0}, {0.88f, 6.0},
                          {0.75f, 0.0}, {0.0f, -60.0}, {-1.0f, -60.0}, {std::nanf(""), -60.0}}) {
        EXPECT_NEAR(fader_db_from_position(c.position), c.db, 1e-5) << c.position;
    }
}

TEST(FaderLaw, EveryBreakpointRoundTripsAndTheLawRises) {
    for (const FaderBreakpoint& b : kFaderLaw) {
        EXPECT_NEAR(fader_db_from_position(fader_position_from_db(b.db)), b.db, 1e-5);
    }
    double last = -61.0;
    for (int i = 0; i <= 1000; ++i) {
        const double db = fader_db_from_position(static_cast<float>(i) / 1000.0f);
        EXPECT_GE(db, last) << i;
        last = db;
    }
}

TEST(FaderLaw, DragsMoveByTheTravel) {
    // A drag of the whole travel downwards takes the fader from the top to the bottom.
    EXPECT_DOUBLE_EQ(fader_drag(12.0, 300.0f - 14.0f, 300.0f), -60.0);
    // Up by a quarter of the travel from -12 dB (0.5) reaches 0 dB (0.75).
    EXPECT_NEAR(fader_drag(-12.0, -(200.0f - 14.0f) / 4.0f, 200.0f), 0.0, 1e-4);
    // A fader of 14 points or less moves a whole position per point.
    EXPECT_DOUBLE_EQ(fader_drag(-60.0, -1.0f, 10.0f), 12.0);
    // Shift makes the slider five times finer.
    EXPECT_NEAR(level_slider_drag(-12.0, 100.0f, 100.0f, true), fader_db_from_position(0.7f), 1e-5);
    EXPECT_NEAR(pan_slider_drag(0.0, 100.0f, 100.0f, true), 0.4, 1e-6);
    EXPECT_DOUBLE_EQ(pan_slider_drag(0.5, 500.0f, 100.0f, false), 1.0);
}

TEST(FaderLaw, KeysAndTexts) {
    EXPECT_EQ(value_target_key(ValueTarget::track_gain_db({3})), "TrackGainDb 3");
    EXPECT_EQ(value_target_key(ValueTarget::track_pan({3})), "TrackPan 3");
    EXPECT_EQ(value_target_key(ValueTarget::master_gain_db()), "MasterGainDb");
    EXPECT_NE(value_target_key(ValueTarget::clip_gain_db({3})), value_target_key(ValueTarget::track_gain_db({3})));
    EXPECT_EQ(signed_db_text(0.0), "+0.0");
    EXPECT_EQ(signed_db_text(-6.5), "-6.5");
    EXPECT_EQ(signed_db_text(-0.01), "+0.0");
    EXPECT_EQ(peak_db_text(1.0), "+0.0 dB");
    EXPECT_EQ(peak_db_text(0.5), "-6.0 dB");
    EXPECT_EQ(peak_db_text(0.000001), "\xE2\x88\x92\xE2\x88\x9E dB");
    EXPECT_EQ(peak_db_text(std::nan("")), "\xE2\x88\x92\xE2\x88\x9E dB");
}

TEST(PanText, TypedPans) {
    struct Case { const char* text; std::optional<double> percent; };
    for (const Case& c : {Case{"l", -100.0}, {"r 25", 25.0}, {"\xD0\x9B 10", -10.0}, {"\xD0\xBB" "10", -10.0},
                          {"\xD0\x9F", 100.0}, {"c", 0.0}, {"\xD0\xA6", 0.0}, {"-40", -40.0}, {"R 150", 100.0},
                          {"  +12.5 ", 12.5}, {"-250", -100.0}, {"left", std::nullopt}, {"", std::nullopt},
                          {"   ", std::nullopt}, {"nan", std::nullopt}, {"center", std::nullopt},
                          {"L x", std::nullopt}, {"+-3", std::nullopt}}) {
        EXPECT_EQ(parse_pan_field(c.text), c.percent) << c.text;
    }
}

TEST(PanKnob, DragsAcrossTheWholeWidth) {
    struct Case {
        double pan;
        float dx, width;
        double after;
    };
    for (const Case& c : {Case{0, 40, 160, 0.5}, {0, -80, 160, -1}, {-1, -30, 160, -1}, {0.9, 50, 160, 1}, {0.2, 0, 160, 0.2},
                          {0, 10, 0, 1}})
        EXPECT_DOUBLE_EQ(pan_knob_drag(c.pan, c.dx, c.width), c.after) << c.pan << " " << c.dx;
}

TEST(PanText, ShownPans) {
    EXPECT_EQ(pan_field_text(-0.4), "C");
    EXPECT_EQ(pan_field_text(30.6), "R 31");
    EXPECT_EQ(pan_field_text(-30.0), "L 30");
    EXPECT_EQ(pan_field_text(100.0), "R 100");
    EXPECT_EQ(pan_spoken_text(0.0), "center");
    EXPECT_EQ(pan_spoken_text(-0.3), "30% left");
    EXPECT_EQ(pan_spoken_text(1.0), "100% right");
    EXPECT_EQ(pan_compact_text(-0.3), "L30");
    EXPECT_EQ(pan_compact_text(0.004), "C");
}

TEST(PanText, TypedLevels) {
    EXPECT_EQ(parse_level_field("20", -60.0, 12.0), 12.0);
    EXPECT_EQ(parse_level_field("-6.5 dB", -60.0, 12.0), -6.5);
    EXPECT_EQ(parse_level_field("\xE2\x88\x92" "3", -60.0, 12.0), -3.0);
    EXPECT_EQ(parse_level_field("loud", -60.0, 12.0), std::nullopt);
}
