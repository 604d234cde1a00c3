#include "script/session_lookups.hpp"

#include <algorithm>
#include <string_view>

#include "model/queries.hpp"
#include "core/unicode.hpp"

namespace daw::script {

namespace {

std::size_t mask_bit(std::uint8_t channel, std::uint8_t code) {
    return static_cast<std::size_t>(channel % 16) * kMidiMaskSlots + std::min<std::size_t>(code, kMidiMaskSlots - 1);
}

}  // namespace

bool MidiMappingMask::test(std::uint8_t channel, std::uint8_t code) const noexcept {
    const std::size_t bit = mask_bit(channel, code);
    return (words[bit / 64] >> (bit % 64)) & 1u;
}

MidiMappingMask midi_mapping_mask(std::span<const model::MidiMapping> mappings) {
    MidiMappingMask mask;
    const auto set = [&](std::uint8_t channel, std::uint8_t code) {
        const std::size_t bit = mask_bit(channel, code);
        mask.words[bit / 64] |= std::uint64_t{1} << (bit % 64);
    };
    for (const model::MidiMapping& m : mappings) {
        if (m.channel) {
            set(*m.channel, m.controller);
        } else {
            for (std::uint8_t channel = 0; channel < 16; ++channel) set(channel, m.controller);
        }
    }
    return mask;
}

std::optional<model::TrackId> first_vocal_track(std::span<const model::TrackId> track_ids,
                                                const model::Project& project) {
    static constexpr std::string_view kMarks[] = {"voc", "vox", "вок", "голос", "бэк"};
    for (model::TrackId id : track_ids) {
        const model::Track* track = model::project_track_by_id(project, id);
        if (!track) continue;
        const std::string name = core::to_lower(track->name);
        for (std::string_view mark : kMarks)
            if (name.find(mark) != std::string::npos) return id;
    }
    return std::nullopt;
}

}  // namespace daw::script
