#pragma once
// Bringing audio files into the session's project: each file is decoded at the project rate into
// the session's decoded-audio cache and becomes a source, and usually a clip on a track. Callers
// hold the session lock; the decoding runs on the graph's own worker threads.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/project.hpp"
#include "script/session.hpp"

namespace daw::graph {
struct AudioCache;
struct ImportedAudio;
}

namespace daw::script {

struct ImportEntry {
    std::optional<model::TrackId> track;  // none: a new track named after the file
    fs::path path;                        // as given; relative paths resolve against the base folder
};

struct ImportResult {
    std::vector<model::TrackId> tracks;  // one per imported file, in request order
    std::vector<std::string> failed;     // "{file name}: {error}", in request order
};

// The session's decoded-audio cache, made on first use.
graph::AudioCache& session_audio_cache(ScriptSession& session);
// The session's source cache reads from and adds to the record of content keys on disk
// (graph/key_record.hpp), so that a project opened from its file does not hash again a file
// hashed before in the state it is in.
void use_key_record(ScriptSession& session);

// How an import reads its files.
enum class ImportReading {
    Decode,  // decoded whole into the session's cache, where playing it finds it
    Blocks,  // read in blocks for the source's record alone, holding none of the decoded audio;
             // playing it then loads it within the cache's target or streams it
};

// Many files at once, as clips starting at `start_sec`, applied as one undo step. `files_done`,
// when given, is raised to the number of files read so far.
AppResult<ImportResult> import_files(ScriptSession& session, const std::vector<ImportEntry>& entries, double start_sec,
                                     std::atomic<std::uint64_t>* files_done = nullptr,
                                     ImportReading reading = ImportReading::Decode);
// One file as a clip on an existing track; returns the clip's ID.
AppResult<model::ClipId> import_clip(ScriptSession& session, model::TrackId track, const fs::path& path,
                                     double start_sec, ImportReading reading = ImportReading::Decode);
// One file as a source without a clip; returns the source's ID.
AppResult<model::AudioSourceId> import_audio(ScriptSession& session, const fs::path& path,
                                             ImportReading reading = ImportReading::Decode);
// Decodes one file into the cache under a source ID the caller holds; makes no edit.
AppResult<model::AudioSource> import_file_to_cache(ScriptSession& session, model::AudioSourceId source,
                                                   const fs::path& path);
// The same file's source record, read in blocks (ImportReading::Blocks); makes no edit.
AppResult<model::AudioSource> import_file_record(ScriptSession& session, model::AudioSourceId source,
                                                 const fs::path& path);
// Whether something exists at the path; errors other than "not found" are reported.
AppResult<bool> file_exists(const ScriptSession& session, const fs::path& path);

// The source record of a decoded file, under the importer's canonical path, with its content hash
// (what stored F0 curves and render-cache keys are tied to).
model::AudioSource source_from_import(model::AudioSourceId id, const graph::ImportedAudio& imported);

// The new clip that plays the whole of an imported source from `start_sec` in a project at
// `project_rate`.
model::Clip clip_for_source(model::ClipId id, const model::AudioSource& source, double start_sec,
                            std::uint32_t project_rate);

}  // namespace daw::script
