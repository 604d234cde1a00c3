/*
 * Tests how FXP record tables become layer settings across preset revisions, and which tables are
 * refused with which message. Every test starts from a fixture table that is known to read, edits
 * a few bytes or appends a record, and passes it through the single-layer reader (read) or the
 * reader that picks a path by revision (read_live). Both helpers flatten the result to "ok" or the
 * error text, so whole groups of edits can run from a table of cases.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "nexus/preset_formats.hpp"
#include "testsupport/nexus_fixtures.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::nexus {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;
using Edit = std::function<void(Table&)>;

class PresetFormats : public ::testing::Test {
protected:
    daw::testsupport::TempFolder temp_{"nexus_formats"};
    void SetUp() override {
        // The files hold a single letter: reading a preset only resolves sample names to existing
        // files and does not parse the samples. They must exist before sample() is used, as
        // fs::canonical throws on a missing path.
        for (const char* name : {"Lib/Piano/C3.nxs", "Lib/Pad.nxs"}) {
            fs::create_directories((root_ / "Samples" / name).parent_path());
            std::ofstream(root_ / "Samples" / name) << "x";
        }
    }

    // The strict reading: one active layer with one sampler oscillator. The layered tests use it
    // to show that a preset playable live can still be refused here.
    std::string read(const Table& t) {
        auto r = read_simple_preset(to_preset(t), root_, 120.0f);
        return r ? std::string("ok") : r.error().text;
    }
    std::string read_live(const Table& t) {
        auto r = read_preset_revision(to_preset(t), root_, 120.0f);
        return r ? std::string("ok") : r.error().text;
    }
    fs::path sample(const char* name) { return fs::canonical(root_ / "Samples" / name); }

    fs::path root_ = temp_.path;
};

TEST_F(PresetFormats, Format25CarriesItsValues) {
    Table t = preset_2_5();
    record(t, "PRESET_PROP")[52] = 100;
    // The references are taken and used before the push_back calls below, because growing the
    // table may move the records they point into.
    auto& osc = record(t, "OSC0");
    // Pan is stored with 64 as its centre, so 96 is read as 32.
    osc[35] = 90, osc[36] = 96, osc[37] = 12, osc[38] = 3;
    auto& filter = record(t, "LAY0_FILTER");
    // For type 12 the value 110 in field [3] is the highest accepted; the refusal cases below try
    // 111.
    filter[0] = 1, filter[1] = 12, filter[2] = 64, filter[3] = 110, filter[9] = 127;
    t.push_back({"PRESET_MM0", {2, 127, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
    t.push_back({"LAY2_ANYTHING", {9, 9}});  // another layer's record is not looked at
    // The suffix matters: this record is passed over, while a PRESET_FX2 that is switched on is
    // refused below.
    t.push_back({"PRESET_FX2_N", {1, 2, 3}});
    auto r = read_simple_preset(to_preset(t), root_, 120.0f);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(std::get<NxsFile>(r->main_source.source).path, sample("Lib/Piano/C3.nxs"));
    EXPECT_EQ(r->main_source.level, 90);
    EXPECT_EQ(r->main_source.pan, 32);
    EXPECT_EQ(r->main_source.transpose, 12);
    EXPECT_EQ(r->preset_value_52, 100);
    EXPECT_EQ(r->master_volume, 64);
    // Revision 2500 has the default master limiter.
    ASSERT_TRUE(r->legacy_limiter);
    // The table has no PRESET_LIMIT record, so the limiter comes from the revision's defaults.
    EXPECT_EQ(r->legacy_limiter->automatic_release, 0);
    ASSERT_TRUE(r->filter);
    EXPECT_EQ(r->filter->type_code, 4);
    EXPECT_FLOAT_EQ(r->filter->cutoff, 127.0f);  // the matrix slot opens it fully
    EXPECT_FLOAT_EQ(r->filter->envelope[0], 1.0f);
}

TEST_F(PresetFormats, Format25RefusesWhatThePlayerDoesNotReproduce) {
    // Each edit breaks one rule in an otherwise readable table, and the text names the record and,
    // where there is one, the field and its value. Byte [3] of OSC0 is the first letter of the
    // packed sample name: 0xFF makes it invalid UTF-8, while Q turns Lib into Qib, a folder that
    // does not exist.
    const struct {
        Edit edit;
        std::string text;
    } cases[] = {
        {[](Table& t) { t.push_back({"LAY3_PROP", {1}}); }, "LAY*_PROP: expected exactly one active layer"},
        {[](Table& t) { record(t, "PRESET_PROP")[52] = 101; }, "unsupported PRESET_PROP configuration"},
        {[](Table& t) { record(t, "PRESET_PROP").pop_back(); }, "unsupported PRESET_PROP size: 119"},
        {[](Table& t) { record(t, "LAY0_PROP") = {1, 1, 0, 0}; }, "unsupported LAY0_PROP configuration"},
        {[](Table& t) { record(t, "LAY0_SRCS")[9] = 1; }, "LAY0_SRCS: expected one enabled sampler in slots 0..15"},
        {[](Table& t) { record(t, "LAY0_SRCS")[0] = 2; }, "LAY0_SRCS: expected one enabled sampler in slots 0..15"},
        {[](Table& t) { record(t, "OSC0")[46] = 1; }, "OSC0: unsupported sampler OSC field [46] = 1"},
        {[](Table& t) { record(t, "OSC0")[39] = 4; }, "OSC0: unsupported field [39] = 4"},
        {[](Table& t) { record(t, "OSC0")[41] = 3; }, "OSC0: unsupported field [41] = 3"},
        {[](Table& t) { t.push_back({"OSC_MATRI0", {1}}); }, "unsupported FXP record or configuration: OSC_MATRI0"},
        {[](Table& t) { t.push_back({"PRESET_MM10", ByteVec(20, 0)}); },
         "unsupported FXP record or configuration: PRESET_MM10"},
        {[](Table& t) { t.push_back({"PRESET_FX2", {0, 1}}); }, "unsupported FXP record or configuration: PRESET_FX2"},
        {[](Table& t) { t.push_back({"PRESET_PORT", {5, 0}}); }, "unsupported FXP record or configuration: PRESET_PORT"},
        {[](Table& t) { t.push_back({"LAY0_XYZ", {}}); }, "unsupported FXP record or configuration: LAY0_XYZ"},
        {[](Table& t) { record(t, "LAY0_AMP")[12] = 200; }, "LAY0_AMP: unsupported field [12] = 200"},
        {[](Table& t) { record(t, "LAY0_AMP")[5] = 1; }, "LAY0_AMP: random pan [5] is outside the deterministic profile"},
        {[](Table& t) {
             auto& f = record(t, "LAY0_FILTER");
             f[0] = 1, f[1] = 1, f[14] = 1;
         },
         "LAY0_FILTER: field [14] on a resonant filter is not measured"},
        {[](Table& t) {
             auto& f = record(t, "LAY0_FILTER");
             f[0] = 1, f[1] = 12, f[3] = 111;
         },
         "LAY0_FILTER: filter resonance of types 12 and 13 above 110 is not implemented"},
        {[](Table& t) {
             record(t, "LAY0_FILTER")[0] = 1;
             t.push_back({"LAY0_PORT", {2, 0}});
         },
         "LAY0_FILTER with a mono mode is not measured"},
        {[](Table& t) { record(t, "OSC0")[3] = 0xFF; }, "OSC0 packed sample name: invalid utf-8 sequence of 1 bytes from index 0"},
        {[](Table& t) { record(t, "OSC0")[3] = 'Q'; }, "OSC0: NXS source Qib/Piano/C3 in the sample library " + root_.string() + ": No such file or directory"},
        {[](Table& t) { t.push_back({"PRESET_LIMIT", {1, 200, 0, 0, 0}}); },
         "PRESET_LIMIT: unsupported legacy limiter parameter range"},
    };
    // The unedited table has to pass first; only then can the refusals below be put down to their
    // edits.
    EXPECT_EQ(read(preset_2_5()), "ok");
    for (const auto& c : cases) {
        // A new table for every case, so that edits do not add up.
        Table t = preset_2_5();
        c.edit(t);
        EXPECT_EQ(read(t), c.text);
    }
}

// Each older revision in its own layout, as the rewrite into the 2.5 shape expects it.
Table older_revision(std::uint32_t revision) {
    Table t = preset_2_5();
    record(t, "PRESET_VERSI") = le32(revision);
    // These references stay usable through the resizes, which change only the bytes inside a
    // record. The one push_back, for revision 4000, comes after their last use.
    auto& prop = record(t, "PRESET_PROP");
    auto& layer = record(t, "LAY0_PROP");
    auto& osc = record(t, "OSC0");
    auto& srcs = record(t, "LAY0_SRCS");
    const ByteVec r = le32(revision);
    if (revision <= 2400) {
        prop.resize(52);
        // Among the revisions up to 2400 only 2400 stores its own number here; 2300 carries 2000
        // inside PRESET_PROP although PRESET_VERSI says 2300.
        const ByteVec stored = le32(revision == 2400 ? 2400 : 2000);
        std::copy(stored.begin(), stored.end(), prop.begin() + 28);
        layer = {1, 1, 0};
        osc.resize(61);
        // Revision 2000 has 4 source slots and 2300 and 2400 have 8; from 3000 on there are 64, of
        // which only the first 16 may be used.
        srcs.resize(revision == 2000 ? 4 : 8);
        return t;
    }
    srcs.resize(64);
    // Revision 3000 keeps the 120-byte PRESET_PROP of the 2.5 table; the later ones extend it to
    // 248 bytes, and resize fills the new part with zeros.
    if (revision == 3000) {
        std::copy(r.begin(), r.end(), prop.begin() + 28);
        layer.resize(69);
        osc.resize(70);
        osc[69] = 64;
        return t;
    }
    prop.resize(248);
    std::copy(r.begin(), r.end(), prop.begin() + 28);
    layer.resize(70);
    if (revision == 4000) {
        osc.resize(86);
        osc[69] = 64, osc[82] = 128, osc[84] = 1;
        // From revision 4000 the sample name lives in its own OSC_NAME0 record. The 32 bytes of
        // the old packed name are cleared, so finding Lib/Pad later proves that the new record was
        // read.
        std::fill(osc.begin() + 3, osc.begin() + 35, 0);
        ByteVec name(128, 0);
        const std::string_view text = "Lib/Pad";
        std::copy(text.begin(), text.end(), name.begin());
        t.push_back({"OSC_NAME0", name});
        return t;
    }
    // Revision 3300 uses 74 bytes and 3310 to 3450 use 80. A size in between, such as the 76 tried
    // further down, fits neither.
    osc.resize(revision == 3300 ? 74 : 80);
    osc[69] = 64;
    return t;
}

TEST_F(PresetFormats, OlderRevisionsAreReadThroughTheRewrite) {
    for (const std::uint32_t revision : {2000u, 2300u, 2400u, 3000u, 3300u, 3310u, 3400u, 3450u, 4000u}) {
        Table t = older_revision(revision);
        t.push_back({"LAY3_AMP", {1, 2, 3}});  // an inactive layer's records are dropped unread
        auto r = read_simple_preset(to_preset(t), root_, 120.0f);
        ASSERT_TRUE(r) << revision << ": " << r.error().text;
        // Revision 4000 expects the other file because its name came from OSC_NAME0 and not from
        // the 2.5 table.
        EXPECT_EQ(std::get<NxsFile>(r->main_source.source).path,
                  sample(revision == 4000 ? "Lib/Pad.nxs" : "Lib/Piano/C3.nxs"))
            << revision;
        EXPECT_EQ(r->legacy_limiter.has_value(), revision != 4000) << revision;
    }
}

TEST_F(PresetFormats, RewriteRefusalsNameTheRecord) {
    // Sizes and values are judged by the rules of the revision being read. The first 3000 case
    // clears all 64 slots before setting slot 16, so the only enabled oscillator lies outside
    // 0..15. The long OSC_NAME0 case has 32 letters, which would fill all 32 bytes of the packed
    // name in OSC0.
    const struct {
        std::uint32_t revision;
        Edit edit;
        const char* text;
    } cases[] = {
        {2300, [](Table& t) { record(t, "LAY0_SRCS").resize(6); }, "unsupported LAY0_SRCS size: 6"},
        {3000, [](Table& t) { record(t, "LAY0_SRCS") = ByteVec(64, 0), record(t, "LAY0_SRCS")[16] = 1; },
         "LAY0_SRCS: expected one enabled sampler in slots 0..15"},
        {3000, [](Table& t) { record(t, "LAY0_AMP")[9] = 5, record(t, "LAY0_AMP")[10] = 0; },
         "LAY0_AMP: decay [9] with zero sustain [10] is outside the measured profile"},
        {2400, [](Table& t) { t.push_back({"LAY0_PORT", {2, 9}}); },
         "LAY0_PORT: non-instant mono glide is outside the measured profile"},
        {2000, [](Table& t) { t.push_back({"PRESET_IMPUL", ByteVec(84, 0)}); },
         "unsupported FXP record or configuration: PRESET_IMPUL"},
        {3300, [](Table& t) { record(t, "OSC0").resize(76); }, "unsupported FXP record or configuration: OSC0"},
        {3000, [](Table& t) { t.push_back({"KEYZONES", ByteVec(25, 0)}); },
         "unsupported FXP record or configuration: KEYZONES"},
        {4000, [](Table& t) { t.push_back({"PRESET_LIMIT", {1, 45, 90, 1, 25}}); },
         "unsupported FXP record or configuration: PRESET_LIMIT"},
        {4000, [](Table& t) { std::fill_n(record(t, "OSC_NAME0").begin(), 32, 'a'); },
         "unsupported FXP record or configuration: OSC_NAME0"},
        {4000, [](Table& t) { t.push_back({"PRESET_MM12", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 84, 0, 0}}); },
         "unsupported FXP record or configuration: PRESET_MM12"},
    };
    for (const auto& c : cases) {
        Table t = older_revision(c.revision);
        c.edit(t);
        EXPECT_EQ(read(t), c.text) << c.revision;
    }
    // Neutral records of features the player ignores are dropped.
    Table t = older_revision(3000);
    // One leading byte and eight zones of three bytes make 25, the size refused above when filled
    // with zeros. Here every zone is on and spans keys 0 to 127, so it restricts nothing and can
    // be dropped.
    ByteVec keyzones{1};
    for (int i = 0; i < 8; ++i) keyzones.insert(keyzones.end(), {1, 0, 127});
    t.push_back({"KEYZONES", keyzones});
    // The leading 0 marks the effect as off, so the 7 behind it does not matter.
    t.push_back({"PRESET_FX1", {0, 7}});
    t.push_back({"LAY0_MOD3", ByteVec(33, 0)});
    EXPECT_EQ(read(t), "ok");
}

TEST_F(PresetFormats, LayeredPresetReadsEveryActiveLayer) {
    // Layers 0 and 3 are active and play OSC0 and OSC3. The result holds active layers only, so
    // layer 3 is found at index 1.
    Table t = preset_2700({{0, "Lib/Piano/C3"}, {3, "Lib/Pad"}});
    t.push_back({"LAY1_PROP", {0, 1, 0, 0, 100}});  // inactive
    // The slot number selects the oscillator record: slot 2 reads OSC2, which therefore has to be
    // added as well.
    record(t, "LAY0_SRCS")[2] = 1;                   // a second oscillator: the built-in sine
    t.push_back({"OSC2", sampler_osc("OSC/BASIC_SINE")});
    // Looked up after the records were appended, so that growth of the table cannot leave the
    // reference dangling.
    auto& octave = record(t, "OSC3");
    octave[56] = 1, octave[57] = 70, octave[37] = 120;
    auto layers = read_preset_revision(to_preset(t), root_, 120.0f);
    ASSERT_TRUE(layers) << layers.error().text;
    ASSERT_EQ(layers->size(), 2u);
    const LayerSettings& first = (*layers)[0];
    EXPECT_EQ(std::get<NxsFile>(first.main_source.source).path, sample("Lib/Piano/C3.nxs"));
    ASSERT_EQ(first.extra_sources.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<BuiltInSine>(first.extra_sources[0].source));
    const LayerSettings& second = (*layers)[1];
    ASSERT_EQ(second.extra_sources.size(), 1u);  // the octave copy
    // The copy sounds 12 semitones higher, and 120 + 12 = 132 is limited to 127. Its level is the
    // 70 of field [57], not that of the main source.
    EXPECT_EQ(second.extra_sources[0].transpose, 127);
    EXPECT_EQ(second.extra_sources[0].level, 70);
    EXPECT_EQ(std::get<NxsFile>(second.extra_sources[0].source).path, sample("Lib/Pad.nxs"));

    // The single-layer reading of the same preset wants one layer and one oscillator.
    EXPECT_EQ(read(t), "expected exactly one active layer");
    Table one = preset_2700({{0, "Lib/Piano/C3"}});
    record(one, "LAY0_SRCS")[2] = 1;
    one.push_back({"OSC2", sampler_osc("OSC/BASIC_SINE")});
    EXPECT_EQ(read(one), "multiple or unsupported oscillator routes");
    // Switching slot 2 off again leaves one oscillator, so the refusal now concerns its kind. The
    // unused OSC2 record may stay in the table.
    record(one, "LAY0_SRCS")[2] = 0;
    record(one, "OSC0") = sampler_osc("OSC/BASIC_SINE");
    EXPECT_EQ(read(one), "generator oscillator is outside the sampler profile");
    // The same table passes when read by revision, since layered playback knows the built-in sine.
    EXPECT_EQ(read_live(one), "ok");
}

TEST_F(PresetFormats, LayeredRecordCheck) {
    // Records are judged only where they are in use. With layers 0 and 3 active, OSC_MATRI3 is
    // refused but OSC_MATRI7 passes, and so does a record of layer 5. The last case changes
    // nothing but the revision number, which sends the same two layers to the single-layer reader.
    const struct {
        Edit edit;
        const char* text;
    } cases[] = {
        {[](Table& t) { t.push_back({"LAY5_ARP", {7}}); }, "ok"},  // layer 5 is not active
        {[](Table& t) { t.push_back({"OSC_MATRI3", {1}}); }, "unsupported FXP record or configuration: OSC_MATRI3"},
        {[](Table& t) { t.push_back({"OSC_MATRI7", {1}}); }, "ok"},
        {[](Table& t) { t.push_back({"LAY0_XYZ", {}}); }, "unsupported FXP record or configuration: LAY0_XYZ"},
        {[](Table& t) { t.push_back({"LAY0_IFX7", {1}}); }, "ok"},
        {[](Table& t) { t.push_back({"PRESET_MM12", {2, 5, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}); }, "ok"},
        {[](Table& t) { t.push_back({"AMP_MOD", {1, 1, 0, 0, 0, 0, 0, 0}}); }, "unsupported FXP record or configuration: AMP_MOD"},
        {[](Table& t) { record(t, "PRESET_PROP")[52] = 101; }, "unsupported PRESET_PROP configuration"},
        {[](Table& t) { record(t, "LAY0_SRCS")[1] = 2; }, "multiple or unsupported oscillator routes"},
        {[](Table& t) { record(t, "OSC0") = sampler_osc("OSC/SAW"); }, "built-in wave OSC/SAW is not measured"},
        {[](Table& t) { record(t, "OSC0")[41] = 2, record(t, "OSC0") = sampler_osc("OSC/BASIC_SINE"), record(t, "OSC0")[41] = 2; },
         "unison of built-in waves is not measured"},
        {[](Table& t) { record(t, "OSC3")[56] = 1, record(t, "OSC3")[41] = 2; },
         "the octave copy OSC [56] with unison is not measured"},
        {[](Table& t) { record(t, "LAY0_FILTER")[0] = 1, record(t, "LAY0_FILTER")[1] = 4; },
         "LAY0_FILTER: filter type is not implemented"},
        {[](Table& t) { t.push_back({"LAY3_PROP", {1, 1, 0, 0, 100}}); }, "duplicate FXP record LAY3_PROP"},
        {[](Table& t) { record(t, "PRESET_VERSI") = le32(2500); },
         "LAY*_PROP: expected exactly one active layer"},
    };
    for (const auto& c : cases) {
        Table t = preset_2700({{0, "Lib/Piano/C3"}, {3, "Lib/Pad"}});
        c.edit(t);
        EXPECT_EQ(read_live(t), c.text);
    }
    // Called directly, the layered reader checks the revision itself and does not fall back to the
    // single-layer path.
    auto layered = read_layered_preset(to_preset(preset_2_5()), root_, 120.0f, true);
    ASSERT_FALSE(layered);
    EXPECT_EQ(layered.error().text, "layered playback is limited to Nexus 2.7 presets");
}

}  // namespace
}  // namespace daw::nexus
