#pragma once
// Menu bodies the arrange view, the mixer and the tool windows draw: the colour submenu and its
// swatches, and the audio clip and take menus. Each closes its menu once an entry acted.
#include <string_view>

#include "arrange/menu_entries.hpp"
#include "shell/themes.hpp"
#include "shell/window_state.hpp"

namespace daw::arrange {

// One swatch: a 22-point square that reacts to clicks, its translated name as hover text,
// outlined by 2 points in palette colour 12 while hovered or `marked`, else by 1 point in palette
// colour 10. True when clicked; the caller publishes it.
bool colour_swatch(const shell::ThemePalette& palette, const Swatch& swatch, bool marked);

// The colour submenu's body: the sixteen swatches four to a row, a separator and the button
// "Automatic colour". `title` is the (translated) entry that opened it and keys the grid, so each
// language keeps its own. What a click chose; a choice closes the menu.
ColourChoice colour_menu(const shell::ThemePalette& palette, std::string_view title);

// The entry `label` (translated) of an open menu, with the colour menu as its submenu.
ColourChoice colour_submenu(const shell::ThemePalette& palette, std::string_view label);

// A clip's "Color" submenu: a choice colours the selection when the clicked clip is in it, else
// the clicked clip alone.
void choose_clip_colour(shell::WindowState& state, const shell::ThemePalette& palette, model::ClipId clicked);

// An audio clip's menu: "Color", "Split into stems…" and "Delete".
void clip_menu_body(shell::WindowState& state, const shell::ThemePalette& palette, model::ClipId clicked);

// A take's menu: "Play this take (bring to top)" and "Delete".
void take_menu_body(shell::WindowState& state, model::ClipId take);

}  // namespace daw::arrange
