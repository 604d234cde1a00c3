#pragma once
// Separating a recording into stems with an installed model, on the calling thread: the model is
// loaded, the input cut into overlapping chunks, each chunk's spectrum masked once per stem by
// the network, and the chunks joined again by weighted overlap-add.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "separate/network.hpp"
#include "separate/settings.hpp"
#include "separate/stft.hpp"

namespace daw::separate {

struct SeparationModel {
    ModelSettings settings;
    BandLayout layout;
    SeparationNet net;
    Stft stft;
};

// Reads the settings file and the weights and builds the model whole, or nothing.
SeparationResult<SeparationModel> load_separation_model(const std::filesystem::path& weights,
                                                        const std::filesystem::path& settings);

// (chunks done, chunks in all); false cancels.
using SeparationProgress = std::function<bool(std::size_t, std::size_t)>;

struct StemAudio {
    std::vector<float> left, right;
};

// The predicted stems in the order of the targets, then the residual when the model names one.
SeparationResult<std::vector<StemAudio>> run_separation(const SeparationModel& model, const std::vector<float>& left,
                                                        const std::vector<float>& right,
                                                        const SeparationProgress& progress);

// The overlap-add weight of one chunk: ramps of chunk_size / 10 samples at both ends.
std::vector<float> separation_fade_window(std::uint64_t fade, std::uint64_t chunk_size);

// One stereo 32-bit float WAV file (frames: the shorter channel), through a temporary file.
SeparationResult<void> write_stems(const std::filesystem::path& path, const std::vector<float>& left,
                                   const std::vector<float>& right, std::uint32_t sample_rate);

// The whole job: load, read the input WAV (at the model's rate), separate, write "<stem>.wav"
// files into the output folder (created only once the separation succeeded).
SeparationResult<std::vector<std::pair<std::string, std::filesystem::path>>> separate_stems_in_process(
    const std::filesystem::path& weights, const std::filesystem::path& settings, const std::filesystem::path& input,
    const std::filesystem::path& output_folder, const SeparationProgress& progress);

}  // namespace daw::separate
