#pragma once
// The synthesizer's Nexus preset selection and the hand-over of players between the main thread,
// which builds and frees them, and the audio thread, which only ever tries the two locks.
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "nexus/live_sampler.hpp"

namespace orvo_instruments {

struct NexusSelection {
    std::string preset_path;
    std::string library_root;
    bool operator==(const NexusSelection&) const = default;
};

struct NexusActivation {
    double sample_rate = 0;
    std::uint32_t min_frames = 0, max_frames = 0;
};

inline constexpr std::string_view kNexusLockPoisoned = "Nexus selection lock is poisoned";

class NexusSlot {
public:
    // The player for a stored selection at this activation, or none without a selection.
    std::expected<daw::nexus::NexusSamplerPtr, std::string> activate(double sample_rate, std::uint32_t min_frames,
                                                                     std::uint32_t max_frames);
    void deactivate();
    std::expected<void, std::string> apply_state(std::optional<NexusSelection> selection);
    std::expected<std::optional<NexusSelection>, std::string> read_selection();
    // Audio thread: exchanges `active` for a pending change when both locks are free.
    bool take_player_swap(daw::nexus::NexusSamplerPtr& active) noexcept;
    void free_retired_player();

private:
    std::mutex selection_mutex_;
    bool poisoned_ = false;
    std::optional<NexusActivation> activation_;
    // A change waiting for the audio thread: a player, or null for "back to the synthesizer".
    std::optional<daw::nexus::NexusSamplerPtr> pending_;
    std::optional<NexusSelection> selection_;

    std::mutex retired_mutex_;
    daw::nexus::NexusSamplerPtr retired_;
};

// The audio side of the Nexus path, sized at activation.
struct NexusProcessor {
    daw::nexus::NexusSamplerPtr active_player;
    std::vector<daw::nexus::NoteEvent> events;  // capacity kMaxBlockEvents
};

std::expected<daw::nexus::NexusSamplerPtr, std::string> make_nexus_player(const NexusSelection& selection,
                                                                          const std::optional<NexusActivation>& activation);

}  // namespace orvo_instruments
