#pragma once
// Decoding an audio file block by block at its own rate, with every check of decoding it whole:
// the memory taken is that of one packet and the caller's blocks, whatever the file's length.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "graph/audio_cache.hpp"
#include "graph/decode.hpp"
#include "graph/flac_sum.hpp"

namespace daw::graph {

class AudioStream {
public:
    // Opens the file as importing does, reads its header and decodes up to its first audio, so
    // that rate and channels are known. Errors have the texts importing gives; with FirstTwo a
    // file of more than two channels is read from its first two instead of being refused, with
    // All from all of them. The file's decoded length is held to the budget importing gives it
    // (`max_decoded_bytes` of samples over its channels) before anything is staged, so a damaged
    // packet that asks for hours of silence is refused as importing refuses it, rather than
    // filling memory. A file of more than two channels, which importing refuses, may be as long
    // as a stereo file, since only a packet of it is held at a time.
    [[nodiscard]] static AudioResult<AudioStream> open(const std::filesystem::path& path,
                                                       ChannelUse use = ChannelUse::MonoOrStereo,
                                                       std::uint64_t max_decoded_bytes = kDefaultMaxDecodedBytes);

    AudioStream(AudioStream&&) noexcept;
    AudioStream& operator=(AudioStream&&) noexcept;
    ~AudioStream();

    std::uint32_t sample_rate() const;
    std::size_t channels() const;  // 1 or 2, or all of them with ChannelUse::All
    // With ChannelUse::All, a file of more than two channels: where each plays; else empty.
    const std::vector<ChannelRole>& roles() const;
    // The length the header states, when it states one exactly; by the end of the file the
    // decoded length must match it.
    std::optional<std::uint64_t> header_frames() const;
    // Whether seek moves straight to a frame (PCM in WAV, FLAC, MP3, Ogg Vorbis) rather than
    // decoding up to it.
    bool seeks_directly() const;
    // Whether the samples come from a codec (FLAC, MP3, Vorbis, ADPCM) rather than being read
    // as they are stored.
    bool decoded() const;
    // Where the header states no length: the most frames the file can hold, as its packets tell
    // (MP3); nothing where they do not.
    std::optional<std::uint64_t> length_bound() const;
    // Packets so far that could not be decoded (each read as silence of its length).
    std::uint64_t failed_packets() const;
    // Whether the last packet's time stamp stands elsewhere against the frames read than the
    // first one's did since the reading started or last moved (an Ogg Vorbis page lost): the
    // frames read then are not those the count says.
    bool stamps_jumped() const;
    // What they cost, in words, with where the first one starts; none while none failed.
    std::optional<std::string> damage_note() const;
    // FLAC's record of the checksum of all its samples, when the file holds one.
    std::optional<FlacSumRecord> flac_sum() const;
    // The index of the frame the next read starts with.
    std::uint64_t position() const;
    // Whether the checks at the end of the file see all of it: false once a seek passed over
    // FLAC frames, whose checksum covers every sample.
    bool checks_whole_file() const;

    // The next read starts at `frame`. PCM in WAV and FLAC are positioned directly; other
    // formats decode and drop the frames before it (moving back starts decoding anew). Beyond
    // the end, the next read reports the end.
    [[nodiscard]] AudioResult<void> seek(std::uint64_t frame);
    // As seek, but every packet before `frame` is decoded, so the checks on the whole file
    // still see them all.
    [[nodiscard]] AudioResult<void> seek_decoding(std::uint64_t frame);

    // Decodes the next frames into the destinations, one per channel, up to the shortest one's
    // size, and returns how many were written: fewer only at the end of the file, where the
    // checks on the whole file (length against the header, checksum, failed packets) are made.
    // 0 means the file ended and passed them; an error there means none of it is to be kept.
    [[nodiscard]] AudioResult<std::size_t> read(std::span<const std::span<float>> channels);

private:
    struct State;
    explicit AudioStream(std::unique_ptr<State> state);
    AudioResult<void> move_to(std::uint64_t frame, bool directly);
    std::unique_ptr<State> state_;
};

}  // namespace daw::graph
