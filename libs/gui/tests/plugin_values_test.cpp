// Every way a value reaches a hosted plug-in is what it reads back next and what the saved project
// reopens with: a script's set_plugin_param, the window's knob (moves, then the value let go, also
// where the project's value already was), the phone's control (the command its slider sends),
// automation written while playing, and an undo; each right after a render and while playing;
// with the format's reference gain and filter as CLAP, which glide to a value they are given
// while processing, and a DPF gain as VST3.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "assist/registrations.hpp"

#include "gui/tests/bridge_fixture.hpp"
#include "gui/worker.hpp"
#include "script/plugin_instances.hpp"
#include "script/session.hpp"
#include "script/session_edits.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/null_host.hpp"
#include "testsupport/scoped_env.hpp"
#include "tools/plugin_params.hpp"

namespace daw::gui {
namespace {

using namespace testing;
namespace m = daw::model;
namespace fs = std::filesystem;

#if defined(PLUGIN_HOST) && defined(REFERENCE_CLAP_BUNDLE)

const fs::path kReference = REFERENCE_CLAP_BUNDLE;
const fs::path kDpfGain = fs::path(TEST_DPF_PLUGIN_DIR) / "vst3" / "orvo_dpf_gain.vst3";
constexpr m::InsertId kInsert{9};

struct Format {
    const char* label;
    m::PluginFormat format;
    std::string id;
    std::uint32_t param;
};

const Format kFormats[] = {
    {"reference gain (CLAP)", m::PluginFormat::Clap, "com.github.free-audio.clap.gain", 0},
    {"reference filter (CLAP)", m::PluginFormat::Clap, "com.github.free-audio.clap.svf", 1024},
    {"DPF gain (VST3)", m::PluginFormat::Vst3, "2046504473616C636E47644F00000000", 0},
};

// A tone project with the plug-in on its first track, the plug-in folders of its own, and the
// real plug-in host.
struct Session {
    explicit Session(const Format& f) : format(f) {
        fs::create_directories(dir.path / ".vst3");
        fs::create_directory_symlink(kDpfGain, vst3_bundle());
        env.set("HOME", dir.path.string());
        env.set("XDG_DATA_HOME", (dir.path / "data").string());
        env.set("CLAP_PATH", kReference.parent_path().string());
        env.set("ORVO_PLUGIN_HOST", PLUGIN_HOST);
        script::testing::write_test_wav(dir.path / "tone.wav", 48000, 48000 * 4);
        m::Project p = tone_clips(48000 * 4, {{0.0, 4.0}});
        m::PluginInsert insert;
        insert.id = kInsert;
        const fs::path bundle = f.format == m::PluginFormat::Vst3 ? vst3_bundle() : kReference;
        insert.plugin = m::PluginRef{f.format, bundle, f.id, f.label};
        p.tracks[0].inserts.push_back(insert);
        static std::once_flag installed;
        std::call_once(installed, assist::install_script_functions);
        backend.emplace(backend_on(std::move(p), dir.path));
        script::session_plugin_instances(session()).client.host = PLUGIN_HOST;
        const auto info = param_info();
        low = info.min;
        span = info.max - info.min;
    }
    fs::path vst3_bundle() const { return dir.path / ".vst3" / "orvo_dpf_gain.vst3"; }
    script::ScriptSession& session() { return **backend->session.lock(); }
    std::optional<std::string> run(GuiCommand command) { return run_control_command(*backend, std::move(command)); }
    plugin::ParamInfo param_info() {
        auto guard = backend->session.lock();
        auto read = tools::plugin_param_op(**guard, kInsert, {script::ParamSelector{format.param}});
        EXPECT_TRUE(read && read->size() == 1) << (read ? "" : read.error().message());
        return read && !read->empty() ? read->front() : plugin::ParamInfo{};
    }
    // The value at `fraction` of the parameter's range.
    double at(double fraction) const { return low + fraction * span; }

    TempFolder dir;
    testsupport::ScopedEnv env;
    Format format;
    std::optional<GuiBackend> backend;
    double low = 0.0, span = 1.0;
};

// The value a project saved at `path` reopens with.
double reopened_value(const fs::path& path, std::uint32_t param) {
    auto opened = script::open_project_session(path);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().message());
    if (!opened) return NAN;
    script::session_plugin_instances(*opened).client.host = PLUGIN_HOST;
    auto read = tools::plugin_param_op(*opened, kInsert, {script::ParamSelector{param}});
    EXPECT_TRUE(read && read->size() == 1) << (read ? "" : read.error().message());
    return read && !read->empty() ? read->front().value : NAN;
}

struct Path {
    const char* label;
    // Gives the plug-in the value at the fraction through this path.
    std::function<void(Session&, double)> give;
};

std::optional<std::string> set_by_command(Session& s, double value) {
    return s.run(cmd::SetPluginParameter{kInsert, s.format.param, value, {}});
}

// In this order: the lane the automation leaves would hold the parameter for the paths after it.
const Path kPaths[] = {
    {"a script's set_plugin_param",
     [](Session& s, double value) {
         EXPECT_EQ(s.run(cmd::RunScript{fmt::format("set_plugin_param({}, {}, {})", kInsert.value, s.format.param, value)}),
                   std::nullopt);
     }},
    {"the window's knob",
     [](Session& s, double value) {
         for (const double moved : {s.at(0.9), s.at(0.1), value})
             EXPECT_EQ(s.run(cmd::SetPluginParameterLive{kInsert, s.format.param, moved}), std::nullopt);
         EXPECT_EQ(set_by_command(s, value), std::nullopt);
     }},
    {"the phone's control", [](Session& s, double value) { EXPECT_EQ(set_by_command(s, value), std::nullopt); }},
    {"the window's knob let go where the project's value was",
     [](Session& s, double value) {
         EXPECT_EQ(set_by_command(s, value), std::nullopt);
         EXPECT_EQ(s.run(cmd::SetPluginParameterLive{kInsert, s.format.param, s.at(0.9)}), std::nullopt);
         EXPECT_EQ(set_by_command(s, value), std::nullopt);
     }},
    {"an undo of a value",
     [](Session& s, double value) {
         EXPECT_EQ(set_by_command(s, value), std::nullopt);
         EXPECT_EQ(set_by_command(s, s.at(0.95)), std::nullopt);
         EXPECT_EQ(s.run(cmd::Undo{}), std::nullopt);
     }},
    {"automation written while playing",
     [](Session& s, double value) {
         EXPECT_EQ(s.run(cmd::SetPluginParameterLive{kInsert, s.format.param, value}), std::nullopt);
         const std::vector<m::AutomationPoint> pass{{0.0, value}, {8.0, value}};
         EXPECT_EQ(s.run(cmd::AutomatePluginParameter{kInsert, s.format.param, pass}), std::nullopt);
     }},
};

void check_every_path(const Format& format, bool playing) {
    Session s(format);
    std::optional<testsupport::PlainNullHost> audio;
    if (playing) {
        audio.emplace(engine::NullPace::RealTime);
        ASSERT_EQ(s.run(cmd::PlayPause{}), std::nullopt);
    }
    double fraction = 0.2;
    int k = 0;
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.label);
        if (!playing) {
            cmd::MixExportOptions render;
            render.end_sec = 0.5;
            ASSERT_EQ(s.run(cmd::ExportMix{render, s.dir.path / fmt::format("render{}.wav", k)}), std::nullopt);
        }
        const double value = s.at(fraction);
        path.give(s, value);
        const double tolerance = 1e-5 * s.span;
        EXPECT_NEAR(s.param_info().value, value, tolerance);
        const fs::path saved = s.dir.path / fmt::format("saved{}.orvo", k);
        ASSERT_EQ(s.run(cmd::SaveProject{saved}), std::nullopt);
        EXPECT_NEAR(reopened_value(saved, format.param), value, tolerance);
        fraction += 0.13;
        ++k;
    }
    if (playing) {
        EXPECT_EQ(s.run(cmd::StopPlayback{}), std::nullopt);
    }
}

TEST(PluginValues, EveryPathRightAfterARenderReadsBackAndSaves) {
    if (!fs::exists(kReference)) GTEST_SKIP() << kReference << " is not on this machine";
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.label);
        check_every_path(format, false);
    }
}

TEST(PluginValues, EveryPathWhilePlayingReadsBackAndSaves) {
    if (!fs::exists(kReference)) GTEST_SKIP() << kReference << " is not on this machine";
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.label);
        check_every_path(format, true);
    }
}

#endif

}  // namespace
}  // namespace daw::gui
