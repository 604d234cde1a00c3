// separate_test_model FOLDER NAME: writes an installable separation model of random weights into
// FOLDER (settings, weights and its model.json description) for the window tests, which need a
// model that really runs. The masks are exactly 1, so "vocals" is the input and "other" silence.
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <string>

#include "separate/random_model.hpp"
#include "separate/store.hpp"

int main(int argc, char** argv) {
    namespace separate = daw::separate;
    if (argc != 3) {
        fmt::print(stderr, "usage: separate_test_model FOLDER NAME\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        fmt::print(stderr, "{}: {}\n", folder.string(), error.message());
        return 1;
    }
    const std::string text = separate::small_model_settings(separate::kSlowSmallModel);
    auto settings = separate::read_model_settings(text);
    if (!settings) {
        fmt::print(stderr, "{}\n", settings.error().message());
        return 1;
    }
    const separate::BandLayout layout = separate::bs_band_layout(std::get<separate::FreqsPerBands>(settings->bands).widths, 2);
    std::ofstream(folder / "model.yaml") << text;
    separate::write_safetensors(folder / "model.safetensors", separate::identity_mask_weights(*settings, layout));
    separate::ModelInfo info;
    info.name = argv[2];
    info.task = "stems";
    info.license = "MIT";
    if (auto written = separate::write_model_info(folder, info); !written) {
        fmt::print(stderr, "{}\n", written.error().message());
        return 1;
    }
    return 0;
}
