#pragma once
// Encoded files through FFmpeg: an MP4 of H.264 pictures with an optional AAC sound track (the
// video export), and a sound-only FLAC, MP3 or M4A (AAC) file (the encoded mix export). Both
// write under a temporary name beside the output and give it its name only in finish().
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <variant>

#include "video/error.hpp"
#include "video/picture.hpp"

namespace daw::video {

struct SoundTrackSettings {
    std::uint32_t rate = 48000;
    std::uint16_t channels = 2;
    std::uint32_t bit_rate_kbps = 192;
};

// The AAC encoder's bit rate for a requested kbit/s: 96, 128, 160 or 192.
std::uint32_t aac_bit_rate_kbps(std::uint32_t requested);
// The MP3 bit rate: 64..128 kbit/s for one channel, at least 96 for two.
std::uint32_t mp3_bit_rate_kbps(std::uint32_t requested, std::uint16_t channels);
// The time of picture n in 100-nanosecond units at numerator / denominator frames a second.
std::int64_t picture_time(std::uint64_t n, std::uint32_t numerator, std::uint32_t denominator);

class MediaWriter;
class RunRate;

// What every H.264 encoder of one MP4 file's pictures is opened with.
struct VideoStreamSettings {
    std::uint32_t width = 0, height = 0;
    std::uint32_t rate_numerator = 30, rate_denominator = 1;
    std::uint32_t bit_rate = 0;  // bit/s
};

// A run of a file's pictures encoded apart from the file, from a key picture on: an export
// encodes several runs at once and the file takes them in time order.
class EncodedRun {
public:
    EncodedRun();
    EncodedRun(EncodedRun&&) noexcept;
    EncodedRun& operator=(EncodedRun&&) noexcept;
    ~EncodedRun();
    std::size_t packets() const;
    // The mean size of its pictures but the key ones, in bytes (0: none).
    double mean_bytes_after_key() const;
    // The PSNR of its pictures but the key ones, decoded, against `pictures` (the run's from
    // its first, in the layout of the run's stream); 0 where it cannot be found.
    double psnr_after_key(std::span<const std::shared_ptr<const YuvPicture>> pictures) const;

private:
    friend class MediaWriter;
    friend class VideoRunEncoder;
    struct Packets;
    std::unique_ptr<Packets> packets_;
};

class VideoRunEncoder {
public:
    // An encoder for a run of the pictures of an MP4 file at `settings`, on `threads` threads (0:
    // as many as the cores suit), opened apart from the file, so that runs may encode before the
    // file is made; `path` names the file in errors. Its pictures take `rate`'s setting, which
    // the runs of one file share, and they quantize as it has chosen by then. Safe to call from
    // several threads at once.
    static VideoResult<VideoRunEncoder> open(const std::filesystem::path& path, const VideoStreamSettings& settings,
                                             int threads, std::shared_ptr<RunRate> rate);
    // The pictures such an encoder on `threads` threads takes before it starts encoding the first.
    static std::size_t held_before_encoding(int threads);
    VideoRunEncoder(VideoRunEncoder&&) noexcept;
    VideoRunEncoder& operator=(VideoRunEncoder&&) noexcept;
    ~VideoRunEncoder();

    // The file's picture number `index`; as MediaWriter::write_frame takes it.
    VideoResult<void> write_frame(const VideoPicture& picture, std::uint64_t index);
    VideoResult<void> write_frame(std::shared_ptr<const YuvPicture> picture, std::uint64_t index);
    VideoResult<EncodedRun> finish() &&;
    // Whether it quantizes as for pictures whose bits code mostly noise: as the rate had found
    // when it opened.
    bool codes_noise() const;
    // Opened before the rate had begun, it tells the rate of its pictures only from here on (or
    // once it finishes): should its owner open it anew as the rate then found, what it encoded
    // is not in the file and must not count in the bits spent.
    void count_in_rate();

private:
    friend class MediaWriter;
    struct State;
    VideoRunEncoder();
    std::unique_ptr<State> state_;
};

class MediaWriter {
public:
    static VideoResult<MediaWriter> create(const std::filesystem::path& path, std::uint32_t width,
                                           std::uint32_t height, std::uint32_t rate_numerator,
                                           std::uint32_t rate_denominator, std::uint32_t video_bit_rate,
                                           const std::optional<SoundTrackSettings>& sound, bool from_runs = false);
    MediaWriter(MediaWriter&&) noexcept;
    MediaWriter& operator=(MediaWriter&&) noexcept;
    ~MediaWriter();

    // The picture must be the file's size ("frame size differs from the file's"). An RGBA
    // picture is converted to the encoder's layout; a YUV one goes in as it is, without a copy.
    VideoResult<void> write_frame(const VideoPicture& picture);
    VideoResult<void> write_frame(std::shared_ptr<const YuvPicture> picture);
    // The runs go in one after another, in time order, instead of write_frame, into a writer
    // created `from_runs`; `after` is told the number of pictures in the file after each one
    // (the sound due is written there). Each must come from an encoder at the file's settings.
    VideoResult<void> write_run(EncodedRun run, const std::function<VideoResult<void>(std::uint64_t)>& after);
    // Interleaved 16-bit samples, whole frames; nothing without a sound track.
    VideoResult<void> write_sound(std::span<const std::int16_t> samples);
    // The same encoded ahead of the pictures it sits beside: the file holds what comes out until
    // write_sound_before (or write_sound, or finish) writes it.
    VideoResult<void> encode_sound_ahead(std::span<const std::int16_t> samples);
    // Writes the sound encoded ahead that starts before sample frame `frame`.
    VideoResult<void> write_sound_before(std::uint64_t frame);
    VideoResult<void> finish() &&;

    std::uint64_t pictures_written() const;

private:
    struct State;
    MediaWriter();
    std::unique_ptr<State> state_;
};

struct FlacCodec {
    std::uint16_t bits = 16;  // 16 or 24
};
struct Mp3Codec {
    std::uint32_t kbps = 192;
};
struct AacCodec {
    std::uint32_t kbps = 192;
};
using AudioCodec = std::variant<FlacCodec, Mp3Codec, AacCodec>;

class SoundWriter {
public:
    static VideoResult<SoundWriter> create(const std::filesystem::path& path, const AudioCodec& codec,
                                           std::uint32_t rate, std::uint16_t channels);
    SoundWriter(SoundWriter&&) noexcept;
    SoundWriter& operator=(SoundWriter&&) noexcept;
    ~SoundWriter();

    // Interleaved little-endian PCM at the writer's depth (24 for 24-bit FLAC, else 16).
    VideoResult<void> write(std::span<const std::uint8_t> bytes);
    VideoResult<void> finish() &&;

private:
    struct State;
    SoundWriter();
    std::unique_ptr<State> state_;
};

}  // namespace daw::video
