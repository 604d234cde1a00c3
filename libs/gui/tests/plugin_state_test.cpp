// The plug-ins of a project the window opens: started while it opens, with their progress on the
// task indicator, and asked by every status record whether they changed on their own.
#include <fstream>
#include <gtest/gtest.h>

#include "engine/null_backend.hpp"
#include "gui/handler.hpp"
#include "gui/status.hpp"
#include "gui/tests/bridge_fixture.hpp"
#include "script/plugin_instances.hpp"
#include "script/session_playback.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/null_host.hpp"
#include "testsupport/scoped_env.hpp"
#include "testsupport/wait.hpp"

namespace daw::gui {
namespace {

using namespace testing;
namespace m = daw::model;
namespace fs = std::filesystem;

#ifdef FAKE_HOST
// A saved project whose tone track runs the stand-in host's "drift" plug-in: after its first
// block it reports a new latency and a changed state, as a setting changed in its own editor.
struct DriftProject {
    DriftProject() {
        fs::create_directories(plugins);
        std::ofstream(plugins / "Drift.clap") << "bundle";
        env.set("CLAP_PATH", plugins.string());
        env.set("ORVO_PLUGIN_HOST", FAKE_HOST);
        script::testing::write_test_wav(folder.path / "tone.wav", 48000, 48000 * 2);
        m::Project p = tone_clips(48000 * 2, {{0.0, 2.0}});
        m::PluginInsert insert;
        insert.id = m::InsertId{5};
        insert.plugin = m::PluginRef{m::PluginFormat::Clap, plugins / "Drift.clap", "drift", "Drift"};
        p.tracks[0].inserts.push_back(insert);
        EXPECT_TRUE(script::write_project_atomically(p, song));
    }
    std::optional<std::string> run(GuiCommand command) { return run_control_command(backend, std::move(command)); }
    script::PluginStatus status() {
        auto guard = backend.session.lock();
        return script::plugin_statuses(**guard).at(0);
    }
    TempFolder folder;
    fs::path plugins = folder.path / "plugins";
    fs::path song = folder.path / "song.orvo";
    testsupport::ScopedEnv env;
    GuiBackend backend = backend_on(model::project_new("Untitled session", 48000, 120.0), folder.path);
};

TEST(PluginStart, OpeningAProjectStartsItsPlugins) {
    DriftProject p;
    ASSERT_EQ(p.run(cmd::OpenProject{p.song}), std::nullopt);
    // Running before any graph was built for it.
    EXPECT_TRUE(p.status().running) << p.status().failure.value_or("");
    EXPECT_EQ(p.backend.task_indicator->state.load(), 0);

    TaskIndicator indicator;
    task_indicator_set(indicator, 2);
    report_plugin_start(indicator, 1, 3, "Drift");
    const auto reading = task_indicator_read(indicator);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->done, 1u);
    EXPECT_EQ(reading->total, 3u);
    EXPECT_EQ(reading->text, "Drift");
}

TEST(PluginStart, TheRecordNotesChangesMadeInsideAPlugin) {
    testsupport::PlainNullHost audio(engine::NullPace::Fast);
    DriftProject p;
    ASSERT_EQ(p.run(cmd::OpenProject{p.song}), std::nullopt);
    EXPECT_FALSE(build_gui_update(p.backend)->unsaved);
    ASSERT_EQ(p.run(cmd::PlayPause{}), std::nullopt);
    // Its first block changes it: the project is unsaved, and the live graph takes the new latency.
    EXPECT_TRUE(testsupport::eventually([&] { return build_gui_update(p.backend)->unsaved; }));
    EXPECT_TRUE(testsupport::eventually([&] {
        (void)build_gui_update(p.backend);
        auto guard = p.backend.session.lock();
        return !script::live_graph_is_stale(**guard) && script::plugin_statuses(**guard).at(0).latency == 32;
    }));
    auto guard = p.backend.session.lock();
    script::close_playback(**guard);
}
#endif

}  // namespace
}  // namespace daw::gui
