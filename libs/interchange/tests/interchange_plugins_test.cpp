// Imports and exports whose plug-ins are installed: the test plug-ins run in the real host program,
// so what a foreign project names resolves, plays with its saved state and goes back out unchanged.
#include <dlfcn.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "interchange/cpr_import.hpp"
#include "interchange/dawproject_archive.hpp"
#include "interchange/dawproject_export.hpp"
#include "interchange/dawproject_import.hpp"
#include "plugin/vst3_abi.hpp"
#include "tools/plugin_identity.hpp"
#include "tools/plugin_params.hpp"
#include "tools/preset_library.hpp"
#include "dawproject_fixture.hpp"
#include "graph/export.hpp"
#include "script/plugin_instances.hpp"
#include "script/session_edits.hpp"
#include "script/session_save.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/cpr_bytes.hpp"
#include "testsupport/float_wav.hpp"
#include "testsupport/scoped_env.hpp"
#include "testsupport/script_fixture.hpp"

namespace daw::interchange {
using namespace daw::tools;
namespace {

namespace fs = std::filesystem;
namespace m = model;
using interchange::testing::project_xml;
using interchange::testing::wav_bytes;
using interchange::testing::write_zip;
using script::testing::TempFolder;

const fs::path kClapBundle = fs::path(TEST_PLUGIN_DIR) / "clap" / "orvo_test.clap";
constexpr std::string_view kClapGain = "org.orvo.test.gain";
constexpr std::string_view kVst3Gain = "0A1B2C3D000000014F52565447414E31";

// A home of its own (no plug-in of this machine is found, the scan cache lives there), the test
// CLAP bundle on CLAP_PATH, the test VST3 bundle in ~/.vst3 and the host program named.
struct PluginEnvironment {
    TempFolder home;
    testsupport::ScopedEnv env;
    PluginEnvironment() {
        env.set("HOME", home.path.string());
        env.set("LOCALAPPDATA", (home.path / "local").string());
        env.set("CLAP_PATH", kClapBundle.parent_path().string());
        env.set("ORVO_PLUGIN_HOST", PLUGIN_HOST);
        env.set("PLOVATEK_PRESETS", (home.path / "presets").string());
        fs::create_directories(home.path / ".vst3");
        fs::copy(fs::path(TEST_PLUGIN_DIR) / "vst3" / "orvo_test.vst3", vst3_bundle(), fs::copy_options::recursive);
    }
    fs::path vst3_bundle() const { return home.path / ".vst3" / "orvo_test.vst3"; }
};

// The test gain's state: its tag and the gain as a double.
std::vector<std::uint8_t> gain_state(const char* tag, double gain) {
    std::vector<std::uint8_t> bytes(12);
    std::memcpy(bytes.data(), tag, 4);
    std::memcpy(bytes.data() + 4, &gain, 8);
    return bytes;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<float> render(script::ScriptSession& session, const std::string& name) {
    auto rendered = script::render_wav_in_session(session, name, graph::ExportSettings{});
    EXPECT_TRUE(rendered) << (rendered ? "" : rendered.error().message());
    return testsupport::read_float_wav(session.base_folder / name);
}

std::vector<float> scaled(std::vector<float> samples, float gain) {
    for (float& s : samples) s *= gain;
    return samples;
}

// One audio track playing a.wav, with the given devices on its channel.
void write_song(const fs::path& file, const std::string& devices, std::vector<testing::ZipEntry> extra = {}) {
    const std::string body = R"(<Structure><Track id="t" name="Vocal" contentType="audio"><Channel id="c" role="regular">)" +
                             devices + R"(</Channel></Track></Structure>
        <Arrangement><Lanes timeUnit="seconds" track="t"><Clips><Clip time="0" duration="0.25">
          <Audio sampleRate="48000" channels="1" duration="0.25"><File path="a.wav"/></Audio></Clip></Clips></Lanes></Arrangement>)";
    extra.push_back({"project.xml", project_xml(body)});
    extra.push_back({"a.wav", wav_bytes(48000, 12000)});
    write_zip(file, extra);
}

TEST(InterchangePlugins, ADawprojectGainResolvesPlaysWithItsStateAndGoesBackOutTheSame) {
    PluginEnvironment env;
    TempFolder dir;
    write_song(dir.path / "dry.dawproject", "");
    write_song(dir.path / "song.dawproject",
               R"(<Devices><ClapPlugin id="g" deviceRole="audioFX" deviceName="Gain" deviceID="org.orvo.test.gain">
                    <Enabled value="true"/><State path="plugins/gain.clap-preset"/></ClapPlugin></Devices>)",
               {{"plugins/gain.clap-preset", text_of(gain_state("TGN1", 0.5))}});

    auto dry = import_dawproject(dir.path / "dry.dawproject");
    ASSERT_TRUE(dry) << dry.error().message();
    EXPECT_FALSE(dry->session.plugin_catalog) << "a project without plug-ins lists none";
    auto imported = import_dawproject(dir.path / "song.dawproject");
    ASSERT_TRUE(imported) << imported.error().message();
    EXPECT_TRUE(imported->notes.empty()) << imported->notes.front().text();
    script::ScriptSession& session = imported->session;
    ASSERT_TRUE(session.plugin_catalog) << "the listing stays with the session";
    EXPECT_EQ(session.plugin_catalog->size(), 8u);

    const m::PluginInsert& insert = session.project().tracks[0].inserts[0];
    EXPECT_EQ(insert.plugin, (m::PluginRef{m::PluginFormat::Clap, kClapBundle, std::string(kClapGain), "Test Gain"}));
    ASSERT_TRUE(insert.state);
    EXPECT_EQ(insert.state->vec(), gain_state("TGN1", 0.5));
    EXPECT_TRUE(script::session_plugin_instances(session).running.contains(insert.id)) << "started by the import";
    EXPECT_EQ(render(session, "wet.wav"), scaled(render(dry->session, "dry.wav"), 0.5f));

    // The export takes the state the running plug-in has now.
    auto running = running_plugin_insert(session, insert.id);
    ASSERT_TRUE(running);
    ASSERT_TRUE((*running)->set_param_value(1, 0.75));
    ASSERT_TRUE(export_dawproject_op(session, "back.dawproject"));
    auto archive = DawprojectArchive::open(dir.path / "back.dawproject");
    ASSERT_TRUE(archive);
    const std::string xml = *archive->read_entry("project.xml");
    EXPECT_NE(xml.find(R"(<ClapPlugin id="id)"), std::string::npos);
    EXPECT_NE(xml.find(R"(deviceName="Test Gain" deviceID="org.orvo.test.gain">)"), std::string::npos) << xml;
    EXPECT_EQ(*archive->read_entry("plugins/Test Gain 1.clap-preset"), text_of(gain_state("TGN1", 0.75)));

    auto again = import_dawproject(dir.path / "back.dawproject");
    ASSERT_TRUE(again) << again.error().message();
    const m::PluginInsert& back = again->session.project().tracks[0].inserts[0];
    EXPECT_EQ(back.plugin, insert.plugin);
    EXPECT_EQ(back.state->vec(), gain_state("TGN1", 0.75));
}

// Loading a foreign project into a session lists the plug-ins once and keeps the list there.
TEST(InterchangePlugins, LoadingAForeignProjectKeepsTheCatalogInTheSession) {
    PluginEnvironment env;
    TempFolder dir;
    write_song(dir.path / "song.dawproject",
               R"(<Devices><ClapPlugin deviceRole="audioFX" deviceName="Gain" deviceID="org.orvo.test.gain"/></Devices>)");
    script::ScriptSession session = script::testing::make_session(m::project_new("Old", 48000, 120.0), dir.path);
    ASSERT_FALSE(session.plugin_catalog);
    ASSERT_TRUE(import_project_file(session, "song.dawproject"));
    ASSERT_TRUE(session.plugin_catalog);
    EXPECT_EQ(session.project().tracks[0].inserts[0].plugin.path, kClapBundle);
}

// Automation the export wrote as 0..1 comes back in the parameter's own range.
TEST(InterchangePlugins, ImportedAutomationTakesTheRunningPluginsRange) {
    PluginEnvironment env;
    TempFolder dir;
    write_song(dir.path / "ramp.dawproject",
               R"(<Devices><ClapPlugin id="g" deviceRole="audioFX" deviceName="Gain" deviceID="org.orvo.test.gain">
                    <Parameters><RealParameter id="p" parameterID="1" unit="normalized" min="0" max="1" value="0.25"/>
                    </Parameters></ClapPlugin></Devices>)");
    // The lanes of the song carry a Points element on the parameter.
    {
        auto archive = DawprojectArchive::open(dir.path / "ramp.dawproject");
        ASSERT_TRUE(archive);
        std::string xml = *archive->read_entry("project.xml");
        const std::string lanes = "</Clips></Lanes>";
        xml.replace(xml.find(lanes), lanes.size(),
                    R"(</Clips><Points><Target parameter="p"/><RealPoint time="0" value="0.25"/><RealPoint time="0.1" value="1"/></Points></Lanes>)");
        write_zip(dir.path / "ramp.dawproject", {{"project.xml", xml}, {"a.wav", wav_bytes(48000, 12000)}});
    }
    auto imported = import_dawproject(dir.path / "ramp.dawproject");
    ASSERT_TRUE(imported) << imported.error().message();
    const m::PluginInsert& insert = imported->session.project().tracks[0].inserts[0];
    ASSERT_TRUE(insert.automation.contains(1));
    std::vector<double> values;
    for (const m::AutomationPoint& p : insert.automation.at(1)) values.push_back(p.value);
    EXPECT_EQ(values, (std::vector<double>{1.0, 4.0}));  // the gain runs 0..4
    EXPECT_FALSE(imported->session.controller.can_undo());
}

// A VST3 insert slot of a Cubase project finds the installed plug-in by its class ID, plays with the
// component state the project saved, and an export writes it with the same identity and state.
TEST(InterchangePlugins, ACubasePluginSlotResolvesAndPlaysWithItsState) {
    using namespace cpr_test;
    PluginEnvironment env;
    TempFolder dir;
    script::testing::write_test_wav(dir.path / "Audio" / "take.wav", 48000, 12000);
    const auto song = [](bool with_slot) {
        ObjectStream s;
        const Arrangement a = begin_arrangement(s, 1);
        const std::size_t track = s.begin("MAudioTrackEvent");
        const std::size_t node = begin_list_node(s, "Vocal", 1);
        audio_event(s, 0, 12000, 0, ClipFile{"Take", "take.wav", "/nowhere", 48000.0f});
        s.end(node);
        const std::size_t channel = begin_channel(s, with_slot ? 1 : 0);
        if (with_slot) {
            member_list(s, "InsertFolder", 1);
            member_list_array(s, "Slot", 1).u32(2);
            member_int(s, "State", 1);
            member_list(s, "Plugin", 3);
            member_list(s, "Plugin UID", 1);
            member_string(s, "GUID", kVst3Gain);
            member_string(s, "Plugin Name", "Gain");
            member_bytes(s, "audioComponent", text_of(gain_state("TGV1", 0.25)));
        }
        s.end(channel);
        s.end(track);
        s.end(a.list);
        end_arrangement(s, a);
        return project_file(s);
    };
    for (const auto& [name, with_slot] : {std::pair{"dry.cpr", false}, std::pair{"song.cpr", true}}) {
        const Bytes bytes = song(with_slot);
        std::ofstream(dir.path / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    auto dry = import_cpr(dir.path / "dry.cpr");
    ASSERT_TRUE(dry) << dry.error().message();
    auto imported = import_cpr(dir.path / "song.cpr");
    ASSERT_TRUE(imported) << imported.error().message();
    EXPECT_TRUE(imported->notes.empty()) << imported->notes.front().text();
    script::ScriptSession& session = imported->session;
    EXPECT_TRUE(session.plugin_catalog);
    const m::PluginInsert insert = session.project().tracks[0].inserts[0];
    EXPECT_EQ(insert.plugin, (m::PluginRef{m::PluginFormat::Vst3, env.vst3_bundle(), std::string(kVst3Gain), "Test Gain"}));
    // The plug-in doubles its value: 0.25 plays at half level.
    EXPECT_EQ(render(session, "wet.wav"), scaled(render(dry->session, "dry.wav"), 0.5f));

    ASSERT_TRUE(export_dawproject_op(session, "back.dawproject"));
    auto again = import_dawproject(dir.path / "back.dawproject");
    ASSERT_TRUE(again) << again.error().message();
    const m::PluginInsert& back = again->session.project().tracks[0].inserts[0];
    EXPECT_EQ(back.plugin, insert.plugin);
    // The running plug-in's state now: the component state the project gave it, and the
    // controller's as the plug-in reports it.
    auto now = (*running_plugin_insert(session, insert.id))->save_plugin_state();
    ASSERT_TRUE(now);
    EXPECT_EQ(std::vector<std::uint8_t>(now->begin(), now->begin() + 20),
              std::vector<std::uint8_t>(insert.state->vec().begin(), insert.state->vec().begin() + 20));
    EXPECT_EQ(back.state->vec(), *now);
}

// A preset loaded from the library reaches the running plug-in at once; saving asks the running
// plug-in for its state.
TEST(InterchangePlugins, PresetsMoveStatesInAndOutOfTheRunningPlugin) {
    PluginEnvironment env;
    TempFolder dir;
    write_song(dir.path / "song.dawproject",
               R"(<Devices><ClapPlugin deviceRole="audioFX" deviceName="Gain" deviceID="org.orvo.test.gain"/></Devices>)");
    auto imported = import_dawproject(dir.path / "song.dawproject");
    ASSERT_TRUE(imported) << imported.error().message();
    script::ScriptSession& session = imported->session;
    const m::InsertId id = session.project().tracks[0].inserts[0].id;
    auto running = running_plugin_insert(session, id);
    ASSERT_TRUE(running) << running.error().message();
    ASSERT_TRUE((*running)->set_param_value(1, 3.0));

    auto saved = save_insert_preset(session, id, "Loud", running_plugins());
    ASSERT_TRUE(saved) << saved.error().message();
    ASSERT_TRUE((*running)->set_param_value(1, 0.5));
    auto loaded = load_plugin_preset_into_insert(session, id, "loud", running_plugins());
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(*loaded, "Loud");
    EXPECT_EQ(*(*running)->save_plugin_state(), gain_state("TGN1", 3.0)) << "the same instance has the preset's state";
    EXPECT_EQ(session.project().tracks[0].inserts[0].state->vec(), gain_state("TGN1", 3.0));

    // An insert whose plug-in cannot start says why.
    m::Project missing = session.project();
    missing.tracks[0].inserts[0].plugin.path = dir.path / "Gone.clap";
    ASSERT_TRUE(script::replace_session_project(session, missing, session.analyses));
    EXPECT_EQ(save_insert_preset(session, id, "x", running_plugins()).error().message(),
              "plugin insert " + std::to_string(id.value) + " (Test Gain) is not running: plugin bundle " +
                  (dir.path / "Gone.clap").string() + " is missing");
}

// A third party's VST3 plug-in, built with DPF, whose class ID is known.
const fs::path kDpfGain = fs::path(TEST_DPF_PLUGIN_DIR) / "vst3" / "orvo_dpf_gain.vst3";
// DPF makes a class ID of four 32-bit words, 'DPF ', 'clas', the plug-in's unique ID ('OdGn') and
// 0, as this little-endian machine holds them; its 16 bytes in order.
constexpr std::string_view kDpfGainClass = "2046504473616C636E47644F00000000";

// The class of the module's own factory, its bytes printed in order, as the plug-in format's
// tools print a class ID on Linux (DPF writes no moduleinfo.json to read it from). The factory is
// DPF's table of C functions, without the type information the sanitizer's check of virtual calls
// looks for.
__attribute__((no_sanitize("vptr"))) std::string factory_class(const fs::path& bundle) {
    const fs::path module = bundle / "Contents" / "x86_64-linux" / bundle.filename().replace_extension(".so");
    void* library = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return dlerror();
    if (auto entry = reinterpret_cast<vst3::ModuleEntryProc>(dlsym(library, "ModuleEntry"))) entry(library);
    auto get_factory = reinterpret_cast<vst3::GetFactoryProc>(dlsym(library, "GetPluginFactory"));
    vst3::IPluginFactory* factory = get_factory ? get_factory() : nullptr;
    std::string text;
    for (vst3::int32 i = 0; factory && i < factory->countClasses() && text.empty(); ++i) {
        vst3::PClassInfo info{};
        if (factory->getClassInfo(i, &info) != vst3::kResultOk ||
            std::strcmp(info.category, vst3::kVstAudioEffectClass) != 0)
            continue;
        for (int b = 0; b < 16; ++b) text += fmt::format("{:02X}", static_cast<unsigned char>(info.cid[b]));
    }
    if (factory) factory->release();
    return text;  // the module stays loaded: DPF keeps its objects until the process ends
}

float peak_of(const std::vector<float>& samples) {
    return samples.empty() ? 0.0f : std::abs(*std::ranges::max_element(samples, {}, [](float v) { return std::abs(v); }));
}

// The presets and DAWproject devices written name the class as the plug-in's own factory does, so
// other programs on Linux match them; files in the other byte order are still read.
TEST(InterchangePlugins, PresetsAndDevicesNameAVst3ClassAsThePluginsFactory) {
    ASSERT_EQ(factory_class(kDpfGain), kDpfGainClass);
    PluginEnvironment env;
    fs::copy(kDpfGain, env.home.path / ".vst3" / kDpfGain.filename(), fs::copy_options::recursive);
    TempFolder dir;
    // A project written in the other byte order (on Windows, or here before) still finds the plug-in.
    write_song(dir.path / "song.dawproject",
               fmt::format(R"(<Devices><Vst3Plugin deviceRole="audioFX" deviceName="Gain" deviceID="{}"/></Devices>)",
                           *vst3_class_id_swapped(kDpfGainClass)));
    auto imported = import_dawproject(dir.path / "song.dawproject");
    ASSERT_TRUE(imported) << imported.error().message();
    EXPECT_TRUE(imported->notes.empty()) << imported->notes.front().text();
    script::ScriptSession& session = imported->session;
    EXPECT_EQ(session.project().tracks[0].inserts[0].plugin.id, kDpfGainClass);
    const m::InsertId id = session.project().tracks[0].inserts[0].id;
    const float dry = peak_of(render(session, "dry.wav"));
    ASSERT_TRUE(set_plugin_param_text_op(session, id, std::string("Gain"), "-6.0206"));
    EXPECT_NEAR(peak_of(render(session, "half.wav")), dry * 0.5f, 1e-4f) << "the value is heard";

    auto saved = save_insert_preset(session, id, "Half.vstpreset", running_plugins());
    ASSERT_TRUE(saved) << saved.error().message();
    std::ifstream in(*saved, std::ios::binary);
    const std::string preset((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(preset.substr(8, 32), kDpfGainClass);

    ASSERT_TRUE(export_dawproject_op(session, "back.dawproject"));
    auto archive = DawprojectArchive::open(dir.path / "back.dawproject");
    ASSERT_TRUE(archive);
    const std::string xml = *archive->read_entry("project.xml");
    EXPECT_NE(xml.find(fmt::format(R"(deviceName="DPF Gain" deviceID="{}")", kDpfGainClass)), std::string::npos) << xml;
    const std::string state_file = *archive->read_entry(fmt::format("plugins/DPF Gain {}.vstpreset", id.value));
    EXPECT_EQ(state_file, preset) << "the device's state is the preset of the same state, naming the same class";

    // Both files come back: the archive plays at half level, and the preset loads into the insert.
    auto again = import_dawproject(dir.path / "back.dawproject");
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_NEAR(peak_of(render(again->session, "again.wav")), dry * 0.5f, 1e-4f);
    ASSERT_TRUE(set_plugin_param_text_op(session, id, std::string("Gain"), "0"));
    ASSERT_TRUE(load_plugin_preset_into_insert(session, id, saved->string(), running_plugins()));
    EXPECT_NEAR(peak_of(render(session, "preset.wav")), dry * 0.5f, 1e-4f);
}

}  // namespace
}  // namespace daw::interchange
