#pragma once
// What the tests of a running audio take hear and wait for.
#include <algorithm>
#include <array>
#include <mutex>

#include <memory>
#include <vector>

#include "engine/audio_host.hpp"
#include "engine/null_backend.hpp"
#include "graph/live_input.hpp"
#include "script/audio_recorder.hpp"

namespace daw::testsupport {

// For its lifetime the default audio host is a null host whose one device hears a steady input:
// channel c holds levels[c], and the channels past the list its last level.
struct SteadyInputHost {
    explicit SteadyInputHost(std::vector<float> levels) {
        engine::NullHostSpec spec;
        engine::NullDeviceSpec device = engine::plain_null_device("Null audio device");
        device.input_source = [levels = std::move(levels)](engine::SampleBuffer buffer, std::uint16_t channels,
                                                           std::uint64_t) {
            auto* samples = static_cast<float*>(buffer.data);
            for (std::size_t i = 0; i < buffer.samples; ++i) samples[i] = levels[std::min<std::size_t>(i % channels, levels.size() - 1)];
        };
        spec.devices.push_back(std::move(device));
        spec.default_output = 0;
        spec.default_input = 0;
        // Paced by the clock like a real duplex device: a free-running output could play a whole
        // project while a starved input thread delivered nothing, leaving a take of silence.
        spec.pace = engine::NullPace::RealTime;
        engine::set_default_host(std::make_shared<engine::NullHost>(std::move(spec)));
    }
    ~SteadyInputHost() { engine::set_default_host(nullptr); }
    SteadyInputHost(const SteadyInputHost&) = delete;
    SteadyInputHost& operator=(const SteadyInputHost&) = delete;
};

// Whether the take already holds the input's sound (a left peak of `level`) and more frames than
// the latencies and the capture backlog that the clip's placement skips.
inline bool take_holds_input(script::RecordingPreview& preview, float level) {
    std::lock_guard guard(preview.lock);
    return preview.peaks.size() * script::kPreviewFrames > 2 * graph::kMonitorFrames &&
           std::any_of(preview.peaks.begin(), preview.peaks.end(),
                       [level](const std::array<float, 4>& p) { return p[1] == level; });
}

}  // namespace daw::testsupport
