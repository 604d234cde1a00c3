/*
 * Builds Nexus players off the audio thread and hands them over through one pending and one
 * retired place. Both activate and apply_state build under the selection lock; activate returns
 * the player to its caller, while apply_state leaves it pending for take_player_swap, which parks
 * the old player as retired. A later activate, deactivate or apply_state call frees the parked
 * one.
 */
#include "orvo_instruments/nexus_slot.hpp"

namespace orvo_instruments {

using daw::nexus::NexusSamplerPtr;

std::expected<NexusSamplerPtr, std::string> make_nexus_player(const NexusSelection& selection,
                                                             const std::optional<NexusActivation>& activation) {
    // One frame is enough while inactive, since that player is not kept for rendering.
    std::uint32_t capacity = 1;
    if (activation) {
        if (activation->sample_rate != 44100.0) return std::unexpected("Nexus FXP playback requires a 44100 Hz project");
        capacity = activation->max_frames;
    }
    auto player = daw::nexus::build_nexus_sampler(selection.preset_path, selection.library_root, capacity);
    if (!player) return std::unexpected(player.error().text);
    return std::move(*player);
}

std::expected<NexusSamplerPtr, std::string> NexusSlot::activate(double sample_rate, std::uint32_t min_frames,
                                                                std::uint32_t max_frames) {
    free_retired_player();
    std::lock_guard lock(selection_mutex_);
    if (poisoned_) return std::unexpected(std::string(kNexusLockPoisoned));
    const NexusActivation activation{sample_rate, min_frames, max_frames};
    NexusSamplerPtr player;
    if (selection_) {
        auto made = make_nexus_player(*selection_, activation);
        if (!made) return std::unexpected(made.error());
        player = std::move(*made);
    }
    // Reached only after a successful build, so a failed activation leaves the earlier activation
    // and pending change as they were. The pending change is dropped because the caller gets the
    // current player directly.
    activation_ = activation;
    pending_.reset();
    return player;
}

void NexusSlot::deactivate() {
    {
        std::lock_guard lock(selection_mutex_);
        if (!poisoned_) {
            activation_.reset();
            pending_.reset();
        }
    }
    free_retired_player();
}

std::expected<void, std::string> NexusSlot::apply_state(std::optional<NexusSelection> selection) {
    free_retired_player();
    std::lock_guard lock(selection_mutex_);
    if (poisoned_) return std::unexpected(std::string(kNexusLockPoisoned));
    if (!selection) {
        if (activation_ && selection_) pending_.emplace(nullptr);
        selection_.reset();
        return {};
    }
    auto player = make_nexus_player(*selection, activation_);
    if (!player) return std::unexpected(player.error());
    // While inactive the player only proved that the preset plays; it is freed here.
    if (activation_) pending_.emplace(std::move(*player));
    // Stored last, so a preset that fails to build leaves the old selection in place.
    selection_ = std::move(selection);
    return {};
}

std::expected<std::optional<NexusSelection>, std::string> NexusSlot::read_selection() {
    std::lock_guard lock(selection_mutex_);
    if (poisoned_) return std::unexpected(std::string(kNexusLockPoisoned));
    return selection_;
}

bool NexusSlot::take_player_swap(NexusSamplerPtr& active) noexcept {
    std::unique_lock retired(retired_mutex_, std::try_to_lock);
    // A player still waiting to be freed blocks the swap, because overwriting retired_ would free
    // it here on the audio thread.
    if (!retired.owns_lock() || retired_) return false;
    std::unique_lock selection(selection_mutex_, std::try_to_lock);
    if (!selection.owns_lock() || poisoned_ || !pending_) return false;
    // Moves only: the player taken out of use is freed on the main thread.
    retired_ = std::move(active);
    active = std::move(*pending_);
    pending_.reset();
    return true;
}

void NexusSlot::free_retired_player() {
    // Declared before the lock and so destroyed after the unlock: a slow free does not make the
    // audio thread's try_lock fail.
    NexusSamplerPtr doomed;
    std::lock_guard lock(retired_mutex_);
    doomed = std::move(retired_);
}

}  // namespace orvo_instruments
