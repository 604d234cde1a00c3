#include "hearing/short_texts.hpp"

#include <algorithm>
#include <array>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "shell/bars.hpp"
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
    const std::string dotted = path.extension().string();
    if (dotted.empty()) return false;
    const std::string_view extension = std::string_view(dotted).substr(1);
    if (extension.size() >= 16 || !core::is_valid_utf8(extension)) return false;
    return core::equal_ascii_nocase(extension, "orvo") || core::equal_ascii_nocase(extension, "cpr") ||
           core::equal_ascii_nocase(extension, "dawproject");
}

}  // namespace daw::hearing
