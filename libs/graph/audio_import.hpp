#pragma once
// The one import driver through which every audio file is loaded: files of a batch are decoded
// on worker threads through the decoded-audio cache, then recorded in the cache one by one in
// request order.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>

#include "graph/audio_cache.hpp"

#include "model/ids.hpp"

namespace daw::model {
struct AudioSource;
struct Project;
}

namespace daw::graph {

struct ImportRequest {
    std::uint64_t id = 0;  // handed back unchanged in the file's ImportedAudio
    std::filesystem::path path;
};

// The machine's available parallelism capped at 8, or 4 when it cannot be determined.
std::size_t import_worker_count();

// One result per request, in request order. `progress`, when given, is raised (never lowered)
// to the number of files finished. `memory_budget` bounds the bytes that files being read and
// decoded take at once (0: half of physical memory).
std::vector<AudioResult<ImportedAudio>> import_file_list(AudioCache& cache, const std::vector<ImportRequest>& requests,
                                                         std::uint32_t sample_rate, std::size_t workers,
                                                         std::atomic<std::uint64_t>* progress = nullptr,
                                                         std::uint64_t memory_budget = 0);

// A failure's text starts with the path: "{path}: {reason}".
AudioResult<ImportedAudio> import_one_file(AudioCache& cache, std::uint64_t id, const std::filesystem::path& path,
                                           std::uint32_t sample_rate);

// Loads every audio source of a project at the project's rate, each checked against the
// metadata the project stored for it. `base_folder` resolves relative source paths. A source that
// cannot be loaded fails with "source {id} ({path as stored}): {reason}".
AudioResult<std::map<model::AudioSourceId, SharedAudio>> import_audio_files(const model::Project& project,
                                                                           AudioCache& cache,
                                                                           const std::filesystem::path& base_folder);

// The listed sources at `sample_rate`, each checked against the metadata stored for it, as
// import_audio_files does for all of a valid project's sources.
AudioResult<std::map<model::AudioSourceId, SharedAudio>> import_source_list(
    const std::vector<const model::AudioSource*>& sources, std::uint32_t sample_rate, AudioCache& cache,
    const std::filesystem::path& base_folder);

// A project's source that could not be loaded: "source {id} ({path as stored}): " and the reason.
AudioError source_failed(const model::AudioSource& source, const std::filesystem::path& base_folder, AudioError error);
// A source whose file no longer agrees with the metadata the project stored: replaced by another
// file, or damaged (told by its header, or by decoding a compressed file of up to 64 MiB whose
// header still agrees; `decode_to_tell` false leaves the decoding out, for a thread that feeds
// playback and must not wait on it).
AudioError source_changed(const model::AudioSource& source, const std::filesystem::path& base_folder,
                          bool decode_to_tell = true);

}  // namespace daw::graph
