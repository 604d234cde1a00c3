#pragma once
// A preset's layers made ready to play: every sample file loaded once and laid out over the 128
// keys, every oscillator with its output gains.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "nexus/simple_preset.hpp"
#include "nexus/source_zones.hpp"

namespace daw::nexus {

// The zone table as this reader lays it out in a sample file (little-endian): the tag "ZONE",
// u32 segment count, u32 group count, then per group a u32 zone count followed by that many
// 40-byte entries { u64 block offset, u32 block length, u64 second block offset, u32 second
// block length, u32 sample rate, u32 frames, u32 loop start, u8 root key, u8 low key, u8 high
// key, u8 flags }. A file that does not fit it is refused, never guessed at.
Result<NxsZoneTable> read_nxs_zone_table(std::span<const std::uint8_t> file);

// A source's zones may share their blocks, so the decoded size is bounded on its own.
inline constexpr std::uint64_t kMaxSourceSamples = 1ull << 27;

struct LoadedNxsSource {
    std::filesystem::path path;
    std::array<std::optional<std::uint8_t>, 128> key_zone;  // the zone that plays each key
    std::vector<PreparedZone> zones;
};

struct NxsSourceStore {
    std::vector<LoadedNxsSource> sources;
    std::map<std::filesystem::path, std::size_t> index;
};

struct PreparedSource {
    bool builtin = false;
    std::size_t store_index = 0;
    float left_gain = 0, right_gain = 0;
    std::optional<UnisonSpec> unison;
    std::uint8_t transpose = 0;
    std::uint8_t osc_value_38 = 0;
};

// The layer with its sources prepared: main source first, then the extra ones.
struct PreparedLayer {
    LayerSettings settings;  // tempo_synced cleared
    std::vector<PreparedSource> sources;
};

Result<PreparedLayer> prepare_sampler_zones(const LayerSettings& layer, NxsSourceStore& store,
                                            const ZoneTableLayout& layout);

}  // namespace daw::nexus
