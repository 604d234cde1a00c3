#include "graph/audio_range.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/thread_pool.hpp"
#include "dsp/resample.hpp"
#include "graph/audio_import.hpp"
#include "graph/decode_stream.hpp"
#include "graph/key_record.hpp"
#include "graph/missing_source.hpp"
#include "graph/source_stream.hpp"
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

// The content key of the file: from the cache's index or record when it knows this state of the file,
// else read from the file without holding it.
AudioResult<std::string> file_content_key(const AudioCache& cache, const OpenedAudioFile& file) {
    if (auto known = known_content_key(cache, file.canonical.string(), file.stamp)) return *known;
    return content_key_of_file(file.file.get());
}

struct RecordedStream {
    FileStamp stamp;
    AudioStream stream;
};

// Whether the format a file's header gives is the one the project recorded of the source.
bool header_agrees(const model::AudioSource& source, std::uint32_t rate, std::size_t channels,
                   std::optional<std::uint64_t> header) {
    return rate == source.sample_rate && channels == source.channels && (!header || *header == source.duration_frames);
}

// The source's file opened to be read block by block, once checked against what the project
// recorded of it: its size within `max_file_bytes`, its content key, rate, channels and the
// length its header states. Errors name the source as loading it whole does.
AudioResult<RecordedStream> open_recorded(const model::AudioSource& source, const AudioCache& cache,
                                          const std::filesystem::path& base_folder, std::uint64_t max_file_bytes) {
    const auto failed = [&](AudioError error) { return std::unexpected(source_failed(source, base_folder, std::move(error))); };
    auto opened = open_audio_file(base_folder / source.path);  // an absolute path replaces the folder
    if (!opened) return failed(std::move(opened.error()));
    if (opened->stamp.size > max_file_bytes) return failed(AudioError::invalid("file exceeds import byte limit"));
    auto key = file_content_key(cache, *opened);
    if (!key) return failed(std::move(key.error()));
    if (*key != source.content_hash) return std::unexpected(source_changed(source, base_folder));
    auto stream = AudioStream::open(opened->canonical, ChannelUse::MonoOrStereo, cache.max_decoded_bytes);
    if (!stream) return failed(std::move(stream.error()));
    if (!header_agrees(source, stream->sample_rate(), stream->channels(), stream->header_frames()))
        return std::unexpected(source_changed(source, base_folder));
    return RecordedStream{opened->stamp, std::move(*stream)};
}

// The file is still in the state it was checked in, so what was read of it is what was checked.
AudioResult<void> unchanged_since(const model::AudioSource& source, const std::filesystem::path& base_folder,
                                  const FileStamp& stamp) {
    auto again = open_audio_file(base_folder / source.path);
    if (!again) return std::unexpected(source_failed(source, base_folder, std::move(again.error())));
    if (!again->stamp.same_file_state(stamp)) return std::unexpected(source_changed(source, base_folder));
    return {};
}

// The source's content key, now known for the state of its file that was checked: later checks
// of that state need not hash the file again.
void remember_key(AudioCache& cache, const model::AudioSource& source, const std::filesystem::path& base_folder,
                  FileStamp stamp) {
    if (source.content_hash.empty()) return;
    auto opened = open_audio_file(base_folder / source.path);
    if (!opened) return;
    stamp.content_key = source.content_hash;
    cache.files.insert_or_assign(opened->canonical.string(), std::move(stamp));
}

// What the header of a file in one state gave, kept for the other sources naming that file.
struct CheckedHeader {
    FileStamp stamp;
    std::uint32_t rate = 0;
    std::size_t channels = 0;
    std::optional<std::uint64_t> frames;
};
using CheckedHeaders = std::unordered_map<std::string, CheckedHeader>;  // canonical path

// A source nothing plays, checked against its file as a source a render reads is (content key,
// rate, channels, the length its header states) with none of its audio decoded. The content key
// goes into the cache's index, so the file is hashed once while it stays as it is, and a header
// read serves every source naming the same file. Errors are those of a source a render reads.
AudioResult<void> check_unplayed(const model::AudioSource& source, AudioCache& cache,
                                 const std::filesystem::path& base_folder, CheckedHeaders& headers) {
    const CheckingOne told(cache, base_folder / source.path);
    const auto failed = [&](AudioError error) { return std::unexpected(source_failed(source, base_folder, std::move(error))); };
    auto opened = open_audio_file(base_folder / source.path);  // an absolute path replaces the folder
    if (!opened) return failed(std::move(opened.error()));
    std::string canonical = opened->canonical.string();
    if (!source.content_hash.empty()) {
        auto key = file_content_key(cache, *opened);
        if (!key) return failed(std::move(key.error()));
        FileStamp stamp = opened->stamp;
        stamp.content_key = *key;
        cache.files.insert_or_assign(canonical, std::move(stamp));
        if (*key != source.content_hash) return std::unexpected(source_changed(source, base_folder));
    }
    auto known = headers.find(canonical);
    if (known == headers.end() || !known->second.stamp.same_file_state(opened->stamp)) {
        auto stream = AudioStream::open(opened->canonical, ChannelUse::MonoOrStereo, cache.max_decoded_bytes);
        if (!stream) return failed(std::move(stream.error()));
        if (auto same = unchanged_since(source, base_folder, opened->stamp); !same) return same;
        CheckedHeader header{opened->stamp, stream->sample_rate(), stream->channels(), stream->header_frames()};
        known = headers.insert_or_assign(std::move(canonical), std::move(header)).first;
    }
    const CheckedHeader& header = known->second;
    if (!header_agrees(source, header.rate, header.channels, header.frames)) return std::unexpected(source_changed(source, base_folder));
    return {};
}

AudioResult<void> check_unplayed_list(const std::vector<const model::AudioSource*>& sources, AudioCache& cache,
                                      const std::filesystem::path& base_folder) {
    CheckedHeaders headers;
    for (const model::AudioSource* source : sources)
        if (auto checked = check_unplayed(*source, cache, base_folder, headers); !checked) return checked;
    return {};
}

// Whether the cache holds the source's file, in its present state, decoded whole at the rate:
// a render then plays that rather than decoding any of it again.
bool holds_decoded(const AudioCache& cache, const model::AudioSource& source, const std::filesystem::path& base_folder,
                   std::uint32_t rate) {
    if (cache.files.empty()) return false;
    auto opened = open_audio_file(base_folder / source.path);
    if (!opened) return false;
    const auto known = cache.files.find(opened->canonical.string());
    return known != cache.files.end() && known->second.same_file_state(opened->stamp) &&
           cache.entries.contains({known->second.content_key, rate});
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
AudioResult<SharedAudio> import_span(const model::AudioSource& source, AudioCache& cache,
                                     const std::filesystem::path& base_folder, std::uint32_t rate, SourceSpan span,
                                     std::uint64_t length) {
    auto opened = open_recorded(source, cache, base_folder, std::numeric_limits<std::uint64_t>::max());
    if (!opened) return std::unexpected(std::move(opened.error()));
    auto channels = decode_span(opened->stream, rate, span, length);
    if (!channels) return std::unexpected(source_failed(source, base_folder, std::move(channels.error())));
    if (auto same = unchanged_since(source, base_folder, opened->stamp); !same) return std::unexpected(std::move(same.error()));
    remember_key(cache, source, base_folder, opened->stamp);
    auto audio = std::make_shared<DecodedAudio>();
    audio->channels = std::move(*channels);
    audio->sample_rate = rate;
    audio->first_frame = std::min(span.first, length);
    audio->whole_frames = length;
    return audio;
}

// How the heard clips of a source play it: all straight, and how far their pieces reach into it
// together (the decoding that starting each piece from the file's start would take).
struct StreamPlan {
    bool straight = true;
    std::uint64_t reach = 0;
    std::uint64_t pieces = 0;
};

// The sources some audio clip plays, muted or covered ones included.
std::unordered_set<std::uint64_t> clip_sources(const model::Project& project) {
    std::unordered_set<std::uint64_t> used;
    for (const model::Track& track : project.tracks)
        for (const model::Clip& clip : track.clips) used.insert(clip.source_id.value);
    return used;
}

// Each streamed clip piece holds its file open while it plays: the most pieces a render streams,
// well within the usual limit of 1024 open files.
constexpr std::uint64_t kMaxStreamedPieces = 512;

std::map<model::AudioSourceId, StreamPlan> stream_plans(const model::Project& project) {
    std::map<model::AudioSourceId, StreamPlan> plans;
    for (const model::Track& track : project.tracks) {
        const auto visible = model::clip_visible_spans(track);
        for (std::size_t i = 0; i < track.clips.size(); ++i) {
            const model::Clip& clip = track.clips[i];
            if (clip.muted || i >= visible.size() || visible[i].empty()) continue;
            StreamPlan& plan = plans[clip.source_id];
            const auto placed = place_clip(project.sample_rate, clip);
            if (!placed || placed->needs_render || clip.transpose_cents != 0.0) {  // NaN transposes too
                plan.straight = false;
                continue;
            }
            const std::uint64_t end = placed->source_start + placed->frames;
            plan.pieces += visible[i].size();
            for (std::size_t k = 0; k < visible[i].size(); ++k)
                plan.reach = end > std::numeric_limits<std::uint64_t>::max() - plan.reach ? std::numeric_limits<std::uint64_t>::max()
                                                                                          : plan.reach + end;
        }
    }
    return plans;
}

// A source checked against its file for streaming, as import_span checks it; nothing when its
// pieces would cost too much decoding and it is better loaded whole.
AudioResult<std::optional<SharedAudio>> check_streamed(const model::AudioSource& source, const AudioCache& cache,
                                                       const std::filesystem::path& base_folder, std::uint32_t rate,
                                                       std::uint64_t length, std::uint64_t reach, std::size_t order) {
    const CheckingOne told(cache, base_folder / source.path);
    auto opened = open_recorded(source, cache, base_folder, cache.max_file_bytes);
    if (!opened) return std::unexpected(std::move(opened.error()));
    if (!opened->stream.seeks_directly() && reach / 2 > length) return std::optional<SharedAudio>{};
    if (auto same = unchanged_since(source, base_folder, opened->stamp); !same) return std::unexpected(std::move(same.error()));
    auto audio = std::make_shared<DecodedAudio>();
    audio->channels.assign(source.channels, {});
    audio->sample_rate = rate;
    audio->whole_frames = length;
    audio->stream = std::make_shared<StreamedSource>(StreamedSource::Origin{source, base_folder, opened->stamp, rate, length, order, cache.max_decoded_bytes});
    return std::optional<SharedAudio>(std::move(audio));
}

}  // namespace

AudioResult<void> check_source_file(const model::AudioSource& source, AudioCache& cache,
                                    const std::filesystem::path& base_folder) {
    CheckedHeaders headers;
    return check_unplayed(source, cache, base_folder, headers);
}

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

static AudioResult<AudioMap> read_range(const model::Project& project, AudioCache& cache,
                                        const std::filesystem::path& base_folder, std::uint64_t from, std::uint64_t to,
                                        std::uint64_t stream_from_bytes) {
    if (auto valid = model::validate_project(project); !valid) return std::unexpected(AudioError::model(valid.error()));
    const std::uint32_t rate = project.sample_rate;
    const auto spans = source_spans(project, from, to);
    const auto plans = stream_plans(project);

    // Sources read in part are decoded over their span, long ones played straight are streamed;
    // the others are loaded whole.
    struct Streamed {
        const model::AudioSource* source = nullptr;
        std::uint64_t length = 0, reach = 0;
        std::size_t order = 0;
        std::uint64_t pieces = 0;
        std::optional<AudioResult<std::optional<SharedAudio>>> checked;
    };
    std::vector<const model::AudioSource*> whole, unplayed, idle;
    std::vector<std::pair<const model::AudioSource*, SourceTrouble>> missing;
    std::vector<std::pair<const model::AudioSource*, SourceSpan>> partial;
    std::vector<Streamed> streamed;
    const std::unordered_set<std::uint64_t> named = clip_sources(project);
    for (std::size_t order = 0; order < project.audio_sources.size(); ++order) {
        const model::AudioSource& source = project.audio_sources[order];
        if (!cache.check_unused_sources && !named.contains(source.id.value)) continue;
        if (auto trouble = silent_trouble(cache, base_folder / source.path)) {
            missing.emplace_back(&source, *trouble);
            continue;
        }
        const auto found = spans.find(source.id);
        if (found == spans.end()) {
            unplayed.push_back(&source);
            continue;
        }
        if (holds_decoded(cache, source, base_folder, rate)) {
            whole.push_back(&source);
            continue;
        }
        const std::optional<SourceSpan> span = found->second;
        const auto length = dsp::convert_frame_count(source.duration_frames, source.sample_rate, rate);
        if (span && span->first >= span->end && length) {  // its clips play outside the range
            idle.push_back(&source);
            continue;
        }
        const auto plan = plans.find(source.id);
        const auto fits = [&](std::uint64_t frames) {
            return frames <= cache.max_decoded_bytes / 4 / std::max<std::uint64_t>(source.channels, 1);
        };
        if (span && length && !source.content_hash.empty() && span->end - span->first < *length / 2) {
            partial.emplace_back(&source, *span);
        } else if (length && !source.content_hash.empty() && plan != plans.end() && plan->second.straight &&
                   fits(*length) && fits(source.duration_frames) &&
                   *length * 4 * source.channels >= stream_from_bytes) {
            streamed.push_back({&source, *length, plan->second.reach, order, plan->second.pieces, std::nullopt});
        } else {
            whole.push_back(&source);
        }
    }
    // The longest sources stream first; beyond the most pieces a render may hold open, the
    // rest are loaded whole.
    std::stable_sort(streamed.begin(), streamed.end(), [](const Streamed& a, const Streamed& b) {
        return a.length * a.source->channels > b.length * b.source->channels;
    });
    std::uint64_t pieces = 0;
    for (std::size_t i = 0; i < streamed.size(); ++i) {
        pieces += streamed[i].pieces;
        if (pieces <= kMaxStreamedPieces) continue;
        for (std::size_t j = i; j < streamed.size(); ++j) whole.push_back(streamed[j].source);
        streamed.resize(i);
        break;
    }
    std::sort(streamed.begin(), streamed.end(), [](const Streamed& a, const Streamed& b) { return a.order < b.order; });

    // Sources the range does not read are checked as the others are, but not decoded; those its
    // clips play elsewhere get audio of their length holding none of it.
    unplayed.insert(unplayed.end(), idle.begin(), idle.end());
    std::sort(unplayed.begin(), unplayed.end());  // the project's order: they point into its list
    if (auto checked = check_unplayed_list(unplayed, cache, base_folder); !checked)
        return std::unexpected(std::move(checked.error()));
    AudioMap audio;
    for (const model::AudioSource* source : idle) {
        auto none = std::make_shared<DecodedAudio>();
        none->channels.assign(source->channels, {});
        none->sample_rate = rate;
        none->whole_frames = *dsp::convert_frame_count(source->duration_frames, source->sample_rate, rate);
        audio.emplace(source->id, std::move(none));
    }
    for (const auto& [source, trouble] : missing) audio.emplace(source->id, missing_source_audio(*source, rate, trouble));
    if (!streamed.empty()) {
        const auto check = [&](std::size_t i) {
            Streamed& s = streamed[i];
            try {
                s.checked = check_streamed(*s.source, cache, base_folder, rate, s.length, s.reach, s.order);
            } catch (const std::bad_alloc&) {
                s.checked = std::unexpected(AudioError::invalid("not enough memory to decode the file"));
            } catch (const std::length_error&) {
                s.checked = std::unexpected(AudioError::invalid("not enough memory to decode the file"));
            }
        };
        // Checking reads and hashes every file: several at once, as loading them would.
        auto ran = core::parallel_for("stream-open", std::min(import_worker_count(), streamed.size()), streamed.size(), check);
        if (!ran) return std::unexpected(AudioError::invalid(ran.error().message()));
        for (Streamed& s : streamed) {
            if (!s.checked) return std::unexpected(AudioError::invalid("the import worker stopped before this file"));
            if (!*s.checked) return std::unexpected(std::move(s.checked->error()));
            if (**s.checked) {
                remember_key(cache, *s.source, base_folder, (***s.checked)->stream->origin().stamp);
                audio.emplace(s.source->id, std::move(***s.checked));
            } else
                whole.push_back(s.source);
        }
    }
    if (!whole.empty()) {
        std::sort(whole.begin(), whole.end());  // the project's order: they point into its list
        auto loaded = import_source_list(whole, rate, cache, base_folder);
        if (!loaded) return std::unexpected(std::move(loaded.error()));
        audio.merge(std::move(*loaded));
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

AudioResult<AudioMap> import_audio_range(const model::Project& project, AudioCache& cache,
                                         const std::filesystem::path& base_folder, std::uint64_t from, std::uint64_t to,
                                         std::uint64_t stream_from_bytes) {
    auto audio = read_range(project, cache, base_folder, from, to, stream_from_bytes);
    keep_learnt_keys(cache);
    return audio;
}

namespace {

std::string streamed_key(const model::AudioSource& source, const std::filesystem::path& base_folder, std::uint32_t rate) {
    return (base_folder / source.path).lexically_normal().string() + '\n' + std::to_string(rate);
}

// The streamed audio kept for the source, while the record, its place and its file are as they
// were when it was checked.
SharedAudio kept_stream(const AudioCache& cache, const model::AudioSource& source,
                        const std::filesystem::path& base_folder, std::uint32_t rate, std::size_t order) {
    const auto found = cache.streamed.find(streamed_key(source, base_folder, rate));
    if (found == cache.streamed.end() || !found->second || !found->second->stream) return nullptr;
    const StreamedSource& stream = *found->second->stream;
    const StreamedSource::Origin& origin = stream.origin();
    if (stream.failed() || !(origin.record == source) || origin.record.path != source.path ||
        origin.base_folder != base_folder || origin.rate != rate || origin.order != order)
        return nullptr;
    auto opened = open_audio_file(base_folder / source.path);
    if (!opened || !opened->stamp.same_file_state(origin.stamp)) return nullptr;
    return found->second;
}

struct WithinPlan {
    std::vector<const model::AudioSource*> whole;
    std::vector<std::pair<const model::AudioSource*, std::size_t>> streamed;  // with its order
    std::vector<const model::AudioSource*> unused;  // no clip plays them
};

// Which sources load whole and which stream: whole while they fit together, in the project's order.
// The bytes a source takes decoded whole at the rate.
std::uint64_t decoded_bytes(const model::AudioSource& source, std::uint32_t rate) {
    const auto length = dsp::convert_frame_count(source.duration_frames, source.sample_rate, rate);
    const std::uint64_t cap = std::numeric_limits<std::uint64_t>::max() / 8;
    return length ? std::min(*length, cap) * 4 * std::min<std::uint64_t>(std::max<std::uint64_t>(source.channels, 1), 2) : 0;
}

WithinPlan plan_within(const model::Project& project, const AudioCache& cache) {
    const std::uint32_t rate = project.sample_rate;
    WithinPlan out;
    // Only what a clip plays is decoded: a project keeps takes no clip uses.
    const std::unordered_set<std::uint64_t> played = clip_sources(project);
    std::vector<std::pair<const model::AudioSource*, std::size_t>> used_sources;
    for (std::size_t order = 0; order < project.audio_sources.size(); ++order) {
        const model::AudioSource& source = project.audio_sources[order];
        if (played.contains(source.id.value))
            used_sources.emplace_back(&source, order);
        else
            out.unused.push_back(&source);
    }
    // Sources that fit the target together are all loaded whole, without reading how the clips
    // play them: an edit of a long track then costs what it changed.
    std::uint64_t total = 0;
    for (const auto& [source, order] : used_sources)
        total = std::min(total + decoded_bytes(*source, rate), std::numeric_limits<std::uint64_t>::max() / 8);
    if (total <= cache.max_decoded_bytes) {
        for (const auto& [source, order] : used_sources) out.whole.push_back(source);
        return out;
    }
    const auto plans = stream_plans(project);
    std::uint64_t used = 0, pieces = 0;
    for (const auto& [source_in, order] : used_sources) {
        const model::AudioSource& source = *source_in;
        const auto length = dsp::convert_frame_count(source.duration_frames, source.sample_rate, rate);
        const std::uint64_t channels = std::max<std::uint64_t>(source.channels, 1);
        const std::uint64_t cap = std::numeric_limits<std::uint64_t>::max() / 8;
        const std::uint64_t bytes = decoded_bytes(source, rate);
        const auto plan = plans.find(source.id);
        const bool can_stream = length && *length > 0 && !source.content_hash.empty() && plan != plans.end() &&
                                plan->second.straight && pieces + plan->second.pieces <= kMaxStreamedPieces &&
                                *length <= cache.max_decoded_bytes / 4 / channels &&
                                source.duration_frames <= cache.max_decoded_bytes / 4 / channels;
        if (!can_stream || bytes <= cache.max_decoded_bytes - std::min(used, cache.max_decoded_bytes)) {
            out.whole.push_back(&source);
            used = std::min(used + bytes, cap);
        } else {
            out.streamed.emplace_back(&source, order);
            pieces += plan->second.pieces;
        }
    }
    return out;
}

AudioResult<AudioMap> import_found_within(const model::Project& project, AudioCache& cache,
                                          const std::filesystem::path& base_folder,
                                          const std::vector<const model::AudioSource*>* only) {
    if (!only) {
        if (auto valid = model::validate_project(project); !valid) return std::unexpected(AudioError::model(valid.error()));
    }
    const std::uint32_t rate = project.sample_rate;
    // Listed sources the cache holds decoded whole in their files' present states are played
    // from there, as a render of a range plays them: an edit that renders one clip ahead then
    // costs that clip, not a plan over every clip of the project.
    if (only && !only->empty() && std::all_of(only->begin(), only->end(), [&](const model::AudioSource* source) {
            return holds_decoded(cache, *source, base_folder, rate);
        })) {
        auto loaded = import_source_list(*only, rate, cache, base_folder);
        if (!loaded) return std::unexpected(std::move(loaded.error()));
        return AudioMap(std::move(*loaded));
    }
    WithinPlan plan = plan_within(project, cache);
    if (only) {
        const auto unlisted = [&](const model::AudioSource* source) {
            return std::find(only->begin(), only->end(), source) == only->end();
        };
        std::erase_if(plan.whole, unlisted);
        std::erase_if(plan.unused, unlisted);
        std::erase_if(plan.streamed, [&](const auto& entry) { return unlisted(entry.first); });
    }
    if (cache.check_unused_sources)
        if (auto unused = check_unplayed_list(plan.unused, cache, base_folder); !unused)
            return std::unexpected(std::move(unused.error()));
    AudioMap audio;
    std::vector<std::optional<AudioResult<std::optional<SharedAudio>>>> checked(plan.streamed.size());
    std::vector<std::size_t> to_check;
    for (std::size_t i = 0; i < plan.streamed.size(); ++i) {
        const auto [source, order] = plan.streamed[i];
        if (SharedAudio kept = kept_stream(cache, *source, base_folder, rate, order)) {
            checked[i] = std::optional<SharedAudio>(std::move(kept));
            if (cache.checking) cache.checking->done();
        } else
            to_check.push_back(i);
    }
    if (!to_check.empty()) {
        const auto check = [&](std::size_t k) {
            const auto [source, order] = plan.streamed[to_check[k]];
            auto& result = checked[to_check[k]];
            try {
                const std::uint64_t length = *dsp::convert_frame_count(source->duration_frames, source->sample_rate, rate);
                result = check_streamed(*source, cache, base_folder, rate, length, 0, order);
            } catch (const std::bad_alloc&) {
                result = std::unexpected(AudioError::invalid("not enough memory to decode the file"));
            } catch (const std::length_error&) {
                result = std::unexpected(AudioError::invalid("not enough memory to decode the file"));
            }
        };
        // Checking reads and hashes every file: several at once, as loading them would.
        auto ran = core::parallel_for("stream-open", std::min(import_worker_count(), to_check.size()), to_check.size(), check);
        if (!ran) return std::unexpected(AudioError::invalid(ran.error().message()));
    }
    for (std::size_t i = 0; i < plan.streamed.size(); ++i) {
        const model::AudioSource* source = plan.streamed[i].first;
        if (!checked[i]) return std::unexpected(AudioError::invalid("the import worker stopped before this file"));
        if (!*checked[i]) return std::unexpected(std::move(checked[i]->error()));
        if (!**checked[i]) {
            plan.whole.push_back(source);
            continue;
        }
        SharedAudio streamed = std::move(***checked[i]);
        remember_key(cache, *source, base_folder, streamed->stream->origin().stamp);
        cache.streamed.insert_or_assign(streamed_key(*source, base_folder, rate), streamed);
        audio.emplace(source->id, std::move(streamed));
    }
    if (!plan.whole.empty()) {
        std::sort(plan.whole.begin(), plan.whole.end());  // the project's order: they point into its list
        auto loaded = import_source_list(plan.whole, rate, cache, base_folder);
        if (!loaded) return std::unexpected(std::move(loaded.error()));
        audio.merge(std::move(*loaded));
    }
    trim_audio_cache(cache);
    return audio;
}

// The sources one at a time, once reading them together failed: each that fails plays silent
// from now on, for the reason it gave, and the others play as ever.
AudioMap import_each_within(const model::Project& project, AudioCache& cache, const std::filesystem::path& base_folder,
                            const std::vector<const model::AudioSource*>& found, AudioMap& silent) {
    AudioMap audio;
    for (const model::AudioSource* source : found) {
        const std::vector<const model::AudioSource*> one{source};
        auto read = import_found_within(project, cache, base_folder, &one);
        if (read) {
            audio.merge(std::move(*read));
            continue;
        }
        const SourceTrouble trouble = mark_unusable(cache, base_folder / source->path, read.error());
        silent.insert_or_assign(source->id, missing_source_audio(*source, project.sample_rate, trouble));
    }
    return audio;
}

}  // namespace

namespace {

AudioResult<AudioMap> read_within(const model::Project& project, AudioCache& cache, const std::filesystem::path& base_folder,
                                  const std::vector<const model::AudioSource*>* only) {
    if (cache.checking) cache.checking->restart(only ? only->size() : project.audio_sources.size(), 0);
    if (!cache.missing_plays_silent) return import_found_within(project, cache, base_folder, only);
    if (!only) {
        if (auto valid = model::validate_project(project); !valid) return std::unexpected(AudioError::model(valid.error()));
    }
    std::vector<const model::AudioSource*> found;
    AudioMap missing;
    const auto sort_out = [&](const model::AudioSource& source) {
        if (auto trouble = silent_trouble(cache, base_folder / source.path))
            missing.emplace(source.id, missing_source_audio(source, project.sample_rate, *trouble));
        else
            found.push_back(&source);
    };
    if (only)
        for (const model::AudioSource* source : *only) sort_out(*source);
    else
        for (const model::AudioSource& source : project.audio_sources) sort_out(source);
    if (cache.checking) cache.checking->done(missing.size());
    auto audio = import_found_within(project, cache, base_folder, &found);
    if (!audio) {
        // Read again one by one: told from where the files still there begin.
        if (cache.checking) cache.checking->restart(found.size() + missing.size(), missing.size());
        audio = import_each_within(project, cache, base_folder, found, missing);
    }
    audio->merge(std::move(missing));
    return audio;
}

}  // namespace

AudioResult<AudioMap> import_audio_within(const model::Project& project, AudioCache& cache,
                                          const std::filesystem::path& base_folder,
                                          const std::vector<const model::AudioSource*>* only) {
    auto audio = read_within(project, cache, base_folder, only);
    keep_learnt_keys(cache);
    return audio;
}

}  // namespace daw::graph
