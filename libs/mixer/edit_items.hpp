#pragma once
// The grid step picker's texts: the steps in the order its list shows them and the name its
// button shows.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace daw::mixer {

// The picker's list, in the order it shows the steps.
inline constexpr std::array<std::uint8_t, 10> kGridChoiceOrder{9, 0, 1, 2, 3, 4, 5, 6, 7, 8};
// A step's name (English): "Bar", "1/2", … "Adapt to zoom"; any value out of range reads "Bar".
std::string_view grid_step_label(std::uint8_t grid);
// The picker's button: "Seconds" while the grid goes by seconds, else the step's name, the words
// translated and the fractions as they are.
std::string grid_button_text(bool seconds, std::uint8_t grid);

inline constexpr std::uint8_t kColourTool = 4;

}  // namespace daw::mixer
