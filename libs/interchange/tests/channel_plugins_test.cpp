#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tools/channel_plugins.hpp"
#include "interchange/dawproject_export.hpp"
#include "script/plugin_instances.hpp"
#include "testsupport/scoped_env.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
using tools::OutsidePluginPlan;
using tools::ParamTexts;
namespace fs = std::filesystem;
namespace m = daw::model;

ParamTexts numbered(std::size_t band, const ParamTexts& pairs) {
    ParamTexts out{{fmt::format("Band {} Used", band), "Used"}, {fmt::format("Band {} Enabled", band), "Enabled"}};
    for (const auto& [name, value] : pairs) out.emplace_back(fmt::format("Band {} {}", band, name), value);
    return out;
}

ParamTexts joined(std::vector<ParamTexts> parts) {
    ParamTexts out;
    for (ParamTexts& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(ChannelPlugins, PlansFollowTheBuiltInSettings) {
    struct Case {
        std::string what;
        std::function<void(m::Track&)> change;
        std::optional<ParamTexts> equalizer;
        std::optional<ParamTexts> compressor;
        double excess = 0.0;
    };
    const ParamTexts compressor{{"Style", "Clean"},     {"Threshold", "-20 dB"}, {"Ratio", "2.5:1"},
                                {"Attack", "0.005 ms"}, {"Release", "1 ms"},     {"Knee", "0 dB"},
                                {"Range", "60 dB"},     {"Lookahead", "0 ms"},   {"Stereo Link", "100%"},
                                {"Auto Gain", "Off"},   {"Output Level", "3 dB"}};
    const std::vector<Case> cases{
        {"a high-pass and the EQ's bands that change the level",
         [](m::Track& t) {
             t.effects.prep.high_pass = m::CutFilter{80.0, 40};
             t.effects.equalizer = {true,
                                    {{1000.0, 3.0, 1.0, m::BandShape::Peak},
                                     {120.0, -2.5, 0.7, m::BandShape::LowShelf},
                                     {3000.0, 0.0, 1.0, m::BandShape::Peak},
                                     {5000.0, -1.0, 0.01, m::BandShape::Peak},
                                     {9000.0, 2.0, 0.5, m::BandShape::HighShelf}}};
         },
         joined({numbered(1, {{"Shape", "Low Cut"}, {"Frequency", "80 Hz"}, {"Slope", "48 dB/oct"}, {"Q", "1"}}),
                 numbered(2, {{"Shape", "Bell"}, {"Frequency", "1000 Hz"}, {"Gain", "3 dB"}, {"Q", "1.4142"}}),
                 numbered(3, {{"Shape", "Low Shelf"}, {"Frequency", "120 Hz"}, {"Gain", "-2.5 dB"}, {"Q", "0.9800"}}),
                 numbered(4, {{"Shape", "Bell"}, {"Frequency", "5000 Hz"}, {"Gain", "-1 dB"}, {"Q", "0.0250"}}),
                 numbered(5, {{"Shape", "High Shelf"}, {"Frequency", "9000 Hz"}, {"Gain", "2 dB"}, {"Q", "0.5000"}})}),
         std::nullopt},
        {"mono low end, a low-pass and both channels inverted; a disabled EQ adds nothing",
         [](m::Track& t) {
             t.effects.prep.mono_below_hz = 120.0;
             t.effects.prep.low_pass = m::CutFilter{12000.0, 36};
             t.effects.prep.invert_left = t.effects.prep.invert_right = true;
             t.effects.equalizer = {false, {{1000.0, 3.0, 1.0, m::BandShape::Peak}}};
         },
         joined({numbered(1, {{"Shape", "Low Cut"},
                              {"Frequency", "120 Hz"},
                              {"Slope", "24 dB/oct"},
                              {"Q", "1"},
                              {"Stereo Placement", "Side"}}),
                 numbered(2, {{"Shape", "High Cut"}, {"Frequency", "12000 Hz"}, {"Slope", "36 dB/oct"}, {"Q", "1"}}),
                 ParamTexts{{"Output Invert Phase", "Inverted"}}}),
         std::nullopt},
        {"both channels inverted alone", [](m::Track& t) { t.effects.prep.invert_left = t.effects.prep.invert_right = true; },
         ParamTexts{{"Output Invert Phase", "Inverted"}}, std::nullopt},
        {"the compressor, with the shortest attack and release",
         [](m::Track& t) { t.effects.compressor = {true, -20.0, 2.5, 0.0, 0.5, 3.0}; }, std::nullopt, compressor},
        {"a fader at +8 dB", [](m::Track& t) { t.gain_db = 8.0f; }, std::nullopt, std::nullopt, 1.979400086720376},
        {"a volume lane up to +9 dB",
         [](m::Track& t) {
             t.automation[m::MixerParam::volume()] = std::vector<m::AutomationPoint>{{0, 2, 0}, {1, 9, 0}, {2, std::nan(""), 0}};
         },
         std::nullopt, std::nullopt, 2.979400086720376},
    };
    for (const Case& c : cases) {
        m::Project p = script::testing::two_tracks();
        c.change(p.tracks[1]);
        const std::vector<OutsidePluginPlan> plans = tools::plan_outside_plugins(p);
        ASSERT_EQ(plans.size(), 1u) << c.what;
        EXPECT_EQ(plans[0].track, m::TrackId{2}) << c.what;
        EXPECT_EQ(plans[0].equalizer, c.equalizer) << c.what;
        EXPECT_EQ(plans[0].compressor, c.compressor) << c.what;
        EXPECT_NEAR(plans[0].fader_excess_db, c.excess, 1e-12) << c.what;
    }
    for (const auto& [what, change] : std::vector<std::pair<std::string, std::function<void(m::Track&)>>>{
             {"one channel inverted", [](m::Track& t) { t.effects.prep.invert_left = true; }},
             {"a fader just at the limit", [](m::Track& t) { t.gain_db = 6.0206f; }},
             {"an EQ whose bands are all flat", [](m::Track& t) { t.effects.equalizer = {true, {{1000.0, 0.0, 1.0, m::BandShape::Peak}}}; }},
             {"a folder", [](m::Track& t) {
                  t.folder = true;
                  t.gain_db = 12.0f;
                  t.effects.compressor.enabled = true;
              }}}) {
        m::Project p = script::testing::two_tracks();
        change(p.tracks[1]);
        EXPECT_TRUE(tools::plan_outside_plugins(p).empty()) << what;
    }
}

std::vector<std::string> note_texts(const std::vector<interchange::ExportNote>& notes) {
    std::vector<std::string> out;
    for (const interchange::ExportNote& n : notes) out.push_back(n.text());
    return out;
}

struct Inserted {
    std::string name, note, state;
    bool operator==(const Inserted&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Inserted& i) {
        return out << i.name << " (" << i.note << "):\n" << i.state;
    }
};

// The stand-in host scans a bundle into a plug-in named after it; those named "Pro-..." save as
// their state every parameter text they were given, in order.
TEST(ChannelPlugins, TheExportCarriesBuiltInsThroughTheInstalledPlugins) {
    const std::string kLeftOut = "Bass: bus delay, right channel delay, polarity or mono low end left out";
    const std::string kAsPlugins = "built-in filters, EQ and compressor of 1 track(s) as Pro-Q 4 / Pro-C 3";
    const std::string kAsDevices =
        "built-in filters, EQ and compressor of 1 track(s) as DAWproject Equalizer and Compressor devices";
    const std::string eq_state = "Band 1 Used=Used\nBand 1 Enabled=Enabled\nBand 1 Shape=Bell\nBand 1 Frequency=1000 Hz\n"
                                 "Band 1 Gain=3 dB\nBand 1 Q=1.4142\n";
    const std::string compressor_state = "Style=Clean\nThreshold=-20 dB\nRatio=2.5:1\nAttack=10 ms\nRelease=100 ms\n"
                                         "Knee=0 dB\nRange=60 dB\nLookahead=0 ms\nStereo Link=100%\nAuto Gain=Off\n"
                                         "Output Level=0 dB\n";
    const Inserted eq{"Pro-Q 4", "Sonavel: встроенные срезы и EQ этого канала", eq_state};
    const Inserted comp{"Pro-C 3", "Sonavel: встроенный компрессор этого канала", compressor_state};
    const Inserted gain{"Pro-Q 4", "Sonavel: уровень фейдера выше +6 дБ (фейдер Cubase выше не поднимается)",
                        "Output Level=1.979 dB\n"};
    struct Case {
        std::vector<std::string> bundles;
        std::vector<Inserted> inserts;
        bool eq_built_in, compressor_built_in;
        float gain_db;
        std::vector<std::string> notes;
    };
    for (const Case& c : std::vector<Case>{
             {{"Pro-Q 4.clap", "Pro-C 3.clap"}, {eq, comp, gain}, false, false, 6.0205998f, {kLeftOut, kAsPlugins}},
             {{"Pro-C 3.clap"}, {comp}, true, false, 8.0f, {kLeftOut, kAsPlugins, kAsDevices}},
             {{"Pro-Q 4.clap"}, {eq, gain}, false, true, 6.0205998f, {kLeftOut, kAsPlugins, kAsDevices}},
             {{}, {}, true, true, 8.0f, {kLeftOut, kAsDevices}},
         }) {
        script::testing::TempFolder dir;
        fs::create_directories(dir.path / "clap");
        for (const std::string& b : c.bundles) std::ofstream(dir.path / "clap" / b) << "bundle";
        testsupport::ScopedEnv env;
        env.set("CLAP_PATH", (dir.path / "clap").string());
        env.set("HOME", dir.path.string());
        env.set("XDG_DATA_HOME", (dir.path / "data").string());
        m::Project p = script::testing::two_tracks();
        m::Track& lead = p.tracks[0];
        lead.gain_db = 8.0f;
        lead.effects.equalizer = {true, {{1000.0, 3.0, 1.0, m::BandShape::Peak}}};
        lead.effects.compressor = {true, -20.0, 2.5, 10.0, 100.0, 0.0};
        p.tracks[1].effects.prep.invert_left = true;
        script::ScriptSession session = script::testing::make_session(p, dir.path);
        script::session_plugin_instances(session).client.host = FAKE_HOST;
        const m::Project before = session.project();

        auto copy = interchange::export_native_as_outside_plugins(session);
        ASSERT_TRUE(copy) << copy.error().message();
        const std::string label = c.bundles.empty() ? "none installed" : c.bundles.front();
        EXPECT_EQ(session.project(), before) << label << ": the inserts were rolled back";
        const m::Track& out = copy->project.tracks[0];
        std::vector<Inserted> inserts;
        for (const m::PluginInsert& i : out.inserts) {
            ASSERT_TRUE(i.state) << label;
            inserts.push_back({i.plugin.name, i.note, std::string(i.state->begin(), i.state->end())});
        }
        EXPECT_EQ(inserts, c.inserts) << label;
        EXPECT_EQ(out.effects.equalizer.enabled, c.eq_built_in) << label;
        EXPECT_EQ(out.effects.compressor.enabled, c.compressor_built_in) << label;
        EXPECT_FLOAT_EQ(out.gain_db, c.gain_db) << label;
        EXPECT_EQ(note_texts(copy->notes), c.notes) << label;
    }
}

}  // namespace
