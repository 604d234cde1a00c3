#include "script/midi_input_state.hpp"

namespace daw::script {

bool MidiChangeChannel::try_send(const MidiControlChange& change) {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= kMidiInputQueueCapacity) return false;
    queue_.push_back(change);
    return true;
}

std::optional<MidiControlChange> MidiChangeChannel::try_receive() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    MidiControlChange change = queue_.front();
    queue_.pop_front();
    return change;
}

std::size_t MidiChangeChannel::size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

namespace {
std::size_t bit_of(std::uint8_t channel, std::uint8_t controller) {
    return static_cast<std::size_t>(channel) * kMidiControllers + controller;
}
}  // namespace

void MidiControllerBlock::mark(std::uint8_t channel, std::uint8_t controller, bool mapped) noexcept {
    if (channel >= kMidiChannels || controller >= kMidiControllers) return;
    const std::size_t bit = bit_of(channel, controller);
    const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
    if (mapped) words_[bit / 64].fetch_or(mask, std::memory_order_acq_rel);
    else words_[bit / 64].fetch_and(~mask, std::memory_order_acq_rel);
}

void MidiControllerBlock::store(const std::array<std::uint64_t, kWords>& words) noexcept {
    for (std::size_t i = 0; i < kWords; ++i) words_[i].store(words[i], std::memory_order_release);
}

bool MidiControllerBlock::marked(std::uint8_t channel, std::uint8_t controller) const noexcept {
    if (channel >= kMidiChannels || controller >= kMidiControllers) return false;
    const std::size_t bit = bit_of(channel, controller);
    return (words_[bit / 64].load(std::memory_order_acquire) >> (bit % 64)) & 1u;
}

SessionMidiInput session_midi_input_state() {
    auto channel = std::make_shared<MidiChangeChannel>();
    SessionMidiInput state;
    state.sender = channel;
    state.receiver = std::move(channel);
    state.controllers = std::make_shared<MidiControllerBlock>();
    return state;
}

}  // namespace daw::script
