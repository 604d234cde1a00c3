#pragma once
// A sample library file's key-mapped zones made playable: the zone that covers a note decoded to
// floats, and the unison voices of one note on such a zone. How the zone table is laid out in
// the file is not fixed here: the caller's layout reads it, and a file that does not fit that
// layout is refused with the layout's own error.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "nexus/error.hpp"
#include "nexus/record_readers.hpp"

namespace daw::nexus {

struct SourceZoneEntry {
    std::uint64_t block_offset = 0;
    std::uint32_t block_length = 0;
    std::uint64_t second_block_offset = 0;
    std::uint32_t second_block_length = 0;  // 0 for a mono zone
    std::uint32_t sample_rate = 0;
    std::uint32_t frames = 0;  // 0 marks an empty entry
    std::uint32_t loop_start = 0;
    std::uint8_t root_key = 0, low_key = 0, high_key = 0;
    std::uint8_t flags = 0;  // bit 0 looped, bit 1 stereo
    bool operator==(const SourceZoneEntry&) const = default;
};

struct NxsZoneTable {
    std::uint32_t segments = 1;
    std::vector<std::vector<SourceZoneEntry>> groups;
};

// Reads the zone table out of a sample file's bytes.
using ZoneTableLayout = std::function<Result<NxsZoneTable>(std::span<const std::uint8_t> file)>;

struct PreparedZone {
    bool looped = false;
    std::uint32_t loop_start = 0;  // 0 when not looped
    bool stereo = false;
    std::uint8_t root_key = 0, low_key = 0, high_key = 0;
    std::vector<float> left;
    std::optional<std::vector<float>> right;
    std::uint32_t sample_rate = 0;
};

Result<PreparedZone> source_zones(std::span<const std::uint8_t> file, const ZoneTableLayout& layout,
                                  std::size_t group, unsigned note);

struct NoteVoice {
    std::uint8_t state = 2;  // 1 playing, 2 silent
    std::uint64_t position = 0;  // source frames, 36 fraction bits
    const PreparedZone* zone = nullptr;
    double step = 0;
    std::uint64_t step_fixed = 0;
    double rate_factor = 0;
    double semitones = 0;
    std::uint32_t counter = 0;
    std::uint8_t flag_a = 1, flag_b = 1;
};

// Voices at the unison positions -1, +1, 0, -2, +2, each with its left and right gain.
struct NoteVoices {
    std::array<NoteVoice, 5> voices{};
    std::array<std::array<float, 2>, 5> gains{};
};

Result<NoteVoices> zone_note_voices(const UnisonSpec& unison, const PreparedZone& zone, unsigned note,
                                    std::uint32_t output_rate);

}  // namespace daw::nexus
