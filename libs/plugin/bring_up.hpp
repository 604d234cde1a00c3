#pragma once
// An instrument's fresh instance (a host of its own, started while playing to take over from the
// running one at a swap) brought up to the place where it comes in: off the audio thread, it is
// given the blocks of the instrument's notes from where those still sounding there began, so that
// a plug-in that plays the same notes alike from the same start holds their voices as the running
// instance does, and the swap's crossfade between the two does not dip.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "graph/automation.hpp"
#include "graph/render_graph.hpp"
#include "plugin/hosted_insert.hpp"

namespace daw::plugin {

// Where the history of what sounds at `at` begins: the start of the earliest note that sounds
// there, or of one that overlaps, or ended less than `tail` frames before, one already counted
// (its release may still sound); a note the sustain pedal holds on sounds until the pedal lifts.
// Nothing sounds: `at` itself. None when the history reaches further back than `longest` frames.
std::optional<std::uint64_t> notes_history_start(const graph::MidiSchedule& schedule, std::uint64_t at,
                                                 std::uint64_t tail, std::uint64_t longest) noexcept;

// Where a fresh instance's run (BringUp) starts for it to hold at `at` what the running instance
// holds, that one last reset at `struck` (struck_from) where known: the history of `at`, or, where
// that began before the reset (a start, a seek, a loop's return), the reset itself, the notes that
// span it struck there (`chased`); before the first of the live notes it holds, struck at
// `live_from`. None when the run would be longer than `longest` frames.
struct RunStart {
    std::uint64_t from = 0;
    bool chased = false;
    bool operator==(const RunStart&) const = default;
};
std::optional<RunStart> bring_up_start(const graph::MidiSchedule& schedule, std::uint64_t at,
                                       std::optional<std::uint64_t> struck, std::uint64_t tail,
                                       std::uint64_t longest,
                                       std::optional<std::uint64_t> live_from = std::nullopt) noexcept;

// A run over one instrument's events, from a fresh instance's silence at `from` on, or, `chased`,
// from `from` itself with the notes that span it struck there, as the graph strikes them after a
// jump; besides, live input's sustain pedals held down from its start on the channels of
// `live.pedals`, its other controllers (by frame) given at their frames and the notes of `live`
// (by frame) struck at theirs (at its start those before it), those let go ended at the next
// block. The node (and the graph that holds it) must outlive the run.
struct LiveInput {
    std::vector<graph::LiveNote> notes;
    std::uint16_t pedals = 0;
    std::vector<graph::LiveControl> controls;
};
class BringUp {
public:
    BringUp(const PluginHostClient& plugin, const graph::InstrumentNode& instrument, std::uint64_t from,
            double tempo_bpm, bool chased = false, LiveInput live = {});
    const LiveInput& live_input() const noexcept { return live_; }
    // Plays on up to `to` in blocks of at most `block` frames whose edges fall on `to` less whole
    // blocks, where those of a callback of `block` frames ending there would: false when the host
    // did not answer a block by `deadline`, or when at the pace it keeps it would not get to `to`
    // by then (the instance then holds some of the notes).
    bool run_to(std::uint64_t to, std::size_t block, std::chrono::steady_clock::time_point deadline);
    std::uint64_t position() const noexcept { return position_; }
    std::uint64_t from() const noexcept { return from_; }

private:
    bool run_block(std::uint64_t at, std::size_t n, std::chrono::steady_clock::time_point deadline);
    // The live notes struck in the block of `n` frames at `at` into its notes, and the live
    // pedals into its controllers.
    void give_live_input(std::uint64_t at, std::size_t n, bool first);

    HostedInsertProcessor processor_;
    const graph::InstrumentNode& instrument_;
    std::uint64_t from_ = 0;
    std::uint64_t position_ = 0;
    double tempo_ = 120.0;
    bool first_ = true;
    bool chased_ = false;
    LiveInput live_;
    std::size_t live_given_ = 0;
    std::size_t controls_given_ = 0;
    std::vector<graph::LiveNote> letting_go_;  // struck in the last block, let go in the next
    graph::ParamEventList params_{graph::kEventListCapacity};
    graph::NoteEventList notes_{graph::kEventListCapacity};
    graph::ControlEventList controls_{graph::kEventListCapacity};
};

}  // namespace daw::plugin
