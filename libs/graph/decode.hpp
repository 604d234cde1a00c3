#pragma once
// Decoded audio, the error of decoding and importing, and the decoding of one audio file that
// is already in memory.
#include <cstdint>
#include <array>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "dsp/resample.hpp"
#include "model/error.hpp"

namespace daw::graph {

class StreamedSource;

// What a decoder makes of a file's channels. Importing takes mono and stereo files only; the
// assistants read any file from its first two channels, and measuring loudness reads them all.
enum class ChannelUse { MonoOrStereo, FirstTwo, All };

// Where a channel of a file plays, as far as its loudness goes.
enum class ChannelRole : std::uint8_t { Front, Surround, LowFrequency };

// The roles of a file's channels from its speaker mask (the bits of WAVE_FORMAT_EXTENSIBLE, in
// which the channels come in the order of their bits). A mask of another number of speakers, or
// none, gives the usual layout of that many channels (2.1, 4.0, 5.0, 5.1, 6.1, 7.1 for 3 to 8), as
// the media libraries guess it; more than eight channels without a mask are all taken as front.
std::vector<ChannelRole> channel_roles(std::uint64_t mask, std::size_t channels);

// One or two equally long channels of finite samples at one rate (any number, decoded for a
// measurement of every channel). Always has a channel.
// Why a source plays silent in a session that plays on without its file (missing_source.hpp).
// Denied: the file is there but this user may not read it (its permissions, or its folder's).
enum class SourceTrouble : std::uint8_t { None, Missing, Changed, Unreadable, Denied };

struct DecodedAudio {
    std::vector<std::vector<float>> channels;
    std::uint32_t sample_rate = 0;
    // Audio decoded over only a part of its source, to render a range of a project: the source
    // frame the channels start at, and the source's whole length at this rate. Both 0 when the
    // channels hold the whole source.
    std::uint64_t first_frame = 0;
    std::uint64_t whole_frames = 0;
    // A source played straight from its file (a long one in an offline render, or one past the
    // decoded-audio target in the window): the channels are present but empty, whole_frames is
    // the source's length, and each clip piece reads it through its own reader (source_stream.hpp,
    // and live_stream.hpp while playing).
    std::shared_ptr<StreamedSource> stream = nullptr;
    // Decoded with every channel of a file of more than two: where each plays; else empty.
    std::vector<ChannelRole> roles = {};
    // A stand-in for a source whose file cannot be played: why.
    SourceTrouble trouble = SourceTrouble::None;

    std::uint64_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
    // The length of the whole source at this rate, whether or not the channels hold all of it.
    std::uint64_t length() const { return whole_frames ? whole_frames : frames(); }
    bool partial() const { return whole_frames != 0; }
    bool streamed() const { return stream != nullptr; }
    bool operator==(const DecodedAudio&) const = default;
};

using SharedAudio = std::shared_ptr<const DecodedAudio>;

struct AudioError {
    enum class Kind { Io, Decode, Resample, Model, Invalid };
    Kind kind = Kind::Invalid;
    // Io: the system's text; Decode: the decoder's text; Resample: the rate conversion's text;
    // Invalid: the message after "audio import failed: ".
    std::string text;
    std::error_code io_error;                            // Io
    std::optional<dsp::ResampleAudioError> resample_error;  // Resample
    std::optional<model::ProjectModelError> model_error;  // Model
    // The file read is not the one its source recorded (another rate, channels or bytes).
    bool source_changed = false;

    static AudioError io(std::error_code error, std::string text = {});
    static AudioError decode(std::string text);
    static AudioError resample(dsp::ResampleAudioError error);
    static AudioError model(model::ProjectModelError error);
    static AudioError invalid(std::string message);

    // The user-facing text.
    std::string message() const;
    // The text of the underlying cause, for callers that walk error chains: the resampler's own
    // failure inside Resample, the model error's cause for Model. A system error (Io) is shown
    // as the message itself and has no cause beneath it.
    std::optional<std::string> cause() const;
    // Same variant and text.
    bool operator==(const AudioError& other) const { return kind == other.kind && text == other.text; }
};

template <class T>
using AudioResult = std::expected<T, AudioError>;

// One entry of the decoded-audio cache.
struct CachedAudio {
    SharedAudio audio;
    std::uint64_t source_frames = 0;     // as decoded, before rate conversion
    std::uint64_t last_used = 0;         // cache clock of the last import that returned it
    std::uint32_t source_sample_rate = 0;
    // What the importer tells about the file though it read it (without the file's name).
    std::optional<std::string> warning;
};

// The 32-byte SHA-256 digest of the bytes.
std::array<std::uint8_t, 32> hash_audio_file(std::string_view bytes);
// "sha256:" and the 64 lower-case hexadecimal digits of the digest of the bytes.
std::string content_key_of(std::string_view bytes);
// The same for the bytes of an open file, read block by block from its start.
AudioResult<std::string> content_key_of_file(int fd);

// Decodes a whole file held in memory (the bytes are taken over and released as soon as the
// decoder is done with them) and converts it to `sample_rate`. `path` only gives the file name
// extension as a format hint. `max_bytes` bounds the decoded samples (4 bytes each, over all
// channels), checked before every append. last_used of the result is 0.
AudioResult<CachedAudio> decode_audio_file(std::uint64_t max_bytes, std::string bytes,
                                           const std::filesystem::path& path, std::uint32_t sample_rate);

// Audio made from channels the caller produced; refuses anything but one or two equally long,
// non-empty channels of finite samples at a non-zero rate.
AudioResult<SharedAudio> audio_from_channels(std::uint32_t sample_rate, std::vector<std::vector<float>> channels);

}  // namespace daw::graph
