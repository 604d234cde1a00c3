#pragma once
// What the window remembers of the levels it was sent: each track's highest peaks since the
// window opened and the master's highest while playing (the spoken reports read them), and the
// "Master clipping" notice, given when the master's clip count rises, at most once in 3 seconds.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "gui/status.hpp"
#include "model/ids.hpp"

namespace daw::shell {

struct PeakMemory {
    std::map<model::TrackId, std::pair<float, float>> track_peaks;  // left, right
    std::pair<float, float> master_peak{0.0f, 0.0f};
    std::uint64_t master_clips_seen = 0;
    std::optional<std::chrono::steady_clock::time_point> last_clip_notice;
};

// Takes in one status record; returns the notice text to show, if any.
std::optional<std::string> note_peaks_and_clipping(PeakMemory& memory, const gui::GuiUpdate& update,
                                                   std::chrono::steady_clock::time_point now);

}  // namespace daw::shell
