/*
 * Runs the orvo program as a child against a bundle of test plug-ins, in an environment that
 * PluginEnvironment sets up, and checks exit codes, output and written files. The listing tests
 * scan folders and bundles and follow the scan cache from one run to the next. The others call
 * project_with_plugin() to build a plain demo.orvo and a hosted.orvo that differs by one plug-in
 * insert, then render, play, measure or export them. The environment must exist before the first
 * child is started, since the child finds the plug-ins, the cache and the host program through it.
 */
#include "cli_support.hpp"

#include "graph/wav_writer.hpp"
#include "model/project_file.hpp"
#include "testsupport/scoped_env.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using orvo::test::run_orvo;
using orvo::test::TempDir;

namespace {

namespace fs = std::filesystem;
namespace m = daw::model;

// Its parent folder is what goes on CLAP_PATH, so a scan finds this bundle there.
const fs::path kTestBundle = fs::path(TEST_PLUGIN_DIR) / "clap" / "orvo_test.clap";

// Reads the bytes unchanged. A file that cannot be opened gives an empty string and no error.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The environment of one test: a home of its own (so no plug-in of this machine is found), the
// per-user data under it, the test plug-ins' folder on CLAP_PATH and the host program named.
struct PluginEnvironment {
    // Declared before env and therefore destroyed after it, so the folder outlasts the object that
    // points variables at it.
    TempDir home;
    daw::testsupport::ScopedEnv env;
    PluginEnvironment() {
        env.set("HOME", home.path.string());
        // The scan cache is written below this folder. As each test has its own, none starts with
        // results from another.
        env.set("LOCALAPPDATA", (home.path / "local").string());
        env.set("CLAP_PATH", kTestBundle.parent_path().string());
        env.set("ORVO_PLUGIN_HOST", PLUGIN_HOST_BINARY);
    }
};

// The runs build on each other and share one cache: the first fills it, the second reads from it,
// and --rescan passes it by. Their order must stay as it is.
TEST(PluginsCommand, ListsTheTestBundlesAndAnswersFromTheCacheNextTime) {
    PluginEnvironment env;
    auto run = run_orvo({"plugins"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string bundle = kTestBundle.string();
    EXPECT_NE(run.out.find("Folder " + kTestBundle.parent_path().string() + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("CLAP org.orvo.test.gain  Test Gain (Orvo Tests, effect) 1.0.0 \u2014 " + bundle + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("CLAP org.orvo.test.sine  Test Sine (Orvo Tests, instrument) 1.0.0 \u2014 " + bundle + "\n"),
              std::string::npos);
    // The text to find stops after the comma, so whatever ends the summary line is not compared.
    EXPECT_NE(run.out.find("4 plugins (4 CLAP, 0 VST3) in 1 bundles, 0 failed, 0 from cache, "), std::string::npos);
    EXPECT_TRUE(fs::exists(env.home.path / "local" / "Plovatek Sonavel" / "plugin-scan.ron"));

    run = run_orvo({"plugins", "/nowhere/Missing.clap"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("FAILED /nowhere/Missing.clap: the bundle cannot be read\n"), std::string::npos);
    // The missing bundle counts as a bundle and as failed, while the known one now comes from the
    // cache: 2 bundles, 1 failed, 1 from cache. A failed bundle does not fail the command, which
    // still exits with 0.
    EXPECT_NE(run.out.find("4 plugins (4 CLAP, 0 VST3) in 2 bundles, 1 failed, 1 from cache, "), std::string::npos)
        << run.out;

    run = run_orvo({"plugins", "--rescan"});
    EXPECT_NE(run.out.find("in 1 bundles, 0 failed, 0 from cache, "), std::string::npos) << run.out;

    TempDir dir;
    std::ofstream(dir / "notes.txt") << "x";
    // An existing file of another kind is an error of the call, unlike a missing bundle: exit code
    // 1 and nothing on standard output.
    run = run_orvo({"plugins", (dir / "notes.txt").string()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find((dir / "notes.txt").string() + " is neither a folder nor a .clap / .vst3 bundle"),
              std::string::npos)
        << run.err;
}

TEST(PluginsCommand, AnswersHelpAndListsAGivenFolderOnceAndAbsolute) {
    PluginEnvironment env;
    auto help = run_orvo({"plugins", "--help"});
    EXPECT_EQ(help.exit_code, 0) << help.err;
    EXPECT_EQ(help.out, "orvo plugins [--rescan] [folder | bundle.clap | bundle.vst3 ...]\n");

    // A folder named relative to where the command runs is searched for both kinds, listed once,
    // and its bundles are named by their whole paths.
    TempDir dir;
    fs::create_directories(dir / "plugs");
    // Copied recursively so that it works whether the bundle is a single file or a folder.
    fs::copy(kTestBundle, dir / "plugs" / kTestBundle.filename(), fs::copy_options::recursive);
    auto run = run_orvo({"plugins", "plugs/"}, dir.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The output names the resolved path, which differs from dir if the temporary folder is
    // reached through a symbolic link.
    const fs::path plugs = fs::canonical(dir / "plugs");
    const std::string folder_line = "Folder " + plugs.string() + "\n";
    const std::size_t first = run.out.find(folder_line);
    ASSERT_NE(first, std::string::npos) << run.out;
    // Searching again from one character past the first match finds any second copy of the line.
    EXPECT_EQ(run.out.find(folder_line, first + 1), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\u2014 " + (plugs / kTestBundle.filename()).string() + "\n"), std::string::npos)
        << run.out;
}

// A project with one clip of a stereo signal (demo.orvo) and the same with the given test
// plug-in on the clip's track (hosted.orvo).
void project_with_plugin(const TempDir& dir, const std::string& plugin_id, double value) {
    // The clip and demo.orvo are made once for each folder. hosted.orvo is always written anew
    // from demo.orvo, so a second call replaces the plug-in and does not add another one.
    if (!fs::exists(dir / "demo.orvo")) {
        ASSERT_EQ(run_orvo({"new", "demo.orvo"}, dir.path).exit_code, 0);
        // 96,000 frames at 48,000 per second are two seconds, the length that the render tests ask
        // for. The two channels differ in level and frequency, so mixing them up would change the
        // result.
        std::vector<float> left(96000), right(96000);
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = 0.3f * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
            right[i] = 0.2f * static_cast<float>(std::cos(0.013 * static_cast<double>(i)));
        }
        auto w = daw::graph::WavWriter::create(dir / "clip.wav", ".tmp-", 2, 48000, daw::graph::RenderFormat::Float32);
        ASSERT_TRUE(w);
        const float* channels[2] = {left.data(), right.data()};
        ASSERT_TRUE(w->write_planar(channels, left.size()));
        ASSERT_TRUE(w->finish());
        auto run = run_orvo({"import", "demo.orvo", "clip.wav"}, dir.path);
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    auto project = m::read_project_file(read_all(dir / "demo.orvo"));
    ASSERT_TRUE(project);
    ASSERT_FALSE(project->tracks.empty());
    m::PluginInsert insert;
    // This ID and the name "Test" come back in the messages the tests look for, as "plugin insert
    // 900 (Test)".
    insert.id = m::InsertId{900};
    insert.plugin = m::PluginRef{m::PluginFormat::Clap, kTestBundle, plugin_id, "Test"};
    // Sets the parameter with ID 1. For the gain plug-in it is the factor: 0.5 halves every
    // sample.
    insert.params[1] = value;
    project->tracks[0].inserts.push_back(insert);
    auto text = m::write_project_file(*project);
    ASSERT_TRUE(text);
    std::ofstream(dir / "hosted.orvo", std::ios::binary) << *text;
}

// Takes everything after the first 68 bytes as 4-byte floats, so a file of 76 bytes gives (76 -
// 68) / 4 = 2 samples. The file must have at least 68 bytes, because the subtraction is unsigned.
std::vector<float> samples_of(const fs::path& wav) {
    const std::string bytes = read_all(wav);
    std::vector<float> out((bytes.size() - 68) / 4);
    std::memcpy(out.data(), bytes.data() + 68, out.size() * 4);
    return out;
}

TEST(PluginsCommand, RendersThroughAHostedPluginAndStopsWhenItDies) {
    PluginEnvironment env;
    TempDir dir;
    project_with_plugin(dir, "org.orvo.test.gain", 0.5);
    auto dry = run_orvo({"render", "demo.orvo", "dry.wav", "2"}, dir.path);
    ASSERT_EQ(dry.exit_code, 0) << dry.err;
    auto hosted = run_orvo({"render", "hosted.orvo", "hosted.wav", "2"}, dir.path);
    ASSERT_EQ(hosted.exit_code, 0) << hosted.err;
    const auto a = samples_of(dir / "dry.wav"), b = samples_of(dir / "hosted.wav");
    ASSERT_EQ(a.size(), b.size());
    std::size_t heard = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Compared exactly, since halving a float only lowers its exponent. A fatal check stops at
        // the first difference and does not report thousands of them.
        ASSERT_EQ(b[i], a[i] * 0.5f) << i;
        heard += a[i] != 0.0f;
    }
    // Two silent files would pass the comparison above, so at least one sample must be other than
    // zero.
    EXPECT_GT(heard, 0u);

    project_with_plugin(dir, "org.orvo.test.crash", 1.0);
    // Read after the project was rewritten with the crashing plug-in, to show that the failed
    // render leaves it untouched.
    const std::string before = read_all(dir / "hosted.orvo");
    auto crashed = run_orvo({"render", "hosted.orvo", "crashed.wav", "2"}, dir.path);
    EXPECT_EQ(crashed.exit_code, 1);
    EXPECT_NE(crashed.err.find("plugin insert 900 (Test) is not running: the plugin stopped (crashed)"), std::string::npos)
        << crashed.err;
    // A failed render leaves no file under the requested name.
    EXPECT_FALSE(fs::exists(dir / "crashed.wav"));
    EXPECT_EQ(read_all(dir / "hosted.orvo"), before);
}

// A plug-in that stops answering its audio blocks leaves them unprocessed: the render goes on and
// says how many the insert missed, naming it.
TEST(PluginsCommand, ARenderSaysHowManyBlocksAHangingPluginMissed) {
    PluginEnvironment env;
    TempDir dir;
    project_with_plugin(dir, "org.orvo.test.hang", 1.0);
    auto hung = run_orvo({"render", "hosted.orvo", "hung.wav", "2"}, dir.path);
    ASSERT_EQ(hung.exit_code, 0) << hung.err;
    const std::string warning = "Warning: plugin insert 900 (Test) missed ";
    const std::size_t at = hung.err.find(warning);
    ASSERT_NE(at, std::string::npos) << hung.err;
    // stoul reads the digits right after the prefix and stops at the blank. The number depends on
    // timing, so only "more than none" is required.
    const std::size_t missed = std::stoul(hung.err.substr(at + warning.size()));
    EXPECT_GT(missed, 0u) << hung.err;
    EXPECT_NE(hung.err.find(" of the render's audio blocks\n", at), std::string::npos) << hung.err;
}


// Playing names a plug-in host that dies as a render does: what was heard after it passed
// unprocessed.
TEST(PluginsCommand, PlayingNamesAPluginHostThatDies) {
    PluginEnvironment env;
    env.env.set("DAW_AUDIO_HOST", "null");
    TempDir dir;
    project_with_plugin(dir, "org.orvo.test.crash", 1.0);
    // The same message as for a render is expected, and exit code 1 although part of the project
    // may have been heard.
    auto played = run_orvo({"play", "hosted.orvo", "--duration", "1"}, dir.path);
    EXPECT_EQ(played.exit_code, 1) << played.out;
    EXPECT_NE(played.err.find("plugin insert 900 (Test) is not running: the plugin stopped (crashed)"), std::string::npos)
        << played.err;
}

// Measuring a project renders it as a render does: a plug-in that crashes fails it, one that
// stops answering its blocks leaves them unprocessed with a warning that names it.
TEST(PluginsCommand, MeasuringAProjectRendersItsPluginsAsARenderDoes) {
    PluginEnvironment env;
    TempDir dir;
    project_with_plugin(dir, "org.orvo.test.crash", 1.0);
    auto crashed = run_orvo({"measure", "hosted.orvo"}, dir.path);
    EXPECT_EQ(crashed.exit_code, 1);
    EXPECT_NE(crashed.err.find("plugin insert 900 (Test) is not running: the plugin stopped (crashed)"), std::string::npos)
        << crashed.err;
    // No measurement is printed for a project whose plug-in crashed, not even a partial one.
    EXPECT_EQ(crashed.out, "");

    project_with_plugin(dir, "org.orvo.test.hang", 1.0);
    auto hung = run_orvo({"measure", "hosted.orvo"}, dir.path);
    ASSERT_EQ(hung.exit_code, 0) << hung.err;
    const std::string warning = "Warning: plugin insert 900 (Test) missed ";
    const std::size_t at = hung.err.find(warning);
    ASSERT_NE(at, std::string::npos) << hung.err;
    EXPECT_GT(std::stoul(hung.err.substr(at + warning.size())), 0u) << hung.err;
    EXPECT_NE(hung.err.find(" of the render's audio blocks\n", at), std::string::npos) << hung.err;
    // With a hanging plug-in the measurement is still printed on standard output, while the
    // warning goes to standard error.
    EXPECT_NE(hung.out.find("\"integrated_lufs\""), std::string::npos) << hung.out;
}

// A project's hosted plug-in goes out to a DAWproject archive with the state it plays with and
// comes back resolved and running: the archive measures as the project does.
TEST(PluginsCommand, ADawprojectArchiveKeepsTheHostedPlugin) {
    PluginEnvironment env;
    TempDir dir;
    project_with_plugin(dir, "org.orvo.test.gain", 0.5);
    // The stream is a temporary and is closed with this statement, so the script is complete
    // before the next line runs it.
    std::ofstream(dir / "export.rhai") << "load_project(\"hosted.orvo\");\nprint(export_dawproject(\"hosted.dawproject\"));\n";
    auto exported = run_orvo({"run", "export.rhai"}, dir.path);
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    EXPECT_TRUE(exported.out.starts_with("[]\n")) << exported.out;
    auto printed = run_orvo({"snapshot", "hosted.dawproject"}, dir.path);
    ASSERT_EQ(printed.exit_code, 0) << printed.err;
    EXPECT_NE(printed.out.find("\"plugin_id\": \"org.orvo.test.gain\""), std::string::npos) << printed.out;
    EXPECT_NE(printed.out.find("\"has_state\": true"), std::string::npos) << printed.out;
    auto dry = run_orvo({"measure", "demo.orvo"}, dir.path);
    // Three measurements: without the plug-in, with it, and from the archive.
    auto project = run_orvo({"measure", "hosted.orvo"}, dir.path);
    auto archive = run_orvo({"measure", "hosted.dawproject"}, dir.path);
    ASSERT_EQ(archive.exit_code, 0) << archive.err;
    EXPECT_EQ(archive.out, project.out);
    // Without this check the equality above would also hold if the plug-in had no effect in either
    // of them.
    EXPECT_NE(project.out, dry.out) << "the plug-in plays";
}

}  // namespace
