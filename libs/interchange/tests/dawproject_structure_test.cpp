#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/vst3_preset.hpp"
#include "dawproject_fixture.hpp"
#include "testsupport/script_fixture.hpp"
#include "catalog_fixture.hpp"

namespace {

using namespace daw;
using namespace daw::interchange;
using namespace daw::tools;
using interchange::testing::ReaderFixture;
using interchange::testing::ZipEntry;
using script::testing::TempFolder;
namespace m = daw::model;

std::string structure(const std::string& body) { return "<Structure>" + body + "</Structure>"; }

std::vector<std::string> names(const DawprojectReader& reader) {
    std::vector<std::string> out;
    for (const m::Track& track : reader.tracks) out.push_back(track.name);
    return out;
}

TEST(DawprojectStructure, TracksFollowTheirContentTypesAndChannels) {
    TempFolder dir;
    ReaderFixture f(structure(R"(
        <Channel role="master" id="m" name="Master"><Volume id="mv" value="0.5" unit="linear"/></Channel>
        <Channel role="vca"/>
        <Track name="VCA Track" contentType="audio"><Channel role="vca"/><Track name="Hidden"/></Track>
        <Track name="Empty folder" contentType="tracks"/>
        <Track name="Automation" contentType="automation"><Channel role="regular"/></Track>
        <Track name="Markers" contentType="markers"><Lanes><Markers><Marker time="0"/><Marker time="1"/>
            <Marker time="2"/></Markers></Lanes></Track>
        <Track name="Plain"/>
        <Track id="f" name="Folder" contentType="tracks" color="#ABAEB2">
            <Channel role="regular"/>
            <Track id="a" name="Drums" contentType="audio" color="#656768" comment="kit">
                <Channel id="ac" role="regular" solo="true" destination="fx">
                    <Mute id="am" value="true"/><Pan id="ap" value="0.25"/><Volume id="av" value="2"/>
                    <Sends><Send destination="fx" type="pre"><Enable value="false"/><Volume id="sv" value="0.5"/></Send>
                           <Send/><Send/></Sends>
                </Channel>
            </Track>
            <Track name="Keys" contentType="notes"><Channel role="regular" comment="from channel"/></Track>
        </Track>
        <Channel role="effect" id="fx" name="Reverb" color="#656768"/>
        <Track name="Group" contentType="tracks"><Channel id="g" role="submix" name="Group"/>
            <Track name="Member"><Channel role="regular" destination="g"/></Track></Track>)"),
                    dir.path);
    f.read_structure();
    EXPECT_EQ(names(f.reader), (std::vector<std::string>{"Plain", "Folder", "Drums", "Keys", "Reverb", "Group", "Member"}));
    const auto& t = f.reader.tracks;
    EXPECT_EQ(t[1].id, m::TrackId{2});
    EXPECT_TRUE(t[1].folder);
    EXPECT_FALSE(t[1].color.has_value());
    EXPECT_EQ(t[2].parent, m::TrackId{2});
    EXPECT_EQ(t[3].parent, m::TrackId{2});
    EXPECT_EQ(t[2].color, (m::Color{101, 103, 104}));
    EXPECT_EQ(t[2].note, "kit");
    EXPECT_EQ(t[3].note, "from channel");
    EXPECT_TRUE(t[2].muted);
    EXPECT_TRUE(t[2].soloed);
    EXPECT_FLOAT_EQ(t[2].pan, -0.5f);
    EXPECT_NEAR(t[2].gain_db, 6.0206f, 1e-4);
    EXPECT_EQ(t[4].bus, m::BusKind::Effect);
    EXPECT_FALSE(t[4].color.has_value());
    EXPECT_FALSE(t[4].parent.has_value());
    // A group that holds its members is a bus beside them, not a folder around them.
    EXPECT_EQ(t[5].bus, m::BusKind::Group);
    EXPECT_FALSE(t[5].folder);
    EXPECT_FALSE(t[6].parent.has_value());
    EXPECT_EQ(f.reader.next_track_id, 8u);

    EXPECT_NEAR(f.reader.master_gain_db, -6.0206f, 1e-4);
    EXPECT_EQ(f.reader.master_channel_id, "m");
    EXPECT_FALSE(f.reader.channel_ids.contains("m"));
    EXPECT_EQ(f.reader.channel_ids.at("a"), m::TrackId{3});
    EXPECT_EQ(f.reader.channel_ids.at("ac"), m::TrackId{3});
    EXPECT_EQ(f.reader.channel_ids.at("g"), m::TrackId{6});
    EXPECT_EQ(f.reader.marker_count, 3u);
    EXPECT_EQ(f.note_texts(), (std::vector<std::string>{"FX/group channel ? (no buses yet)",
                                                       "FX/group channel VCA Track (no buses yet)",
                                                       "Drums: sends (no buses yet)"}));

    ASSERT_EQ(f.reader.routes.size(), 3u);
    EXPECT_EQ(f.reader.routes[0].kind, RouteKind::Output);
    EXPECT_EQ(f.reader.routes[1].kind, RouteKind::PreFaderSend);
    EXPECT_FALSE(f.reader.routes[1].enabled);
    EXPECT_NEAR(f.reader.routes[1].gain_db, -6.0206f, 1e-4);
    EXPECT_EQ(f.reader.routes[2].destination, "g");
    for (const char* id : {"mv", "am", "ap", "av", "sv"}) EXPECT_TRUE(f.reader.automation_targets.contains(id)) << id;
    EXPECT_EQ(f.reader.automation_targets.at("sv").param.send_destination, "fx");
}

TEST(DawprojectStructure, DevicesBecomeInsertsOrNotes) {
    TempFolder dir;
    const std::string vst3_id = "0123456789ABCDEF0011223344556677";
    const std::vector<std::uint8_t> state{'P', 'V', '3', 'S', 2, 0, 0, 0, 9, 9, 0, 0, 0, 0};
    const auto preset = write_vst3_preset("67452301AB89EFCD0011223344556677", state);
    std::string effects;
    for (int i = 0; i < 18; ++i) effects += "<ClapPlugin deviceRole=\"audioFX\" deviceName=\"Bright\"/>";
    ReaderFixture f(structure(R"(
        <Track name="Synth"><Channel role="regular"><Devices>
            <Vst3Plugin deviceRole="instrument" deviceName="Wide" deviceID="67452301AB89EFCD0011223344556677" comment="lead">
                <Parameters><RealParameter id="p1" parameterID="+12"/><RealParameter id="p2" parameterID="-1"/>
                    <RealParameter id="p3" parameterID="4294967296"/><RealParameter parameterID="5"/>
                    <RealParameter id="p5" parameterID="+"/></Parameters>
                <Enabled value="false"/><State path="plugins/wide.vstpreset"/></Vst3Plugin>
            <ClapPlugin deviceRole="instrument" name="bright"/>
            <ClapPlugin deviceRole="noteFX" deviceName="Bright"/>
            <ClapPlugin deviceRole="audioFX" deviceName="Missing"/>
            <Vst2Plugin deviceName="Old"><Enabled value="false"/></Vst2Plugin>
            <Compressor deviceName="Comp"><Enabled value="false"/></Compressor>
            <Limiter deviceName="Limit"/>
            <Equalizer deviceName="EQ off"><Band><Enabled value="false"/></Band></Equalizer>
            <Equalizer deviceName="EQ on"><Band><Enabled value="true"/></Band></Equalizer>
            <ClapPlugin deviceRole="audioFX" deviceName="Bright"><State path="plugins/none.clap-preset"/></ClapPlugin>
            )" + effects + R"(</Devices></Channel></Track>
        <Channel role="master" id="master"><Devices><ClapPlugin deviceRole="audioFX" deviceName="Bright">
            <State path="plugins/bright.clap-preset"/></ClapPlugin>
            <ClapPlugin deviceRole="instrument" deviceName="Bright"/></Devices></Channel>)"),
                    dir.path,
                    {{"plugins/wide.vstpreset", std::string(preset->begin(), preset->end())},
                     {"plugins/bright.clap-preset", "clap state"}},
                    {daw::interchange::testing::installed(m::PluginFormat::Vst3, "/v/wide.vst3", vst3_id, "Wide"),
                     daw::interchange::testing::installed(m::PluginFormat::Clap, "/c/bright.clap", "com.x.bright", "Bright")});
    f.read_structure();
    ASSERT_EQ(f.reader.tracks.size(), 1u);
    const m::Track& synth = f.reader.tracks[0];
    ASSERT_TRUE(synth.instrument.has_value());
    EXPECT_EQ(synth.instrument->id, m::InsertId{1});
    EXPECT_EQ(synth.instrument->plugin, (m::PluginRef{m::PluginFormat::Vst3, "/v/wide.vst3", vst3_id, "Wide"}));
    EXPECT_TRUE(synth.instrument->bypass);
    EXPECT_EQ(synth.instrument->note, "lead");
    ASSERT_TRUE(synth.instrument->state.has_value());
    EXPECT_EQ(synth.instrument->state->vec(), state);
    ASSERT_EQ(synth.inserts.size(), 16u);
    EXPECT_FALSE(synth.inserts[0].state.has_value());
    EXPECT_EQ(synth.inserts[0].id, m::InsertId{3});

    EXPECT_EQ(f.reader.parameter_ids.at("p1"), (PluginParamRef{m::TrackId{1}, m::InsertId{1}, 12}));
    EXPECT_EQ(f.reader.parameter_ids.at("p2").parameter, 0xFFFFFFFFu);
    EXPECT_FALSE(f.reader.parameter_ids.contains("p3"));
    EXPECT_FALSE(f.reader.parameter_ids.contains("p5"));

    std::vector<std::string> expected{"Synth: plugins beyond the first 16",
                                      "Synth: Bright cannot run here (VST2, AU or note effect)",
                                      "Synth: plugin Missing is not installed",
                                      "Synth: Old cannot run here (VST2, AU or note effect)",
                                      "Synth: the other DAW's built-in Limit", "Synth: the other DAW's built-in EQ on"};
    for (int i = 0; i < 3; ++i) expected.push_back("Synth: plugins beyond the first 16");
    EXPECT_EQ(f.note_texts(), expected);

    ASSERT_EQ(f.reader.master_inserts.size(), 1u);
    EXPECT_EQ(f.reader.master_inserts[0].state->vec(), (std::vector<std::uint8_t>{'c', 'l', 'a', 'p', ' ', 's', 't', 'a', 't', 'e'}));
    EXPECT_EQ(f.reader.channel_ids.at("master"), m::TrackId{0});
    // Three insert IDs went to plug-ins the limit turned away after the catalog check: none.
    EXPECT_EQ(f.reader.next_insert_id, 21u);
}


// The format's own equalizer and compressor become the track's built-in effects where those play
// (before the plug-in effects, the equalizer first, not on the master); other units are converted
// and values limited to the effects' ranges. What they cannot carry stays a note.
TEST(DawprojectStructure, BuiltInDevicesBecomeTheTracksEffects) {
    TempFolder dir;
    ReaderFixture f(structure(R"(
        <Track name="A"><Channel role="regular"><Devices>
            <Equalizer deviceName="EQ"><Band type="highPass"><Freq unit="hertz" value="5"/></Band>
                <Band type="bell"><Freq unit="normalized" min="20" max="20020" value="0.5"/>
                    <Gain unit="linear" value="2"/><Q unit="linear" value="40"/></Band>
                <Band type="lowShelf" order="3"><Freq unit="hertz" value="90"/><Enabled value="false"/></Band></Equalizer>
            <Compressor deviceName="Comp"><Attack unit="seconds" value="0.02"/><Ratio unit="linear" value="50"/>
                <Threshold unit="linear" value="0.5"/></Compressor>
            <Equalizer deviceName="Late EQ"><Band type="bell"><Freq value="100"/><Enabled value="true"/></Band></Equalizer>
        </Devices></Channel></Track>
        <Track name="B"><Channel role="regular"><Devices>
            <Equalizer deviceName="Band pass"><Band type="bandPass"><Freq value="100"/><Enabled value="true"/></Band></Equalizer>
            <ClapPlugin deviceRole="audioFX" deviceName="Bright"/>
            <Compressor deviceName="After"/>
        </Devices></Channel></Track>
        <Channel role="master" id="master"><Devices><Compressor deviceName="Bus comp"/></Devices></Channel>)"),
                    dir.path, {}, {daw::interchange::testing::installed(m::PluginFormat::Clap, "/c/bright.clap", "com.x.bright", "Bright")});
    f.read_structure();
    ASSERT_EQ(f.reader.tracks.size(), 2u);
    const m::TrackEffects& a = f.reader.tracks[0].effects;
    EXPECT_EQ(a.prep.high_pass, (m::CutFilter{10.0, 12}));
    EXPECT_FALSE(a.prep.low_pass);
    ASSERT_EQ(a.equalizer.bands.size(), 2u);
    EXPECT_TRUE(a.equalizer.enabled);
    EXPECT_EQ(a.equalizer.bands[0].frequency_hz, 10020.0);
    EXPECT_NEAR(a.equalizer.bands[0].gain_db, 6.0206, 1e-4);
    EXPECT_EQ(a.equalizer.bands[0].q, 18.0);
    EXPECT_EQ(a.equalizer.bands[1], (m::EqBand{90.0, 0.0, 1.0, m::BandShape::LowShelf})) << "switched off among bands that play";
    EXPECT_EQ(a.compressor, (m::CompressorSettings{true, -6.020599913279624, 20.0, 20.0, 100.0, 0.0}));
    EXPECT_EQ(f.reader.tracks[1].effects, m::TrackEffects{});
    EXPECT_EQ(f.note_texts(), (std::vector<std::string>{"A: the other DAW's built-in Late EQ", "B: the other DAW's built-in Band pass",
                                                        "B: the other DAW's built-in After",
                                                        "Stereo Out: the other DAW's built-in Bus comp"}));
}


// Every parameter of a channel and of the format's own devices is read in the unit its element
// declares, each unit the format defines; what a unit cannot say keeps its default with a note
// (a band frequency leaves the equalizer out). Times in beats follow the transport's tempo.
TEST(DawprojectStructure, ParametersAreReadInTheUnitsTheyDeclare) {
    struct Case {
        const char* name;
        std::string channel;  // children of the track's channel
        double (*read)(const m::Track&);
        double expected;  // NaN: the equalizer left out
        std::vector<std::string> notes;
    };
    const auto eq = [](const std::string& band) {
        return "<Devices><Equalizer deviceName=\"EQ\"><Band type=\"bell\">" + band +
               "<Enabled value=\"true\"/></Band></Equalizer></Devices>";
    };
    const auto freq = [&](const std::string& attributes) { return eq("<Freq " + attributes + "/>"); };
    const auto band = [&](const std::string& element) { return eq("<Freq unit=\"hertz\" value=\"1000\"/>" + element); };
    const auto comp = [](const std::string& element) {
        return "<Devices><Compressor deviceName=\"Comp\">" + element + "</Compressor></Devices>";
    };
    const auto high_pass = [](const std::string& attributes) {
        return "<Devices><Equalizer deviceName=\"EQ\"><Band type=\"highPass\"><Freq " + attributes +
               "/><Enabled value=\"true\"/></Band></Equalizer></Devices>";
    };
    auto band_hz = +[](const m::Track& t) {
        return t.effects.equalizer == m::default_eq_bands() ? std::nan("") : t.effects.equalizer.bands[0].frequency_hz;
    };
    auto gain = +[](const m::Track& t) { return t.effects.equalizer.bands[0].gain_db; };
    auto q = +[](const m::Track& t) { return t.effects.equalizer.bands[0].q; };
    auto cut_hz = +[](const m::Track& t) { return t.effects.prep.high_pass ? t.effects.prep.high_pass->frequency_hz : std::nan(""); };
    auto attack = +[](const m::Track& t) { return t.effects.compressor.attack_ms; };
    auto ratio = +[](const m::Track& t) { return t.effects.compressor.ratio; };
    auto threshold = +[](const m::Track& t) { return t.effects.compressor.threshold_db; };
    auto volume = +[](const m::Track& t) { return static_cast<double>(t.gain_db); };
    auto pan = +[](const m::Track& t) { return static_cast<double>(t.pan); };
    const double defaults_attack = m::CompressorSettings{}.attack_ms;
    const std::string left_out = "A: the other DAW's built-in EQ";
    for (const Case& c : std::vector<Case>{
             // Frequencies: semitones are note numbers, 69 being A4 at 440 Hz.
             {"hertz", freq(R"(unit="hertz" value="900")"), band_hz, 900.0, {}},
             {"semitones to 900 Hz", freq(R"(unit="semitones" value="81.389")"), band_hz, 900.0, {}},
             {"semitones to 12 kHz", freq(R"(unit="semitones" value="126.232645")"), band_hz, 12000.0, {}},
             {"A3", freq(R"(unit="semitones" value="57")"), band_hz, 220.0, {}},
             {"a high-pass in semitones", high_pass(R"(unit="semitones" value="58.506371")"), cut_hz, 240.0, {}},
             {"normalized frequency", freq(R"(unit="normalized" min="20" max="20020" value="0.25")"), band_hz, 5020.0, {}},
             {"normalized without its range", freq(R"(unit="normalized" value="0.25")"), band_hz, std::nan(""),
              {"A: EQ Freq (normalized, without its range) cannot be converted", left_out}},
             {"frequency in beats", freq(R"(unit="beats" value="2")"), band_hz, std::nan(""),
              {"A: EQ Freq in beats cannot be converted", left_out}},
             {"frequency in decibels", freq(R"(unit="decibel" value="2")"), band_hz, std::nan(""),
              {"A: EQ Freq in decibel cannot be converted", left_out}},
             {"frequency in bpm", freq(R"(unit="bpm" value="120")"), band_hz, std::nan(""),
              {"A: EQ Freq in bpm cannot be converted", left_out}},
             // Gains.
             {"decibel gain", band(R"(<Gain unit="decibel" value="3"/>)"), gain, 3.0, {}},
             {"linear gain", band(R"(<Gain unit="linear" value="2"/>)"), gain, 6.0206, {}},
             {"percent gain", band(R"(<Gain unit="percent" value="50"/>)"), gain, -6.0206, {}},
             {"normalized gain", band(R"(<Gain unit="normalized" min="-24" max="24" value="0.75"/>)"), gain, 12.0, {}},
             {"gain in hertz", band(R"(<Gain unit="hertz" value="3"/>)"), gain, 0.0, {"A: EQ Gain in hertz cannot be converted"}},
             {"threshold in percent", comp(R"(<Threshold unit="percent" value="10"/>)"), threshold, -20.0, {}},
             // Plain numbers.
             {"linear Q", band(R"(<Q unit="linear" value="2"/>)"), q, 2.0, {}},
             {"normalized Q", band(R"(<Q unit="normalized" min="0" max="10" value="0.3"/>)"), q, 3.0, {}},
             {"Q in percent", band(R"(<Q unit="percent" value="30"/>)"), q, 1.0, {"A: EQ Q in percent cannot be converted"}},
             {"ratio in semitones", comp(R"(<Ratio unit="semitones" value="4"/>)"), ratio, m::CompressorSettings{}.ratio,
              {"A: Comp Ratio in semitones cannot be converted"}},
             // Times: beats at the transport's 100 BPM.
             {"seconds", comp(R"(<Attack unit="seconds" value="0.01"/>)"), attack, 10.0, {}},
             {"beats", comp(R"(<Attack unit="beats" value="0.05"/>)"), attack, 30.0, {}},
             {"normalized time", comp(R"(<Attack unit="normalized" min="0" max="0.2" value="0.5"/>)"), attack, 100.0, {}},
             {"time in bpm", comp(R"(<Attack unit="bpm" value="120"/>)"), attack, defaults_attack,
              {"A: Comp Attack in bpm cannot be converted"}},
             // The channel.
             {"linear volume", R"(<Volume unit="linear" value="0.5"/>)", volume, -6.0206, {}},
             {"decibel volume", R"(<Volume unit="decibel" value="-6"/>)", volume, -6.0, {}},
             {"percent volume", R"(<Volume unit="percent" value="50"/>)", volume, -6.0206, {}},
             {"normalized volume", R"(<Volume unit="normalized" min="0" max="2" value="0.5"/>)", volume, 0.0, {}},
             {"volume in seconds", R"(<Volume unit="seconds" value="0.5"/>)", volume, 0.0,
              {"A: Volume in seconds cannot be converted"}},
             {"normalized pan", R"(<Pan unit="normalized" value="0.25"/>)", pan, -0.5, {}},
             {"percent pan", R"(<Pan unit="percent" value="-50"/>)", pan, -0.5, {}},
             {"linear pan in its range", R"(<Pan unit="linear" min="-1" max="1" value="0.5"/>)", pan, 0.5, {}},
             {"pan in hertz", R"(<Pan unit="hertz" value="0.5"/>)", pan, 0.0, {"A: Pan in hertz cannot be converted"}},
         }) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        ReaderFixture f("<Transport><Tempo unit=\"bpm\" value=\"100\"/></Transport>" +
                            structure("<Track name=\"A\"><Channel role=\"regular\">" + c.channel + "</Channel></Track>"),
                        dir.path);
        f.read_structure();
        ASSERT_EQ(f.reader.tracks.size(), 1u);
        const double got = c.read(f.reader.tracks[0]);
        if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(got)) << got;
        else EXPECT_NEAR(got, c.expected, std::abs(c.expected) * 1e-4 + 1e-4);
        EXPECT_EQ(f.note_texts(), c.notes);
    }
}

// A state file outside the archive is read only from the project's folder: a document cannot
// lift other files of the user into a project that is later shared.
TEST(DawprojectStructure, ExternalStatesStayInTheProjectsFolder) {
    TempFolder dir;
    const std::filesystem::path folder = dir.path / "project";
    std::filesystem::create_directories(folder / "states");
    std::ofstream(folder / "states" / "bright.bin") << "kept";
    std::ofstream(dir.path / "secret.bin") << "secret";
    std::string devices;
    for (const std::string& path : {std::string("states/bright.bin"), std::string("states/../../secret.bin"),
                                    (dir.path / "secret.bin").string(), std::string("states")})
        devices += "<ClapPlugin deviceRole=\"audioFX\" deviceName=\"Bright\"><State external=\"true\" path=\"" + path +
                   "\"/></ClapPlugin>";
    ReaderFixture f(structure("<Track name=\"A\"><Channel role=\"regular\"><Devices>" + devices + "</Devices></Channel></Track>"),
                    folder, {}, {daw::interchange::testing::installed(m::PluginFormat::Clap, "/c/bright.clap", "com.x.bright", "Bright")});
    f.read_structure();
    ASSERT_EQ(f.reader.tracks.size(), 1u);
    const auto& inserts = f.reader.tracks[0].inserts;
    ASSERT_EQ(inserts.size(), 4u);
    EXPECT_EQ(inserts[0].state->vec(), (std::vector<std::uint8_t>{'k', 'e', 'p', 't'}));
    for (std::size_t i = 1; i < 4; ++i) EXPECT_FALSE(inserts[i].state.has_value()) << i;
    EXPECT_TRUE(f.note_texts().empty());
}

}  // namespace
