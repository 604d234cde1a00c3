#include "shell/peak_memory.hpp"

#include <algorithm>

#include "shell/translation.hpp"

namespace daw::shell {

std::optional<std::string> note_peaks_and_clipping(PeakMemory& memory, const gui::GuiUpdate& update,
                                                   std::chrono::steady_clock::time_point now) {
    for (const auto& peaks : update.track_peaks) {
        auto& stored = memory.track_peaks[peaks.track];
        stored.first = std::max(stored.first, peaks.left);
        stored.second = std::max(stored.second, peaks.right);
    }
    if (!update.playback) return std::nullopt;
    const engine::PlaybackState& playback = *update.playback;
    if (playback.playing) {
        memory.master_peak.first = std::max(memory.master_peak.first, playback.peak_left);
        memory.master_peak.second = std::max(memory.master_peak.second, playback.peak_right);
    }
    const std::uint64_t seen = std::exchange(memory.master_clips_seen, playback.clipped_samples);
    if (playback.clipped_samples <= seen) return std::nullopt;
    if (memory.last_clip_notice && now - *memory.last_clip_notice < std::chrono::seconds(3)) return std::nullopt;
    memory.last_clip_notice = now;
    return std::string(tr("Master clipping"));
}

}  // namespace daw::shell
