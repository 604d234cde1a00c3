#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tools/fn_presets.hpp"
#include "tools/preset_file.hpp"
#include "tools/preset_library.hpp"
#include "tools/vst3_preset.hpp"
#include "model/base64.hpp"
#include "model/queries.hpp"
#include "script/session_edits.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
using namespace daw::tools;
namespace m = daw::model;
namespace fs = std::filesystem;

constexpr std::string_view kVst3Id = "0123456789ABCDEF0011223344556677";

// The running plug-ins of a test: a fixed state to give, and the hand-overs seen.
struct FakePlugins final : PresetPluginLink {
    std::expected<std::vector<std::uint8_t>, std::string> state = std::vector<std::uint8_t>{'P', 'V', '3', 'S', 2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0};
    std::vector<m::InsertId> handed;
    AppResult<void> hand_over_saved_state(ScriptSession&, m::InsertId insert) override {
        handed.push_back(insert);
        return {};
    }
    AppResult<std::expected<std::vector<std::uint8_t>, std::string>> current_state(ScriptSession&, m::InsertId) override {
        return state;
    }
};

void set_env(const char* name, const std::optional<fs::path>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
}

// Sets the variables the library reads for one test, and puts them back afterwards.
struct EnvironmentGuard {
    static constexpr const char* kNames[] = {"PLOVATEK_PRESETS", "USERPROFILE", "ProgramData", "HOME"};
    EnvironmentGuard() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved.push_back(value ? std::optional<fs::path>(value) : std::nullopt);
        }
    }
    ~EnvironmentGuard() {
        for (std::size_t i = 0; i < saved.size(); ++i) set_env(kNames[i], saved[i]);
    }
    std::vector<std::optional<fs::path>> saved;
};

// A session whose track holds a VST3 insert (ID 1, with a stored parameter value and a note) and
// a CLAP instrument (ID 2); presets below the temporary folder, VST3 presets in its home.
struct PresetFixture {
    PresetFixture() {
        set_env("PLOVATEK_PRESETS", dir.path / "presets");
        set_env("USERPROFILE", std::nullopt);
        set_env("ProgramData", std::nullopt);
        set_env("HOME", dir.path / "home");
        m::Project p = m::project_new("Song", 48000, 120.0);
        m::Track t = m::track_new(m::TrackId{1}, "Lead");
        m::PluginInsert verb;
        verb.id = m::InsertId{1};
        verb.plugin = m::PluginRef{m::PluginFormat::Vst3, "/p/synth.vst3", std::string(kVst3Id), "Lead Synth"};
        verb.params = {{7, 0.25}, {3, 0.5}};
        verb.note = "bright";
        t.inserts.push_back(verb);
        m::PluginInsert clap;
        clap.id = m::InsertId{2};
        clap.plugin = m::PluginRef{m::PluginFormat::Clap, "/p/x.clap", "com.x.pad", "Pad"};
        t.instrument = clap;
        p.tracks.push_back(t);
        session.emplace(script::testing::make_session(std::move(p), dir.path));
    }
    const m::PluginInsert& insert(std::uint64_t id) const {
        for (const m::PluginInsert* i : m::iter_project_inserts(session->project()))
            if (i->id.value == id) return *i;
        throw std::logic_error("no insert");
    }
    void write(const fs::path& path, std::string_view bytes) const {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    EnvironmentGuard environment;  // constructed first, restored last
    script::testing::TempFolder dir;
    std::optional<ScriptSession> session;
    FakePlugins plugins;
};

struct LoadRefusal {
    std::uint64_t insert;
    std::string name;
    std::string error;
};
void expect_load_refusals(PresetFixture& f, const std::vector<LoadRefusal>& cases) {
    for (const LoadRefusal& c : cases) {
        auto result = load_plugin_preset_into_insert(*f.session, m::InsertId{c.insert}, c.name, f.plugins);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message(), c.error) << c.name;
    }
}

std::vector<std::string> names_of(const std::vector<PresetEntry>& entries) {
    std::vector<std::string> names;
    for (const PresetEntry& e : entries) names.push_back(e.name + " (" + e.source + ")");
    return names;
}

TEST(PresetLibrary, SafeFileNames) {
    struct Case {
        std::string name, safe;
    };
    for (const Case& c : std::vector<Case>{{"A/B: test?", "A_B_ test_"},
                                           {"...", "_"},
                                           {"  Lead  ", "Lead"},
                                           {".hidden", ".hidden"},
                                           {"x\x01y|\"z\"", "x_y__z_"},
                                           {"a\xC2\x85" "b\xC3\xA9", "a_b\xC3\xA9"},
                                           {"name. . ", "name"},
                                           {"", "_"}}) {
        EXPECT_EQ(safe_file_name(c.name), c.safe) << c.name;
    }
}

TEST(PresetLibrary, SaveListLoadAndDeleteLibraryPresets) {
    PresetFixture f;
    auto saved = save_insert_preset(*f.session, m::InsertId{1}, "  Lead ", f.plugins);
    ASSERT_TRUE(saved) << saved.error().message();
    const fs::path folder = f.dir.path / "presets" / "Lead Synth";
    EXPECT_EQ(*saved, folder / "Lead.qzpreset");
    auto record = read_preset_file(*saved);
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, (PresetFile{"plovatek.preset/1", {"VST3", std::string(kVst3Id), "Lead Synth"},
                                   m::base64_encode(*f.plugins.state), "bright"}));
    ASSERT_TRUE(save_insert_preset(*f.session, m::InsertId{1}, "A/B: test?", f.plugins));
    EXPECT_TRUE(fs::exists(folder / "A_B_ test_.qzpreset"));
    EXPECT_TRUE(save_insert_preset(*f.session, m::InsertId{1}, std::string(120, 'n'), f.plugins));
    EXPECT_EQ(save_insert_preset(*f.session, m::InsertId{1}, std::string(121, 'n'), f.plugins).error().message(),
              "a preset name has 1 to 120 characters");
    EXPECT_EQ(save_insert_preset(*f.session, m::InsertId{1}, "   ", f.plugins).error().message(),
              "a preset name has 1 to 120 characters");
    // Files of other plug-ins and of other formats in the folder are not listed; one that cannot be
    // read is, with its reader's error, and loading it by name gives that error.
    f.write(folder / "Other.qzpreset", preset_file_text({"plovatek.preset/1", {"VST3", "OTHER", "x"}, "", ""}));
    f.write(folder / "broken.qzpreset", "{");
    f.write(folder / "notes.txt", "x");

    auto listed = list_plugin_presets(*f.session, m::InsertId{1});
    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_EQ(names_of(*listed), (std::vector<std::string>{"A_B_ test_ (library)", "Lead (library)", "broken (library)",
                                                           std::string(120, 'n') + " (library)"}));
    const std::string broken = (folder / "broken.qzpreset").string() + ": not a preset: EOF while parsing an object at line 1 column 1";
    for (const PresetEntry& entry : *listed)
        EXPECT_EQ(entry.error, entry.name == "broken" ? std::optional<std::string>(broken) : std::nullopt) << entry.name;
    expect_load_refusals(f, {{1, "broken", broken}, {1, "BROKEN", broken}});

    // Loading by a name in other letter case: one edit sets the state and drops the stored values.
    const std::size_t undo_steps = f.session->controller.undo_steps();
    auto loaded = load_plugin_preset_into_insert(*f.session, m::InsertId{1}, "lead", f.plugins);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(*loaded, "Lead");
    EXPECT_EQ(f.insert(1).state->vec(), *f.plugins.state);
    EXPECT_TRUE(f.insert(1).params.empty());
    EXPECT_EQ(f.session->controller.undo_steps(), undo_steps + 1);
    EXPECT_EQ(f.plugins.handed, std::vector<m::InsertId>{m::InsertId{1}});
    ASSERT_TRUE(script::session_undo(*f.session));
    EXPECT_FALSE(f.insert(1).state);
    EXPECT_EQ(f.insert(1).params.size(), 2u);

    EXPECT_EQ(delete_library_preset(*f.session, m::InsertId{1}, " Lead"), true);
    EXPECT_FALSE(fs::exists(folder / "Lead.qzpreset"));
    EXPECT_EQ(delete_library_preset(*f.session, m::InsertId{1}, "Lead"), false);
    EXPECT_EQ(delete_library_preset(*f.session, m::InsertId{1}, "Other").error().message(),
              (folder / "Other.qzpreset").string() + " belongs to another plugin");
}

TEST(PresetLibrary, Vst3PresetFiles) {
    PresetFixture f;
    // Saved by file name: beside the project, with the class ID in its text order as the plug-in's own
    // files have it on Linux; never replaced.
    auto saved = save_insert_preset(*f.session, m::InsertId{1}, "Patch.vstpreset", f.plugins);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(*saved, f.dir.path / "Patch.vstpreset");
    std::ifstream in(*saved, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.substr(8, 32), kVst3Id);
    EXPECT_EQ(save_insert_preset(*f.session, m::InsertId{1}, "Patch.vstpreset", f.plugins).error().message(),
              (f.dir.path / "Patch.vstpreset").string() + " already exists");

    // Listed from the VST3 preset folders, also in the other byte order (written on Windows, or
    // here before) and letter case, and in subfolders; a file of another class is not.
    const fs::path vst3 = f.dir.path / "home" / "Documents" / "VST3 Presets";
    f.write(vst3 / "Maker" / "Synth" / "Warm.VSTPRESET", bytes);
    std::string lower = bytes;
    for (int i = 8; i < 40; ++i) lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
    lower.replace(8, 32, "67452301ab89efcd0011223344556677");
    f.write(vst3 / "Bright.vstpreset", lower);
    std::string other = bytes;
    other.replace(8, 32, std::string(32, 'F'));
    f.write(vst3 / "Other.vstpreset", other);
    f.write(vst3 / "Short.vstpreset", "VST3");
    auto listed = list_plugin_presets(*f.session, m::InsertId{1});
    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_EQ(names_of(*listed), (std::vector<std::string>{"Bright (vstpreset)", "Warm (vstpreset)"}));
    EXPECT_TRUE(list_plugin_presets(*f.session, m::InsertId{2})->empty());  // a CLAP plug-in never looks there

    auto loaded = load_plugin_preset_into_insert(*f.session, m::InsertId{1}, "warm", f.plugins);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(*loaded, "Warm");
    EXPECT_EQ(f.insert(1).state->vec(), *f.plugins.state);

    f.write(f.dir.path / "other.vstpreset", other);
    f.write(f.dir.path / "short.VSTPRESET", "VST3 too short");
    std::string no_component = bytes;
    no_component.replace(no_component.size() - 20, 4, "Xomp");
    f.write(f.dir.path / "empty.vstpreset", no_component);
    const std::string base = f.dir.path.string() + "/";
    expect_load_refusals(f, {
             {1, "other.vstpreset", base + "other.vstpreset is for another plugin (class " + std::string(32, 'F') + "), not Lead Synth"},
             {1, " short.VSTPRESET ", base + "short.VSTPRESET is not a .vstpreset"},
             {1, "empty.vstpreset", base + "empty.vstpreset: no component state in it"},
             {2, "Patch.vstpreset", ".vstpreset is for VST3 plugins"},
             {1, "missing.vstpreset", base + "missing.vstpreset: No such file or directory"},
         });
    EXPECT_EQ(save_insert_preset(*f.session, m::InsertId{2}, "x.vstpreset", f.plugins).error().message(),
              ".vstpreset is for VST3 plugins");
}

TEST(PresetLibrary, Refusals) {
    PresetFixture f;
    const fs::path folder = f.dir.path / "presets" / "Lead Synth";
    f.write(f.dir.path / "clap.qzpreset", preset_file_text({"plovatek.preset/1", {"CLAP", std::string(kVst3Id), "Lead"}, "", ""}));
    f.write(f.dir.path / "damaged.qzpreset", preset_file_text({"plovatek.preset/1", {"VST3", std::string(kVst3Id), "Lead"}, "A B", ""}));
    const std::string base = f.dir.path.string() + "/";
    expect_load_refusals(f, {
             {9, "x", "plugin insert 9 not found"},
             {1, "Nothing", "Lead Synth has no preset \"Nothing\" (plugin_presets lists them)"},
             {1, "clap.qzpreset", base + "clap.qzpreset is for Lead (CLAP), not Lead Synth"},
             {1, "damaged.qzpreset", base + "damaged.qzpreset: damaged state"},
         });

    // A link in the place of the plug-in's folder or of the preset file is not written through.
    fs::create_directories(f.dir.path / "elsewhere");
    fs::create_directories(folder.parent_path());
    fs::create_directory_symlink(f.dir.path / "elsewhere", folder);
    EXPECT_EQ(save_insert_preset(*f.session, m::InsertId{1}, "x", f.plugins).error().message(),
              folder.string() + ": not a folder (a link or a file); files are only written into a real folder");
    fs::remove(folder);
    fs::create_directories(folder);
    fs::create_symlink(f.dir.path / "elsewhere" / "x", folder / "x.qzpreset");
    EXPECT_EQ(save_insert_preset(*f.session, m::InsertId{1}, "x", f.plugins).error().message(),
              (folder / "x.qzpreset").string() + " is a link; a preset is only written as a file");
    EXPECT_TRUE(fs::is_empty(f.dir.path / "elsewhere"));

    f.plugins.state = std::unexpected(std::string("host gone"));
    EXPECT_EQ(save_insert_preset(*f.session, m::InsertId{1}, "x", f.plugins).error().message(),
              "the plugin did not give its state: host gone");
    EXPECT_EQ(save_insert_preset(*f.session, m::InsertId{1}, "x", running_plugins()).error().message(),
              "plugin insert 1 (Lead Synth) is not running: plugin bundle /p/synth.vst3 is missing");

    set_env("PLOVATEK_PRESETS", std::nullopt);
    set_env("HOME", std::nullopt);
    EXPECT_EQ(preset_root_folder(), std::nullopt);
    EXPECT_EQ(list_plugin_presets(*f.session, m::InsertId{1}).error().message(),
              "no folder for presets (neither USERPROFILE nor PLOVATEK_PRESETS)");
    set_env("USERPROFILE", f.dir.path / "profile");
    EXPECT_EQ(preset_root_folder(), f.dir.path / "profile" / "Documents" / "Plovatek Sonavel" / "Presets");
}

TEST(PresetLibrary, ScriptFunctions) {
    PresetFixture f;
    ASSERT_TRUE(save_insert_preset(*f.session, m::InsertId{1}, "Lead", f.plugins));
    f.write(f.dir.path / "presets" / "Lead Synth" / "broken.qzpreset", "{");
    script::SharedSession shared = script::share_session(std::move(*f.session));
    rhai::Engine engine;
    script::Registrar r{engine, shared};
    register_preset_functions(r);
    auto folder = engine.eval("preset_folder()");
    ASSERT_TRUE(folder) << folder.error().to_string();
    EXPECT_EQ(folder->as_string(), (f.dir.path / "presets").string());
    auto listed = engine.eval("let p = plugin_presets(1); `${p.len()} ${p[0].name} ${p[0].source} ${\"error\" in p[0]}`");
    ASSERT_TRUE(listed) << listed.error().to_string();
    EXPECT_EQ(listed->as_string(), "2 Lead library false");
    auto broken = engine.eval("plugin_presets(1)[1].error");
    ASSERT_TRUE(broken) << broken.error().to_string();
    EXPECT_EQ(broken->as_string(), (f.dir.path / "presets" / "Lead Synth" / "broken.qzpreset").string() +
                                       ": not a preset: EOF while parsing an object at line 1 column 1");
    auto loaded = engine.eval("load_plugin_preset(1, \"Lead\")");
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ(loaded->as_string(), "Lead");
    EXPECT_EQ(engine.eval("delete_plugin_preset(1, \"Lead\")")->as_bool(), true);
    EXPECT_EQ(engine.eval("save_plugin_preset(1, \"x\")").error().to_string(),
              "plugin insert 1 (Lead Synth) is not running: plugin bundle /p/synth.vst3 is missing");
    EXPECT_EQ(engine.eval("plugin_presets(-1)").error().to_string(), "IDs cannot be negative");
    set_env("PLOVATEK_PRESETS", std::nullopt);
    set_env("HOME", std::nullopt);
    EXPECT_TRUE(engine.eval("preset_folder()")->is_unit());
}

}  // namespace
