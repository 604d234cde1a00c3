#pragma once
// A window backend on a small in-memory project, and a worker on it with a counting repaint sink.
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

#include "gui/backend.hpp"
#include "gui/worker.hpp"
#include "script/session_save.hpp"
#include "testsupport/script_fixture.hpp"
#include "testsupport/wait.hpp"

namespace daw::gui::testing {

using script::testing::TempFolder;
using script::testing::two_tracks;

struct CountingRepaint final : RepaintSink {
    void request_repaint() noexcept override { ++count; }
    std::atomic<std::uint64_t> count{0};
};

inline GuiBackend backend_on(model::Project project, const std::filesystem::path& folder) {
    auto backend = gui_backend_for(std::move(project), folder);
    EXPECT_TRUE(backend) << (backend ? "" : backend.error());
    return std::move(*backend);
}

// Two tracks, the first holding clips 5, 6, ... of one mono 48 kHz source "tone.wav" of `frames`
// frames, each at its (start, length) in seconds.
inline model::Project tone_clips(std::uint64_t frames, const std::vector<std::pair<double, double>>& clips) {
    model::Project p = two_tracks();
    model::AudioSource source;
    source.id = model::AudioSourceId{1};
    source.path = "tone.wav";
    source.sample_rate = 48000;
    source.channels = 1;
    source.duration_frames = frames;
    p.audio_sources.push_back(source);
    std::uint64_t id = 5;
    for (const auto& [start, length] : clips) {
        model::Clip clip;
        clip.id = model::ClipId{id++};
        clip.name = "tone";
        clip.source_id = source.id;
        clip.timeline_start_sec = start;
        clip.duration_sec = length;
        p.tracks[0].clips.push_back(clip);
    }
    return p;
}

// A project file of `tracks` tracks named T1, T2, ...
inline void write_project(const std::filesystem::path& path, const std::string& name, std::size_t tracks) {
    model::Project p = model::project_new(name, 48000, 120.0);
    for (std::size_t i = 1; i <= tracks; ++i)
        p.tracks.push_back(model::track_new(model::TrackId{i}, "T" + std::to_string(i)));
    ASSERT_TRUE(script::write_project_atomically(p, path));
}

// The newest status record that satisfies `done`, taking records until one does.
template <class Done>
std::optional<GuiUpdate> update_where(ControlHandle& handle, Done done) {
    std::optional<GuiUpdate> found;
    const bool ok = testsupport::eventually([&] {
        auto [status, update] = handle.updates.recv_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
        if (update && done(*update)) found = std::move(update);
        return found.has_value() || status == RecvStatus::Closed;
    });
    if (!ok) return std::nullopt;
    return found;
}

}  // namespace daw::gui::testing
