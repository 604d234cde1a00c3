#pragma once
// Reading media files through FFmpeg: pictures of the first video stream at a chosen size with
// random access by time, the probe of a file, and its first sound stream as a float WAV file.
// Files are read through our own I/O on one opened descriptor: no protocol, no nested opens
// (playlists, concatenation, references to other files), only the container formats below.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "video/error.hpp"
#include "video/picture.hpp"

namespace daw::video {

struct VideoProbe {
    double frame_rate = 0.0;   // frames a second, 1..240
    double length_sec = 0.0;
    std::uint32_t width = 0;   // corrected for the pixel aspect ratio
    std::uint32_t height = 0;
    bool has_sound = false;
    bool operator==(const VideoProbe&) const = default;
};

struct MediaFrame {
    double time = 0.0;
    VideoPicture picture;  // in a Yuv420 reader: made from `yuv` when first asked for
    std::shared_ptr<const YuvPicture> yuv;  // in a Yuv420 reader only; shared with the encoder
};

class MediaReader {
public:
    // Decoding threads of a reader that shares the machine with others (layers, the phone's
    // player); an export's reader keeps its encoder fed on fewer.
    static constexpr int kDecoderThreads = 4;

    // Pictures of exactly `width` by `height` (each at least 2). A Yuv420 reader converts each
    // decoded picture once, to the encoder's layout, and to RGBA only when frame_at asks.
    static VideoResult<MediaReader> open(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                                         PictureLayout layout = PictureLayout::Rgba,
                                         int decoder_threads = kDecoderThreads);
    MediaReader(MediaReader&&) noexcept;
    MediaReader& operator=(MediaReader&&) noexcept;
    ~MediaReader();

    // The picture shown at `seconds`, valid until the next call; none when the stream ended
    // before the first picture after the start or a seek. Reads forward while the time stays
    // within 1.5 s ahead of the current picture; seeks otherwise.
    VideoResult<const VideoPicture*> frame_at(double seconds);
    // The same picture in the encoder's layout; only a Yuv420 reader has it. The picture is
    // shared, not copied: it stays as it is for whoever holds it after the reader moves on.
    VideoResult<std::shared_ptr<const YuvPicture>> yuv_frame_at(double seconds);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    PictureLayout layout() const { return layout_; }

    // How many frames were decoded and how many seeks were made (for tests of the window).
    std::uint64_t frames_read() const { return frames_read_; }
    std::uint64_t seeks() const { return seeks_; }

private:
    struct Decoding;
    MediaReader();
    // The next picture decoded, its time only: it waits as decoded until it is shown. Packets
    // of pictures before a later one up to `until` are passed over unless others refer to them.
    VideoResult<std::optional<MediaFrame>> read_frame(double until);
    // Makes the current picture's layout from the decoded one, the first time it is shown.
    VideoResult<void> convert_current();
    // Seeks or reads forward to the picture shown at `seconds`; none as frame_at says.
    VideoResult<MediaFrame*> advance_to(double seconds);

    std::unique_ptr<Decoding> decoding_;
    std::uint32_t width_ = 0, height_ = 0;
    PictureLayout layout_ = PictureLayout::Rgba;
    bool rgba_ready_ = false;  // a Yuv420 reader's current picture was made RGBA
    std::optional<MediaFrame> current_, next_;
    bool ended_ = false;
    double last_seek_ = 0.0;
    std::uint64_t frames_read_ = 0;
    std::uint64_t seeks_ = 0;
};

VideoResult<VideoProbe> probe_media_file(const std::filesystem::path& path);

namespace detail {
class MediaInput;
}

// The key pictures of a media file's pictures, looked up on one opening of the file: each opening
// decodes the file's first picture to learn its stream.
class KeyPictures {
public:
    static VideoResult<KeyPictures> open(const std::filesystem::path& path);
    KeyPictures(KeyPictures&&) noexcept;
    KeyPictures& operator=(KeyPictures&&) noexcept;
    ~KeyPictures();

    // The time of the key picture a reader that seeks to `seconds` starts decoding from.
    VideoResult<double> at(double seconds);

private:
    KeyPictures(std::unique_ptr<detail::MediaInput> input, int stream);
    std::unique_ptr<detail::MediaInput> input_;
    int stream_ = -1;
};

// Writes the first sound stream of a media file as a 32-bit float WAV file (its own rate and
// channels; gaps in the stream's time stamps over 10 ms become silence). False, and no file, when
// the file has no usable sound.
VideoResult<bool> extract_sound(const std::filesystem::path& media_path, const std::filesystem::path& wav_path,
                                const Progress& progress);

// The sound of a file as up to two float channels at its own rate (a WAV written by the mix render).
struct SoundChannels {
    std::vector<std::vector<float>> channels;
    std::uint32_t rate = 0;
};
VideoResult<SoundChannels> read_sound_channels(const std::filesystem::path& path);

}  // namespace daw::video
