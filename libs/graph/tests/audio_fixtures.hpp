#pragma once
// Small audio files made by the tests themselves: WAV bytes written here, other formats made
// with the ffmpeg command in a temporary folder.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "testsupport/temp_folder.hpp"

namespace daw::graph::testing {

namespace fs = std::filesystem;

inline void put16(std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A RIFF chunk of the given body, padded to an even size.
inline std::string chunk(std::string_view id, std::string_view body) {
    std::string out(id);
    put32(out, static_cast<std::uint32_t>(body.size()));
    out += body;
    if (body.size() & 1) out.push_back('\0');
    return out;
}

struct WavFormat {
    std::uint16_t tag = 1;  // 1 PCM, 3 float, 6 A-law, 7 mu-law, 0xFFFE extensible
    std::uint16_t channels = 1;
    std::uint32_t rate = 44100;
    std::uint16_t bits = 16;
    std::uint16_t sub_tag = 1;  // the extensible format's sub-format
    std::uint16_t valid_bits = 0;  // the extensible format's valid bits of each sample; 0: all
};

// A RIFF/WAVE file with the given sample bytes. `declared_data` overrides the data chunk size.
inline std::string wav_bytes(const WavFormat& f, std::string_view data, std::int64_t declared_data = -1) {
    const std::uint16_t block = static_cast<std::uint16_t>(f.channels * f.bits / 8);
    std::string fmt;
    put16(fmt, f.tag);
    put16(fmt, f.channels);
    put32(fmt, f.rate);
    put32(fmt, f.rate * block);
    put16(fmt, block);
    put16(fmt, f.bits);
    if (f.tag == 0xFFFE) {
        put16(fmt, 22);
        put16(fmt, f.valid_bits != 0 ? f.valid_bits : f.bits);
        put32(fmt, f.channels == 1 ? 0x4 : 0x3);
        put16(fmt, f.sub_tag);
        fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    std::string out = "RIFF";
    put32(out, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + data.size()));
    out += "WAVEfmt ";
    put32(out, static_cast<std::uint32_t>(fmt.size()));
    out += fmt;
    out += "data";
    put32(out, static_cast<std::uint32_t>(declared_data >= 0 ? declared_data : static_cast<std::int64_t>(data.size())));
    out += data;
    return out;
}

// 16-bit PCM of the given samples (interleaved).
inline std::string pcm16(const std::vector<std::int16_t>& samples) {
    std::string s;
    for (std::int16_t v : samples) put16(s, static_cast<std::uint16_t>(v));
    return s;
}

// A sine of `frames` frames as 16-bit PCM, `channels` interleaved.
inline std::string sine_wav(std::uint32_t rate, std::uint16_t channels, std::size_t frames, double hz = 440.0,
                            double amplitude = 0.5) {
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate);
        for (std::uint16_t c = 0; c < channels; ++c)
            samples.push_back(static_cast<std::int16_t>(std::lround(v * 32767.0 * (c == 0 ? 1.0 : -1.0))));
    }
    return wav_bytes({1, channels, rate, 16}, pcm16(samples));
}

inline void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct TempFolder : daw::testsupport::TempFolder {
    TempFolder() : daw::testsupport::TempFolder("graph-decode") {}
};

inline bool have_ffmpeg() {
    static const bool found = std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0;
    return found;
}

// Runs ffmpeg quietly with the given arguments; true on success.
inline bool ffmpeg(const std::string& arguments) {
    return std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// The file as the ffmpeg command decodes it to 32-bit floats, one vector per channel; `input`
// stands before the file's name (a decoder to use, say). Nothing when ffmpeg fails.
inline std::vector<std::vector<float>> ffmpeg_decoded(const fs::path& file, std::size_t channels,
                                                      const std::string& input = "") {
    const fs::path raw = file.string() + ".f32";
    if (!ffmpeg(fmt::format("{} -i '{}' -f f32le -c:a pcm_f32le '{}'", input, file.string(), raw.string()))) return {};
    const std::string bytes = read_bytes(raw);
    fs::remove(raw);
    std::vector<std::vector<float>> out(channels);
    const std::size_t frames = bytes.size() / (4 * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels; ++c) {
            float v = 0.0f;
            std::memcpy(&v, bytes.data() + 4 * (i * channels + c), 4);
            out[c].push_back(v);
        }
    return out;
}

// Encodes `source` into `target` with the given codec arguments.
inline bool encode(const fs::path& source, const fs::path& target, const std::string& codec_arguments) {
    return ffmpeg(fmt::format("-i '{}' {} '{}'", source.string(), codec_arguments, target.string()));
}

}  // namespace daw::graph::testing
