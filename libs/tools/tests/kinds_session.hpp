#pragma once
// What the tests of a plug-in latency heard while playing share: mono float WAVs made sample by
// sample, the test plug-in's bundle set up in a home of the test's own, and a session playing two
// files on two tracks, the second one through that plug-in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "graph/wav_writer.hpp"
#include "script/plugin_instances.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "testsupport/plugin_home.hpp"
#include "testsupport/scoped_env.hpp"
#include "testsupport/script_fixture.hpp"

namespace daw::tools::testing {

inline void write_mono_wav(const std::filesystem::path& path, std::uint32_t rate, std::uint32_t frames,
                           const std::function<float(std::uint32_t)>& sample) {
    auto bytes = graph::wav_header(graph::RenderFormat::Float32, 1, rate, frames * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const float v = sample(i);
        unsigned char b[4];
        std::memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The bundle as the test's home holds it; none, the test failed, where the build left it out.
inline std::optional<std::filesystem::path> bundle_at_home(testsupport::ScopedEnv& env, const std::filesystem::path& dir,
                                                           const std::filesystem::path& bundle, model::PluginFormat format) {
    if (!std::filesystem::exists(bundle)) {
        ADD_FAILURE() << bundle << " is missing";
        return std::nullopt;
    }
    return testsupport::plugin_home(env, dir, bundle, format == model::PluginFormat::Vst3, PLUGIN_HOST);
}

// A session of `first` and `second` (files in `dir`) on tracks of their own, the second one through
// `plugin` as insert 50; with `panned`, the first hard left and the second hard right. Returns the
// project as the session holds it.
inline model::Project two_tracks_through(script::ScriptSession& s, const std::string& first, const std::string& second,
                                         const model::PluginRef& plugin, bool panned) {
    script::session_plugin_instances(s).client.host = PLUGIN_HOST;
    EXPECT_TRUE(script::import_files(s, {{std::nullopt, first}, {std::nullopt, second}}, 0.0));
    model::Project project = s.project();
    if (project.tracks.size() < 2) return project;
    if (panned) {
        project.tracks[0].pan = -1.0f;
        project.tracks[1].pan = 1.0f;
    }
    model::PluginInsert insert;
    insert.id = model::InsertId{50};
    insert.plugin = plugin;
    project.tracks[1].inserts.push_back(insert);
    EXPECT_TRUE(script::replace_session_project(s, project, s.analyses));
    return s.project();
}

// The host reads a new latency back in its own idle pass, which a loaded machine may put off: the
// song waits for it (within a budget that holds under load) rather than running past it.
inline void await_read_back(script::ScriptSession& s) {
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !script::plugin_latency_changed(s) && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace daw::tools::testing
