// The window's Nexus preset commands on a real session: the synthesizer insert's stored state gains
// and loses the preset's paths, one undo step each, and refusals leave the project as it was.
#include <gtest/gtest.h>

#include "assist/registrations.hpp"
#include "dsp/state_blob.hpp"
#include "gui/handler.hpp"
#include "gui/tests/bridge_fixture.hpp"
#include "script/plugin_lookup.hpp"
#include "testsupport/nexus_fixtures.hpp"

namespace daw::gui {
namespace {

using namespace testing;
namespace m = daw::model;
namespace nx = daw::nexus::fixtures;
namespace fs = std::filesystem;

m::PluginInsert instrument(std::uint64_t id, const std::string& plugin_id) {
    m::PluginInsert insert;
    insert.id = m::InsertId{id};
    insert.plugin.path = "orvo_instruments.clap";
    insert.plugin.id = plugin_id;
    insert.plugin.name = plugin_id;
    return insert;
}

// Track 1 plays the built-in synthesizer (insert 5), track 2 the drum machine (insert 6).
m::Project synth_project(std::uint32_t rate) {
    m::Project p = two_tracks();
    p.sample_rate = rate;
    p.tracks[0].instrument = instrument(5, "com.plovatek.synth");
    p.tracks[1].instrument = instrument(6, "com.plovatek.drums");
    return p;
}

struct Backend {
    explicit Backend(std::uint32_t rate = 44100) : backend(backend_on(synth_project(rate), folder.path)) {
        nx::write_bytes(folder.path / "Library/Samples/Lib/Sine.nxs", nx::nxs_file({{nx::sine_periods(100, 4)}}));
        nx::write_bytes(folder.path / "Sine.FXP", nx::fxp_file(nx::preset_2_5("Lib/Sine")));
    }
    std::optional<std::string> run(GuiCommand command) { return run_control_command(backend, std::move(command)); }
    std::optional<dsp::InstrumentState> state(std::uint64_t insert) {
        auto guard = backend.session.lock();
        const m::PluginInsert& found = *script::find_plugin_insert((*guard)->project(), m::InsertId{insert})->insert;
        if (!found.state) return std::nullopt;
        auto read = dsp::read_instrument_state(found.state->vec());
        EXPECT_TRUE(read);
        return read ? std::optional(*read) : std::nullopt;
    }
    m::Project project() {
        auto guard = backend.session.lock();
        return (*guard)->project();
    }
    TempFolder folder;
    GuiBackend backend;
};

// Scripts reach the same operations; the name of the loaded preset is the file's stem.
TEST(NexusCommands, ScriptFunctionsLoadAndClear) {
    assist::install_script_functions();  // as the window does at start
    Backend b;
    EXPECT_EQ(b.run(cmd::RunScript{"if load_nexus_preset(5, \"Sine.FXP\", \"Library\") != \"Sine\" { throw \"name\"; }"}),
              std::nullopt);
    auto state = b.state(5);
    ASSERT_TRUE(state && state->nexus);
    EXPECT_EQ(b.run(cmd::RunScript{"clear_nexus_preset(5);"}), std::nullopt);
    state = b.state(5);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->nexus);
    const auto refused = b.run(cmd::RunScript{"load_nexus_preset(6, \"Sine.FXP\", \"Library\");"});
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("Nexus FXP import requires Plovatek Synth"), std::string::npos) << *refused;
}

TEST(NexusCommands, LoadStoresThePathsAndClearTakesThemOut) {
    Backend b;
    // Paths relative to the project folder; the extension in any case.
    EXPECT_EQ(b.run(cmd::LoadNexusPreset{m::InsertId{5}, "Sine.FXP", "Library"}), std::nullopt);
    auto state = b.state(5);
    ASSERT_TRUE(state && state->nexus);
    EXPECT_EQ(state->nexus->file, fs::canonical(b.folder.path / "Sine.FXP").string());
    EXPECT_EQ(state->nexus->library, fs::canonical(b.folder.path / "Library").string());

    const m::Project loaded = b.project();
    EXPECT_EQ(b.run(cmd::ClearNexusPreset{m::InsertId{5}}), std::nullopt);
    state = b.state(5);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->nexus);
    EXPECT_EQ(b.run(cmd::ClearNexusPreset{m::InsertId{5}}), std::nullopt);  // nothing to clear
    {
        auto guard = b.backend.session.lock();
        ASSERT_TRUE((*guard)->controller.undo());
    }
    EXPECT_EQ(b.project(), loaded);
}

TEST(NexusCommands, RefusalsLeaveTheProject) {
    Backend b;
    nx::write_bytes(b.folder.path / "notes.txt", {1, 2, 3});
    nx::Table refused = nx::preset_2_5("Lib/Sine");
    nx::record(refused, "PRESET_PROP")[52] = 101;
    nx::write_bytes(b.folder.path / "Refused.fxp", nx::fxp_file(refused));
    const m::Project before = b.project();
    const struct {
        cmd::LoadNexusPreset command;
        std::string text;
    } cases[] = {
        {{m::InsertId{5}, fs::path("Sine\xff.fxp"), "Library"}, "Nexus paths must be Unicode."},
        {{m::InsertId{6}, "Sine.FXP", "Library"}, "Nexus FXP import requires Plovatek Synth"},
        {{m::InsertId{9}, "Sine.FXP", "Library"}, "plugin insert 9 not found"},
        {{m::InsertId{5}, "notes.txt", "Library"}, "Select a Nexus .fxp file"},
        {{m::InsertId{5}, "Refused.fxp", "Library"}, "unsupported PRESET_PROP configuration"},
        {{m::InsertId{5}, "Missing.fxp", "Library"}, "Missing.fxp: No such file or directory"},
    };
    for (const auto& c : cases) EXPECT_EQ(b.run(c.command), c.text);
    EXPECT_EQ(b.run(cmd::ClearNexusPreset{m::InsertId{6}}), "Nexus FXP import requires Plovatek Synth");
    EXPECT_EQ(b.project(), before);

    Backend other_rate(48000);
    EXPECT_EQ(other_rate.run(cmd::LoadNexusPreset{m::InsertId{5}, "Sine.FXP", "Library"}),
              "Nexus FXP import requires a 44.1 kHz project");
}

}  // namespace
}  // namespace daw::gui
