// The colour and size rules of the shell's buttons, switches and segmented choices.
#include <gtest/gtest.h>

#include "shell/skin.hpp"

namespace daw::shell {
namespace {

const ThemePalette& brand() { return theme_palettes()[0]; }

TEST(Skin, ButtonColoursByToneAndState) {
    const ThemePalette& p = brand();
    const ButtonColours rest = button_colours(p, ButtonTone::Plain, 0, true, false);
    EXPECT_EQ(rest.fill, scale_colour(p.control, 0.6f));
    EXPECT_EQ(rest.text, p.text_weak);
    EXPECT_EQ(button_colours(p, ButtonTone::Off, 0, true, false), rest);  // an off toggle looks plain
    EXPECT_EQ(button_colours(p, ButtonTone::Plain, 1, true, false).fill, p.control_hover);

    // Disabled: no hover even under the pointer, faint text.
    const ButtonColours disabled = button_colours(p, ButtonTone::Plain, 1, false, true);
    EXPECT_EQ(disabled.fill, scale_colour(scale_colour(p.control, 0.6f), 0.45f));
    EXPECT_EQ(disabled.text, scale_colour(p.text_faint, 0.8f));

    const ButtonColours primary = button_colours(p, ButtonTone::Primary, 0, true, true);
    EXPECT_EQ(primary.fill, scale_colour(p.accent, 0.82f));
    EXPECT_EQ(primary.text, p.on_accent);
    EXPECT_EQ(primary.stroke_width, 0);
    const ButtonColours lit = button_colours(p, ButtonTone::Lit, 0.5f, true, false);
    EXPECT_EQ(lit.fill, scale_colour(p.accent, 0.2f));
    EXPECT_EQ(lit.text, p.accent);
}

TEST(Skin, IconButtonSizes) {
    struct Case {
        bool icon;
        float label, height;
        IconButtonMetrics expected;
    };
    for (const Case& c : std::vector<Case>{
             {false, 0, 26, {12.5f, 5, 0, 0, 10}},       // no text, no icon: an empty pill
             {true, 0, 30, {13, 7, 16, 0, 30}},
             {true, 40, 30, {13, 12, 16, 7, 87}},
             {false, 40, 26, {12.5f, 10, 0, 0, 60}},
             {true, 40, 26, {12.5f, 10, 16, 6, 82}},
         })
        EXPECT_EQ(icon_button_metrics(c.icon, c.label, c.height), c.expected) << c.label << " " << c.height;
}

TEST(Skin, SwitchAndSegments) {
    const ThemePalette& p = brand();
    EXPECT_EQ(switch_look(p, 0, 0, false).knob_x, 8);
    EXPECT_EQ(switch_look(p, 1, 0, true).knob_x, 24);
    EXPECT_EQ(switch_look(p, 0.2f, 0, true).label, p.text);  // the label changes at once

    EXPECT_FALSE(segment_look(p, 0, 0, true).fill);
    EXPECT_FALSE(segment_look(p, 1, 0, false).fill);  // disabled: no hover look
    EXPECT_TRUE(segment_look(p, 0, 1, false).fill);   // a disabled chosen segment keeps its fill
    EXPECT_EQ(segment_look(p, 0, 0, false).label, scale_colour(p.text_faint, 0.6f));
    EXPECT_EQ(segment_width(0), 22);

    EXPECT_TRUE(segment_chosen(std::optional<double>{}, std::optional<double>{}));
    EXPECT_FALSE(segment_chosen(std::optional<double>{}, std::optional<double>{1.0}));
    EXPECT_TRUE(segment_chosen(std::optional<int>{3}, std::optional<int>{3}));
    EXPECT_TRUE(segment_chosen<std::uint8_t>(2, 2));
}

}  // namespace
}  // namespace daw::shell
