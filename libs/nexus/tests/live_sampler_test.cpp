/*
 * Covers the step from layer settings and sample files to something playable: loading NXS zones,
 * working out gains, and refusing material or presets the live sampler does not take. The fixture
 * writes small sample files and presets into a temporary folder, prepare runs zone preparation on
 * a freshly written file, and write_preset feeds build_nexus_sampler. Most checks compare the
 * exact refusal text, which starts with the file's path when the file itself is at fault.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "nexus/live_sampler.hpp"
#include "nexus/preset_formats.hpp"
#include "nexus/sampler_zones.hpp"
#include "testsupport/nexus_fixtures.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::nexus {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;

class LiveSampler : public ::testing::Test {
protected:
    daw::testsupport::TempFolder temp_{"nexus_live"};
    void SetUp() override {
        // Key 60 plays a 441 Hz sine at its root; keys 61..127 a 220.5 Hz one rooted at 72.
        write_bytes(root_ / "Samples/Lib/Two.nxs",
                    nxs_file({{sine_periods(100, 40), 60, 0, 60}, {sine_periods(200, 20), 72, 61, 127}}));
    }

    // Every call overwrites Case.nxs and uses a new store. Because a store shares a loaded file
    // between oscillators, one kept across calls could hand back the zones of an earlier case.
    Result<PreparedLayer> prepare(const std::vector<FixtureZone>& zones, std::uint8_t level = 100,
                                  std::optional<UnisonSpec> unison = std::nullopt) {
        write_bytes(root_ / "Samples/Lib/Case.nxs", nxs_file(zones));
        NxsSourceStore store;
        LayerSettings layer;
        layer.main_source.source = NxsFile{fs::canonical(root_ / "Samples/Lib/Case.nxs")};
        layer.main_source.level = level;
        layer.main_source.unison = unison;
        return prepare_sampler_zones(layer, store, read_nxs_zone_table);
    }

    fs::path write_preset(const Table& t) {
        const fs::path path = root_ / "preset.fxp";
        write_bytes(path, fxp_file(t));
        return path;
    }

    // Members are initialised in declaration order, so temp_ has to stay above root_, which copies
    // its path.
    fs::path root_ = temp_.path;
};

TEST_F(LiveSampler, PreparesZonesOnceAndRefusesWhatItCannotPlay) {
    NxsSourceStore store;
    LayerSettings layer;
    const fs::path two = fs::canonical(root_ / "Samples/Lib/Two.nxs");
    layer.main_source.source = NxsFile{two};
    layer.main_source.level = 127;
    layer.main_source.pan = -64;
    // The copy is made while pan is -64 and recentred afterwards, so the two oscillators differ in
    // pan alone.
    layer.extra_sources.push_back(layer.main_source);
    layer.extra_sources[0].pan = 0;
    auto prepared = prepare_sampler_zones(layer, store, read_nxs_zone_table);
    ASSERT_TRUE(prepared) << prepared.error().text;
    EXPECT_EQ(store.sources.size(), 1u);  // both oscillators share one loaded file
    ASSERT_EQ(prepared->sources.size(), 2u);
    // At full level the pan law keeps the power constant: hard left gives 2 and 0, and the centre
    // gives 2 * cos(45 degrees) = 1.414 on each side.
    EXPECT_FLOAT_EQ(prepared->sources[0].left_gain, 2.0f);
    EXPECT_NEAR(prepared->sources[0].right_gain, 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(prepared->sources[1].left_gain, 1.4142135f);
    // key_zone maps a key to the index of its zone, and the boundary between the two zones lies
    // between keys 60 and 61.
    EXPECT_EQ(store.sources[0].key_zone[60], 0);
    EXPECT_EQ(store.sources[0].key_zone[61], 1);

    const std::vector<std::int16_t> wave = sine_periods(100, 3);
    const std::string path = (root_ / "Samples/Lib/Case.nxs").string();
    // A zone is given as samples, root key, lowest key and highest key. The first case overlaps on
    // the single key 48, as both ends of a range are inclusive; the third has its lowest key above
    // its highest. An empty text means the zones must be accepted.
    const struct {
        std::vector<FixtureZone> zones;
        std::string text;
    } cases[] = {
        {{{wave, 40, 36, 48}, {wave, 50, 48, 60}}, "overlapping NXS zones are outside the live FXP profile"},
        {{{wave, 40, 36, 48, true, 0, 48000}}, "invalid zone or non-44100 Hz source in live FXP"},
        {{{wave, 40, 50, 48}}, "invalid zone or non-44100 Hz source in live FXP"},
        {{{{}, 40, 36, 48}}, "the NXS source has no playable zones"},
        {{{{}, 40, 36, 48}, {wave, 50, 40, 60}}, ""},  // an empty zone never overlaps
    };
    for (const auto& c : cases) {
        auto r = prepare(c.zones);
        EXPECT_EQ(r ? std::string() : r.error().text, c.text.empty() ? "" : path + ": " + c.text);
    }
    // The level is refused without a path in front, since the fault lies in the settings and not
    // in the file.
    auto level = prepare({{wave}}, 128);
    EXPECT_EQ(level.error().text, "invalid 7-bit level");
    // Staggered unison needs the zone to be longer than its first start.
    UnisonSpec unison;
    unison.mode = 1;
    // The largest start is 264, so a zone of 264 frames would begin at its own end and is refused;
    // 265 frames leave one to play and pass.
    unison.stagger = {264, 132, 0, 0, 0};
    auto short_zone = prepare({{std::vector<std::int16_t>(264, 0)}}, 100, unison);
    EXPECT_EQ(short_zone.error().text, path + ": sample is shorter than the staggered unison start");
    EXPECT_TRUE(prepare({{std::vector<std::int16_t>(265, 0)}}, 100, unison));

    // A zone table cut off after six bytes. The outer store has not loaded Case.nxs before, so
    // this content is really read.
    write_bytes(root_ / "Samples/Lib/Case.nxs", {'Z', 'O', 'N', 'E', 1, 0});
    LayerSettings misfit;
    misfit.main_source.source = NxsFile{root_ / "Samples/Lib/Case.nxs"};
    EXPECT_EQ(prepare_sampler_zones(misfit, store, read_nxs_zone_table).error().text,
              path + ": the NXS zone table does not fit the supported layout");
}

TEST_F(LiveSampler, BuildRefusals) {
    // The preset does not exist either, yet the capacity is what gets reported: it is checked
    // before the file is opened.
    EXPECT_EQ(build_nexus_sampler(root_ / "missing.fxp", root_, 0).error().text,
              "Nexus sampler requires a nonzero host block capacity");
    Table t = preset_2_5("Lib/Two");
    record(t, "PRESET_PROP")[33] = 128;
    EXPECT_EQ(build_nexus_sampler(write_preset(t), root_, 64).error().text, "unsupported PRESET_PROP configuration");
    t = preset_2_5("Lib/Two");
    // A filter that is switched on and a mono mode are each set by one record; only their
    // combination is refused here.
    record(t, "LAY0_FILTER")[0] = 1;
    t.push_back({"LAY0_PORT", {2, 0}});
    EXPECT_EQ(build_nexus_sampler(write_preset(t), root_, 64).error().text, "LAY0_FILTER with a mono mode is not measured");
}

}  // namespace
}  // namespace daw::nexus
