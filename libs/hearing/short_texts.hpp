#pragma once
// Small decisions other window code asks for: the colour theme a settings value names, taking a
// control off the window's bars, whether a dropped file is a project, and shortening a text for a
// narrow place.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mixer/pan_text.hpp"

namespace daw::hearing {

// "plovatek", "midnight", "mint", "amethyst", "light" give 0 to 4; white space around the name is
// ignored, case is not.
std::optional<std::uint8_t> theme_from_name(std::string_view text);
// The theme's name as the settings file writes it (themes above 4 count as 4).
std::string_view theme_name(std::uint8_t theme);

// Removes every occurrence of the control from both bars, except the pin and the two spacers,
// which always stay.
void put_away_bar_control(std::vector<std::uint8_t>& first_bar, std::vector<std::uint8_t>& second_bar,
                          std::uint8_t control);

// Whether the path names a project file by its extension, as the shell tells a dropped project.
bool is_project_file(const std::filesystem::path& path);

// At most n characters (n >= 1): a longer text keeps its first n - 1 characters and ends in "…".
using mixer::truncate_with_ellipsis;

}  // namespace daw::hearing
