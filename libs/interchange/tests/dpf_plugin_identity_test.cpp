// A third party's VST3 plug-in, built with DPF, whose class ID is known: the presets and the
// DAWproject devices this program writes name the class as the plug-in's own factory does, so
// other programs on Linux match them; files in the other byte order are still read.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dawproject_fixture.hpp"
#include "interchange/dawproject_archive.hpp"
#include "interchange/dawproject_export.hpp"
#include "interchange/dawproject_import.hpp"
#include "plugin/vst3_abi.hpp"
#include "script/plugin_instances.hpp"
#include "script/session_save.hpp"
#include "testsupport/float_wav.hpp"
#include "testsupport/scoped_env.hpp"
#include "testsupport/script_fixture.hpp"
#include "tools/plugin_identity.hpp"
#include "tools/plugin_params.hpp"
#include "tools/preset_library.hpp"
#include "tools/vst3_preset.hpp"

namespace daw::interchange {
namespace {

namespace fs = std::filesystem;
using interchange::testing::project_xml;
using interchange::testing::wav_bytes;
using interchange::testing::write_zip;
using script::testing::TempFolder;

const fs::path kBundle = fs::path(TEST_DPF_PLUGIN_DIR) / "vst3" / "orvo_dpf_gain.vst3";
// DPF makes a class ID of four 32-bit words, 'DPF ', 'clas', the plug-in's unique ID ('OdGn') and
// 0, as this little-endian machine holds them; its 16 bytes in order.
constexpr std::string_view kClass = "2046504473616C636E47644F00000000";

// The class of the module's own factory, its bytes printed in order, as the plug-in format's
// tools print a class ID on Linux (DPF writes no moduleinfo.json to read it from).
std::string factory_class(const fs::path& bundle) {
    const fs::path module = bundle / "Contents" / "x86_64-linux" / "orvo_dpf_gain.so";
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

// A home of its own with the plug-in in ~/.vst3, and the host program named.
struct Environment {
    TempFolder home;
    testsupport::ScopedEnv env;
    Environment() {
        env.set("HOME", home.path.string());
        env.set("LOCALAPPDATA", (home.path / "local").string());
        env.set("CLAP_PATH", (home.path / "clap").string());
        env.set("ORVO_PLUGIN_HOST", PLUGIN_HOST);
        env.set("PLOVATEK_PRESETS", (home.path / "presets").string());
        fs::create_directories(home.path / ".vst3");
        fs::copy(kBundle, home.path / ".vst3" / kBundle.filename(), fs::copy_options::recursive);
    }
};

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One audio track playing a.wav through the gain named by `device_id`.
void write_song(const fs::path& file, std::string_view device_id) {
    const std::string body = R"(<Structure><Track id="t" name="Vocal" contentType="audio"><Channel id="c" role="regular">)"
                             R"(<Devices><Vst3Plugin deviceRole="audioFX" deviceName="Gain" deviceID=")" +
                             std::string(device_id) + R"("/></Devices></Channel></Track></Structure>
        <Arrangement><Lanes timeUnit="seconds" track="t"><Clips><Clip time="0" duration="0.25">
          <Audio sampleRate="48000" channels="1" duration="0.25"><File path="a.wav"/></Audio></Clip></Clips></Lanes></Arrangement>)";
    write_zip(file, {{"project.xml", project_xml(body)}, {"a.wav", wav_bytes(48000, 12000)}});
}

float peak(script::ScriptSession& session, const std::string& name) {
    auto rendered = script::render_wav_in_session(session, name, graph::ExportSettings{});
    EXPECT_TRUE(rendered) << (rendered ? "" : rendered.error().message());
    const std::vector<float> samples = testsupport::read_float_wav(session.base_folder / name);
    return samples.empty() ? 0.0f : std::abs(*std::ranges::max_element(samples, {}, [](float v) { return std::abs(v); }));
}

TEST(DpfPluginIdentity, PresetsAndDevicesNameTheClassAsThePluginsFactory) {
    ASSERT_EQ(factory_class(kBundle), kClass);
    Environment env;
    TempFolder dir;
    // A project written in the other byte order (on Windows, or here before) still finds the plug-in.
    write_song(dir.path / "song.dawproject", *tools::vst3_class_id_swapped(kClass));
    auto imported = import_dawproject(dir.path / "song.dawproject");
    ASSERT_TRUE(imported) << imported.error().message();
    EXPECT_TRUE(imported->notes.empty()) << imported->notes.front().text();
    script::ScriptSession& session = imported->session;
    const model::PluginInsert& insert = session.project().tracks[0].inserts[0];
    EXPECT_EQ(insert.plugin.id, kClass);
    const model::InsertId id = insert.id;
    const float dry = peak(session, "dry.wav");
    auto set = tools::set_plugin_param_text_op(session, id, std::string("Gain"), "-6.0206");
    ASSERT_TRUE(set) << set.error().message();
    EXPECT_NEAR(peak(session, "half.wav"), dry * 0.5f, 1e-4f) << "the value is heard";

    auto saved = tools::save_insert_preset(session, id, "Half.vstpreset", tools::running_plugins());
    ASSERT_TRUE(saved) << saved.error().message();
    const std::string preset = read_text(*saved);
    EXPECT_EQ(preset.substr(8, 32), kClass);

    ASSERT_TRUE(export_dawproject_op(session, "back.dawproject"));
    auto archive = DawprojectArchive::open(dir.path / "back.dawproject");
    ASSERT_TRUE(archive);
    const std::string xml = *archive->read_entry("project.xml");
    EXPECT_NE(xml.find(fmt::format(R"(deviceName="DPF Gain" deviceID="{}")", kClass)), std::string::npos) << xml;
    const std::string state_file = *archive->read_entry(fmt::format("plugins/DPF Gain {}.vstpreset", id.value));
    EXPECT_EQ(state_file.substr(8, 32), kClass);
    EXPECT_EQ(state_file, preset) << "the device's state is the preset of the same state";

    // Both files come back: the archive plays at half level, and the preset loads into the insert.
    auto again = import_dawproject(dir.path / "back.dawproject");
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_NEAR(peak(again->session, "again.wav"), dry * 0.5f, 1e-4f);
    ASSERT_TRUE(tools::set_plugin_param_text_op(session, id, std::string("Gain"), "0"));
    ASSERT_TRUE(tools::load_plugin_preset_into_insert(session, id, (dir.path / "Half.vstpreset").string(),
                                                      tools::running_plugins()));
    EXPECT_NEAR(peak(session, "preset.wav"), dry * 0.5f, 1e-4f);
}

}  // namespace
}  // namespace daw::interchange
