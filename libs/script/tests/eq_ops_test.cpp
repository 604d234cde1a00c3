/*
 * Checks the equalizer, compressor, cut filter and signal preparation settings of a track, both
 * through direct calls and through script functions. The tests set values on an OpsFixture
 * session, read them back from the track, and count undo steps, because some operations record a
 * step even when nothing changes and others do not. A long table of failing scripts fixes the
 * error texts and, where two arguments are wrong at once, which one is reported.
 */
#include <gtest/gtest.h>

#include "script/channel_ops.hpp"
#include "ops_fixture.hpp"

namespace daw::script {
namespace {

using namespace testing;

// Band in the order frequency, gain, width, the same order that the numbers in a set_eq call take.
m::EqBand peak(double hz, double db, double q) { return m::EqBand{hz, db, q, m::BandShape::Peak}; }

TEST(EqOps, SetEqFillsShortListsAndSwitchesOn) {
    OpsFixture f;
    // A new track has three bands; band 5 adds a flat band 4 at 1 kHz.
    ASSERT_TRUE(session_set_eq_band(f.session(), m::TrackId{1}, 5, 8000, 3, 2));
    const m::EqualizerSettings& eq = f.track(1).effects.equalizer;
    // Setting a band is enough to switch the equalizer on.
    EXPECT_TRUE(eq.enabled);
    // The first three are the untouched defaults at 120, 1000 and 3000 Hz, the fourth is the
    // filler and the fifth is the band that was set.
    EXPECT_EQ(eq.bands, (std::vector<m::EqBand>{peak(120, 0, 1), peak(1000, 0, 1), peak(3000, 0, 1),
                                                 peak(1000, 0, 1), peak(8000, 3, 2)}));

    // One band, then band 3: a default band 2 appears.
    ASSERT_TRUE(session_set_eq_bands(f.session(), m::TrackId{2}, {m::EqBand{80, 2, 0.7, m::BandShape::LowShelf}}));
    ASSERT_TRUE(session_set_eq_band(f.session(), m::TrackId{2}, 3, 500, -2, 4));
    EXPECT_EQ(f.track(2).effects.equalizer.bands,
              (std::vector<m::EqBand>{{80, 2, 0.7, m::BandShape::LowShelf}, peak(1000, 0, 1), peak(500, -2, 4)}));
    // Setting a shelf band by number makes it a peak.
    ASSERT_TRUE(session_set_eq_band(f.session(), m::TrackId{2}, 1, 100, 1, 1));
    EXPECT_EQ(f.track(2).effects.equalizer.bands[0], peak(100, 1, 1));
    EXPECT_EQ(f.undo_steps(), 4u);
}

TEST(EqOps, BypassKeepsSettingsAndAlwaysRecords) {
    OpsFixture f;
    ASSERT_TRUE(session_set_eq_band(f.session(), m::TrackId{1}, 1, 200, 4, 2));
    const auto bands = f.track(1).effects.equalizer.bands;
    ASSERT_TRUE(session_bypass_eq(f.session(), m::TrackId{1}, true));
    // The second bypass changes nothing but still makes a step: one band setting and three bypass
    // calls give the four counted below.
    ASSERT_TRUE(session_bypass_eq(f.session(), m::TrackId{1}, true));
    EXPECT_FALSE(f.track(1).effects.equalizer.enabled);
    ASSERT_TRUE(session_bypass_eq(f.session(), m::TrackId{1}, false));
    EXPECT_TRUE(f.track(1).effects.equalizer.enabled);
    EXPECT_EQ(f.track(1).effects.equalizer.bands, bands);
    EXPECT_EQ(f.undo_steps(), 4u);

    m::CompressorSettings c{true, -20, 3, 5, 80, 2};
    ASSERT_TRUE(session_set_compressor(f.session(), m::TrackId{1}, c));
    ASSERT_TRUE(session_bypass_compressor(f.session(), m::TrackId{1}, true));
    // The bypass must clear this flag and leave the numbers as they were set.
    c.enabled = false;
    EXPECT_EQ(f.track(1).effects.compressor, c);
}

TEST(EqOps, CutFiltersRecordOnlyChanges) {
    OpsFixture f;
    // Removing a filter that is not there succeeds without a step.
    ASSERT_TRUE(remove_low_pass_op(f.session(), m::TrackId{1}));
    EXPECT_EQ(f.undo_steps(), 0u);
    ASSERT_TRUE(set_high_pass_op(f.session(), m::TrackId{1}, m::CutFilter{100, 24}));
    // Setting the same filter again is no change, so the count stays at one; this differs from the
    // equalizer bypass above.
    ASSERT_TRUE(set_high_pass_op(f.session(), m::TrackId{1}, m::CutFilter{100, 24}));
    EXPECT_EQ(f.undo_steps(), 1u);
    // A slope of 60 is above the largest allowed, 48, and the refusal leaves the earlier filter in
    // place.
    auto refused = set_high_pass_op(f.session(), m::TrackId{1}, m::CutFilter{100, 60});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, AppError::Kind::Model);
    EXPECT_EQ(f.track(1).effects.prep.high_pass, (m::CutFilter{100, 24}));
    ASSERT_TRUE(set_low_pass_op(f.session(), m::TrackId{1}, m::CutFilter{8000, 12}));
    ASSERT_TRUE(remove_high_pass_op(f.session(), m::TrackId{1}));
    EXPECT_FALSE(f.track(1).effects.prep.high_pass);
    EXPECT_EQ(f.track(1).effects.prep.low_pass, (m::CutFilter{8000, 12}));
    // High-pass set, low-pass set and high-pass removed are the three steps; the two filters do
    // not touch each other.
    EXPECT_EQ(f.undo_steps(), 3u);
}

// Rows with two faults show which is reported. set_eq complains of a negative id or a text in
// place of a number before the band number, and of the band number before an unknown track;
// set_eq_band looks for the track first. Reordering the checks in an operation changes these
// texts.
TEST(EqOps, ScriptErrorsAndTheirOrder) {
    // A slope of 20 lies within 6 to 48 but is not one of the listed steps, so it passes the range
    // check and the project refuses it. 4294967296 is 2^32, which would turn into 0 if it were cut
    // to 32 bits before the range check. 24000 Hz is refused because the frequency must lie below
    // half the sample rate, not on it.
    expect_errors({
        {"set_eq(1, 0, 100, 0, 1)", "EQ band must be 1 to 8"},
        {"set_eq(9, 9, 100, 0, 1)", "EQ band must be 1 to 8"},
        {"set_eq(1, -1, 100, 0, 1)", "EQ band must be 1 to 8"},
        {"set_eq(-1, 9, 100, 0, 1)", "IDs cannot be negative"},
        {"set_eq(1, 9, \"x\", 0, 1)", "expected a number (integer or float), not the text \"x\""},
        {"set_eq(9, 1, 100, 0, 1)", "track 9 not found"},
        {"set_eq(1, 1, 24000, 0, 1)", "invalid project: enabled EQ frequency must be below Nyquist"},
        {"set_eq(1, 1, 100, 25, 1)", "invalid project: EQ gain must be between -24 and 24 dB"},
        {"set_eq_band(9, 9, #{hz: 100})", "track 9 not found"},
        {"set_eq_band(1, 9, #{hz: 100})", "EQ band must be 1 to 8"},
        {"set_eq_band(1, 1, #{hz: 100, gain: 3})", "unknown EQ band field gain (hz, db, q, shape)"},
        {"set_eq_band(1, 1, #{db: 3})", "an EQ band needs hz"},
        {"set_eq_band(1, 1, #{hz: 100, shape: \"bell\"})", "EQ band shape bell (peak, low_shelf, high_shelf)"},
        {"set_eq_bands(1, [])", "invalid project: the EQ has 1 to 8 bands"},
        {"set_eq_bands(1, [#{hz: 1}, #{hz: 2}, #{hz: 3}, #{hz: 4}, #{hz: 5}, #{hz: 6}, #{hz: 7}, #{hz: 8}, #{hz: 9}])",
         "invalid project: the EQ has 1 to 8 bands"},
        {"set_eq_bands(-1, [1])", "an EQ band is #{hz, db, q, shape}"},
        {"set_eq_bands(9, [#{hz: 100}])", "track 9 not found"},
        {"bypass_eq(9, true)", "track 9 not found"},
        {"bypass_compressor(9, true)", "track 9 not found"},
        {"set_high_pass(1, 100, 20)",
         "invalid project: a cut filter's slope is 6, 12, 18, 24, 30, 36, 42 or 48 dB per octave"},
        {"set_high_pass(-1, 100, -6)", "the slope is 6 to 48 dB per octave"},
        {"set_low_pass(-1, \"x\", -6)", "expected a number (integer or float), not the text \"x\""},
        {"set_low_pass(-1, 100, 4294967296)", "the slope is 6 to 48 dB per octave"},
        {"set_high_pass(1, 5, 12)", "invalid project: a cut filter's frequency must be from 10 Hz to below Nyquist"},
        {"set_high_pass(9, 100, 12)", "track 9 not found"},
        {"remove_low_pass(9)", "track 9 not found"},
        {"set_compressor(9, -20, 3, 5, 80, 2)", "track 9 was not found"},
        {"set_compressor(1, 1, 3, 5, 80, 2)", "invalid project: compressor threshold must be between -60 and 0 dB"},
        {"set_compressor(1, -20, 21, 5, 80, 2)", "invalid project: compressor ratio must be between 1 and 20"},
        {"signal_prep(9)", "track 9 not found"},
        {"eq_bands(-1)", "IDs cannot be negative"},
    });
}

TEST(EqOps, ScriptFunctionsReadBackWhatTheySet) {
    OpsFixture f;
    // Fields left out of the band map read back as a gain of 0 and a q of 1. A delay of 10 ms at
    // 48000 samples per second is 480 samples, and setting it a second time adds no undo step.
    // Passing () clears the mono setting, which then reads back as ().
    auto r = f.eval(R"(
        set_eq_band(1, 1, #{hz: 100, shape: "low_shelf"});
        let b = eq_bands(1);
        assert(b.len() == 3 && b[0].hz == 100.0 && b[0].db == 0.0 && b[0].q == 1.0 && b[0].shape == "low_shelf", "shelf");
        bypass_eq(1, true);
        assert(eq_bands(1).len() == 3, "bypass keeps bands");
        set_compressor(1, -20, 3, 0, 0, 2);
        set_track_delay_ms(1, 10);
        set_track_delay_ms(1, 10);
        set_mono_below(1, 120);
        set_mono_below(1, ());
        set_high_pass(1, 80, 18);
        let p = signal_prep(1);
        assert(p.delay_samples == 480.0 && p.delay_ms == 10.0, "delay");
        assert(p.mono_below_hz == () && p.low_pass == (), "cleared");
        assert(p.high_pass.hz == 80.0 && p.high_pass.slope == 18, "high pass");
        assert(!p.invert_left && p.right_delay_ms == 0.0, "rest");
    )");
    ASSERT_TRUE(r) << r.error().to_string();
    const m::Track& t = f.track(1);
    // The bypass came after the band was set, so the equalizer ends switched off, while
    // set_compressor switches the compressor on by itself.
    EXPECT_FALSE(t.effects.equalizer.enabled);
    EXPECT_TRUE(t.effects.compressor.enabled);
    // Band, bypass, compressor, one delay, mono below on and off, high-pass.
    EXPECT_EQ(f.undo_steps(), 7u);
}

}  // namespace
}  // namespace daw::script
