/*
 * Checks the readers of the filter, modulation matrix and limiter records, and the values an amp
 * voice derives from its settings. Small helpers build a valid record, a case changes a byte or
 * two, and the test compares either the derived value or the exact error text. Expected numbers
 * are mostly written as formulas, so that they show how a stored 7-bit value becomes a gain, level
 * or time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "nexus/amp_voice.hpp"
#include "nexus/layer_filter.hpp"
#include "testsupport/nexus_fixtures.hpp"

namespace daw::nexus {
namespace {

using namespace fixtures;

// Byte 0 switches the filter on, and the fields not passed in stay 0, so a case can set one of
// them and know what caused the error.
ByteVec filter_record(std::uint8_t type, std::uint8_t cutoff, std::uint8_t resonance) {
    ByteVec r(17, 0);
    r[0] = 1, r[1] = type, r[2] = cutoff, r[3] = resonance;
    return r;
}

std::string filter_error(ByteVec r) {
    auto f = check_layer_filter(r, 0);
    return f ? "ok" : f.error().text;
}

TEST(LayerFilter, AcceptsOnlyMeasuredFilters) {
    // The filler 0xEE is above the 7-bit range, so success shows that the other fields are not
    // checked while the filter is off.
    ByteVec off(17, 0xEE);
    off[0] = 0;
    auto f = check_layer_filter(off, 0);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type_code, kFilterOff);

    // Limits are tried on both sides where it matters: type 12 takes resonance 110, type 13 is
    // refused at 111, and type 3 still takes 127.
    const struct {
        ByteVec record;
        const char* text;
    } cases[] = {
        {ByteVec(16, 0), "unknown 2.7 filter record size"},
        {[] { auto r = filter_record(0, 1, 1); r[0] = 2; return r; }(), "unknown filter enable value"},
        {filter_record(4, 1, 1), "filter type is not implemented"},
        {[] { auto r = filter_record(0, 1, 1); r[16] = 1; return r; }(), "unsupported filter modulation field"},
        {filter_record(0, 128, 1), "invalid filter field"},
        {filter_record(12, 64, 110), "ok"},
        {filter_record(13, 64, 111), "filter resonance of types 12 and 13 above 110 is not implemented"},
        {filter_record(3, 64, 127), "ok"},
        {[] { auto r = filter_record(0, 1, 1); r[12] = 200; return r; }(), "unknown envelope parameter range"},
    };
    for (const auto& c : cases) EXPECT_EQ(filter_error(c.record), c.text);

    // The matrix's cutoff modulation moves the cutoff toward 127 or 0.
    for (const auto& [amount, cutoff] : {std::pair{127, 127.0f}, {-127, 0.0f}, {0, 64.0f}}) {
        // From a cutoff of 64, the amount 127 reaches the top at 127, -127 reaches 0, and 0
        // changes nothing.
        auto m = check_layer_filter(filter_record(1, 64, 0), std::int8_t(amount));
        ASSERT_TRUE(m);
        EXPECT_FLOAT_EQ(m->cutoff, cutoff) << amount;
        EXPECT_EQ(m->type_code, 1);
    }
    // The type code is not always the record's type number: type 13 becomes code 5, while type 1
    // above stays 1.
    EXPECT_EQ(check_layer_filter(filter_record(13, 64, 0), 0)->type_code, 5);
}

TEST(LayerFilter, EnvelopeRangeAndMatrixSlots) {
    auto e = check_envelope_range({0, 0, 0, 127, 0});
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, (std::array<float, 5>{0, 0, 0, 1, 0}));
    EXPECT_EQ(check_envelope_range({0, 0, 0, 128, 0}).error().text, "unknown envelope parameter range");

    const auto slot = [](std::uint8_t mode, std::uint8_t amount, std::uint8_t destination) {
        ByteVec s(20, 0);
        s[0] = mode, s[1] = amount, s[2] = destination;
        return s;
    };
    // Puts the amount or the error into one string, so both outcomes are compared in the same way.
    const auto amount = [](const Table& t) {
        auto a = check_mod_matrix_slots(to_preset(t));
        return a ? std::to_string(*a) : a.error().text;
    };
    EXPECT_EQ(amount({}), "0");
    // A slot with amount 0 does not count as a second one on the cutoff. The amount byte is
    // signed, so 200 is read as 200 - 256 = -56.
    EXPECT_EQ(amount({{"PRESET_MM3", slot(2, 0, 2)}, {"PRESET_MM4", slot(2, 200, 2)}}), "-56");
    EXPECT_EQ(amount({{"PRESET_MM0", slot(2, 5, 2)}, {"PRESET_MM5", slot(2, 9, 2)}}),
              "two PRESET_MM slots in mode 2 on the filter cutoff");
    // An unsupported destination is refused even though the other slot is valid.
    EXPECT_EQ(amount({{"PRESET_MM0", slot(2, 5, 2)}, {"PRESET_MM5", slot(2, 9, 7)}}),
              "PRESET_MM5: mode 2 on destination 7 is not measured");
    EXPECT_EQ(amount({{"PRESET_MM1", slot(2, 5, 3)}}), "PRESET_MM1: mode 2 on destination 3 is not measured");
}

TEST(LayerFilter, LegacyLimiterOfOldRevisions) {
    // Passing no record leaves PRESET_LIMIT out of the preset altogether, which is different from
    // passing one of the wrong size.
    const auto limiter = [](std::uint32_t revision, std::optional<ByteVec> record) {
        Table t{{"PRESET_VERSI", le32(revision)}};
        if (record) t.push_back({"PRESET_LIMIT", *record});
        return check_legacy_limiter(to_preset(t));
    };
    auto d = limiter(3000, std::nullopt);  // the default record 1, 45, 90, 1, 25
    ASSERT_TRUE(d && *d);
    EXPECT_EQ((*d)->look_ahead, 44u);  // a tenth of T3 = 441 frames
    // About 1.004, as 45 / 127 squared is 0.1256.
    EXPECT_FLOAT_EQ((*d)->input_gain, (45.0f / 127) * (45.0f / 127) * 8);
    // 90 / 127 * 1.27 is 0.9, so the threshold is 0.9 * 0.99 + 0.01 = 0.901 and the output gain
    // below about 1.01.
    EXPECT_FLOAT_EQ((*d)->threshold, std::min(90.0f / 127 * 1.27f, 1.0f) * 0.99f + 0.01f);
    EXPECT_FLOAT_EQ((*d)->output_gain, 1.0f / (*d)->threshold - 0.1f);
    EXPECT_FLOAT_EQ((*d)->initial_level, 90.0f / 127);
    EXPECT_EQ((*d)->automatic_release, 0);
    EXPECT_NEAR((*d)->attack_coef, std::exp(-10.0f / 441.0f), 1e-6);

    auto fast = limiter(2000, ByteVec{1, 0, 0, 0, 1});
    ASSERT_TRUE(fast && *fast);
    EXPECT_EQ((*fast)->look_ahead, 1u);  // a time of 0 frames still delays one
    // Zero is the limit of exp(-10 / n) as the frame count n falls to 0.
    EXPECT_EQ((*fast)->attack_coef, 0.0f);
    EXPECT_EQ((*fast)->automatic_release, 1);

    // The star opens the Result, so false means a successful read with no limiter: by revision
    // here, by a first byte of 0 in the next case.
    EXPECT_FALSE(*limiter(4000, ByteVec{1, 45, 90, 1, 25}));
    EXPECT_FALSE(*limiter(3000, ByteVec{0, 45, 90, 1, 25}));
    EXPECT_EQ(limiter(1999, std::nullopt).error().text, "unknown legacy limiter revision");
    EXPECT_EQ(limiter(3000, ByteVec{1, 2, 3}).error().text, "unknown legacy limiter record size");
    EXPECT_EQ(limiter(3000, ByteVec{1, 2, 3, 128, 0}).error().text, "unsupported legacy limiter parameter range");
}

TEST(AmpVoiceState, DerivedFactors) {
    AmpVoiceInput in;
    in.level = 127;
    in.preset_value_32 = 127;
    in.amplifier.fields[0] = 127;
    in.amplifier.fields[1] = 127;
    in.amplifier.fields[12] = 127;
    in.glide = GlideSettings{.mode = 0, .timing = 2, .factor = 1.0f, .note_value = 16.0f};
    auto s = build_amp_voice_state(44100, in);
    ASSERT_TRUE(s);
    EXPECT_FLOAT_EQ(s->curve_peak, 40.0f);
    EXPECT_FLOAT_EQ(s->curve, 8.2f);
    EXPECT_FLOAT_EQ(s->drive, 4.0f);
    EXPECT_FLOAT_EQ(s->level_gain, 1.4142135f);
    EXPECT_EQ(s->taps, 101u);
    EXPECT_FLOAT_EQ(s->depth, 2.0f);
    EXPECT_FLOAT_EQ(s->glide_ms, 125.0f);
    EXPECT_EQ(s->random_state, kPlayerRandomSeed | 1u);
    EXPECT_FLOAT_EQ(s->pan_gains[0], 1.0f);
    EXPECT_FLOAT_EQ(s->envelope.attack_step, 1.0f);
    // The expected value is about 66667, so a tolerance of 1 leaves room for float rounding in the
    // product.
    EXPECT_NEAR(s->envelope.release_step, 1.0f / (0.001f * 0.001f * 0.001f * 15000.0f), 1.0f);

    in.amplifier.fields[12] = 0;
    in.pan = 64;
    in.glide = GlideSettings{.mode = 1, .timing = 1, .duration = 250};
    s = build_amp_voice_state(44100, in);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->taps, 22u);
    EXPECT_EQ(s->depth, 0.0f);
    EXPECT_FLOAT_EQ(s->glide_ms, 250.0f);
    // Compared with a tolerance because EXPECT_FLOAT_EQ allows a few float steps, which near zero
    // are far too small for rounding error.
    EXPECT_NEAR(s->pan_gains[0], 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(s->pan_gains[1], 1.4142135f);

    EXPECT_EQ(build_amp_voice_state(48000, in).error().text, "audio envelope is verified only at 44100 Hz core rate");
    in.amplifier.fields[6] = 128;
    EXPECT_EQ(build_amp_voice_state(44100, in).error().text, "invalid amplifier field");
    // Put back to a valid value, so that the next error can come only from the level.
    in.amplifier.fields[6] = 0;
    in.level = 128;
    EXPECT_EQ(build_amp_voice_state(44100, in).error().text, "invalid 7-bit level");
}

}  // namespace
}  // namespace daw::nexus
