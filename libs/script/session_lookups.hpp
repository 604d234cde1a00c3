#pragma once
// Two small lookups of the session operations: the bit table through which the MIDI input
// callback tells without a lock whether a control message is mapped at all, and the name test
// by which the assistants tell vocal tracks.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "model/midi.hpp"
#include "model/project.hpp"

namespace daw::script {

inline constexpr std::size_t kMidiMaskSlots = 130;  // controller numbers 0 to 129
inline constexpr std::size_t kMidiMaskWords = 33;   // 16 channels x 130 slots, rounded up to 64-bit words

// Bit channel x 130 + slot is set when some mapping listens to that slot on that channel.
struct MidiMappingMask {
    std::array<std::uint64_t, kMidiMaskWords> words{};

    bool test(std::uint8_t channel, std::uint8_t code) const noexcept;
    bool operator==(const MidiMappingMask&) const = default;
};

// Codes above 129 count as 129; a mapping without a channel listens on all 16.
MidiMappingMask midi_mapping_mask(std::span<const model::MidiMapping> mappings);

// Whether the name, in Unicode lower case, holds "voc", "vox", "вок", "голос" or "бэк".
bool is_vocal_name(std::string_view name);

// The first ID of the list whose track is named like a vocal; IDs of no track are passed over.
std::optional<model::TrackId> first_vocal_track(std::span<const model::TrackId> track_ids,
                                                const model::Project& project);

}  // namespace daw::script
