#pragma once
// The Nexus sample player the synthesizer instrument hands its notes to: built on the main
// thread from a preset file and its sample library, then driven block by block from the audio
// thread without allocating.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "nexus/error.hpp"
#include "nexus/source_zones.hpp"

namespace daw::nexus {

// One note or controller event of a block, at its sample offset.
struct NoteEvent {
    enum Kind : std::uint8_t { NoteOn = 0, NoteOff = 1, Controller = 2 };
    std::uint32_t offset = 0;
    std::uint8_t kind = NoteOn;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;  // 0..127
    std::uint8_t controller = 0;
    float value = 0;  // controller value 0..1
    bool operator==(const NoteEvent&) const = default;
};

inline constexpr std::size_t kMaxBlockEvents = 256;

class NexusLiveSampler;
struct NexusSamplerDeleter {
    void operator()(NexusLiveSampler* sampler) const noexcept;
};
using NexusSamplerPtr = std::unique_ptr<NexusLiveSampler, NexusSamplerDeleter>;

// Reads the preset and the sample sources its layers name; `block_capacity` is the longest block
// the player will be asked for. Sample files are read with the library's own zone table layout
// (read_nxs_zone_table) unless another is given.
Result<NexusSamplerPtr> build_nexus_sampler(const std::filesystem::path& preset_path,
                                            const std::filesystem::path& library_root,
                                            std::uint32_t block_capacity);
Result<NexusSamplerPtr> build_nexus_sampler(const std::filesystem::path& preset_path,
                                            const std::filesystem::path& library_root,
                                            std::uint32_t block_capacity, const ZoneTableLayout& layout);

// Plays one block: events in offset order, both channels overwritten. Returns null, or the text
// of the reason the block was refused (the channels are then left for the caller to clear).
const char* process_sampler_block(NexusLiveSampler& sampler, std::span<const NoteEvent> events,
                                  std::span<float> left, std::span<float> right) noexcept;

// All voices silent, controllers at rest.
void reset_sampler(NexusLiveSampler& sampler) noexcept;

}  // namespace daw::nexus
