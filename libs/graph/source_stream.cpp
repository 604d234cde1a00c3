/*
 * Decodes long audio files piece by piece for a render, with each file's checks and first failure
 * kept in one object shared by its readers. A reader's fill() keeps a sliding window of
 * project-rate frames: it opens or seeks the file through restart(), then decode_until() appends
 * blocks, through a rate converter where the file's rate differs. Whichever read reaches the end
 * of the file passes through confirm_end(), which can mark the source as checked. Once the
 * rendering is done, finish_streamed_sources() makes the checks no reader got to and reports the
 * first failure in project order. Failures travel through the shared source, so one reader's error
 * silences the others at their next fill that has frames to give.
 */
#include "graph/source_stream.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "core/thread_pool.hpp"
#include "graph/audio_import.hpp"
#include "graph/render_graph.hpp"

namespace daw::graph {
namespace {

// Frames decoded per read of the file.
constexpr std::size_t kReadBlock = 16384;

AudioError out_of_memory() { return AudioError::invalid("not enough memory to decode the file"); }

AudioError not_finite() { return AudioError::resample({dsp::ResampleAudioError::Kind::InvalidBuffer, {}}); }

std::vector<std::span<float>> spans_from(std::vector<std::vector<float>>& channels, std::size_t at, std::size_t count) {
    std::vector<std::span<float>> out;
    for (auto& channel : channels) out.emplace_back(channel.data() + at, count);
    return out;
}

// Looks only at samples from `at` on, so frames checked in an earlier round are not scanned again.
// A channel shorter than `at` gives an empty span, which counts as finite.
bool finite_from(const std::vector<std::vector<float>>& channels, std::size_t at) {
    for (const auto& channel : channels)
        if (!dsp::all_finite(std::span<const float>(channel).subspan(std::min(at, channel.size())))) return false;
    return true;
}

}  // namespace

std::optional<AudioError> StreamedSource::failure() const {
    std::lock_guard guard(lock_);
    return failure_;
}

// The first error is kept and later ones are dropped. The flag is set after the error is stored,
// so a thread that sees failed() return true also finds failure() filled.
void StreamedSource::fail(AudioError error) {
    std::lock_guard guard(lock_);
    if (!failure_) failure_ = source_failed(origin_.record, origin_.base_folder, std::move(error));
    failed_.store(true, std::memory_order_release);
}

void StreamedSource::fail_changed() {
    // Told without decoding the file, and outside the lock: this may run on the thread that feeds
    // playback, and reading the header waits on the disk.
    AudioError changed = source_changed(origin_.record, origin_.base_folder, false);
    std::lock_guard guard(lock_);
    if (!failure_) failure_ = std::move(changed);
    failed_.store(true, std::memory_order_release);
}

std::optional<AudioStream> StreamedSource::open_stream() {
    auto opened = open_audio_file(path());
    if (!opened) {
        fail(std::move(opened.error()));
        return std::nullopt;
    }
    // Compared before decoding starts, so frames of a file replaced since its check are not mixed
    // into the render.
    if (!opened->stamp.same_file_state(origin_.stamp)) {
        fail_changed();
        return std::nullopt;
    }
    auto stream = AudioStream::open(opened->canonical, ChannelUse::MonoOrStereo, origin_.max_decoded_bytes);
    if (!stream) {
        fail(std::move(stream.error()));
        return std::nullopt;
    }
    if (stream->sample_rate() != origin_.record.sample_rate || stream->channels() != origin_.record.channels) {
        fail_changed();
        return std::nullopt;
    }
    return std::move(*stream);
}

bool StreamedSource::confirm_end(AudioStream& stream) {
    // Catches both a file that ends early and one that runs on past the recorded length, since
    // callers come here only after a short read.
    if (stream.position() != origin_.record.duration_frames) {
        fail_changed();
        return false;
    }
    // Looked up by path a second time, because the file may have been changed or replaced while
    // the stream was reading it.
    auto again = open_audio_file(path());
    if (!again) {
        fail(std::move(again.error()));
        return false;
    }
    if (!again->stamp.same_file_state(origin_.stamp)) {
        fail_changed();
        return false;
    }
    // A read that passed over part of a FLAC file has not checked it whole; finish() still will.
    if (stream.checks_whole_file()) mark_checked();
    return true;
}

void StreamedSource::finish() {
    if (checked() || failed()) return;
    try {
        std::optional<AudioStream> stream = open_stream();
        if (!stream) return;
        // Starts where the recorded frames end. A matching file then gives zero frames on the
        // first read and the position stays at the recorded count; a longer one moves it past that
        // count, and confirm_end() reports it.
        if (auto sought = stream->seek_decoding(origin_.record.duration_frames); !sought)
            return fail(std::move(sought.error()));
        std::vector<std::vector<float>> block(stream->channels(), std::vector<float>(kReadBlock));
        const std::vector<std::span<float>> views(block.begin(), block.end());
        for (;;) {
            auto got = stream->read(views);
            if (!got) return fail(std::move(got.error()));
            if (*got < kReadBlock) break;
        }
        confirm_end(*stream);
    } catch (const std::bad_alloc&) {
        fail(out_of_memory());
    } catch (const std::length_error&) {
        fail(out_of_memory());
    }
}

// `source_` is declared before `end_` and so is initialised first; the length must be read through
// the member, as the parameter has been moved from.
SourceReader::SourceReader(SharedStreamedSource source, std::uint64_t first, std::uint64_t end)
    : source_(std::move(source)), first_(first), end_(std::min(end, source_->origin().length)) {}

SourceReader::~SourceReader() = default;

bool SourceReader::needs(std::uint64_t from, std::uint64_t to) const {
    from = std::max(from, first_);
    to = std::min(to, end_);
    if (from >= to || failed_) return false;
    return from < window_start_ || held_end() < to;
}

void SourceReader::fill(std::uint64_t from, std::uint64_t to) {
    from = std::max(from, first_);
    to = std::min(to, end_);
    if (from >= to || failed_) return;
    if (source_->failed()) {
        // Another piece of the source failed: the render stops, this piece plays nothing.
        failed_ = true;
        release();
        return;
    }
    // Frames before `from` stay in the window here; they are dropped only when decoding is needed
    // anyway.
    if (from >= window_start_ && held_end() >= to) return;
    try {
        // A request starting exactly at held_end() goes on without a seek: the whole window is
        // dropped and decoding continues where the stream stands. A gap or a step back needs a
        // restart.
        if (!stream_ || from < window_start_ || from > held_end()) {
            if (!restart(from)) return;
        } else if (from > window_start_) {
            const auto drop = static_cast<std::ptrdiff_t>(from - window_start_);
            for (auto& channel : window_) channel.erase(channel.begin(), channel.begin() + drop);
            window_start_ = from;
        }
        // The read-ahead is cut at the piece's end: with `to` at 100000 and `end_` at 120000 the
        // target is 120000, not 165536.
        decode_until(to + std::min(kReadAhead, end_ - to));
    } catch (const std::bad_alloc&) {
        fail(out_of_memory());
    } catch (const std::length_error&) {
        fail(out_of_memory());
    }
}

// The pointers lead into the window, so they hold only until the next fill, read or release of
// this reader. The count can be less than asked for, or zero after a failure or past the end.
HeldFrames SourceReader::read(std::uint64_t from, std::size_t count) {
    fill(from, from + count);
    HeldFrames held;
    if (failed_ || window_.empty() || from < window_start_ || from >= held_end()) return held;
    const std::size_t at = static_cast<std::size_t>(from - window_start_);
    held.left = window_[0].data() + at;
    held.right = window_.back().data() + at;
    held.count = static_cast<std::size_t>(std::min<std::uint64_t>(count, held_end() - from));
    return held;
}

// `failed_` is left as it is: a reader that failed stays silent, while one merely released opens
// the file again at its next fill.
void SourceReader::release() {
    if (!stream_ && window_.empty() && input_.empty()) return;
    stream_.reset();
    converter_.reset();
    window_ = {};
    input_ = {};
    window_start_ = 0;
    input_ended_ = false;
}

void SourceReader::fail(AudioError error) {
    source_->fail(std::move(error));
    failed_ = true;
    release();
}

// Leaves an empty window starting at `from` and the stream placed to fill it. A stream still open
// is only sought, not opened again.
bool SourceReader::restart(std::uint64_t from) {
    const StreamedSource::Origin& origin = source_->origin();
    if (!stream_) {
        stream_ = source_->open_stream();
        if (!stream_) {
            // open_stream() has already recorded the error in the source, so only this reader's
            // own state is left to set.
            failed_ = true;
            release();
            return false;
        }
    }
    converter_.reset();
    input_ended_ = false;
    std::uint64_t input_from = from;
    if (origin.record.sample_rate != origin.rate) {
        auto made = dsp::ResampleStream::create(origin.record.sample_rate, origin.rate, origin.record.channels, from);
        if (!made) {
            fail(AudioError::resample(std::move(made.error())));
            return false;
        }
        converter_ = std::move(*made);
        // The converter names the frame, at the file's rate, from which it must be fed to give
        // output from `from` on.
        input_from = converter_->input_start();
    }
    if (auto sought = stream_->seek(input_from); !sought) {
        fail(std::move(sought.error()));
        return false;
    }
    window_.resize(origin.record.channels);
    for (auto& channel : window_) channel.clear();
    window_start_ = from;
    return true;
}

// Gives at most kReadBlock frames. Callers ask for a full block and take a smaller `got` as the
// end of the file.
bool SourceReader::read_input(std::size_t frames, std::size_t& got) {
    if (input_.size() != window_.size()) input_.assign(window_.size(), std::vector<float>(kReadBlock));
    auto read = stream_->read(spans_from(input_, 0, std::min(frames, kReadBlock)));
    if (!read) {
        fail(std::move(read.error()));
        return false;
    }
    got = *read;
    return true;
}

// On failure this releases the stream, converter and window, so callers must return at once
// without touching them.
bool SourceReader::at_end() {
    input_ended_ = true;
    if (source_->confirm_end(*stream_)) return true;
    failed_ = true;
    release();
    return false;
}

bool SourceReader::decode_until(std::uint64_t target) {
    const std::uint64_t length = source_->origin().length;
    target = std::min(target, length);
    while (held_end() < target && !input_ended_) {
        const std::size_t have = window_[0].size();
        if (!converter_) {
            // At equal rates the file is decoded straight into the window: from an empty window, a
            // target 40000 frames on takes reads of 16384, 16384 and 7232.
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlock, target - held_end()));
            for (auto& channel : window_) channel.resize(have + n);
            auto read = stream_->read(spans_from(window_, have, n));
            if (!read) {
                fail(std::move(read.error()));
                return false;
            }
            for (auto& channel : window_) channel.resize(have + *read);
            if (*read < n) return at_end();
            continue;
        }
        std::size_t got = 0;
        if (!read_input(kReadBlock, got)) return false;
        std::vector<std::span<const float>> input;
        for (const auto& channel : input_) input.emplace_back(channel.data(), got);
        // Counted from the window's first frame, as the window's size is: a length of 100000 with
        // the window starting at 90000 leaves 10000.
        const std::uint64_t limit = length - window_start_;
        if (auto pushed = converter_->push(input, window_, limit); !pushed) {
            fail(AudioError::resample(std::move(pushed.error())));
            return false;
        }
        if (got < kReadBlock) {
            // The file is confirmed before the converter is flushed, since a failure there has
            // already destroyed the converter.
            if (!at_end()) return false;
            if (auto finished = converter_->finish(window_, limit); !finished) {
                fail(AudioError::resample(std::move(finished.error())));
                return false;
            }
        }
        if (!finite_from(window_, have)) {
            fail(not_finite());
            return false;
        }
    }
    // The last frame is held: read on to the end of the file for the checks on all of it.
    while (held_end() >= length && !input_ended_) {
        // These frames go into the input block and are discarded; the window stays as it is.
        std::size_t got = 0;
        if (!read_input(kReadBlock, got)) return false;
        if (got < kReadBlock) return at_end();
    }
    return true;
}

std::vector<SharedStreamedSource> graph_streamed_sources(const RenderGraph& graph) {
    std::vector<SharedStreamedSource> out;
    for (const TrackNode& node : graph.tracks)
        for (const ClipSource& source : node.sources)
            if (source.audio && source.audio->stream &&
                std::find(out.begin(), out.end(), source.audio->stream) == out.end())
                out.push_back(source.audio->stream);
    // Project order makes the failure reported first independent of how the tracks and clips are
    // arranged.
    std::sort(out.begin(), out.end(), [](const SharedStreamedSource& a, const SharedStreamedSource& b) {
        return a->origin().order < b->origin().order;
    });
    return out;
}

std::optional<AudioError> streamed_failure(std::span<const SharedStreamedSource> sources) {
    for (const SharedStreamedSource& source : sources)
        if (source->failed()) return source->failure();
    return std::nullopt;
}

std::optional<AudioError> finish_streamed_sources(std::span<const SharedStreamedSource> sources) {
    std::vector<StreamedSource*> open;
    for (const SharedStreamedSource& source : sources)
        if (!source->checked() && !source->failed()) open.push_back(source.get());
    if (!open.empty()) {
        // Each task records its failure in its own source, so which one finishes first does not
        // affect the result. `ran` tells only of the parallel run itself.
        auto ran = core::parallel_for("stream-check", std::min(import_worker_count(), open.size()), open.size(),
                                      [&](std::size_t i) { open[i]->finish(); });
        if (!ran) return AudioError::invalid(ran.error().message());
    }
    return streamed_failure(sources);
}

}  // namespace daw::graph
