#include "script/session_lookups.hpp"

#include <algorithm>
#include <string_view>

#include "core/unicode.hpp"
#include "model/queries.hpp"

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

bool is_vocal_name(std::string_view name) {
    static constexpr std::string_view kMarks[] = {"voc", "vox", "вок", "голос", "бэк"};
    const std::string lower = core::to_lower(name);
    return std::ranges::any_of(kMarks, [&](std::string_view mark) { return lower.find(mark) != std::string::npos; });
}

std::optional<model::TrackId> first_vocal_track(std::span<const model::TrackId> track_ids,
                                                const model::Project& project) {
    for (model::TrackId id : track_ids)
        if (const model::Track* track = model::project_track_by_id(project, id); track && is_vocal_name(track->name))
            return id;
    return std::nullopt;
}

}  // namespace daw::script
