#include "hearing/short_texts.hpp"

#include <algorithm>

#include "core/white_space.hpp"
#include "shell/bars.hpp"
#include "shell/file_drop.hpp"
#include "shell/themes.hpp"

namespace daw::hearing {

std::optional<std::uint8_t> theme_from_name(std::string_view text) {
    auto theme = shell::theme_from_name(core::trim_white_space(text));
    if (!theme) return std::nullopt;
    return static_cast<std::uint8_t>(*theme);
}

std::string_view theme_name(std::uint8_t theme) { return shell::theme_name(theme); }

void put_away_bar_control(std::vector<std::uint8_t>& first_bar, std::vector<std::uint8_t>& second_bar,
                          std::uint8_t control) {
    if (!shell::bar_item_can_put_away(control)) return;
    std::erase(first_bar, control);
    std::erase(second_bar, control);
}

bool is_project_file(const std::filesystem::path& path) {
    // As the file system library splits names: ".orvo" alone is a hidden file without extension.
    return path.has_extension() && shell::is_project_file(path);
}

}  // namespace daw::hearing
