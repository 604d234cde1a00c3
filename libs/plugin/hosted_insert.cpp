/*
 * Turns the graph's calls into requests on one plug-in instance, and builds the nodes that make
 * such processors. A call either runs whole, each chunk posted and collected in turn, or in
 * halves, where pending_ records that a collect is due. Transport and side chain are set before
 * the call, read while its chunks are built, and dropped at its end. Input of a chunk that could
 * not be posted is kept in owed_ and goes ahead of the next one. A node's ahead_ decides which
 * kind of processor it makes and how much latency it reports.
 */
#include "plugin/hosted_insert.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "plugin/ahead_insert.hpp"

namespace daw::plugin {

HostedInsertProcessor::HostedInsertProcessor(const PluginHostClient& plugin) : runner_(runner_state_of(plugin)) {}

// Harmless after an explicit leave: pending_ is false by then, so the instance's shared in_flight
// flag is not cleared a second time, when another processor may hold it.
HostedInsertProcessor::~HostedInsertProcessor() { leave(); }

void HostedInsertProcessor::leave() noexcept {
    // A block posted and never collected (the reset of end_notes, or the graph faulted between)
    // leaves the instance free.
    if (std::exchange(pending_, false) && runner_.posted) runner_.in_flight->store(0, std::memory_order_release);
    runner_.posted = false;
}

// The event spans go over whole, with start and end marking the chunk's window in them: offset
// 2048 with 952 frames gives 2048 to 3000. The transport moves along by the same offset, so a call
// at position 48000 has its second chunk at 50048.
BlockInput HostedInsertProcessor::chunk_input(std::span<const graph::ParamEvent> params,
                                              std::span<const graph::NoteEvent> notes,
                                              std::span<const graph::ControlEvent> controls, std::size_t offset,
                                              std::size_t frames) noexcept {
    BlockInput input;
    input.params = params;
    input.notes = notes;
    input.controls = controls;
    input.start = static_cast<std::uint32_t>(offset);
    input.end = static_cast<std::uint32_t>(offset + frames);
    if (call_transport_) runner_.transport = Transport{call_transport_->position + offset, call_transport_->tempo};
    if (sidechain_pending_) {
        // Both ends are clamped to the frames stored, so a chunk past them gets an empty span
        // instead of an out-of-range subspan. With 512 frames stored, the chunk at 0 sees 0 to 512
        // and the one at 2048 sees none.
        const std::size_t start = std::min(offset, sidechain_frames_);
        const std::size_t end = std::min(offset + frames, sidechain_frames_);
        input.sidechain_left = std::span<const float>(sidechain_left_).subspan(start, end - start);
        input.sidechain_right = std::span<const float>(sidechain_right_).subspan(start, end - start);
    }
    return input;
}

void HostedInsertProcessor::end_call() noexcept {
    call_transport_.reset();
    sidechain_pending_ = false;
}

bool HostedInsertProcessor::process(std::span<float> left, std::span<float> right,
                                    std::span<const graph::ParamEvent> params, std::span<const graph::NoteEvent> notes,
                                    std::span<const graph::ControlEvent> controls, graph::Budget budget) noexcept {
    bool all = true;
    if (!right.empty()) {
        // Rounded up so that a short last chunk counts: 5000 frames make three chunks of 2048,
        // 2048 and 904.
        const std::size_t chunks = std::min((left.size() + kHostedChunkFrames - 1) / kHostedChunkFrames,
                                            (right.size() + kHostedChunkFrames - 1) / kHostedChunkFrames);
        for (std::size_t k = 0; k < chunks; ++k) {
            const std::size_t offset = k * kHostedChunkFrames;
            const auto l = left.subspan(offset, std::min(left.size() - offset, kHostedChunkFrames));
            const auto r = right.subspan(offset, std::min(right.size() - offset, kHostedChunkFrames));
            // Live, every chunk shares the callback's deadline; offline, each has its own wait.
            const auto deadline = budget.due(graph::Budget::Clock::now());
            // `all` stands last so that a failed chunk does not short-circuit the later ones,
            // which still have to carry their events. A chunk that was not posted is not
            // collected.
            all = post_owing(l, r, chunk_input(params, notes, controls, offset, l.size()), deadline) &&
                  collect_hosted_block(runner_, l, r, deadline) && all;
        }
    }
    end_call();
    return all;
}

bool HostedInsertProcessor::post(std::span<const float> left, std::span<const float> right,
                                 std::span<const graph::ParamEvent> params, std::span<const graph::NoteEvent> notes,
                                 std::span<const graph::ControlEvent> controls, const graph::Budget& budget) noexcept {
    // Refused before end_call, so the transport and side chain set for this call are still there
    // for a process call made instead.
    if (pending_ || left.empty() || left.size() != right.size() || left.size() > kHostedChunkFrames) return false;
    (void)post_owing(left, right, chunk_input(params, notes, controls, 0, left.size()),
                     budget.due(graph::Budget::Clock::now()));
    end_call();
    // Set even when the hand-over failed, since the caller was told true and has to collect; the
    // failed input already waits in owed_.
    pending_ = true;
    return true;
}

bool HostedInsertProcessor::post_owing(std::span<const float> left, std::span<const float> right,
                                       const BlockInput& input, graph::Budget::Clock::time_point deadline) noexcept {
    if (!post_hosted_block(runner_, left, right, owed_.ahead_of(input), deadline)) {
        owed_.owe(input);
        return false;
    }
    owed_.given();
    return true;
}

// True means that collect has nothing to wait for, not that it will succeed: nothing is pending,
// nothing was posted, the block is back, or the host is gone.
bool HostedInsertProcessor::collect_ready() const noexcept {
    return !pending_ || !runner_.posted || block_returned(*runner_.block) || !runner_.alive->load(std::memory_order_acquire);
}

bool HostedInsertProcessor::collect(std::span<float> left, std::span<float> right, const graph::Budget& budget) noexcept {
    // Clears the mark first, so a second collect for the same post answers false. The deadline is
    // worked out afresh here, not carried over from post.
    if (!std::exchange(pending_, false)) return false;
    return collect_hosted_block(runner_, left, right, budget.due(graph::Budget::Clock::now()));
}

bool HostedInsertProcessor::continue_from(graph::InsertProcessor& previous) noexcept {
    // The instance held by a block nobody collects would play this processor's chunks dry.
    if (auto* ahead = dynamic_cast<AheadInsertProcessor*>(&previous); ahead && ahead->shares_block_with(runner_))
        ahead->let_go();
    // What the blocks its predecessor dropped owe the plug-in is this processor's to give.
    if (auto* hosted = dynamic_cast<HostedInsertProcessor*>(&previous);
        hosted && hosted != this && hosted->runner_.block == runner_.block)
        owed_.take_from(hosted->owed_);
    // The instance runs on in its host, whichever processor calls it.
    return true;
}

void HostedInsertProcessor::end_notes() noexcept {
    // A block still out holds the host: the next processor's reset will end the notes instead.
    if (pending_) return;
    static constexpr std::array<float, kEndNotesFrames> kSilence{};
    // A transport or side chain set for a call that never ran must not outlive this point.
    end_call();
    runner_.reset = true;
    if (runner_.block) runner_.block->forget_live_notes();
    owed_.clear();
    BlockInput input;
    input.end = static_cast<std::uint32_t>(kEndNotesFrames);
    // Nobody waits for the answer; the instance is freed with the processor.
    pending_ = post_hosted_block(runner_, kSilence, kSilence, input, graph::Budget::Clock::time_point::max());
}

// Sends nothing itself: the mark goes with a later block, and continue_without_reset can still
// take it back. pending_ is untouched, so a block already posted must still be collected.
void HostedInsertProcessor::request_reset() noexcept {
    // The reset ends whatever the plug-in holds, and the graph strikes again what sounds on at
    // the new place: nothing owed from before the jump is wanted. What blocks dropped after it
    // owe still goes, the strikes at the new place with it.
    owed_.clear();
    runner_.reset = true;
    if (runner_.block) runner_.block->forget_live_notes();
    runner_.failures = 0;
    runner_.skips = 0;
}

// Copies the samples, so the caller's buffers are free on return. The shortest of both channels
// and one chunk sets the length.
void HostedInsertProcessor::set_sidechain_input(std::span<const float> left, std::span<const float> right) noexcept {
    const std::size_t n = std::min({left.size(), right.size(), kHostedChunkFrames});
    std::copy_n(left.data(), n, sidechain_left_.data());
    std::copy_n(right.data(), n, sidechain_right_.data());
    sidechain_pending_ = true;
    sidechain_frames_ = n;
}

void HostedInsertProcessor::set_transport(std::uint64_t position, double tempo_bpm) noexcept {
    call_transport_ = Transport{position, tempo_bpm};
}

std::string HostedInsert::debug_text() const {
    // The opening quote is added here and the closing one by the format string, so neither is
    // escaped. An id of a"b prints as "a\"b".
    std::string quoted = "\"";
    for (char c : plugin_->loaded().descriptor.id) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return fmt::format("HostedInsert {{ plugin: {}\" }}", quoted);
}

HostedInsert::HostedInsert(SharedPluginSession plugin, std::uint32_t latency, std::uint32_t ahead)
    : plugin_(std::move(plugin)), latency_(latency) {
    // Checks through plugin_, as the parameter has been moved from. If the queue does not fit,
    // ahead_ stays 0 and the node acts as an ordinary one throughout.
    if (fits_behind(ahead, plugin_->block()->capacity())) ahead_ = ahead;
}

std::uint32_t HostedInsert::latency() const { return latency_ + played_behind(); }

std::uint32_t HostedInsert::played_behind() const noexcept { return ahead_ > 0 ? ahead_ + kBridgeFrames : 0; }

std::unique_ptr<graph::InsertProcessor> HostedInsert::make_processor(std::size_t) const {
    // Passes the plug-in's own latency_, not latency(), which already includes the slack and the
    // bridge.
    if (ahead_ > 0) return std::make_unique<AheadInsertProcessor>(*plugin_, ahead_, latency_);
    return std::make_unique<HostedInsertProcessor>(*plugin_);
}

graph::InsertInstances played_ahead(const graph::InsertInstances& nodes, std::uint32_t ahead,
                                    const std::set<model::InsertId>& immediate) {
    // Works on a copy, so the given nodes stay as they are; those skipped below remain shared
    // between both sets.
    graph::InsertInstances out = nodes;
    for (auto& [id, node] : out) {
        const auto* hosted = dynamic_cast<const HostedInsert*>(node.get());
        if (!hosted || hosted->ahead() > 0 || immediate.contains(id)) continue;
        // hosted->latency() is the plug-in's own figure here, because nodes already played ahead
        // were skipped; otherwise slack and bridge would count twice.
        node = std::make_shared<HostedInsert>(hosted->plugin(), hosted->latency(), ahead);
    }
    return out;
}

std::optional<graph::ParamInfo> HostedInsert::parameter(std::uint32_t param_id) const {
    for (const auto& p : plugin_->loaded().params)
        if (p.id == param_id) return graph::ParamInfo{p.min, p.max, p.stepped};
    return std::nullopt;
}

}  // namespace daw::plugin
