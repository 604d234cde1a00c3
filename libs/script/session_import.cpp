/*
 * Turns audio files into project sources, clips and tracks. A path is resolved against the
 * session, read by full decoding or in blocks, and its facts become a source record. The importing
 * operations then apply that record as one edit, together with any clips and tracks it needs,
 * while the two record functions stop before the edit and return the source to the caller. Reading
 * happens before the edit, so a file that cannot be read never reaches the project. The audio
 * cache and the warning list are session state shared by these paths.
 */
#include "script/session_import.hpp"

#include <optional>
#include <system_error>
#include <utility>

#include "graph/audio_cache.hpp"
#include "graph/audio_import.hpp"
#include "graph/import_probe.hpp"
#include "graph/key_record.hpp"
#include "graph/source_prep.hpp"
#include "core/thread_pool.hpp"
#include "model/edit.hpp"
#include "model/track.hpp"
#include "script/errors.hpp"
#include "script/session_edits.hpp"

namespace daw::script {

namespace m = model;
namespace ed = model::edits;

namespace {

AppError audio_error(const graph::AudioError& error) { return AppError::make(AppError::Kind::Audio, error.message()); }

std::string lossy_text(const fs::path& path) { return display_path(path); }

}  // namespace

// The source keeps the importer's canonical path, never the path as typed: a path such as
// "../outside/o.wav" would otherwise be saved relative to the project folder and break when the
// folder moves. Saving makes it relative again when it lies inside the project folder.
m::AudioSource source_from_import(m::AudioSourceId id, const graph::ImportedAudio& imported) {
    m::AudioSource source;
    source.id = id;
    source.path = imported.path;
    source.sample_rate = imported.source_sample_rate;
    source.channels = imported.channels;
    // Frames are counted at the file's own rate, not the project's, so this value only means
    // something together with `sample_rate`: 88200 frames at 44100 Hz are 2 seconds, whatever the
    // project rate.
    source.duration_frames = imported.source_frames;
    source.content_hash = imported.content_key;
    return source;
}

namespace {

// What the importer records of a file read in blocks, as importing it whole gives it.
graph::ImportedAudio imported_from_facts(std::uint64_t id, graph::ImportFacts&& facts) {
    graph::ImportedAudio imported;
    imported.path = std::move(facts.path);
    imported.content_key = std::move(facts.content_key);
    imported.id = id;
    imported.source_frames = facts.source_frames;
    imported.source_sample_rate = facts.source_sample_rate;
    imported.channels = facts.channels;
    imported.warning = std::move(facts.warning);
    return imported;
}

// Both readings end in the same ImportedAudio, so callers need not know which one ran. The path
// must already be resolved, and errors stay audio errors for the caller to convert.
graph::AudioResult<graph::ImportedAudio> read_one(ScriptSession& session, std::uint64_t id, const fs::path& path,
                                                  ImportReading reading) {
    graph::AudioCache& cache = session_audio_cache(session);
    const std::uint32_t rate = session.project().sample_rate;
    if (reading == ImportReading::Decode) return graph::import_one_file(cache, id, path, rate);
    auto facts = graph::probe_one_file(cache, path, rate);
    if (!facts) return std::unexpected(std::move(facts.error()));
    return imported_from_facts(id, std::move(*facts));
}

// Files read in blocks, several at once, one result per request in request order.
std::vector<graph::AudioResult<graph::ImportedAudio>> read_blocks(ScriptSession& session,
                                                                 const std::vector<graph::ImportRequest>& requests,
                                                                 std::atomic<std::uint64_t>* files_done) {
    // Fetched before the workers start, because the first call may create the cache and that step
    // has no locking of its own. The workers then share it through a const reference.
    const graph::AudioCache& cache = session_audio_cache(session);
    const std::uint32_t rate = session.project().sample_rate;
    // Each worker writes only the slot of its own index, so the slots need no lock and request
    // order survives whatever order the files finish in. A slot still empty afterwards marks a
    // file no worker completed.
    std::vector<std::optional<graph::AudioResult<graph::ImportedAudio>>> slots(requests.size());
    std::atomic<std::uint64_t> finished{0};
    // No more workers than files: with 8 available and 3 requests, 3 run. The inner maximum keeps
    // an empty list from asking for zero workers.
    auto ran = core::parallel_for("import", std::min(graph::import_worker_count(), std::max<std::size_t>(requests.size(), 1)),
                                  requests.size(), [&](std::size_t i) {
                                      auto facts = graph::probe_audio_file(cache, requests[i].path, rate);
                                      if (facts)
                                          slots[i] = imported_from_facts(requests[i].id, std::move(*facts));
                                      else
                                          slots[i] = std::unexpected(std::move(facts.error()));
                                      // Failed files count as finished too, so progress still
                                      // reaches the total.
                                      const std::uint64_t done = finished.fetch_add(1) + 1;
                                      if (!files_done) return;
                                      std::uint64_t seen = files_done->load();
                                      // Raises the shared count but never lowers it. If the worker
                                      // that finished fourth stores 4 before the third one gets
                                      // here, the third sees 4, which is not below its 3, and
                                      // leaves it. A failed exchange reloads `seen`, so the test
                                      // is repeated against the current value.
                                      while (seen < done && !files_done->compare_exchange_weak(seen, done)) {
                                      }
                                  });
    std::vector<graph::AudioResult<graph::ImportedAudio>> results;
    results.reserve(requests.size());
    for (auto& slot : slots) {
        if (slot)
            results.push_back(std::move(*slot));
        else  // only when a worker failed outside the import itself; the file is reported, not lost
            results.push_back(std::unexpected(graph::AudioError::invalid(
                ran ? "the import worker stopped before this file" : ran.error().message())));
    }
    return results;
}

// Reads one file into a source record without touching the project; applying it is left to the
// caller. A warning does not fail the import but is added to the session's list under the bare
// file name.
AppResult<m::AudioSource> import_one(ScriptSession& session, m::AudioSourceId id, const fs::path& path,
                                     ImportReading reading = ImportReading::Decode) {
    const fs::path joined = resolve_session_path(session, path);
    auto imported = read_one(session, id.value, joined, reading);
    if (!imported) return std::unexpected(audio_error(imported.error()));
    if (imported->warning) session.warnings.push_back(fmt::format("{}: {}", lossy_text(path.filename()), *imported->warning));
    return source_from_import(id, *imported);
}

}  // namespace

// Opens the cache on first use and returns the same one afterwards. Creation is unsynchronised, so
// callers rely on the session lock.
graph::AudioCache& session_audio_cache(ScriptSession& session) {
    if (!session.audio_cache) session.audio_cache = std::make_shared<graph::AudioCache>(graph::open_audio_cache());
    return *session.audio_cache;
}

void use_key_record(ScriptSession& session) {
    graph::AudioCache& cache = session_audio_cache(session);
    // A record already set is kept, so repeated calls do not replace it.
    if (cache.key_record.empty()) graph::attach_key_record(cache);
}

// The clip covers the whole source and is named after the file without its last extension:
// "kick.01.wav" gives "kick.01".
m::Clip clip_for_source(m::ClipId id, const m::AudioSource& source, double start_sec, std::uint32_t project_rate) {
    const double duration = graph::whole_source_seconds(source.duration_frames, source.sample_rate, project_rate);
    return make_audio_clip(id, lossy_text(source.path.stem()), source.id, start_sec, 0.0, duration);
}

// Imports a list of files, all placed at the same start time. An unreadable file is listed in
// `failed` and the rest go on, but an unknown track, an ID that cannot be drawn or a clip past the
// timeline's end refuses the whole call with no edit applied. `tracks` holds one item per imported
// file, so after a failure its indexes no longer match those of `entries`.
AppResult<ImportResult> import_files(ScriptSession& session, const std::vector<ImportEntry>& entries, double start_sec,
                                     std::atomic<std::uint64_t>* files_done, ImportReading reading) {
    // Checked for the whole list first, so a wrong track is reported before time is spent reading
    // files.
    for (const ImportEntry& entry : entries) {
        if (!entry.track) continue;
        if (auto found = find_track(session, *entry.track); !found) return std::unexpected(found.error());
    }
    std::vector<graph::ImportRequest> requests;
    requests.reserve(entries.size());
    // One request per entry in the same order; the loop below relies on entry, request and result
    // sharing an index.
    for (const ImportEntry& entry : entries) {
        auto id = next_id(session.next_source_id);
        if (!id) return std::unexpected(id.error());
        requests.push_back({*id, resolve_session_path(session, entry.path)});
    }
    auto results = reading == ImportReading::Blocks
                       ? read_blocks(session, requests, files_done)
                       : graph::import_file_list(session_audio_cache(session), requests, session.project().sample_rate,
                                                 graph::import_worker_count(), files_done);

    ImportResult result;
    std::vector<m::Edit> edits;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!results[i]) {
            result.failed.push_back(
                fmt::format("{}: {}", lossy_text(entries[i].path.filename()), results[i].error().message()));
            continue;
        }
        if (results[i]->warning)
            session.warnings.push_back(fmt::format("{}: {}", lossy_text(entries[i].path.filename()), *results[i]->warning));
        const m::AudioSource source = source_from_import(m::AudioSourceId{requests[i].id}, *results[i]);
        auto clip_id = next_id(session.next_clip_id);
        if (!clip_id) return std::unexpected(clip_id.error());
        m::Clip clip = clip_for_source(m::ClipId{*clip_id}, source, start_sec, session.project().sample_rate);
        if (auto fits = check_timeline_span(session, clip.name, start_sec, clip.duration_sec); !fits)
            return std::unexpected(fits.error());
        // Source and track go into the batch ahead of the clip, which refers to both by ID.
        edits.push_back(ed::AddSource{source});
        m::TrackId track;
        if (entries[i].track) {
            track = *entries[i].track;
        } else {
            // Reached only for a file that was read, so a failed one leaves no empty track behind.
            auto track_id = next_id(session.next_track_id);
            if (!track_id) return std::unexpected(track_id.error());
            track = m::TrackId{*track_id};
            // The clip's name is used here before the clip is moved into its own edit below.
            edits.push_back(ed::AddTrack{m::track_new_cloned_name(track, clip.name)});
        }
        edits.push_back(ed::AddClip{track, std::move(clip)});
        result.tracks.push_back(track);
    }
    // When every file failed there is nothing to apply; the call still succeeds and the caller
    // learns of the failures from `failed`.
    if (!edits.empty()) {
        if (auto applied = apply_session_edit(session, ed::Batch{std::move(edits)}); !applied)
            return std::unexpected(applied.error());
    }
    return result;
}

// Adds one file as a clip on an existing track. Source and clip share a batch, so neither enters
// the project without the other.
AppResult<m::ClipId> import_clip(ScriptSession& session, m::TrackId track, const fs::path& path, double start_sec,
                                 ImportReading reading) {
    if (auto found = find_track(session, track); !found) return std::unexpected(found.error());
    auto source_id = next_id(session.next_source_id);
    if (!source_id) return std::unexpected(source_id.error());
    auto clip_id = next_id(session.next_clip_id);
    if (!clip_id) return std::unexpected(clip_id.error());
    auto source = import_one(session, m::AudioSourceId{*source_id}, path, reading);
    if (!source) return std::unexpected(source.error());
    m::Clip clip = clip_for_source(m::ClipId{*clip_id}, *source, start_sec, session.project().sample_rate);
    // Possible only after reading, since the clip's length comes from the file.
    if (auto fits = check_timeline_span(session, clip.name, start_sec, clip.duration_sec); !fits)
        return std::unexpected(fits.error());
    std::vector<m::Edit> edits;
    edits.push_back(ed::AddSource{std::move(*source)});
    edits.push_back(ed::AddClip{track, std::move(clip)});
    if (auto applied = apply_session_edit(session, ed::Batch{std::move(edits)}); !applied)
        return std::unexpected(applied.error());
    return m::ClipId{*clip_id};
}

// Adds the source alone, with no clip, so the file joins the project without being placed on the
// timeline.
AppResult<m::AudioSourceId> import_audio(ScriptSession& session, const fs::path& path, ImportReading reading) {
    auto source_id = next_id(session.next_source_id);
    if (!source_id) return std::unexpected(source_id.error());
    auto source = import_one(session, m::AudioSourceId{*source_id}, path, reading);
    if (!source) return std::unexpected(source.error());
    if (auto applied = apply_session_edit(session, ed::AddSource{std::move(*source)}); !applied)
        return std::unexpected(applied.error());
    return m::AudioSourceId{*source_id};
}

// Uses the full decode under an ID chosen by the caller. The project is unchanged; the caller must
// add the returned source itself.
AppResult<m::AudioSource> import_file_to_cache(ScriptSession& session, m::AudioSourceId source, const fs::path& path) {
    return import_one(session, source, path);
}

// The same contract, but reading in blocks instead of decoding the file whole.
AppResult<m::AudioSource> import_file_record(ScriptSession& session, m::AudioSourceId source, const fs::path& path) {
    return import_one(session, source, path, ImportReading::Blocks);
}

// False means the path was found to be missing; a lookup that fails for another reason, such as
// denied permission, is an error. Directories count as existing, because only the not-found type
// is tested.
AppResult<bool> file_exists(const ScriptSession& session, const fs::path& path) {
    std::error_code ec;
    const fs::path joined = resolve_session_path(session, path);
    const fs::file_status status = fs::status(joined, ec);
    if (!ec) return status.type() != fs::file_type::not_found;
    // A missing path can also arrive as an error code, and it must give the same answer as the
    // not-found status above.
    if (ec == std::errc::no_such_file_or_directory) return false;
    return std::unexpected(io_error(joined, ec));
}

}  // namespace daw::script
