/*
 * Wraps a pull-style decoder as a stream of float frames that can be opened, moved and read.
 * Opening stages the file's first audio; reads and moves then drain staged frames and ask for
 * another packet only when none are left. Moving ahead may jump inside the decoder, while moving
 * back starts again from the file's beginning. Every route to a frame ends by dropping frames one
 * packet at a time, so the next read begins exactly there. Allocation failures while opening,
 * moving or reading come back as errors instead of exceptions.
 */
#include "graph/decode_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <unistd.h>

#include "graph/audio_cache.hpp"
#include "graph/decode_detail.hpp"

namespace daw::graph {
namespace {

class FileBytes final : public detail::ByteSource {
public:
    // Without a stamp file_stamp() gives null, and Decoder::index_packets then builds its index
    // without the shared registry or the kept copy.
    FileBytes(FileHandle file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
    FileBytes(FileHandle file, const FileStamp& stamp) : file_(std::move(file)), size_(stamp.size), stamp_(stamp) {}
    std::uint64_t size() const override { return size_; }
    const FileStamp* file_stamp() const override { return stamp_ ? &*stamp_ : nullptr; }
    // Reads until count bytes are in or the file ends, so a short result means end of file: 64
    // bytes asked at offset 80 of a 100-byte file give 20. pread leaves the handle's own offset
    // alone, so the second decoder that index_packets runs over the same source does not disturb
    // the first.
    std::expected<std::size_t, int> read_at(std::uint64_t offset, void* out, std::size_t count) override {
        std::size_t have = 0;
        while (have < count) {
            const ssize_t n = ::pread(file_.get(), static_cast<char*>(out) + have, count - have,
                                      static_cast<off_t>(offset + have));
            if (n < 0) {
                // An interrupted call moved no bytes, so the same range is asked again.
                if (errno == EINTR) continue;
                return std::unexpected(errno);
            }
            // Zero is the end of the file; without this break the loop would never finish.
            if (n == 0) break;
            have += static_cast<std::size_t>(n);
        }
        return have;
    }

private:
    FileHandle file_;
    std::uint64_t size_;
    std::optional<FileStamp> stamp_;
};

std::unexpected<AudioError> out_of_memory() {
    return std::unexpected(AudioError::invalid("not enough memory to decode the file"));
}

}  // namespace

std::unique_ptr<detail::ByteSource> detail::file_bytes(FileHandle file, std::uint64_t size) {
    return std::make_unique<FileBytes>(std::move(file), size);
}

std::unique_ptr<detail::ByteSource> detail::file_bytes(FileHandle file, const FileStamp& stamp) {
    return std::make_unique<FileBytes>(std::move(file), stamp);
}

struct AudioStream::State {
    std::filesystem::path path;
    ChannelUse use = ChannelUse::MonoOrStereo;
    std::uint64_t max_bytes = kDefaultMaxDecodedBytes;
    std::unique_ptr<detail::StreamDecoder> decoder;
    bool ended = false;  // every packet read and the whole-file checks passed

    // Opens (or opens again) the file and decodes up to its first audio. A WAV file of plain
    // samples is read without loading the media libraries.
    AudioResult<void> start() {
        decoder.reset();
        auto opened = open_audio_file(path);
        if (!opened) return std::unexpected(std::move(opened.error()));
        auto source = detail::file_bytes(std::move(opened->file), opened->stamp);
        // Three outcomes: an error ends the start, a decoder is used as it is, and null without an
        // error hands the same source on to the media libraries below.
        auto plain = detail::plain_wav_decoder(source, use, max_bytes);
        if (!plain) return std::unexpected(std::move(plain.error()));
        decoder = std::move(*plain);
        if (!decoder) {
            if (auto loaded = detail::load_codecs(); !loaded) return loaded;
            decoder = std::make_unique<detail::Decoder>(max_bytes, std::move(source), opened->canonical, use);
        }
        // Must be cleared before the loop below: after a restart from the end, a stale true would
        // stop it before any audio was staged.
        ended = false;
        if (auto ok = decoder->open(); !ok) return ok;
        // The staged blocks also give the channel count, so it is known once this loop is done. A
        // file without audio leaves the loop through ended, if its checks pass.
        while (decoder->staged().empty() && !ended)
            if (auto ok = next_packet(); !ok) return ok;
        // A file whose header says it is too long is refused from its first audio, not at the
        // budget after decoding that much of it.
        if (const auto claimed = decoder->claimed_frames();
            claimed && detail::header_past_room(max_bytes, decoder->staged().size(), *claimed))
            return std::unexpected(detail::decoded_past_room());
        return {};
    }

    // Success does not promise new frames, since a packet may only prime the decoder; callers loop
    // on ready() and ended. The whole-file checks run when the packets run out, and ended is set
    // only if they pass.
    AudioResult<void> next_packet() {
        auto more = decoder->decode_packet();
        if (!more) return std::unexpected(std::move(more.error()));
        if (*more) return {};
        if (auto ok = decoder->check_complete(); !ok) return ok;
        ended = true;
        return {};
    }

    // Decodes and drops frames until the next one is `frame` or the file ends.
    AudioResult<void> drop_until(std::uint64_t frame) {
        // With 4000 frames taken, 1152 staged and 4500 wanted, 500 are dropped and 652 stay staged
        // for the next read. A file that ends first is no error: the stream then stands at its
        // end.
        while (decoder->taken() < frame) {
            const std::size_t have = decoder->ready();
            if (have > 0) {
                // The minimum is taken in 64 bits, so a distance too large for size_t is not cut
                // short before the comparison.
                decoder->take(static_cast<std::size_t>(std::min<std::uint64_t>(have, frame - decoder->taken())));
                continue;
            }
            if (ended) return {};
            if (auto ok = next_packet(); !ok) return ok;
        }
        return {};
    }
};

AudioStream::AudioStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioStream::AudioStream(AudioStream&&) noexcept = default;
AudioStream& AudioStream::operator=(AudioStream&&) noexcept = default;
AudioStream::~AudioStream() = default;

AudioResult<AudioStream> AudioStream::open(const std::filesystem::path& path, ChannelUse use,
                                           std::uint64_t max_decoded_bytes) {
    try {
        auto state = std::make_unique<State>();
        state->path = path;
        state->use = use;
        state->max_bytes = max_decoded_bytes;
        if (auto ok = state->start(); !ok) return std::unexpected(std::move(ok.error()));
        return AudioStream(std::move(state));
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    } catch (const std::length_error&) {
        return out_of_memory();
    }
}

std::uint32_t AudioStream::sample_rate() const { return state_->decoder->rate(); }

std::size_t AudioStream::channels() const { return state_->decoder->staged().size(); }

const std::vector<ChannelRole>& AudioStream::roles() const { return state_->decoder->roles(); }

std::optional<std::uint64_t> AudioStream::header_frames() const { return state_->decoder->header_frames(); }

bool AudioStream::seeks_directly() const { return state_->decoder->can_seek_exact(); }

bool AudioStream::decoded() const { return state_->decoder->decoded(); }

// For MP3 this may read through the whole file to index its packets. Running out of memory there
// only means no bound is known.
std::optional<std::uint64_t> AudioStream::length_bound() const {
    try {
        return state_->decoder->length_bound();
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

// Counts frames handed out or dropped, not those decoded and still staged.
std::uint64_t AudioStream::position() const { return state_->decoder->taken(); }

std::uint64_t AudioStream::failed_packets() const { return state_->decoder->failed_packets(); }
bool AudioStream::stamps_jumped() const { return state_->decoder->stamps_jumped(); }
std::optional<std::string> AudioStream::damage_note() const { return state_->decoder->damage_note(); }

std::optional<FlacSumRecord> AudioStream::flac_sum() const { return state_->decoder->flac_sum(); }

bool AudioStream::checks_whole_file() const { return !state_->decoder->skipped_checked_frames(); }

AudioResult<void> AudioStream::seek(std::uint64_t frame) { return move_to(frame, true); }

// Makes no jump that would pass over checked frames, so the whole-file checks still cover
// everything; the price is decoding all that lies between.
AudioResult<void> AudioStream::seek_decoding(std::uint64_t frame) { return move_to(frame, false); }

AudioResult<void> AudioStream::move_to(std::uint64_t frame, bool directly) {
    try {
        State& s = *state_;
        // A decoder cannot step back, so an earlier frame means a fresh start. So does a decoding
        // seek after a jump has already skipped checked frames, as only a new pass can check them.
        if (frame < s.decoder->taken() || (!directly && s.decoder->skipped_checked_frames()))
            if (auto ok = s.start(); !ok) return ok;
        if (frame == s.decoder->taken()) return {};
        const bool exact = directly || !s.decoder->skips_checked_frames();
        // False means no jump was made, and drop_until below decodes up to the frame. After the
        // end only staged frames remain, so there is nothing to jump to.
        auto positioned = s.ended || !exact ? AudioResult<bool>(false) : s.decoder->seek_exact(frame);
        if (!positioned) return std::unexpected(std::move(positioned.error()));
        if (*positioned) {
            // The first packet after the move tells where the reader stands. Past the end of
            // the data there is none: decode from the start instead, which ends exactly as
            // reading the whole file does.
            // MP3 and Vorbis decode a few packets first to prime the decoder.
            auto more = s.decoder->decode_packet();
            // Stops once resync_on has fixed the position or found that the landing missed.
            while (more && *more && !s.decoder->positioned() && !s.decoder->seek_missed())
                more = s.decoder->decode_packet();
            if (!more) return std::unexpected(std::move(more.error()));
            // A reader that lands past the frame (FLAC finds frames by searching) cannot step
            // back either.
            if (!*more || !s.decoder->positioned() || s.decoder->taken() > frame)
                if (auto ok = s.start(); !ok) return ok;
        }
        // A jump may land early: for PCM in packets of 4096 frames, a seek to 10000 lands on 8192
        // and 1808 frames are dropped here.
        return s.drop_until(frame);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    } catch (const std::length_error&) {
        return out_of_memory();
    }
}

AudioResult<std::size_t> AudioStream::read(std::span<const std::span<float>> channels) {
    State& s = *state_;
    if (channels.size() != this->channels())
        return std::unexpected(AudioError::invalid("a read needs one block per channel of the file"));
    // The shortest block sets the length, so no channel is written past its end.
    std::size_t want = std::numeric_limits<std::size_t>::max();
    for (const auto& channel : channels) want = std::min(want, channel.size());
    std::size_t done = 0;
    try {
        while (done < want) {
            const std::size_t have = s.decoder->ready();
            if (have > 0) {
                const std::size_t n = std::min(have, want - done);
                auto& staged = s.decoder->staged();
                // Copy before take(), which gives these frames up. With 1000 wanted and 300
                // staged, a next packet of 1152 supplies 700 and leaves 452 for the following
                // read.
                for (std::size_t c = 0; c < channels.size(); ++c)
                    std::memcpy(channels[c].data() + done, staged[c].data(), n * sizeof(float));
                s.decoder->take(n);
                done += n;
                continue;
            }
            // Tested only once nothing is staged, so the last frames are still delivered after the
            // packets run out. A count below the one asked for therefore means the end of the
            // file.
            if (s.ended) break;
            if (auto ok = s.next_packet(); !ok) return std::unexpected(std::move(ok.error()));
        }
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    } catch (const std::length_error&) {
        return out_of_memory();
    }
    return done;
}

}  // namespace daw::graph
