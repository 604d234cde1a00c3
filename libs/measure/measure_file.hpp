#pragma once
// Measurement of a plain audio file, with no project or session: what `orvo measure FILE` prints.
#include "analysis/measurement.hpp"
#include "graph/decode.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>
#include <string>
#include <variant>

namespace daw::measure {

struct MeasureFileError {
    // Decoding errors pass through unchanged; an empty range is a text of its own.
    std::variant<graph::AudioError, std::string> error;
    // With an empty range: the file's length in seconds, as importing at the import rate makes it.
    std::optional<double> seconds;
    std::string message() const;
};

// Decodes the file at its own sample rate and measures the frames from round(start × rate) up to
// the file's end, or round(end × rate) when an end is given. The first channel is the left
// signal; the second is the right (the first again for mono). A file of more than two channels
// is measured on all of them: its loudness with each channel weighed by where it plays
// (loudness_weights), its peaks over every channel.
// The file is decoded once, block by block, and measured as it is decoded: memory does not grow
// with its length, which may be that importing allows a stereo file whatever the channel count
// (over three hours at 48 kHz). Every other refusal of importing the file (at 48 kHz, converting
// it) is kept, with its text.
// The loudness weight of each channel: 1 in front, 1.41 (+1.5 dB) behind or beside the listener,
// 0 for the low-frequency channel, which counts in the peaks only.
std::vector<double> loudness_weights(std::span<const graph::ChannelRole> roles);

// `import_rate` is the rate importing converts the file to (a project's, 48 kHz without one).
// With `warnings`, what the measure passed over is told there: packets that could not be
// decoded (and were measured as silence), with where the first starts.
std::expected<analysis::Measurement, MeasureFileError> measure_audio_file(const std::filesystem::path& path,
                                                                          double start_sec,
                                                                          std::optional<double> end_sec,
                                                                          std::uint32_t import_rate = 48000,
                                                                          std::vector<std::string>* warnings = nullptr);

}  // namespace daw::measure
