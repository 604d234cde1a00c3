// Parameter reference files of running plug-ins: the test CLAP gain in the real plug-in host, and
// the stand-in host's plug-in with a stepped parameter whose choices are listed; where the files go.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "tools/param_reference.hpp"
#include "assist/registrations.hpp"
#include "script/plugin_instances.hpp"
#include "script/script_engine.hpp"
#include "testsupport/scoped_env.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;
namespace fs = std::filesystem;

// Reads the whole file in one go. A file that can't be opened gives an empty string, so a
// comparison with the expected text fails and shows the difference.
std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The part shared by all reference files: the note line and the eleven tab-separated column
// titles. The line above it names the plug-in and differs from file to file, so the tests put it
// in front themselves.
constexpr const char* kHead =
    "# Values in set_plugin_param are DAW values (range below) or text in the plugin's own units, as in the shown "
    "columns.\n"
    "id\tname\tmin\tmax\tdefault\tsteps\tflags\tshown at min\tshown at default\tshown at max\tchoices\n";

// Track 1 holds insert 7 of the given bundle and plug-in, run by `host`.
struct ReferenceFixture {
    // The environment is set before the session and the engine exist, so whatever they look up
    // there already points to the test's folders. The insert goes straight into the project,
    // without add_plugin, which fixes its ID at 7 and lets the tests choose any name for it.
    ReferenceFixture(const fs::path& bundle, const std::string& plugin_id, const std::string& name, const char* host) {
        env.set("PLOVATEK_PARAMETERS", (dir.path / "params").string());
        env.set("CLAP_PATH", bundle.parent_path().string());
        m::Project p = script::testing::two_tracks();
        m::PluginInsert insert;
        insert.id = m::InsertId{7};
        insert.plugin = m::PluginRef{m::PluginFormat::Clap, bundle, plugin_id, name};
        p.tracks[0].inserts.push_back(insert);
        shared.emplace(script::share_session(script::testing::make_session(p, dir.path)));
        // The host has to be chosen before the first script call that runs the plug-in.
        script::session_plugin_instances(**shared->lock()).client.host = host;
        // The installation applies to the whole process while each test builds its own fixture, so
        // it runs once only, and before the engine is built.
        static std::once_flag installed;
        std::call_once(installed, assist::install_script_functions);
        engine = script::build_script_engine(*shared);
    }
    // The engine was built on the shared session, so it goes first. The members left, the
    // environment and then the folder, follow after this body, so the folder outlasts both.
    ~ReferenceFixture() {
        engine.reset();
        shared.reset();
    }
    // Runs code that has to succeed and return a map. A script error is recorded as a test failure
    // with its text, and an empty map comes back.
    rhai::Map call(const std::string& code) {
        auto r = engine->eval(code);
        EXPECT_TRUE(r) << code << ": " << (r ? "" : r.error().to_string());
        return r ? r->flat().as_map() : rhai::Map{};
    }
    script::testing::TempFolder dir;
    testsupport::ScopedEnv env;
    std::optional<script::SharedSession> shared;
    std::unique_ptr<rhai::Engine> engine;
};

TEST(ParamReference, WritesTheTestPluginsParametersUnderACleanedName) {
    ReferenceFixture f(fs::path(TEST_PLUGIN_DIR) / "clap" / "orvo_test.clap", "org.orvo.test.gain",
                       " Test: Gain/Pro? ", PLUGIN_HOST);
    const rhai::Map result = f.call("save_param_reference(7)");
    // The blanks at both ends are dropped and the colon, slash and question mark each become an
    // underscore: " Test: Gain/Pro? " gives "Test_ Gain_Pro_".
    const fs::path written = f.dir.path / "params" / "Test_ Gain_Pro_ (CLAP).tsv";
    EXPECT_EQ(result.at("path").as_string(), written.string());
    EXPECT_EQ(result.at("params").as_int(), 1);
    // Inside the file the name stays as it was given, hence the two blanks after the number sign.
    // Gain has no steps, flags or choices, but its empty columns keep their tabs.
    EXPECT_EQ(read_text(written), std::string("#  Test: Gain/Pro?  (CLAP, org.orvo.test.gain)\n") + kHead +
                                      "1\tGain\t0\t4\t1\t\t\t0.00\t1.00\t4.00\t\n");

    // A path of the caller's lands in the project folder; nothing but the file is left there.
    const rhai::Map own = f.call("save_param_reference(7, \"refs/gain.tsv\")");
    EXPECT_EQ(own.at("path").as_string(), (f.dir.path / "refs" / "gain.tsv").string());
    EXPECT_EQ(read_text(f.dir.path / "refs" / "gain.tsv"), read_text(written));
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(f.dir.path / "refs")) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"gain.tsv"});

    // A negative number is refused as an ID before any lookup, while 99 is a valid ID that no
    // insert has.
    for (const auto& [code, message] : std::vector<std::pair<std::string, std::string>>{
             {"save_param_reference(-1)", "IDs cannot be negative"},
             {"save_param_reference(99)", "plugin insert 99 not found"},
         }) {
        auto r = f.engine->eval(code);
        ASSERT_FALSE(r) << code;
        EXPECT_EQ(r.error().message, message) << code;
    }
}

TEST(ParamReference, ListsTheChoicesOfSmallSteppedParameters) {
    // Declared before the fixture so that the bundle's folder is removed after the session has
    // gone.
    script::testing::TempFolder plugins;
    std::ofstream(plugins.path / "Fake.clap") << "bundle";
    ReferenceFixture f(plugins.path / "Fake.clap", "gain", "Fake gain", FAKE_HOST);
    f.call("save_param_reference(7, \"fake.tsv\")");
    // Steps count the intervals and not the values: Mode runs from 0 to 2 in 2 steps and so has
    // three choices. High Pass, the middle one, appears only in the last column, since minimum and
    // default are both Low Pass.
    EXPECT_EQ(read_text(f.dir.path / "fake.tsv"),
              std::string("# Fake gain (CLAP, gain)\n") + kHead + "0\tGain\t0\t4\t1\t\t\t0.000000\t1.000000\t4.000000\t\n" +
                  "1\tMode\t0\t2\t0\t2\tnot automatable\tLow Pass\tLow Pass\tBand Pass\tLow Pass | High Pass | Band Pass\n");

    // Without a folder of any kind there is nowhere to write, and nothing is written.
    for (const char* name : {"PLOVATEK_PARAMETERS", "LOCALAPPDATA", "XDG_DATA_HOME", "HOME"}) f.env.set(name, "");
    // Called without a path, because a path of the caller's would be placed in the project folder
    // and need none of these variables.
    auto r = f.engine->eval("save_param_reference(7)");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "no folder for parameter references (LOCALAPPDATA)");
}

// Pins which variable wins: PLOVATEK_PARAMETERS, then LOCALAPPDATA, XDG_DATA_HOME and HOME. The
// first is used as it stands, the others get subfolders added, and HOME also gets .local/share
// before them.
TEST(ParamReference, FolderOrder) {
    testsupport::ScopedEnv env;
    struct Case {
        const char *parameters, *local, *data, *home, *folder;
    };
    for (const Case& c : std::vector<Case>{
             {"/p", "/l", "/d", "/h", "/p"},
             {"", "/l", "/d", "/h", "/l/Plovatek Sonavel/Parameters"},
             {"", "", "/d", "/h", "/d/Plovatek Sonavel/Parameters"},
             {"", "", "", "/h", "/h/.local/share/Plovatek Sonavel/Parameters"},
         }) {
        env.set("PLOVATEK_PARAMETERS", c.parameters);
        env.set("LOCALAPPDATA", c.local);
        env.set("XDG_DATA_HOME", c.data);
        env.set("HOME", c.home);
        EXPECT_EQ(tools::parameters_folder(), fs::path(c.folder)) << c.folder;
    }
    // Nine characters that file names can't hold on Windows become one underscore each, blanks and
    // tabs at the ends go, and the format follows in brackets.
    EXPECT_EQ(tools::param_reference_file_name("  a<b>c:d\"e/f\\g|h?i*j \t", "VST3"), "a_b_c_d_e_f_g_h_i_j (VST3).tsv");
}

}  // namespace
