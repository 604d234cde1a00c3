/*
 * Builds preset record tables in memory, feeds them to the sampler-profile readers and checks the
 * decoded values or the exact refusal text. Two good tables, for revisions 4.5.0 and 5.4.14, are
 * the starting points; a refusal case copies one, edits it and expects one message. The fixture
 * lays out a small sample library in a temporary folder, since a source name must resolve to a
 * real file there. The later tests call single-record readers on hand-made bytes, where offsets
 * and boundary values matter more than a whole preset.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nexus/simple_preset.hpp"
#include "testsupport/nexus_fixtures.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::nexus {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;

// Fixed-size text record: the characters first, then zero bytes. The text must fit in size,
// because the copy does no bounds check.
ByteVec text_field(std::string_view s, std::size_t size) {
    ByteVec b(size, 0);
    std::copy(s.begin(), s.end(), b.begin());
    return b;
}

// A playable single-layer preset of the 4.5 profile: layer 0, oscillator 0, no unison, no glide.
Table profile_45() {
    // The revision is stored twice, in PRESET_VERSI and little-endian at bytes 28 to 31 here, and
    // a preset whose two copies differ is refused. Bytes 52 and 53 are little-endian too: 0x34,
    // 0x12 reads back as 0x1234.
    ByteVec preset_prop(252, 0);
    auto rev = le32(0x40500);
    std::copy(rev.begin(), rev.end(), preset_prop.begin() + 28);
    preset_prop[32] = 5;
    preset_prop[33] = 100;
    preset_prop[52] = 0x34;
    preset_prop[53] = 0x12;

    ByteVec layer_prop(72, 0);
    layer_prop[0] = 1, layer_prop[1] = 1, layer_prop[4] = 100, layer_prop[20] = 33, layer_prop[69] = 7;

    // The entry set to 1 routes the layer to oscillator 0, which is why the oscillator records
    // below are OSC0 and OSC_NAME0.
    ByteVec srcs(64, 0);
    srcs[0] = 1;

    ByteVec osc(90, 0);
    osc[40] = 100, osc[57] = 100, osc[47] = 127, osc[51] = 127, osc[50] = 1, osc[84] = 1;
    osc[82] = 128;
    // Level 90, pan, transpose 12 and osc_value_38. Pan is stored around 64 in this revision, so
    // 64 reads back as 0.
    osc[35] = 90, osc[36] = 64, osc[37] = 12, osc[38] = 3;
    osc[64] = 1;  // tempo-synced, clock 0 = 100 BPM

    ByteVec amp(14, 0);
    // Bytes 8, 10 and 11 turn up as envelope entries 1, 3 and 4 after division by 127, so 127
    // gives 1.0 and 10 gives 10/127.
    amp[7] = 0, amp[8] = 127, amp[9] = 64, amp[10] = 127, amp[11] = 10;

    ByteVec fxg10_prop(65, 0);
    fxg10_prop[64] = 1;

    return {
        {"PRESET_VERSI", le32(0x40500)},
        {"PRESET_PROP", preset_prop},
        {"LAY0_PROP", layer_prop},
        {"LAY0_SRCS", srcs},
        {"LAY0_AMP", amp},
        {"OSC0", osc},
        {"OSC_NAME0", text_field("Lib/Piano/C3", 128)},
        {"OSC_MATRI0", {0}},
        {"FXG10_PROP", fxg10_prop},
        {"LAY0_FLT_RT", {0x00, 0x40}},
    };
}

// The loop covers 32 groups of four bytes, the last one at 2237, and sets the third and fourth
// byte of each; all other bytes stay zero. The 5.4.14 profile accepts this content, and one
// changed byte is enough for a refusal.
ByteVec neutral_fxgq_fxpr2() {
    ByteVec b(2242, 0);
    for (std::size_t at = 2113; at < 2241; at += 4) b[at + 2] = 0x14, b[at + 3] = 0x64;
    return b;
}

// Derives the 5.4.14 preset from the 4.5 one by changing the fields whose size, encoding or
// required value differs. 0x5040E holds one byte for each part of the revision: 5, 4 and 0x0E.
Table profile_5414() {
    Table t = profile_45();
    record(t, "PRESET_VERSI") = le32(0x5040E);
    auto rev = le32(0x5040E);
    std::copy(rev.begin(), rev.end(), record(t, "PRESET_PROP").begin() + 28);
    auto& lp = record(t, "LAY0_PROP");
    // Growing keeps the first 72 bytes and fills the rest with zeros. Value 16 at byte 70 is
    // accepted here but refused in the 4.5 profile.
    lp.resize(73);
    lp[70] = 16;
    auto& osc = record(t, "OSC0");
    osc.resize(100);
    osc[97] = 48;
    osc[36] = 0;  // signed pan stored directly from 5.1.12 on
    t.push_back({"FXGQ_FXPR2", neutral_fxgq_fxpr2()});
    return t;
}

class SimplePreset : public ::testing::Test {
protected:
    // Must stay declared before root_: members are initialized in declaration order, and root_
    // takes its value from this folder's path.
    daw::testsupport::TempFolder temp_{"nexus_simple"};
    void SetUp() override {
        fs::create_directories(root_ / "Samples" / "Lib" / "Piano");
        // One byte of content is enough, as these tests check where a name leads and not the
        // sample data.
        std::ofstream(root_ / "Samples" / "Lib" / "Piano" / "C3.nxs") << "x";
        std::ofstream(root_ / "outside.nxs") << "x";
        // The link sits inside the library but leads back to root_, so Lib/up/outside names an
        // existing file that lies outside Samples.
        fs::create_directory_symlink(root_, root_ / "Samples" / "Lib" / "up");
    }

    std::string error_of(const Table& t, float tempo = 120.0f) {
        auto r = read_simple_preset(to_preset(t), root_, tempo);
        return r ? std::string("ok") : r.error().text;
    }

    fs::path root_ = temp_.path;
};

TEST_F(SimplePreset, Profile45LayerIsRead) {
    auto r = read_simple_preset(to_preset(profile_45()), root_, 120.0f);
    ASSERT_TRUE(r) << r.error().text;
    const auto& s = r->main_source;
    // The reader reports a resolved path, so the expected one is resolved as well; otherwise a
    // temporary folder reached through a link would compare unequal.
    EXPECT_EQ(std::get<NxsFile>(s.source).path, fs::canonical(root_ / "Samples/Lib/Piano/C3.nxs"));
    EXPECT_FALSE(s.unison);
    EXPECT_EQ(s.pan, 0);
    EXPECT_EQ(s.level, 90);
    EXPECT_EQ(s.transpose, 12);
    EXPECT_EQ(s.osc_value_38, 3);
    EXPECT_TRUE(r->extra_sources.empty());
    EXPECT_TRUE(r->tempo_synced);
    // 120 BPM requested over the sample's 100 BPM clock gives 1.2.
    EXPECT_FLOAT_EQ(r->tempo_ratio, 1.2f);
    EXPECT_EQ(r->glide, GlideSettings{});
    EXPECT_EQ(r->tempo_bpm, 120.0f);
    EXPECT_EQ(r->random_seed, 0x2545F491u);
    EXPECT_EQ(r->preset_value_52, 0x1234);
    EXPECT_EQ(r->preset_value_32, 5);
    EXPECT_EQ(r->master_volume, 100);
    EXPECT_EQ(r->layer_value_69, 7);
    EXPECT_FALSE(r->legacy_limiter);
    EXPECT_FALSE(r->filter);
    EXPECT_FLOAT_EQ(r->amp_envelope[1], 1.0f);
    EXPECT_FLOAT_EQ(r->amp_envelope[3], 1.0f);
    EXPECT_FLOAT_EQ(r->amp_envelope[4], 10.0f / 127.0f);
    // Field [6] is stored inverted before 5.0.6.
    EXPECT_EQ(r->amplifier.fields[6], 127);

    auto layers = read_preset_revision(to_preset(profile_45()), root_, 120.0f);
    ASSERT_TRUE(layers) << layers.error().text;
    EXPECT_EQ(layers->size(), 1u);
}

TEST_F(SimplePreset, Profile5414AndLastLayer) {
    EXPECT_EQ(error_of(profile_5414()), "ok");

    Table t = profile_45();
    // substr(5) drops the LAY0_ prefix, so LAY0_PROP becomes LAYF_PROP while the oscillator
    // records keep their names. The layer's records must move together, since a record of another
    // layer than the active one is refused.
    for (auto& [name, data] : t)
        if (name.starts_with("LAY0_")) name = "LAYF_" + name.substr(5);
    EXPECT_EQ(error_of(t), "ok");
}

// The texts are compared whole, so wording, record name and reported number are all fixed by these
// rows. Some rows use a value that is valid in the other revision: an OSC0 of 100 bytes belongs to
// 5.4.14 and is refused in 4.5.
TEST_F(SimplePreset, RefusalTexts) {
    using Edit = std::function<void(Table&)>;
    // Some worked values: 74565 is 0x12345. Writing 4 to byte 28 turns the inner revision into
    // 0x40504, against 0x40500 in PRESET_VERSI. 0xFF replaces the slash at index 3 of
    // Lib/Piano/C3, hence one invalid byte from index 3. The rows are built inside the test
    // because the missing-sample text contains root_.
    const struct {
        const char* what;
        Table base;
        Edit edit;
        std::string text;
    } cases[] = {
        {"unknown revision", profile_45(), [](Table& t) { record(t, "PRESET_VERSI") = le32(74565); },
         "FXP revision 0x12345 is outside the supported sampler profile"},
        {"revision record of 2 bytes", profile_45(), [](Table& t) { record(t, "PRESET_VERSI") = {0, 5}; },
         "invalid preset revision record"},
        {"duplicate name", profile_45(), [](Table& t) { t.push_back({"OSC_MATRI0", {0}}); },
         "duplicate FXP record OSC_MATRI0"},
        {"no layer", profile_45(), [](Table& t) { drop_record(t, "LAY0_PROP"); }, "no sampler layer defined"},
        {"two layers", profile_45(), [](Table& t) { t.push_back({"LAYA_PROP", {}}); },
         "more than one layer defined"},
        {"PRESET_PROP size", profile_45(), [](Table& t) { record(t, "PRESET_PROP").pop_back(); },
         "unsupported PRESET_PROP size: 251"},
        {"PRESET_PROP byte 34", profile_45(), [](Table& t) { record(t, "PRESET_PROP")[34] = 1; },
         "unsupported PRESET_PROP configuration"},
        {"PRESET_PROP other revision", profile_45(), [](Table& t) { record(t, "PRESET_PROP")[28] = 4; },
         "unsupported PRESET_PROP configuration"},
        {"layer PROP byte 70 of 5.4.14", profile_45(), [](Table& t) { record(t, "LAY0_PROP")[70] = 16; },
         "unsupported LAY0_PROP configuration"},
        {"layer PROP size", profile_45(), [](Table& t) { record(t, "LAY0_PROP").push_back(0); },
         "unsupported LAY0_PROP configuration"},
        {"no route", profile_45(), [](Table& t) { record(t, "LAY0_SRCS")[0] = 0; },
         "expected one enabled sampler in layer routing"},
        {"route value 2", profile_45(), [](Table& t) { record(t, "LAY0_SRCS")[0] = 2; },
         "expected one enabled sampler in layer routing"},
        {"route at 16", profile_45(),
         [](Table& t) { record(t, "LAY0_SRCS")[0] = 0, record(t, "LAY0_SRCS")[16] = 1; },
         "multiple or unsupported oscillator routes"},
        {"two routes", profile_45(), [](Table& t) { record(t, "LAY0_SRCS")[5] = 1; },
         "multiple or unsupported oscillator routes"},
        {"OSC size", profile_45(), [](Table& t) { record(t, "OSC0").resize(100); },
         "unsupported OSC0 size: 100"},
        {"OSC byte 39", profile_45(), [](Table& t) { record(t, "OSC0")[39] = 5; },
         "unsupported sampler OSC field [39] = 5"},
        {"OSC byte 82", profile_45(), [](Table& t) { record(t, "OSC0")[82] = 127; },
         "unsupported sampler OSC field [82] = 127"},
        {"OSC byte 97 of 5.4.14", profile_5414(), [](Table& t) { record(t, "OSC0")[97] = 0; },
         "unsupported sampler OSC field [97] = 0"},
        {"no amplifier", profile_45(), [](Table& t) { drop_record(t, "LAY0_AMP"); },
         "active layer has no amplifier record"},
        {"FXGQ_FXPR2 in 4.5", profile_45(), [](Table& t) { t.push_back({"FXGQ_FXPR2", neutral_fxgq_fxpr2()}); },
         "unsupported FXP record or configuration: FXGQ_FXPR2"},
        {"filter on", profile_45(), [](Table& t) { ByteVec f(17, 0); f[0] = 1; t.push_back({"LAY0_FILTER", f}); },
         "unsupported FXP record or configuration: LAY0_FILTER"},
        {"other layer's record", profile_45(), [](Table& t) { t.push_back({"LAY1_AMP", ByteVec(14, 0)}); },
         "unsupported FXP record or configuration: LAY1_AMP"},
        {"other oscillator's name", profile_45(), [](Table& t) { t.push_back({"OSC_NAME1", ByteVec(128, 0)}); },
         "unsupported FXP record or configuration: OSC_NAME1"},
        {"unknown record", profile_45(), [](Table& t) { t.push_back({"MACRO0", {}}); },
         "unsupported FXP record or configuration: MACRO0"},
        {"no master bus", profile_45(), [](Table& t) { drop_record(t, "FXG10_PROP"); },
         "missing master bus FXG10_PROP"},
        {"5.4.14 without FXGQ_FXPR2", profile_5414(), [](Table& t) { drop_record(t, "FXGQ_FXPR2"); },
         "5.4.14 sampler profile requires a neutral FXGQ_FXPR2"},
        {"5.4.14 FXGQ_FXPR2 not neutral", profile_5414(), [](Table& t) { record(t, "FXGQ_FXPR2")[5] = 1; },
         "unsupported FXP record or configuration: FXGQ_FXPR2"},
        {"5.4.14 with a 4.5-only record", profile_5414(), [](Table& t) { t.push_back({"FXG10_DLY", ByteVec(24, 0)}); },
         "unsupported FXP record or configuration: FXG10_DLY"},
        {"source name not UTF-8", profile_45(), [](Table& t) { record(t, "OSC_NAME0")[3] = 0xFF; },
         "invalid utf-8 sequence of 1 bytes from index 3"},
        {"generator oscillator", profile_45(), [](Table& t) { record(t, "OSC_NAME0") = text_field("Osc/Saw", 128); },
         "generator oscillator is outside the sampler profile"},
        {"missing sample", profile_45(), [](Table& t) { record(t, "OSC_NAME0") = text_field("Lib/Piano/D3", 128); },
         "NXS source Lib/Piano/D3 in the sample library " + root_.string() + ": No such file or directory"},
        {"negative sample clock", profile_45(), [](Table& t) { record(t, "OSC0")[67] = 0x80; },
         "invalid sample clock tempo"},
        {"envelope out of range", profile_45(), [](Table& t) { record(t, "LAY0_AMP")[8] = 200; },
         "unknown envelope parameter range"},
    };
    for (const auto& c : cases) {
        Table t = c.base;
        c.edit(t);
        EXPECT_EQ(error_of(t), c.text) << c.what;
    }
    EXPECT_EQ(error_of(profile_45(), 0.5f), "tempo must be in 1..=1000 BPM");
    // NaN makes ordered comparisons false, so a check written as "below 1 or above 1000" would let
    // it through. The upper bound itself is allowed, as the next line shows.
    EXPECT_EQ(error_of(profile_45(), std::numeric_limits<float>::quiet_NaN()),
              "tempo must be in 1..=1000 BPM");
    EXPECT_EQ(error_of(profile_45(), 1000.0f), "ok");
}

// Tempo 0 is invalid in both calls. While the duplicate is present its message comes back, and
// once it is removed the tempo message does, which fixes the order of the two checks.
TEST_F(SimplePreset, LayeredRevisionChecksNamesBeforeTempo) {
    Table t = {{"PRESET_VERSI", le32(2700)}, {"LAY0_PROP", {1}}, {"LAY0_PROP", {1}}};
    auto r = read_preset_revision(to_preset(t), root_, 0.0f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "duplicate FXP record LAY0_PROP");
    t.pop_back();
    EXPECT_EQ(read_preset_revision(to_preset(t), root_, 0.0f).error().text,
              "tempo must be in 1..=1000 BPM");
}

// Lib/Piano/C3 stands for Samples/Lib/Piano/C3.nxs. The rows cover empty parts, a dot or space at
// the end, parent steps, colons, backslashes and control characters, including U+0085 in its
// two-byte form. The Osc namespace is matched without regard to case.
TEST_F(SimplePreset, SourceNames) {
    const std::string library = root_.string();
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"Lib/Piano/C3", "ok"},
        {"Piano", "NXS source must include its library namespace"},
        {"Osc/Saw", "generator oscillator is outside the sampler profile"},
        {"oSC/Saw", "generator oscillator is outside the sampler profile"},
        {"Lib//x", "unsafe NXS source name"},
        {"/Lib/x", "unsafe NXS source name"},
        {"Lib/x/", "unsafe NXS source name"},
        {"Lib/x.", "unsafe NXS source name"},
        {"Lib/x ", "unsafe NXS source name"},
        {"Lib/../../etc", "unsafe NXS source name"},
        {"Lib/a:b", "unsafe NXS source name"},
        {"Lib/a\\b", "unsafe NXS source name"},
        {"Lib/a\tb", "unsafe NXS source name"},
        {"Lib/a\x7f", "unsafe NXS source name"},
        {"Lib/a\xC2\x85", "unsafe NXS source name"},
        {"Lib/Piano", "NXS source Lib/Piano must be a file inside the sample library " + library},  // a folder
        {"Lib/up/outside", "NXS source Lib/up/outside must be a file inside the sample library " + library},
    };
    // A folder named like a sample is not a sample.
    fs::create_directory(root_ / "Samples" / "Lib" / "Piano.nxs");
    for (const auto& c : cases) {
        auto r = nxs_source_name_check(root_, c.name);
        EXPECT_EQ(r ? std::string("ok") : r.error().text, c.text) << c.name;
    }
    // Neither the library nor the name exists here, and the message is about the library, so that
    // is looked up first.
    EXPECT_EQ(nxs_source_name_check(root_ / "absent", "Lib/x").error().text,
              "sample library " + library + "/absent: No such file or directory");
}

TEST(RecordReaders, UnisonGlideAndAmplifier) {
    // Moves 0 to 127 onto -64 to 64: 96 gives 32, and 127 gives 64 rather than 63, so both ends
    // reach full pan.
    EXPECT_EQ(centre64(0), -64);
    EXPECT_EQ(centre64(63), -1);
    EXPECT_EQ(centre64(96), 32);
    EXPECT_EQ(centre64(127), 64);
    EXPECT_EQ(centre64(150), -1);
    EXPECT_EQ(centre64(200), -64);

    // Byte 86 switches unison on at this revision, so the record needs at least 87 bytes; the
    // 86-byte record further down fails for that reason. Pan 127 puts the centre voice fully
    // right, with gains near 0 and the square root of 2.
    ByteVec osc(90, 0);
    osc[36] = 127;  // pan 64 at 4.5
    osc[86] = 1;
    osc[41] = 1;    // not staggered from 4.5 on
    auto u = read_unison_record(osc, 0x40500);
    ASSERT_TRUE(u && u->unison);
    EXPECT_EQ(u->pan, 64);
    EXPECT_NEAR(u->unison->voice_gains[2][0], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(u->unison->voice_gains[2][1], 1.4142135f);
    EXPECT_EQ(u->unison->stagger, (std::array<std::uint16_t, 5>{}));

    // In this older layout byte 41 at 3 leaves unison off, so the bad values in bytes 42 and 43 do
    // no harm. With byte 41 at 1 they count, byte 43 before byte 42, and correcting them one by
    // one shows both messages and then success.
    ByteVec old(45, 0);
    old[41] = 3, old[42] = 9, old[43] = 200;
    EXPECT_FALSE(read_unison_record(old, 2500)->unison);
    old[41] = 1;
    EXPECT_EQ(read_unison_record(old, 2500).error().text, "unison detune and spread must be in 0..=127");
    old[43] = 0;
    EXPECT_EQ(read_unison_record(old, 2500).error().text, "unison mode must be in 0..=3");
    old[42] = 3;
    EXPECT_EQ(read_unison_record(old, 2500)->unison->stagger, (std::array<std::uint16_t, 5>{529, 396, 0, 264, 132}));
    EXPECT_EQ(read_unison_record(ByteVec(86, 0), 0x40500).error().text, "truncated sampler oscillator unison flag");

    const auto g = decode_glide_code(1, 9);
    EXPECT_EQ(g.timing, 2);
    EXPECT_FLOAT_EQ(g.factor, 2.0f / 3.0f);
    EXPECT_EQ(g.note_value, 64.0f);
    EXPECT_EQ(decode_glide_code(1, 16).timing, 0);
    EXPECT_EQ(decode_glide_code(1, 30), decode_glide_code(1, 1));

    // Makes a preset of just a revision and the given records, and reads the glide of layer 0.
    auto glide_of = [](std::uint32_t revision, Table extra) {
        Table t = {{"PRESET_VERSI", le32(revision)}};
        t.insert(t.end(), extra.begin(), extra.end());
        auto r = read_port_record(to_preset(t), 0);
        return r;
    };
    // 328718 is 0x5040E, revision 5.4.14. The last two bytes are a little-endian duration: 0x13FF
    // still passes, while 0x1400 in the next case is refused.
    auto sync = glide_of(328718, {{"LAY0_PORT", {1, 0, 1, 1, 0xFF, 0x13}}});
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->factor, 1.5f);
    EXPECT_EQ(sync->note_value, 1.0f);
    EXPECT_EQ(glide_of(328718, {{"LAY0_PORT", {1, 0, 1, 1, 0x00, 0x14}}}).error().text,
              "unsupported synchronized PORT duration");
    EXPECT_EQ(glide_of(328718, {{"PRESET_PORT", {1, 0, 2, 0, 0, 0}}}).error().text,
              "unsupported PRESET_PORT enable value");
    EXPECT_EQ(*glide_of(328718, {{"PRESET_PORT", {1, 0, 0, 0, 0, 0}}}), GlideSettings{});
    EXPECT_EQ(glide_of(0x40500, {{"LAY0_PORT", {1, 0}}}).error().text,
              "unknown PORT record size for this revision");
    // 327686 is 0x50006, or 5.0.6. It is refused although no PORT record is present, so the
    // revision is checked in any case.
    EXPECT_EQ(glide_of(327686, {}).error().text, "unknown PORT record revision");

    // At revision 2500 byte 9 is kept when the last argument is true and otherwise reads as 0.
    // 263424 is 0x40500.
    ByteVec amp(14, 0);
    amp[8] = 5, amp[9] = 6, amp[10] = 127;
    EXPECT_EQ(parse_amplifier_record(amp, 2500, false)->fields[9], 0);
    EXPECT_EQ(parse_amplifier_record(amp, 2500, true)->fields[9], 6);
    EXPECT_EQ(parse_amplifier_record(amp, 263424, false)->fields[8], 5);
    EXPECT_EQ(parse_amplifier_record(ByteVec(13, 0), 2500, false).error().text, "unknown amplifier record size");
    EXPECT_EQ(parse_amplifier_record(amp, 1999, false).error().text, "unknown amplifier record revision");
}

// The record holds a slot count at byte 64 and, from byte 65, 16 bytes of name per slot. 32 slots
// end at byte 576, inside the 578 bytes, and a count of 33 is refused.
TEST(RecordReaders, EffectSlotNames) {
    ByteVec r(578, 0);
    r[64] = 2;
    std::string_view names[] = {"delay", "reverb"};
    for (int i = 0; i < 2; ++i) std::copy(names[i].begin(), names[i].end(), r.begin() + 65 + 16 * i);
    EXPECT_TRUE(check_fx_slot_names(r));
    ByteVec chorus = r;
    std::string_view c = "chorus";
    std::copy(c.begin(), c.end(), chorus.begin() + 65);
    EXPECT_FALSE(check_fx_slot_names(chorus));
    // Slot 3 lies past the count of 2, so its name must be blank; one stray character at byte 113
    // is enough for a refusal.
    ByteVec stray = r;
    stray[65 + 16 * 3] = 'x';
    EXPECT_FALSE(check_fx_slot_names(stray));
    r[64] = 33;
    EXPECT_FALSE(check_fx_slot_names(r));
}

}  // namespace
}  // namespace daw::nexus
