#include "mixer/edit_items.hpp"

#include "shell/translation.hpp"

namespace daw::mixer {

std::string_view grid_step_label(std::uint8_t grid) {
    static constexpr std::array<std::string_view, 10> kLabels{"Bar",  "1/2",  "1/4",  "1/8",   "1/16",
                                                              "1/32", "1/4T", "1/8T", "1/16T", "Adapt to zoom"};
    return grid < kLabels.size() ? kLabels[grid] : kLabels[0];
}

std::string grid_button_text(bool seconds, std::uint8_t grid) {
    if (seconds) return std::string(shell::tr("Seconds"));
    const std::string_view label = grid_step_label(grid);
    return std::string(label == "Bar" || label == "Adapt to zoom" ? shell::tr(label) : label);
}

}  // namespace daw::mixer
