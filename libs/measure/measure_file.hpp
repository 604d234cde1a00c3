#pragma once
// Measurement of a plain audio file, with no project or session: what `orvo measure FILE` prints.
#include "analysis/measurement.hpp"
#include "graph/decode.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace daw::measure {

struct MeasureFileError {
    // Decoding errors pass through unchanged; an empty range is a text of its own.
    std::variant<graph::AudioError, std::string> error;
    std::string message() const;
};

// Decodes the file at its own sample rate and measures the frames from round(start × rate) up to
// the file's end, or round(end × rate) when an end is given. The first channel is the left
// signal; the second is the right (the first again for mono); further channels are ignored.
// The file is decoded once, block by block, and measured as it is decoded: memory does not grow
// with its length, so the import cache's byte limits do not apply. Every other refusal of
// importing the file (at 48 kHz, converting it) is kept, with its text.
std::expected<analysis::Measurement, MeasureFileError> measure_audio_file(const std::filesystem::path& path,
                                                                          double start_sec,
                                                                          std::optional<double> end_sec);

}  // namespace daw::measure
