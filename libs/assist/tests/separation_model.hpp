#pragma once
// An installed separation model for the tests: stand-in weights and the settings of a tiny
// two-stem network, with an optional model.json; the tests give their own separator.
#include <filesystem>
#include <fstream>
#include <string>

namespace daw::assist::testing {

inline constexpr const char* kTestModelSettings = R"(model:
  dim: 8
  depth: 1
  heads: 2
  dim_head: 4
  time_transformer_depth: 1
  freq_transformer_depth: 1
  stft_n_fft: 64
  stft_hop_length: 16
  freqs_per_bands: [8, 8, 17]
  stereo: true
  sample_rate: 48000
audio:
  chunk_size: 256
training:
  instruments: [vocals, other]
  target_instrument: vocals
)";

inline void install_test_model(const std::filesystem::path& folder, const std::string& info = "") {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "w.safetensors") << std::string(2'500'000, 'w');
    std::ofstream(folder / "c.yaml") << kTestModelSettings;
    if (!info.empty()) std::ofstream(folder / "model.json") << info;
}

}  // namespace daw::assist::testing
