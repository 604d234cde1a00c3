#include "graph/audio_import.hpp"

#include <mutex>
#include <optional>
#include <span>
#include <variant>

#include "core/thread_pool.hpp"
#include "core/utf8.hpp"
#include "dsp/resample.hpp"
#include "graph/decode_stream.hpp"
#include "graph/key_record.hpp"
#include "graph/missing_source.hpp"
#include "model/project.hpp"
#include "model/validate.hpp"

#include <fmt/format.h>

namespace daw::graph {
namespace {

// The error with what it concerns (a file, a project's source) in front of its text.
AudioError about(std::string_view what, AudioError error) {
    error.text = fmt::format("{}: {}", what, error.text);
    return error;
}

// The audio cut, or made up with silence, to the length the source's record gives it; nothing
// when that length is past what the cache would hold of it.
std::optional<SharedAudio> fitted_to_record(const model::AudioSource& source, std::uint32_t sample_rate,
                                            const DecodedAudio& read, std::uint64_t max_decoded_bytes) {
    const auto length = dsp::convert_frame_count(source.duration_frames, source.sample_rate, sample_rate);
    if (!length || read.channels.empty() || *length > max_decoded_bytes / 4 / read.channels.size()) return std::nullopt;
    DecodedAudio fitted = read;
    for (auto& channel : fitted.channels) channel.resize(static_cast<std::size_t>(*length), 0.0f);
    return std::make_shared<const DecodedAudio>(std::move(fitted));
}

// Compressed files up to this size are decoded to tell a spoilt file from another recording;
// a larger one is said to be another file, so that a refusal never waits long on it.
constexpr std::uint64_t kDecodedToTellBytes = std::uint64_t{64} << 20;

// The fault decoding meets in a compressed file whose header still gives the format and length
// the project recorded: frames that fail their check or packets that do not decode mean bytes
// spoilt inside the file, which another recording in its place would not show.
std::optional<AudioError> spoilt_inside(const model::AudioSource& source, const std::filesystem::path& path,
                                        AudioStream& stream) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kDecodedToTellBytes || !stream.decoded()) return std::nullopt;
    if (stream.sample_rate() != source.sample_rate || stream.channels() != source.channels ||
        stream.header_frames().value_or(source.duration_frames) != source.duration_frames)
        return std::nullopt;
    std::vector<std::vector<float>> blocks(stream.channels(), std::vector<float>(65536));
    const std::vector<std::span<float>> into(blocks.begin(), blocks.end());
    for (;;) {
        auto read = stream.read(into);
        if (!read) {
            if (trouble_of(read.error()) == SourceTrouble::Unreadable) return std::move(read.error());
            return std::nullopt;
        }
        if (*read == 0) break;
    }
    if (auto note = stream.damage_note()) return AudioError::invalid(std::move(*note));
    return std::nullopt;
}

}  // namespace

std::size_t import_worker_count() {
    // Read once: each lookup reads the system's processor list, and every edit that prepares a
    // clip asks.
    static const std::size_t available = core::available_parallelism();
    if (available == 0) return 4;
    return std::min<std::size_t>(available, 8);
}

std::vector<AudioResult<ImportedAudio>> import_file_list(AudioCache& cache, const std::vector<ImportRequest>& requests,
                                                         std::uint32_t sample_rate, std::size_t workers,
                                                         std::atomic<std::uint64_t>* progress,
                                                         std::uint64_t memory_budget) {
    std::vector<AudioResult<ImportedAudio>> results;
    results.reserve(requests.size());
    if (!dsp::convert_frame_count(1, sample_rate, sample_rate)) {
        for (std::size_t i = 0; i < requests.size(); ++i)
            results.push_back(std::unexpected(AudioError::invalid("unsupported project sample rate")));
        return results;
    }

    struct Slot {
        std::mutex lock;
        std::optional<AudioResult<ImportOutcome>> value;
    };
    std::vector<Slot> slots(requests.size());
    std::atomic<std::uint64_t> finished{0};
    MemoryBudget budget(memory_budget ? memory_budget : MemoryBudget::default_bytes());
    const AudioCache& shared_cache = cache;

    const auto work = [&](std::size_t i) {
        const CheckingOne told(shared_cache, requests[i].path);
        AudioResult<ImportOutcome> outcome = import_audio_cached(shared_cache, requests[i].path, sample_rate, &budget);
        {
            std::lock_guard guard(slots[i].lock);
            slots[i].value = std::move(outcome);
        }
        const std::uint64_t done = finished.fetch_add(1) + 1;
        if (progress) {
            std::uint64_t seen = progress->load();
            while (seen < done && !progress->compare_exchange_weak(seen, done)) {
            }
        }
    };
    const std::size_t threads = std::max<std::size_t>(1, std::min(std::max<std::size_t>(workers, 1), requests.size()));
    auto ran = core::parallel_for("import", threads, requests.size(), work);

    for (std::size_t i = 0; i < requests.size(); ++i) {
        std::optional<AudioResult<ImportOutcome>> value;
        {
            std::lock_guard guard(slots[i].lock);
            value = std::move(slots[i].value);
        }
        if (!value) {
            // Only when a worker failed outside the import itself; the file is reported, not lost.
            results.push_back(std::unexpected(
                AudioError::invalid(ran ? "the import worker stopped before this file" : ran.error().message())));
            continue;
        }
        if (!*value) {
            results.push_back(std::unexpected(std::move(value->error())));
            continue;
        }
        ImportOutcome outcome = std::move(**value);
        const std::filesystem::path path = outcome.path;
        results.push_back(insert_cached_audio(cache, requests[i].id, path, std::move(outcome), sample_rate));
    }
    return results;
}

AudioResult<ImportedAudio> import_one_file(AudioCache& cache, std::uint64_t id, const std::filesystem::path& path,
                                           std::uint32_t sample_rate) {
    auto results = import_file_list(cache, {ImportRequest{id, path}}, sample_rate, 1);
    if (!results.front()) return std::unexpected(about(core::display_path(path), std::move(results.front().error())));
    return std::move(results.front());
}

AudioResult<std::map<model::AudioSourceId, SharedAudio>> import_audio_files(const model::Project& project,
                                                                           AudioCache& cache,
                                                                           const std::filesystem::path& base_folder) {
    if (auto valid = model::validate_project(project); !valid) return std::unexpected(AudioError::model(valid.error()));
    std::vector<const model::AudioSource*> sources;
    sources.reserve(project.audio_sources.size());
    for (const model::AudioSource& source : project.audio_sources) sources.push_back(&source);
    auto audio = import_source_list(sources, project.sample_rate, cache, base_folder);
    keep_learnt_keys(cache);
    return audio;
}

AudioResult<std::map<model::AudioSourceId, SharedAudio>> import_source_list(
    const std::vector<const model::AudioSource*>& sources, std::uint32_t sample_rate, AudioCache& cache,
    const std::filesystem::path& base_folder) {
    std::vector<ImportRequest> requests;
    requests.reserve(sources.size());
    for (const model::AudioSource* source : sources)
        requests.push_back({source->id.value, base_folder / source->path});  // an absolute path replaces the folder
    auto results = import_file_list(cache, requests, sample_rate, import_worker_count());
    std::map<model::AudioSourceId, SharedAudio> audio;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const model::AudioSource& source = *sources[i];
        if (!results[i]) return std::unexpected(source_failed(source, base_folder, std::move(results[i].error())));
        const ImportedAudio& imported = *results[i];
        const bool same_bytes = !source.content_hash.empty() && source.content_hash == imported.content_key;
        const bool agrees = (source.content_hash.empty() || same_bytes) &&
                            source.sample_rate == imported.source_sample_rate && source.channels == imported.channels;
        if (!agrees) return std::unexpected(source_changed(source, base_folder));
        if (source.duration_frames == imported.source_frames) {
            audio.emplace(source.id, imported.audio);
            continue;
        }
        // The very file the project recorded, which this decoder reads to another length than
        // an earlier one did (a cut file then made up with silence to its header's length): what
        // is read now plays, in the length the project's clips were placed against.
        if (!same_bytes) return std::unexpected(source_changed(source, base_folder));
        auto fitted = fitted_to_record(source, sample_rate, *imported.audio, cache.max_decoded_bytes);
        if (!fitted) return std::unexpected(source_changed(source, base_folder));
        audio.emplace(source.id, std::move(*fitted));
    }
    return audio;
}

AudioError source_failed(const model::AudioSource& source, const std::filesystem::path& base_folder, AudioError error) {
    const SourceTrouble trouble = trouble_of(error);
    AudioError named =
        about(fmt::format("source {} ({})", source.id.value, stored_path_text(source.path, base_folder)), std::move(error));
    named.text += trouble_advice(trouble);
    return named;
}

AudioError source_changed(const model::AudioSource& source, const std::filesystem::path& base_folder,
                          bool decode_to_tell) {
    // Bytes that differ because the file lost its end, or no longer reads as audio, are a damaged
    // file; another whole file in its place is a replaced one.
    const std::filesystem::path path = base_folder / source.path;
    if (std::optional<std::string> cut = cut_short_wav(path))
        return source_failed(source, base_folder, AudioError::invalid(std::move(*cut)));
    if (auto header = AudioStream::open(path, ChannelUse::MonoOrStereo); !header) {
        // Bytes that changed in a way a limit of the cache refuses first are still another file.
        if (trouble_of(header.error()) != SourceTrouble::None)
            return source_failed(source, base_folder, std::move(header.error()));
    } else if (std::optional<AudioError> fault = decode_to_tell ? spoilt_inside(source, path, *header) : std::nullopt) {
        return source_failed(source, base_folder, std::move(*fault));
    }
    AudioError error = AudioError::invalid(fmt::format("source {} changed or its stored metadata does not match: {}",
                                                       source.id.value, stored_path_text(source.path, base_folder)));
    error.text += trouble_advice(SourceTrouble::Changed);
    error.source_changed = true;
    return error;
}

}  // namespace daw::graph
