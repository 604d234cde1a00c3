#pragma once
// The last step of a mix export: the rendered float WAV brought to the rate the format allows,
// optionally mixed to mono and normalised, written as WAV, FLAC, MP3 or M4A (AAC).
#include <cstdint>
#include <filesystem>
#include <vector>

#include "graph/wav_writer.hpp"
#include "video/error.hpp"
#include "video/media.hpp"

namespace daw::video {

enum class ExportKind : std::uint8_t { Wav = 0, Flac = 1, Mp3 = 2, M4a = 3 };

struct SoundExportSettings {
    bool normalize = false;
    double peak_db = -1.0;
    bool use_rate = false;
    std::uint32_t rate = 48000;
    ExportKind kind = ExportKind::Wav;
    std::uint8_t wav_format = 0;  // 0 16-bit integer, 1 24-bit integer, 2 32-bit float
    std::uint16_t flac_bits = 16;  // 16 or 24
    std::uint32_t bit_rate_kbps = 192;
    bool mono = false;
    bool dither = false;
};

struct SoundExportResult {
    double length_sec = 0.0;
    double peak_db = 0.0;
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;
    graph::ClipCount clips;  // what the fixed-point samples could not hold (a float WAV holds every sample)
};

// The rate a format gets: WAV any; MP3 and M4A 44100 or 48000; FLAC 44100, 48000, 88200 or 96000,
// each within the family (multiples of 11025 or not) of the asked rate.
std::uint32_t export_sample_rate(ExportKind kind, bool use_rate, std::uint32_t rate, std::uint32_t project_rate);

// A WAV file's first two channels as floats (integer samples scaled by 1 / 2^(bits - 1)).
VideoResult<SoundChannels> read_wav_channels(const std::filesystem::path& path);

// Mono mixdown, conversion to `rate` and peak normalisation, in that order.
VideoResult<SoundChannels> resample_video_sound(SoundChannels sound, std::uint32_t rate, bool mono, bool normalize,
                                                double peak_db);

// The triangular dither's generator: 32-bit xorshift, started at 0x9E3779B9 for every export.
struct DitherState {
    std::uint32_t x = 0x9E3779B9u;
    std::uint32_t next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
};

// Interleaved little-endian 16- or 24-bit samples of frames [first, end); each sample beyond full
// scale (or not a number) is counted in `clips`, when given.
std::vector<std::uint8_t> pcm_bytes(const std::vector<std::vector<float>>& channels, std::size_t first,
                                    std::size_t end, std::uint16_t bits, bool dither, DitherState& state,
                                    graph::ClipCount* clips = nullptr);

// The largest absolute sample in dBFS (NaN ignored); minus infinity for silence or no samples.
double peak_dbfs(const std::vector<std::vector<float>>& channels);

// Writes the export under a temporary name beside `output_path`, renamed when complete: a failed
// or cancelled export leaves an earlier file of that name as it was.
VideoResult<SoundExportResult> export_encoded_audio(const std::filesystem::path& wav_path,
                                                    const std::filesystem::path& output_path,
                                                    const SoundExportSettings& settings, const Progress& progress);

}  // namespace daw::video
