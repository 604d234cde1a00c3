#include "plugin/bring_up.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace daw::plugin {

std::optional<std::uint64_t> notes_history_start(const graph::MidiSchedule& schedule, std::uint64_t at,
                                                 std::uint64_t tail, std::uint64_t longest) noexcept {
    std::uint64_t start = at;
    // From the latest note back (they are sorted by start): once a note is counted, every earlier
    // one is measured against its start; later ones lie within the history already.
    for (auto it = schedule.notes.rbegin(); it != schedule.notes.rend(); ++it) {
        if (it->start >= start) continue;
        if (it->end + tail >= start) start = it->start;
    }
    if (at - start > longest) return std::nullopt;
    return start;
}

BringUp::BringUp(const PluginHostClient& plugin, const graph::InstrumentNode& instrument, std::uint64_t from,
                 double tempo_bpm)
    : processor_(plugin), instrument_(instrument), from_(from), position_(from), tempo_(tempo_bpm) {}

bool BringUp::run_block(std::uint64_t at, std::size_t n, std::chrono::steady_clock::time_point deadline) {
    params_.clear();
    for (const graph::AutomationLane& lane : instrument_.insert.param_lanes) graph::lane_block_events(lane, at, n, params_);
    graph::note_events(instrument_.schedule, at, n, false, notes_);
    // The first block gives every controller its value there, as the graph's chase would.
    graph::control_events(instrument_.schedule, at, n, std::exchange(first_, false), controls_);
    std::vector<float> left(n, 0.0f), right(n, 0.0f);
    processor_.set_transport(at, tempo_);
    return processor_.process(left, right, params_.view(), notes_.view(), controls_.view(),
                              graph::Budget{deadline, {}});
}

bool BringUp::run_to(std::uint64_t to, std::size_t block, std::chrono::steady_clock::time_point deadline) {
    block = std::clamp<std::size_t>(block, 1, kHostedChunkFrames);
    if (to <= position_) return to == position_;
    std::uint64_t at = position_;
    // The first block starts on an edge at or before the run's start: silence before the notes.
    if (position_ == from_) {
        const std::uint64_t whole = (to - from_ + block - 1) / block * block;
        if (whole <= to) at = to - whole;
    }
    while (at < to) {
        const std::uint64_t part = (to - at) % block;
        const std::size_t n = part == 0 ? block : static_cast<std::size_t>(part);
        if (!run_block(at, n, deadline)) return false;
        at += n;
    }
    position_ = to;
    return true;
}

}  // namespace daw::plugin
