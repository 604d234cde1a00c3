#pragma once
// The processing graph's node for one plug-in insert or instrument whose plug-in runs in a host
// process, and the block processor it makes. Audio goes through the instance's shared block in
// chunks of at most 2048 frames; a chunk the host does not bring back (host gone, too slow,
// failing, block busy) is left as it was and counted as missed, so the graph plays the dry signal
// for an insert and silence for an instrument, and the audio thread never waits past its budget.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "graph/node_processor.hpp"
#include "graph/source_prep_graph.hpp"
#include "plugin/client.hpp"
#include "plugin/owed_events.hpp"

namespace daw::plugin {

inline constexpr std::size_t kHostedChunkFrames = 2048;
// The block of silence that carries a retired instrument's reset (InsertProcessor::end_notes).
inline constexpr std::size_t kEndNotesFrames = 64;

class HostedInsertProcessor final : public graph::InsertProcessor {
public:
    explicit HostedInsertProcessor(const PluginHostClient& plugin);
    ~HostedInsertProcessor() override;
    HostedInsertProcessor(const HostedInsertProcessor&) = delete;
    HostedInsertProcessor& operator=(const HostedInsertProcessor&) = delete;

    bool process(std::span<float> left, std::span<float> right, std::span<const graph::ParamEvent> params,
                 std::span<const graph::NoteEvent> notes, std::span<const graph::ControlEvent> controls,
                 graph::Budget budget) noexcept override;
    // A block of at most one chunk goes over in halves.
    bool post(std::span<const float> left, std::span<const float> right, std::span<const graph::ParamEvent> params,
              std::span<const graph::NoteEvent> notes, std::span<const graph::ControlEvent> controls,
              const graph::Budget& budget) noexcept override;
    bool collect_ready() const noexcept override;
    bool collect(std::span<float> left, std::span<float> right, const graph::Budget& budget) noexcept override;
    // Also forgets earlier failures: a restarted render tries the host at once.
    void request_reset() noexcept override;
    void continue_without_reset() noexcept override { runner_.reset = false; }
    // From one played behind the graph: the instance's block is this one's from then on.
    bool continue_from(graph::InsertProcessor& previous) noexcept override;
    void end_notes() noexcept override;
    void leave() noexcept override;
    void set_offline(bool offline) noexcept override { runner_.offline = offline; }
    void set_sidechain_input(std::span<const float> left, std::span<const float> right) noexcept override;
    void set_transport(std::uint64_t position, double tempo_bpm) noexcept override;
    void note_live(const graph::NoteEvent& note, std::uint64_t frame) noexcept override {
        plugin::note_live(runner_, note, frame);
    }
    void pedal_live(std::uint8_t channel, bool down) noexcept override { plugin::pedal_live(runner_, channel, down); }
    void control_live(const graph::LiveControl& control) noexcept override { plugin::control_live(runner_, control); }

private:
    // The input of the chunk at `offset` of `frames` frames, taking the call's transport and side chain.
    BlockInput chunk_input(std::span<const graph::ParamEvent> params, std::span<const graph::NoteEvent> notes,
                           std::span<const graph::ControlEvent> controls, std::size_t offset, std::size_t frames) noexcept;
    void end_call() noexcept;
    // Hands `input` over (post_hosted_block) with what earlier dropped blocks owe ahead of it.
    bool post_owing(std::span<const float> left, std::span<const float> right, const BlockInput& input,
                    graph::Budget::Clock::time_point deadline) noexcept;

    RunnerState runner_;
    OwedEvents owed_;
    bool pending_ = false;  // post returned true and collect is due
    std::optional<Transport> call_transport_;
    bool sidechain_pending_ = false;
    std::size_t sidechain_frames_ = 0;
    std::array<float, kHostedChunkFrames> sidechain_left_{};
    std::array<float, kHostedChunkFrames> sidechain_right_{};
};

// Immutable once made; a new node is made for a running plug-in at every synchronisation.
class HostedInsert final : public graph::HostedInsert {
public:
    HostedInsert(SharedPluginSession plugin, std::uint32_t latency) : plugin_(std::move(plugin)), latency_(latency) {}
    // Played `ahead` frames behind the graph (AheadInsertProcessor), which its latency counts,
    // where the instance's block holds a queue of that many; otherwise as above.
    HostedInsert(SharedPluginSession plugin, std::uint32_t latency, std::uint32_t ahead);

    // HostedInsert { plugin: "<descriptor id>" }
    std::string debug_text() const override;
    std::unique_ptr<graph::InsertProcessor> make_processor(std::size_t insert_index) const override;
    // The instance runs on in its host whatever latency it reports.
    bool keeps_stream() const noexcept override { return true; }
    // From the parameter list the host answered at load: the graph automates only these.
    std::optional<graph::ParamInfo> parameter(std::uint32_t param_id) const override;
    // The plug-in's own and, played behind the graph, the slack and the bridge.
    std::uint32_t latency() const override;
    std::uint32_t played_behind() const noexcept override;
    std::uint32_t ahead() const noexcept { return ahead_; }
    const void* instance() const noexcept override { return plugin_.get(); }
    // Nanoseconds the host has spent processing this plug-in's blocks.
    std::uint64_t host_time() const noexcept { return plugin_->plugin_process_stats().busy_nanos; }
    std::optional<std::uint64_t> processing_nanos() const noexcept override { return host_time(); }
    const SharedPluginSession& plugin() const noexcept { return plugin_; }
    // An instance to be brought up to its place before a swap carries what its run writes (the
    // record is the node's only part written after it is made, and only before the swap).
    // It also knows the instance it replaces, to start where that one's voices began.
    void carry_brought_up(std::shared_ptr<graph::BroughtUp> record, std::weak_ptr<const SharedBlock> replaced = {}) noexcept {
        brought_up_ = std::move(record);
        replaced_ = std::move(replaced);
    }
    // The replaced instance's struck_from, while it runs.
    std::optional<std::uint64_t> replaced_struck_from() const noexcept {
        const auto block = replaced_.lock();
        return block ? block->struck_from() : std::nullopt;
    }
    // The live notes the replaced instance holds, the channels whose sustain pedal live input
    // holds down there and the other controllers it moved, while it runs.
    std::vector<graph::LiveNote> replaced_live_notes() const {
        const auto block = replaced_.lock();
        return block ? block->live_notes() : std::vector<graph::LiveNote>{};
    }
    std::uint16_t replaced_live_pedals() const noexcept {
        const auto block = replaced_.lock();
        return block ? block->live_pedals() : 0;
    }
    std::vector<graph::LiveControl> replaced_live_controls() const {
        const auto block = replaced_.lock();
        return block ? block->live_controls() : std::vector<graph::LiveControl>{};
    }
    const graph::BroughtUp* brought_up() const noexcept override { return brought_up_.get(); }
    const std::shared_ptr<graph::BroughtUp>& brought_up_record() const noexcept { return brought_up_; }
    std::optional<std::uint64_t> struck_from() const noexcept override { return plugin_->block()->struck_from(); }
    std::optional<graph::LiveNote> live_note(std::uint8_t channel, std::uint8_t key) const noexcept override {
        return plugin_->block()->live_note(channel, key);
    }

private:
    SharedPluginSession plugin_;
    std::uint32_t latency_;
    std::uint32_t ahead_ = 0;
    std::shared_ptr<graph::BroughtUp> brought_up_;
    std::weak_ptr<const SharedBlock> replaced_;
};

// The live graph's nodes: those of `nodes` played `ahead` frames behind it, but for the inserts
// of `immediate` (the tracks being played in or recorded, whose player hears them at once).
graph::InsertInstances played_ahead(const graph::InsertInstances& nodes, std::uint32_t ahead,
                                    const std::set<model::InsertId>& immediate);

}  // namespace daw::plugin
