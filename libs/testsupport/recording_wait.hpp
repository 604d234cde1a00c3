#pragma once
// What the tests of a running audio take wait for.
#include <algorithm>
#include <array>
#include <mutex>

#include "graph/live_input.hpp"
#include "script/audio_recorder.hpp"

namespace daw::testsupport {

// Whether the take already holds the input's sound (a left peak of `level`) and more frames than
// the latencies and the capture backlog that the clip's placement skips.
inline bool take_holds_input(script::RecordingPreview& preview, float level) {
    std::lock_guard guard(preview.lock);
    return preview.peaks.size() * script::kPreviewFrames > 2 * graph::kMonitorFrames &&
           std::any_of(preview.peaks.begin(), preview.peaks.end(),
                       [level](const std::array<float, 4>& p) { return p[1] == level; });
}

}  // namespace daw::testsupport
