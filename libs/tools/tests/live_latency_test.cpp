// The track a player plays through (the live one, its plug-ins not played behind the graph) with a
// plug-in that has a latency of its own, through the transport's stops, pauses, seeks and loop
// returns: the same ramp on a plain track hard left and on the live track hard right must stay
// equal, the live track's fade lined up with what its plug-in still gives out.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/transport.hpp"
#include "engine/transport_callback.hpp"
#include "graph/wav_writer.hpp"
#include "kinds_session.hpp"
#include "script/plugin_instances.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "script/session_save.hpp"
#include "testsupport/plugin_home.hpp"
#include "testsupport/scoped_env.hpp"
#include "testsupport/script_fixture.hpp"

namespace daw::tools {
namespace {

namespace fs = std::filesystem;
namespace m = daw::model;
namespace e = daw::engine;
using script::testing::TempFolder;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kFrames = 2 * kRate;
constexpr std::size_t kCallback = 64;
constexpr std::uint32_t kFade = 240;

// A mono float WAV rising from 0.05 to 0.95: 480 frames apart, two frames differ by 0.0045.
void write_ramp(const fs::path& path) {
    testing::write_mono_wav(path, kRate, kFrames,
                            [](std::uint32_t i) { return 0.05f + 0.9f * static_cast<float>(i) / static_cast<float>(kFrames); });
}

struct Format {
    const char* label;
    m::PluginFormat format;
    fs::path bundle;
    std::string id;
};

const fs::path kDpf = TEST_DPF_PLUGIN_DIR;

std::uint32_t param_id(const plugin::PluginHostClient& plugin, const std::string& name) {
    for (const auto& p : plugin.loaded().params)
        if (p.name == name) return p.id;
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

// What the transport does to the song in one row: the commands sent before each callback.
struct Event {
    const char* label;
    std::function<void(e::TransportController&, std::size_t callback)> send;
    std::size_t callbacks;
};

void push(e::TransportController& c, const e::TransportCommand& command) {
    ASSERT_TRUE(push_transport_command(c, command).has_value());
}

TEST(LiveLatency, TheLiveTrackThroughALatencyStopsSeeksAndLoopsInStepWithAPlainTrack) {
    const Format formats[] = {
        {"CLAP", m::PluginFormat::Clap, kDpf / "clap" / "orvo_dpf_kinds.clap", "org.orvo.tests.dpf-kinds"},
        {"VST3", m::PluginFormat::Vst3, kDpf / "vst3" / "orvo_dpf_kinds.vst3", "2046504473616C636E4B644F00000000"},
    };
    // Callback 100 is 6,400 frames in: the start's own fade (the live track, kept playing through
    // the start, brings its clip in once its plug-in's latency is out) is long over by then.
    const Event events[] = {
        {"stop", [](auto& c, std::size_t k) { if (k == 100) push(c, e::TransportCommand::stop()); }, 140},
        {"pause", [](auto& c, std::size_t k) { if (k == 100) push(c, e::TransportCommand::pause()); }, 140},
        {"seek back",
         [](auto& c, std::size_t k) {
             if (k == 100) push(c, e::TransportCommand::seek(3000));
             if (k == 200) push(c, e::TransportCommand::seek(40000));
         },
         300},
        {"loop's returns",
         [](auto& c, std::size_t k) { if (k == 100) push(c, e::TransportCommand::set_loop(7000, 19000)); }, 700},
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(f.label);
        TempFolder dir;
        testsupport::ScopedEnv env;
        const auto bundle = testing::bundle_at_home(env, dir.path, f.bundle, f.format);
        if (!bundle) continue;
        write_ramp(dir.path / "ramp.wav");
        script::ScriptSession s = script::testing::make_session(m::project_new("Song", kRate, 120.0), dir.path);
        const m::Project project =
            testing::two_tracks_through(s, "ramp.wav", "ramp.wav", m::PluginRef{f.format, *bundle, f.id, "Kinds"}, true);
        ASSERT_FALSE(HasFailure());
        const m::InsertId insert_id{50};
        s.recording_state.live_track = project.tracks[1].id;
        ASSERT_TRUE(script::prepare_live_session_graph(s));  // starts the plug-in
        const auto running = script::session_plugin_instances(s).running.find(insert_id);
        ASSERT_NE(running, script::session_plugin_instances(s).running.end()) << "the plug-in did not start";
        auto& plugin = *running->second.plugin;
        auto delay = plugin.parse_param_text(param_id(plugin, "Delay"), "480");
        ASSERT_TRUE(delay);
        ASSERT_TRUE(plugin.set_param_value(param_id(plugin, "Delay"), *delay));
        testing::await_read_back(s);
        ASSERT_EQ(plugin.plugin_latency(), 480u);

        for (const Event& event : events) {
            SCOPED_TRACE(event.label);
            auto built = script::prepare_live_session_graph(s);
            ASSERT_TRUE(built) << built.error().message();
            auto graph = std::make_shared<const graph::RenderGraph>(std::move(*built));
            ASSERT_EQ(graph->tracks[1].latency, 480u);
            auto halves = e::new_transport(graph, 120.0, 2, std::nullopt, kFade);
            ASSERT_TRUE(halves) << halves.error().message();
            e::TransportRenderer& r = halves->renderer;
            // At a rate of 0 a callback has no deadline (graph::live_budget), so a host on a loaded
            // machine never misses a block: what is compared is the timeline, not the host's pace.
            r.state.sample_rate = 0;
            push(halves->controller, e::TransportCommand::play());
            std::vector<float> left, right;
            for (std::size_t k = 0; k < event.callbacks; ++k) {
                event.send(halves->controller, k);
                std::vector<float> buffer(2 * kCallback);
                e::transport_audio_callback<float>(r, std::span<float>(buffer));
                for (std::size_t i = 0; i < kCallback; ++i) {
                    left.push_back(buffer[2 * i]);
                    right.push_back(buffer[2 * i + 1]);
                }
            }
            EXPECT_EQ(plugin.missed_blocks(), 0u);
            EXPECT_GT(left[90 * kCallback], 0.1f) << "the plain track plays";
            std::size_t worst = 4096;
            for (std::size_t i = worst; i < left.size(); ++i)
                if (std::fabs(left[i] - right[i]) > std::fabs(left[worst] - right[worst])) worst = i;
            EXPECT_LT(std::fabs(left[worst] - right[worst]), 1e-6f)
                << "frame " << worst << ": the plain track " << left[worst] << ", the live one " << right[worst];
        }
    }
}

}  // namespace
}  // namespace daw::tools
