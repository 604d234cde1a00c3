#pragma once
// Audio files read for a measurement, which hears a file of any channel count on its first two
// channels (the first twice when mono), or for loudness on every channel. Importing into a project still takes mono and stereo
// files only, so what is decoded this way of a file of more channels never enters the
// decoded-audio cache.
#include <cstdint>
#include <filesystem>

#include "graph/audio_cache.hpp"

namespace daw::graph {

struct MeasuredFile {
    SharedAudio audio;
    std::uint32_t source_sample_rate = 0;  // the file's own rate
};

// Whether an import failed only for the file's channel count (none, or more than two).
bool refused_for_channel_count(const AudioError& error);

// The file decoded apart from the cache at `sample_rate`, from its first two channels (or all,
// with `use`). Errors are the decoder's, without the path in front.
AudioResult<CachedAudio> decode_for_measuring(const AudioCache& cache, const std::filesystem::path& path,
                                              std::uint32_t sample_rate, ChannelUse use = ChannelUse::FirstTwo);

// Imported through the cache as import_one_file does, except that a file of more than two
// channels is decoded apart from it. A failure's text starts with the path.
AudioResult<MeasuredFile> import_for_measuring(AudioCache& cache, const std::filesystem::path& path,
                                               std::uint32_t sample_rate, ChannelUse use = ChannelUse::FirstTwo);

}  // namespace daw::graph
