#pragma once
// An installed separation model for the tests: stand-in weights and the settings of a tiny
// two-stem network, with an optional model.json; the tests give their own separator.
#include <filesystem>
#include <fstream>
#include <string>

#include "separate/random_model.hpp"

namespace daw::tools::testing {

inline void install_test_model(const std::filesystem::path& folder, const std::string& info = "") {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "w.safetensors") << std::string(2'500'000, 'w');
    std::ofstream(folder / "c.yaml") << separate::small_model_settings({.rate = 48000});
    if (!info.empty()) std::ofstream(folder / "model.json") << info;
}

}  // namespace daw::tools::testing
