#pragma once
// What importing a file records of it (content key, rate, channels, length), found by reading
// the file block by block: the memory taken does not grow with the file's length.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "graph/audio_cache.hpp"

namespace daw::graph {

struct ImportFacts {
    std::filesystem::path path;  // canonical
    std::string content_key;
    std::uint64_t source_frames = 0;
    std::uint32_t source_sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint64_t frames = 0;  // at the rate asked for
    std::uint32_t sample_rate = 0;
    std::optional<std::string> warning;
};

// The facts import_one_file gives of the file at `sample_rate`, with its checks and its errors
// (each starting with the path), within the cache's limits; the file is hashed while it is
// decoded and must keep one state throughout.
AudioResult<ImportFacts> probe_one_file(const AudioCache& cache, const std::filesystem::path& path,
                                        std::uint32_t sample_rate);
// The same with the errors' texts alone, as import_file_list gives them.
AudioResult<ImportFacts> probe_audio_file(const AudioCache& cache, const std::filesystem::path& path,
                                          std::uint32_t sample_rate);

}  // namespace daw::graph
