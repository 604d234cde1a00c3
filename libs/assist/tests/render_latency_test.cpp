// Renders compensate the latency each hosted plug-in reports in offline processing, which it is
// put into before the render's first block; afterwards it is back in real time, with the latency
// playback compensates. Shown with a click through plug-ins whose delay is longer offline: the
// format's reference "Offline Latency" (none in real time, 9,600 samples offline) and a delay of our
// own (240 and 1,200), alone and beside other plug-ins on other tracks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "assist/registrations.hpp"
#include "graph/wav_writer.hpp"
#include "script/plugin_instances.hpp"
#include "script/script_engine.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "testsupport/float_wav.hpp"
#include "testsupport/null_host.hpp"
#include "testsupport/scoped_env.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace fs = std::filesystem;
namespace m = daw::model;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kClick = 24000;
const fs::path kReference = REFERENCE_CLAP_BUNDLE;
const fs::path kDelay = fs::path(TEST_PROBE_PLUGIN_DIR) / "orvo_test_delay.clap";

// Two seconds of silence but for one sample at kClick.
void write_click(const fs::path& path) {
    constexpr std::uint32_t frames = 2 * kRate;
    auto bytes = graph::wav_header(graph::RenderFormat::Float32, 1, kRate, frames * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const float v = i == kClick ? 0.5f : 0.0f;
        unsigned char b[4];
        std::memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// The frame of the loudest sample of a stereo render's left channel.
std::size_t click_frame(const fs::path& file) {
    const std::vector<float> samples = testsupport::read_float_wav(file);
    std::size_t best = 0;
    for (std::size_t i = 0; i < samples.size(); i += 2)
        if (std::abs(samples[i]) > std::abs(samples[best])) best = i;
    return best / 2;
}

struct Plugin {
    fs::path bundle;
    std::string id;
    std::uint32_t realtime_latency;
};
const Plugin kOfflineLatency{kReference, "com.github.free-audio.clap.offline-latency", 0};
const Plugin kFixedLatency{kReference, "com.github.free-audio.clap.latency", 9600};
const Plugin kOwnDelay{kDelay, "org.orvo.test.delay", 240};

// Track 1 holds the click; the plug-ins go on the tracks the cases name, as inserts 11, 12, ...
struct Fixture {
    Fixture() {
        env.set("CLAP_PATH", kReference.parent_path().string() + ":" + kDelay.parent_path().string());
        env.set("HOME", dir.path.string());
        env.set("XDG_DATA_HOME", (dir.path / "data").string());
        shared.emplace(script::share_session(script::testing::make_session(script::testing::two_tracks(), dir.path)));
        script::session_plugin_instances(session()).client.host = PLUGIN_HOST;
        static std::once_flag installed;
        std::call_once(installed, assist::install_script_functions);
        engine = script::build_script_engine(*shared);
        write_click(dir.path / "click.wav");
        EXPECT_TRUE(script::import_files(session(), {{m::TrackId{1}, "click.wav"}}, 0.0));
    }
    ~Fixture() {
        engine.reset();
        shared.reset();
    }
    script::ScriptSession& session() { return **shared->lock(); }
    void add(const Plugin& plugin, std::uint64_t track) {
        m::PluginInsert insert;
        insert.id = m::InsertId{next_insert++};
        insert.plugin = m::PluginRef{m::PluginFormat::Clap, plugin.bundle, plugin.id, plugin.id};
        ASSERT_TRUE(script::apply_session_edit(session(), m::edits::AddPluginInsert{insert, m::TrackId{track}, 0}));
    }
    void run(const std::string& code) {
        auto r = engine->eval(code);
        EXPECT_TRUE(r) << code << ": " << (r ? "" : r.error().to_string());
    }
    std::int64_t latency_of(std::uint64_t insert) {
        auto r = engine->eval(fmt::format("plugin_status({}).latency", insert));
        EXPECT_TRUE(r) << (r ? "" : r.error().to_string());
        return r ? r->flat().as_int() : -1;
    }
    std::string status_of(std::uint64_t insert) {
        auto r = engine->eval(fmt::format("plugin_status({}).to_json()", insert));
        return r ? std::string(r->flat().as_string()) : r.error().to_string();
    }
    script::testing::TempFolder dir;
    testsupport::ScopedEnv env;
    std::optional<script::SharedSession> shared;
    std::unique_ptr<rhai::Engine> engine;
    std::uint64_t next_insert = 11;
};

TEST(RenderLatency, EveryRenderPlacesTheClickOnItsFrame) {
    if (!fs::exists(kReference)) GTEST_SKIP() << kReference << " is not on this machine";
    struct Case {
        const char* label;
        std::vector<std::pair<Plugin, std::uint64_t>> plugins;  // and their tracks
    };
    const std::vector<Case> cases{
        {"the reference alone", {{kOfflineLatency, 1}}},
        {"our delay alone", {{kOwnDelay, 1}}},
        {"beside others", {{kOfflineLatency, 1}, {kOwnDelay, 2}, {kFixedLatency, 2}}},
        {"after others", {{kOwnDelay, 1}, {kOfflineLatency, 1}, {kOwnDelay, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fixture f;
        for (const auto& [plugin, track] : c.plugins) f.add(plugin, track);
        // The same project again and again: by the script's render, by the measuring renders'
        // path, and each once more while playback holds the session's plug-ins.
        std::vector<std::string> renders{"render_wav(\"a.wav\", 2.0)", "render_wav(\"b.wav\", 2.0)",
                                         "render_range(\"c.wav\", #{})"};
        for (const std::string& code : renders) f.run(code);
        {
            testsupport::PlainNullHost audio(engine::NullPace::Fast);
            f.run("open_playback(); play();");
            f.run("render_wav(\"d.wav\", 2.0)");
            f.run("render_range(\"e.wav\", #{})");
            f.run("stop(); close_playback();");
        }
        for (const char* file : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"})
            EXPECT_EQ(click_frame(f.dir.path / file), kClick) << file;
        for (std::uint64_t i = 0; i < c.plugins.size(); ++i)
            EXPECT_EQ(f.latency_of(11 + i), c.plugins[i].first.realtime_latency)
                << "insert " << 11 + i << ": " << f.status_of(11 + i);
    }
}

}  // namespace
