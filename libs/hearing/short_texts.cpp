#include "hearing/short_texts.hpp"

#include <algorithm>
#include <array>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"

namespace daw::hearing {

namespace {
constexpr std::array<std::string_view, 5> kThemeNames{"plovatek", "midnight", "mint", "amethyst", "light"};
constexpr std::uint8_t kPinControl = 20, kSpacerControl = 47, kSecondSpacerControl = 48;
}  // namespace

std::optional<std::uint8_t> theme_from_name(std::string_view text) {
    const std::string_view name = core::trim_white_space(text);
    for (std::size_t i = 0; i < kThemeNames.size(); ++i)
        if (kThemeNames[i] == name) return static_cast<std::uint8_t>(i);
    return std::nullopt;
}

std::string_view theme_name(std::uint8_t theme) { return kThemeNames[std::min<std::size_t>(theme, 4)]; }

void put_away_bar_control(std::vector<std::uint8_t>& first_bar, std::vector<std::uint8_t>& second_bar,
                          std::uint8_t control) {
    if (control == kPinControl || control == kSpacerControl || control == kSecondSpacerControl) return;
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

std::string truncate_with_ellipsis(std::string_view text, std::size_t n) {
    if (core::utf8_length(text) <= n) return std::string(text);
    std::string out(text.substr(0, core::utf8_offset(text, n == 0 ? 0 : n - 1)));
    out += "\u2026";
    return out;
}

}  // namespace daw::hearing
