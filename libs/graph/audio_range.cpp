#include "graph/audio_range.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include "dsp/resample.hpp"
#include "graph/audio_import.hpp"
#include "graph/decode_stream.hpp"
#include "model/queries.hpp"
#include "model/validate.hpp"

namespace daw::graph {
namespace {

constexpr std::size_t kReadBlock = 65536;

// Extends `span` to cover [first, end).
void cover(std::optional<SourceSpan>& span, std::uint64_t first, std::uint64_t end) {
    if (!span || first >= end) return;
    if (span->first == span->end) {
        *span = {first, end};
    } else {
        span->first = std::min(span->first, first);
        span->end = std::max(span->end, end);
    }
}

// The content key of the file: from the cache's index when it knows this state of the file,
// else read from the file without holding it.
AudioResult<std::string> file_content_key(const AudioCache& cache, const OpenedAudioFile& file) {
    if (auto known = cache.files.find(file.canonical.string()); known != cache.files.end())
        if (known->second.same_file_state(file.stamp)) return known->second.content_key;
    return content_key_of_file(file.file.get());
}

// Frames [span.first, span.end) of the file at `rate`, exactly as decoding and converting the
// whole file gives them there; `length` is the whole file's length at `rate`.
AudioResult<std::vector<std::vector<float>>> decode_span(AudioStream& stream, std::uint32_t rate, SourceSpan span,
                                                         std::uint64_t length) {
    const std::size_t channels = stream.channels();
    std::vector<std::vector<float>> out(channels);
    span.end = std::min(span.end, length);
    if (span.first >= span.end) return out;
    const std::uint64_t wanted = span.end - span.first;
    for (auto& channel : out) channel.reserve(static_cast<std::size_t>(wanted));
    std::vector<std::vector<float>> block(channels, std::vector<float>(kReadBlock));
    const std::vector<std::span<float>> into(block.begin(), block.end());

    std::optional<dsp::ResampleStream> converter;
    std::uint64_t start = span.first;
    if (stream.sample_rate() != rate) {
        auto made = dsp::ResampleStream::create(stream.sample_rate(), rate, channels, span.first);
        if (!made) return std::unexpected(AudioError::resample(std::move(made.error())));
        converter = std::move(*made);
        start = converter->input_start();
    }
    if (auto sought = stream.seek(start); !sought) return std::unexpected(std::move(sought.error()));
    while (out[0].size() < wanted) {
        std::vector<std::span<float>> views = into;
        if (!converter)
            for (auto& view : views) view = view.first(static_cast<std::size_t>(std::min<std::uint64_t>(view.size(), wanted - out[0].size())));
        auto read = stream.read(views);
        if (!read) return std::unexpected(std::move(read.error()));
        if (*read == 0) break;
        if (converter) {
            const std::vector<std::span<const float>> got(views.begin(), views.end());
            std::vector<std::span<const float>> first(got.size());
            for (std::size_t c = 0; c < got.size(); ++c) first[c] = got[c].first(*read);
            if (auto pushed = converter->push(first, out, wanted); !pushed)
                return std::unexpected(AudioError::resample(std::move(pushed.error())));
        } else {
            for (std::size_t c = 0; c < channels; ++c) out[c].insert(out[c].end(), block[c].begin(), block[c].begin() + static_cast<std::ptrdiff_t>(*read));
        }
    }
    if (converter) {
        // At the end of the file the conversion flushes its tail with zeros, as it does whole.
        if (auto finished = converter->finish(out, wanted); !finished)
            return std::unexpected(AudioError::resample(std::move(finished.error())));
        for (const auto& channel : out)
            if (!dsp::all_finite(channel))
                return std::unexpected(AudioError::resample({dsp::ResampleAudioError::Kind::InvalidBuffer, {}}));
    }
    return out;
}

// One source decoded over its span, after checking that the file is still the one the project
// recorded. The file's state is compared before and after, so a file replaced meanwhile fails.
AudioResult<SharedAudio> import_span(const model::AudioSource& source, const AudioCache& cache,
                                     const std::filesystem::path& base_folder, std::uint32_t rate, SourceSpan span,
                                     std::uint64_t length) {
    const std::filesystem::path path = base_folder / source.path;  // an absolute path replaces the folder
    const auto failed = [&](AudioError error) { return std::unexpected(source_failed(source, base_folder, std::move(error))); };
    auto opened = open_audio_file(path);
    if (!opened) return failed(std::move(opened.error()));
    auto key = file_content_key(cache, *opened);
    if (!key) return failed(std::move(key.error()));
    if (*key != source.content_hash) return std::unexpected(source_changed(source));
    auto stream = AudioStream::open(opened->canonical);
    if (!stream) return failed(std::move(stream.error()));
    const auto header = stream->header_frames();
    if (stream->sample_rate() != source.sample_rate || stream->channels() != source.channels ||
        (header && *header != source.duration_frames))
        return std::unexpected(source_changed(source));
    auto channels = decode_span(*stream, rate, span, length);
    if (!channels) return failed(std::move(channels.error()));
    auto again = open_audio_file(path);
    if (!again) return failed(std::move(again.error()));
    if (!again->stamp.same_file_state(opened->stamp)) return std::unexpected(source_changed(source));
    auto audio = std::make_shared<DecodedAudio>();
    audio->channels = std::move(*channels);
    audio->sample_rate = rate;
    audio->first_frame = std::min(span.first, length);
    audio->whole_frames = length;
    return audio;
}

}  // namespace

std::map<model::AudioSourceId, std::optional<SourceSpan>> source_spans(const model::Project& project, std::uint64_t from,
                                                                       std::uint64_t to) {
    std::map<model::AudioSourceId, std::optional<SourceSpan>> spans;
    const std::uint32_t rate = project.sample_rate;
    for (const model::Track& track : project.tracks) {
        const auto visible = model::clip_visible_spans(track);
        for (std::size_t i = 0; i < track.clips.size(); ++i) {
            const model::Clip& clip = track.clips[i];
            if (clip.muted || i >= visible.size() || visible[i].empty()) continue;
            std::optional<SourceSpan>& span = spans.try_emplace(clip.source_id, SourceSpan{}).first->second;
            const auto placed = place_clip(rate, clip);
            if (!placed || placed->needs_render) {
                span.reset();
                continue;
            }
            const std::uint64_t lo = std::max(from, placed->start), hi = std::min(to, placed->end);
            if (lo >= hi) continue;
            if (clip.transpose_cents != 0.0)  // NaN counts as transposed, as playback treats it
                cover(span, placed->source_start, placed->source_start + placed->frames);
            else
                cover(span, placed->source_start + (lo - placed->start), placed->source_start + (hi - placed->start));
        }
    }
    return spans;
}

AudioResult<AudioMap> import_audio_range(const model::Project& project, AudioCache& cache,
                                         const std::filesystem::path& base_folder, std::uint64_t from, std::uint64_t to) {
    if (auto valid = model::validate_project(project); !valid) return std::unexpected(AudioError::model(valid.error()));
    const std::uint32_t rate = project.sample_rate;
    const auto spans = source_spans(project, from, to);

    // Sources read in part are decoded over their span; the others are loaded whole.
    std::vector<const model::AudioSource*> whole;
    std::vector<std::pair<const model::AudioSource*, SourceSpan>> partial;
    for (const model::AudioSource& source : project.audio_sources) {
        const auto found = spans.find(source.id);
        const std::optional<SourceSpan> span = found == spans.end() ? SourceSpan{} : found->second;
        const auto length = dsp::convert_frame_count(source.duration_frames, source.sample_rate, rate);
        if (span && length && !source.content_hash.empty() && span->end - span->first < *length / 2)
            partial.emplace_back(&source, *span);
        else
            whole.push_back(&source);
    }

    AudioMap audio;
    if (!whole.empty()) {
        auto loaded = import_source_list(whole, rate, cache, base_folder);
        if (!loaded) return std::unexpected(std::move(loaded.error()));
        audio = std::move(*loaded);
    }
    try {
        for (const auto& [source, span] : partial) {
            const std::uint64_t length = *dsp::convert_frame_count(source->duration_frames, source->sample_rate, rate);
            auto loaded = import_span(*source, cache, base_folder, rate, span, length);
            if (!loaded) return std::unexpected(std::move(loaded.error()));
            audio.emplace(source->id, std::move(*loaded));
        }
    } catch (const std::bad_alloc&) {
        return std::unexpected(AudioError::invalid("not enough memory to decode the file"));
    } catch (const std::length_error&) {
        return std::unexpected(AudioError::invalid("not enough memory to decode the file"));
    }
    return audio;
}

}  // namespace daw::graph
