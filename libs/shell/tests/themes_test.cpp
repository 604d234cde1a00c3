/*
 * Checks the theme table, the choice of the current theme, the colour arithmetic and the ImGui
 * style made from a theme. The current theme is state shared by the whole process, so tests that
 * change it open a ThemeScope, which selects theme 0 when it ends. The style is a separate copy
 * inside the ImGui context: a new theme reaches it when apply_theme runs, so a context must exist
 * first.
 */
#include "shell/themes.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include "shell/theme_style.hpp"

namespace daw::shell {
namespace {

// Not a full restore: leaving a scope selects theme 0 whatever was current before, so an inner
// scope would also end the outer one's choice.
class ThemeScope {
public:
    explicit ThemeScope(unsigned index) { set_current_theme(index); }
    ~ThemeScope() { set_current_theme(0); }
};

TEST(Themes, RowsHoldTheirColoursBySlot) {
    struct Case {
        unsigned theme;
        int slot;
        Colour colour;
    };
    for (const Case& c : {
             Case{0, 0, {0x0d, 0x0f, 0x13, 0xff}},    // backdrop_bottom
             Case{0, 16, {0xff, 0x92, 0x2e, 0xff}},   // accent
             Case{1, 8, {0x09, 0x0c, 0x13, 0xec}},    // bar, translucent
             Case{2, 22, {0xf2, 0x80, 0x9c, 0xff}},   // error
             Case{3, 28, {0xe2, 0xce, 0x80, 0xff}},   // last channel colour
             Case{4, 9, {0xdf, 0xe0, 0xe4, 0xeb}},    // side_panel of the light theme
             Case{4, 23, {0x0c, 0x9c, 0x80, 0xff}},   // first channel colour
         }) {
        EXPECT_EQ(theme_palettes()[c.theme].colour(c.slot), c.colour) << c.theme << " slot " << c.slot;
    }
    const ThemePalette& mint = theme_palettes()[2];
    EXPECT_EQ(mint.colour(20), mint.violet);
    // Slots 23 to 28 hold six channel colours, and the index wraps: 7 modulo 6 is 1.
    EXPECT_EQ(mint.channel_colour(7), mint.channel_colours[1]);
    for (unsigned t = 0; t < kThemeCount; ++t) EXPECT_EQ(theme_palettes()[t].is_light, t == kLightTheme);
}

TEST(Themes, IndexAboveTheTableShowsTheLightTheme) {
    // 4 is the last row; 5 and 200 are brought down to it, and current_theme reports 4, not the
    // index that was set.
    for (unsigned index : {4u, 5u, 200u}) {
        ThemeScope scope(index);
        EXPECT_EQ(current_theme(), 4u);
        EXPECT_EQ(&palette(), &theme_palettes()[4]);
    }
    ThemeScope scope(2);
    EXPECT_EQ(palette().accent, (Colour{0x3a, 0xde, 0xb0, 0xff}));
}

TEST(Themes, NamesReadBackExactly) {
    for (unsigned i = 0; i < kThemeCount; ++i) EXPECT_EQ(theme_from_name(theme_name(i)), i);
    EXPECT_EQ(theme_display_name(3), "Amethyst");
    for (std::string_view bad : {"Light", " mint", "", "plovatek2"}) EXPECT_FALSE(theme_from_name(bad)) << bad;
}

TEST(Themes, ScalesAndMixesColoursByteForByte) {
    // Alpha is scaled with the other channels: 255 x 0.24 = 61.2, stored as 61.
    EXPECT_EQ(scale_colour({255, 146, 46, 255}, 0.24f), (Colour{61, 35, 11, 61}));
    EXPECT_EQ(scale_colour({10, 20, 30, 40}, 1.0f), (Colour{10, 20, 30, 40}));
    EXPECT_EQ(scale_colour({200, 0, 1, 255}, 2.0f), (Colour{255, 0, 2, 255}));  // clamped
    EXPECT_EQ(scale_colour({200, 100, 1, 255}, -1.0f), (Colour{0, 0, 0, 0}));
    // Half of 255 is 127.5 and becomes 128; alpha's 0.5 becomes 1.
    EXPECT_EQ(mix_colour({0, 0, 0, 0}, {255, 255, 100, 1}, 0.5f), (Colour{128, 128, 50, 1}));  // halves away
    EXPECT_EQ(mix_colour({10, 200, 0, 255}, {20, 100, 0, 255}, 0.0f), (Colour{10, 200, 0, 255}));
    EXPECT_EQ(mix_colour({10, 200, 0, 255}, {20, 100, 0, 255}, 1.0f), (Colour{20, 100, 0, 255}));
}

TEST(Themes, StyleFollowsTheThemeOnTheNextApply) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // no layout file in the working folder
    {
        ThemeScope scope(2);
        apply_theme();
        const ImVec4 text = ImGui::GetStyle().Colors[ImGuiCol_Text];
        EXPECT_FLOAT_EQ(text.x, 0xea / 255.0f);
        EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowRounding, 14.0f);
        EXPECT_FLOAT_EQ(ImGui::GetStyle().ItemSpacing.y, 7.0f);
        set_current_theme(4);
        apply_theme();
        EXPECT_FLOAT_EQ(ImGui::GetStyle().Colors[ImGuiCol_Text].x, 0x18 / 255.0f);
        EXPECT_FLOAT_EQ(ImGui::GetStyle().Colors[ImGuiCol_FrameBg].x, 0xda / 255.0f);  // deep
    }
    ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace daw::shell
