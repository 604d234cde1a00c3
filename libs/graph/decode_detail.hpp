#pragma once
// Inside the graph library only: the packet decoder that both the whole-file decoder and the
// block stream run, so every file passes the same format checks either way.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/audio_cache.hpp"
#include "graph/decode.hpp"
#include "graph/flac_sum.hpp"
#include "graph/packet_index.hpp"
#include "graph/wav_header.hpp"

struct AVIOContext;
struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct AVStream;
struct AVChannelLayout;

namespace daw::graph {
class FileHandle;
}

namespace daw::graph::detail {

// The bytes of an audio file, read at any offset: held in memory, or read from an open file.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Up to `count` bytes from `offset`; fewer only at the end. A failure gives its errno value.
    virtual std::expected<std::size_t, int> read_at(std::uint64_t offset, void* out, std::size_t count) = 0;
    // The state of the file the bytes are read from, where they come from one.
    virtual const FileStamp* file_stamp() const { return nullptr; }
};

// The bytes of an open file, read where the decoder asks; nothing of the file is kept.
std::unique_ptr<ByteSource> file_bytes(FileHandle file, std::uint64_t size);
// The same, knowing the state of the file, so that what is learnt of it can be kept for it.
std::unique_ptr<ByteSource> file_bytes(FileHandle file, const FileStamp& stamp);

// The media libraries' text of one of their error numbers.
std::string av_error_text(int error);

// Reads whatever source the pointer holds at the time of each read.
ReadBytes bytes_reader(const std::unique_ptr<ByteSource>& source);

// Where the packet reader stands in a source.
struct SourceCursor {
    ByteSource* source = nullptr;
    std::int64_t position = 0;
};

class FlacChecksum;

using graph::ChannelRole;
using graph::ChannelUse;

// The refusal (after "audio import failed: ") of a file with no channels or more than two.
inline constexpr std::string_view kChannelCountRefusal =
    "only mono and stereo files are supported; multichannel downmix is not implemented";

// The role of the speaker of a bit of a speaker mask (the media libraries' channel numbers).
ChannelRole speaker_role(int speaker);

// decode_audio_file with a choice of channels.
AudioResult<CachedAudio> decode_file_bytes(std::uint64_t max_bytes, std::string bytes, const std::filesystem::path& path,
                                           std::uint32_t sample_rate, ChannelUse use);

// content_key_of_file, which stops reading once `stop` is set and then gives an empty key.
AudioResult<std::string> content_key_of_file(int fd, const std::atomic<bool>& stop);

// Opens the media libraries the decoder runs on (media_libraries.hpp), as a decode error.
AudioResult<void> load_codecs();

// What reading a file block by block asks of a decoder: packets decoded one at a time into
// staged frames, the checks on the whole file at its end, and moving straight to a frame where
// the format allows it. A caller that takes staged frames away removes them from the front and
// counts them in `taken`, so the checks on the whole stream still see its full length.
class StreamDecoder {
public:
    virtual ~StreamDecoder() = default;

    // Reads the header and readies the decoding.
    virtual AudioResult<void> open() = 0;
    // Decodes the next packet of the audio track; false once every packet was read.
    virtual AudioResult<bool> decode_packet() = 0;
    // The checks on the whole stream, once decode_packet returned false.
    virtual AudioResult<void> check_complete() = 0;
    // Moves the reader to a packet at or before `frame`, so that the staged frames start at or
    // before it (taken() tells where, once a packet was read); false (nothing changed) where
    // that is not possible.
    virtual AudioResult<bool> seek_exact(std::uint64_t frame) = 0;
    // Whether seek_exact can move the reader (known once a packet was read).
    virtual bool can_seek_exact() const = 0;
    // False from seek_exact until a packet told where the reader stands.
    virtual bool positioned() const = 0;
    // After seek_exact: the reader stands elsewhere than asked, so that only reading from the
    // start gives the frames exactly.
    virtual bool seek_missed() const { return false; }
    // Whether seek_exact passes over frames the checks on the whole file need, and whether one did.
    virtual bool skips_checked_frames() const = 0;
    virtual bool skipped_checked_frames() const = 0;
    // The decoded rate once audio was decoded, else the header's (0 when it states none).
    virtual std::uint32_t rate() const = 0;
    // The header's frame count, less what the stream trims, when the header states one.
    virtual std::optional<std::uint64_t> header_frames() const = 0;
    // Staged frames that may be handed on.
    virtual std::size_t ready() const = 0;
    // Packets so far that could not be decoded (each staged as silence of its length).
    virtual std::uint64_t failed_packets() const { return 0; }
    // Whether the last packet's time stamp stands elsewhere against the frames counted than the
    // first one's did since the reading started or moved (Ogg Vorbis, whose pages tell the
    // time: a page lost in the middle).
    virtual bool stamps_jumped() const { return false; }
    // Whether a codec makes the samples, rather than a reader of stored ones.
    virtual bool decoded() const { return false; }
    // The most frames the file can hold, where its header states no length but its packets tell.
    virtual std::optional<std::uint64_t> length_bound() { return std::nullopt; }
    // The length the file's header claims, before any trim, also where it is no exact count.
    virtual std::optional<std::uint64_t> claimed_frames() const { return header_frames(); }
    // What the failed packets so far cost, in words; none while none failed.
    virtual std::optional<std::string> damage_note() const { return std::nullopt; }
    // FLAC's record of the checksum of all its samples, when the file holds one.
    virtual std::optional<FlacSumRecord> flac_sum() const { return std::nullopt; }

    // Frames decoded but not yet taken, one vector per channel (empty until the first audio).
    std::vector<std::vector<float>>& staged() { return channels_; }
    // Read with ChannelUse::All from a file of more than two channels: where each plays, known
    // with the first audio; else empty.
    const std::vector<ChannelRole>& roles() const { return roles_; }
    // Drops the first `frames` staged frames, counted as taken.
    void take(std::size_t frames);
    // The frame index of the first staged frame.
    std::uint64_t taken() const { return taken_; }

protected:
    std::vector<std::vector<float>> channels_;
    std::vector<ChannelRole> roles_;
    std::uint64_t taken_ = 0;
};

// The frames a decoder of `channels` channels may still append after `taken` frames handed on
// and `staged` held. A file's decoded length is held to the budget importing gives a mono or
// stereo file (`max_bytes` of 4-byte samples over its channels, two at most), so that a damaged
// packet asking for hours of silence is refused; what is held at once is held to `max_bytes`
// over every channel. Decoded whole, a file of more channels keeps all of it at once; streamed,
// it is no shorter than a stereo file may be.
std::uint64_t frame_room(std::uint64_t max_bytes, std::size_t channels, std::uint64_t taken, std::uint64_t staged);

// Whether a header's length leaves no doubt that decoding the file would pass the budget of
// frame_room: what an encoder's delay and padding trim from the count does not bring it back.
bool header_past_room(std::uint64_t max_bytes, std::size_t channels, std::uint64_t header_frames);

// The refusal of a file whose decoded audio passes that budget.
AudioError decoded_past_room();

// The check of a whole stream's decoded length against the header's, when it states one.
AudioResult<void> check_length(std::uint64_t length, std::optional<std::uint64_t> header);

// WAV files of 8-bit unsigned, 16, 24 or 32-bit integer or 32 or 64-bit float samples, as
// Decoder reads them (the same samples, lengths, checks and texts), without the media
// libraries, within the same budget of `max_bytes` of decoded samples. Nothing, with `source`
// left as it was, for any other file: Decoder reads those.
AudioResult<std::unique_ptr<StreamDecoder>> plain_wav_decoder(std::unique_ptr<ByteSource>& source, ChannelUse use,
                                                              std::uint64_t max_bytes);

// A sample as the decoders give it: integers scaled to [-1, 1), doubles beyond the float range
// not a number, as they are not representable.
inline float sample_from_u8(std::uint8_t v) { return static_cast<float>(static_cast<int>(v) - 128) / 128.0f; }
inline float sample_from_s16(std::int16_t v) { return static_cast<float>(v) / 32768.0f; }
inline float sample_from_s32(std::int32_t v) { return static_cast<float>(static_cast<double>(v) / 2147483648.0); }
inline float sample_from_f64(double v) {
    return std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max() ? static_cast<float>(v)
                                                                                 : std::numeric_limits<float>::quiet_NaN();
}

// Decodes one file packet by packet through the media libraries, appending the samples of each
// packet to `staged` (at the file's own rate).
class Decoder final : public StreamDecoder {
public:
    Decoder(std::uint64_t max_bytes, std::unique_ptr<ByteSource> source, const std::filesystem::path& path,
            ChannelUse use = ChannelUse::MonoOrStereo);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Reads the header and opens the codec.
    AudioResult<void> open() override;
    // Also flushes the codec at the end.
    AudioResult<bool> decode_packet() override;
    // Failed packets, checksum, length against the header. A stream that ends inside its last
    // packet (Vorbis, ADPCM) loses the staged frames past the header's length here.
    AudioResult<void> check_complete() override;
    // The whole file at `sample_rate`.
    AudioResult<CachedAudio> run(std::uint32_t sample_rate);
    // run without keeping the samples: every check is made alike and the result is the same,
    // but its audio has its channels empty and the length at `sample_rate` in whole_frames.
    AudioResult<CachedAudio> count(std::uint32_t sample_rate);

    // PCM in WAV and FLAC in its own file (their packets decode alike wherever reading starts):
    // the packet holding `frame`, or for FLAC one at or before it. MP3 in its own file and Ogg
    // Vorbis of one stream: a packet far enough before `frame` that the packets decoded from it
    // up to `frame` give what decoding from the start gives there (MP3's bit reservoir and both
    // codecs' overlapping blocks); false where `frame` is near enough to decode up to it.
    AudioResult<bool> seek_exact(std::uint64_t frame) override;
    bool can_seek_exact() const override;
    bool positioned() const override { return !resync_ && !seek_missed_; }
    // FLAC's checksum covers every sample; MP3 and Vorbis count every packet that fails.
    bool skips_checked_frames() const override { return flac_ || compressed_seek_; }
    bool seek_missed() const override { return seek_missed_; }
    bool skipped_checked_frames() const override { return skipped_checked_; }

    std::uint32_t rate() const override;
    std::optional<std::uint64_t> header_frames() const override;
    // For streams that end inside their last packet: the most frames the stream can have.
    std::optional<std::uint64_t> frame_limit() const;
    // All staged frames, but none past the frame limit.
    std::size_t ready() const override;
    std::uint64_t failed_packets() const override { return failed_; }
    bool stamps_jumped() const override { return stamp_lead_ && last_lead_ != *stamp_lead_; }
    bool decoded() const override { return !pcm_; }
    // MP3: where its last packet ends, before the trim at the end.
    std::optional<std::uint64_t> length_bound() override;
    // MP3: its Xing or Info frame's count once the first audio tells the rate, where the file's
    // size could hold that many frames at the lowest bit rate.
    std::optional<std::uint64_t> claimed_frames() const override;
    // "{} of {} audio packets could not be decoded and play as silence, the first at {} s (the
    // file is damaged)" once a packet failed (for FLAC, "frames failed their check").
    std::optional<std::string> damage_note() const override;
    std::optional<FlacSumRecord> flac_sum() const override;

private:
    AudioResult<CachedAudio> decode_through(std::uint32_t sample_rate, bool keep);
    // Reading that skips samples can no longer be checked against FLAC's sum.
    void forgo_checksum();
    // After the reader moved: nothing staged or held in the codec, and the next packets tell
    // where the reader stands.
    void read_anew();
    // seek_exact of MP3 and Vorbis.
    AudioResult<bool> seek_compressed(std::uint64_t frame);
    AudioResult<bool> seek_mp3(std::uint64_t frame);
    // What a packet read after seek_exact tells of where the reader stands.
    void resync_on(const AVPacket& packet);
    // Whether the packet's time stamp keeps the distance to the frames counted that the first
    // ones had.
    void check_stamp(const AVPacket& packet);
    // Every packet of the file read by a second reader of the same bytes.
    std::shared_ptr<const PacketIndex> index_packets();
    AudioResult<void> decode_all();
    AudioResult<void> on_frame(const AVFrame& frame);
    AudioResult<void> on_failed_packet(std::uint64_t frames, bool counted);
    AudioResult<bool> receive_frames();
    std::uint64_t room() const;
    // Once audio was decoded: the length the header promises, or the container's stated
    // duration suggests, when the budget and the file's size can back it; else 0.
    std::uint64_t expected_frames() const;
    AudioResult<void> append_silence(std::uint64_t frames);
    // Chained Ogg Vorbis: where the packet's frames stand among the streams joined so far.
    void place_in_link(const AVPacket& packet, std::uint64_t duration, int rate);
    // Chained: where the current stream ends, as far as its packets so far and its pages tell.
    std::uint64_t link_limit() const;
    // The channels kept of a file's (or a buffer's) count; 0 when the file is refused for it.
    int kept_channels(int file_channels) const;
    // With ChannelUse::All, the roles of a file of more than two channels from its layout.
    void keep_roles(const AVChannelLayout* layout, int file_channels);

    struct IoContextDeleter {
        void operator()(AVIOContext* io) const;
    };
    struct FormatDeleter {
        void operator()(AVFormatContext* f) const;
    };
    struct CodecDeleter {
        void operator()(AVCodecContext* c) const;
    };
    struct PacketDeleter {
        void operator()(AVPacket* p) const;
    };
    struct FrameDeleter {
        void operator()(AVFrame* f) const;
    };

    std::uint64_t max_bytes_;
    std::filesystem::path path_;
    std::unique_ptr<ByteSource> source_;
    ChannelUse use_;
    SourceCursor cursor_;
    std::unique_ptr<AVIOContext, IoContextDeleter> io_;
    std::unique_ptr<AVFormatContext, FormatDeleter> format_;
    std::unique_ptr<AVCodecContext, CodecDeleter> codec_;
    std::unique_ptr<AVPacket, PacketDeleter> packet_;
    std::unique_ptr<AVFrame, FrameDeleter> frame_;
    std::unique_ptr<FlacChecksum> checksum_;
    AVStream* stream_ = nullptr;
    bool vorbis_ = false;
    bool chained_ = false;  // Ogg Vorbis streams one after another in one file
    std::uint64_t link_start_ = 0;  // chained: the frame the current stream starts at
    std::uint64_t link_end_ = 0;    // chained: the frame its packets so far end at
    std::vector<std::int64_t> link_ends_;  // Ogg Vorbis: each stream's last granule position (-1: none)
    std::size_t link_ = 0;                 // chained: the index of the current stream
    std::optional<std::int64_t> link_origin_;  // chained: the packet time of its first frame
    std::uint64_t drop_front_ = 0;  // frames of the next decoded audio that are not the file's
    bool adpcm_ = false;
    bool pcm_ = false;
    bool flac_ = false;  // FLAC in its own file: time stamps in frames from each frame's header
    bool skipped_checked_ = false;
    bool resync_ = false;  // after seek_exact: the next packet's time stamp tells `taken_`
    bool compressed_seek_ = false;  // MP3 in its own file, or Ogg Vorbis of one stream
    bool mp3_ = false;
    bool seek_missed_ = false;
    bool discard_ = false;       // the packet being decoded only primes the decoder
    int warm_packets_ = 0;       // packets after a seek decoded only to prime the decoder
    std::uint64_t start_skip_ = 0;  // frames the stream trims from its start
    std::uint64_t seek_from_ = 0;   // where the reader stood before the last seek
    std::optional<std::pair<std::int64_t, std::int64_t>> expected_landing_;  // MP3: position, time
    // Ogg Vorbis: a packet's time less the frames before it, at the first packet and the last one
    // (the reader gives a single packet now and then a time off by part of a block).
    std::optional<std::int64_t> stamp_lead_;
    std::int64_t last_lead_ = 0;
    std::shared_ptr<const PacketIndex> index_;
    std::optional<double> first_failed_at_;  // seconds: where the first failed packet starts
    bool flac_codec_ = false;  // FLAC in any container: a failed frame failed its own check
    std::uint64_t packet_step_ = 0;  // PCM in WAV: frames in each packet but the last
    std::optional<std::uint64_t> header_frames_;
    std::optional<WavHeader> wav_;
    bool open_ended_ = false;        // PCM or ADPCM in WAV whose data runs to the end of the file
    std::uint64_t frame_bytes_ = 0;  // PCM in WAV: the bytes of one frame; open-ended ADPCM: of a block
    std::optional<std::uint64_t> cut_adpcm_limit_;  // open-ended ADPCM: the length its header states
    int header_rate_ = 0;
    int header_channels_ = 0;
    std::uint64_t trimmed_ = 0;

    std::uint64_t packets_ = 0;      // audio packets counted, in the order of the file
    std::uint64_t next_packet_ = 0;  // the index of the next audio packet read
    std::uint64_t failed_ = 0;
    std::uint64_t packet_decoded_ = 0;  // frames the packet being decoded gave so far
    std::uint64_t pending_silence_ = 0;
    std::uint32_t rate_ = 0;
};

}  // namespace daw::graph::detail
