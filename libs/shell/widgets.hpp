#pragma once
// The shell's small widgets: thin wrappers over the toolkit's controls that publish themselves
// into the accessibility tree of the window being drawn (a11y.hpp), so tests and screen readers
// find every control by role and name. Labels follow the toolkit's rule: "Text##key" shows "Text"
// and keys the control by the whole label. Texts are shown as given: translate before calling.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/a11y.hpp"

namespace daw::shell {
class Fonts;
}

namespace daw::shell::ui {

// The visible part of a label ("Save##file" gives "Save").
std::string_view visible_label(std::string_view label);

bool button(std::string_view label, float width = 0.0f, float height = 0.0f, bool enabled = true);
// A hover text beside the pointer, also published for screen readers (and tests) as a label.
void hover_text(A11yTree& tree, std::string_view text);
// A two-state button; flips `on` when clicked and returns true then.
bool toggle(std::string_view label, bool& on, bool enabled = true);
// Before a button or toggle labelled `label`: keeps it on the line of the item before, `spacing`
// points after it (negative: the style's spacing), when it fits the window's width there; else it
// starts the next line. A row of buttons so wraps where a longer translation would cut it off.
void same_line_if_fits(std::string_view label, float spacing = -1.0f);
bool checkbox(std::string_view label, bool& on, bool enabled = true);
// A horizontal slider; `format` as the toolkit's ("%.1f dB"). True while the value changes, also
// when a screen reader sets it. `name`: what a screen reader calls it when the label shows none.
bool slider(std::string_view label, float& value, float min, float max, const char* format = "%.2f",
            std::string_view name = {});
// A one-line text field; true when the text changed. `enter_pressed` (optional) reports Enter.
bool text_field(std::string_view label, std::string& text, bool* enter_pressed = nullptr, float width = 0.0f);
bool menu_item(std::string_view label, std::string_view shortcut = {}, bool checked = false, bool enabled = true);
bool begin_menu(std::string_view label, bool enabled = true);
void end_menu();
bool begin_menu_bar();  // the main menu bar at the top of the window
void end_menu_bar();
// A selectable list row; true when clicked.
bool list_row(std::string_view label, bool selected = false, float height = 0.0f);
void label(std::string_view text);
void heading(std::string_view text);
// `width` in points; a negative width reaches that far short of the right edge.
void progress_bar(float fraction, std::string_view name, std::string_view overlay = {}, float width = -1);

// A floating window (a tool window, a prompt): published as a window node, children under it.
// `open` (optional) gets the close button. Returns whether its contents should be drawn; call
// end_window() in every case.
bool begin_window(std::string_view title, bool* open = nullptr, int toolkit_flags = 0);
void end_window();

// Publishes the last drawn toolkit item under `role` and `name` (for controls drawn with the
// toolkit directly).
void publish_last_item(Role role, std::string_view name, std::string_view value = {}, std::uint32_t state = 0);
// The same under a key of its own that stays in every language, the name a word of the window's.
void publish_last_keyed(Role role, std::string_view key, std::string_view name, std::string_view value = {});
// The same for a control that takes a number (a slider or a drag value drawn with the toolkit
// directly): a screen reader reads `number` and may set it within its range. Returns the value
// a screen reader asked for, clamped to the range, as if the user had dragged there; none while
// `state` says disabled.
std::optional<double> publish_last_number(Role role, std::string_view name, std::string_view value, NodeNumber number,
                                          std::uint32_t state = 0);

// A framed card `width` points wide: corner radius 12, a 1-point border in palette colour 11, a
// fill of palette colour 4 darkened to 92 %, and `body` laid out top to bottom inside margins of
// `margin_x` left and right and `margin_y` top and bottom; the body gets its content width (the
// width less both side margins), also when it draws narrower.
void framed_card(std::string_view id, float width, float margin_x, float margin_y, const std::function<void(float)>& body);

// The mixer strip's number box: `field` draws one toolkit field (a drag value, or a typed one),
// which gets a box 54 × 20 points in 10.5-point text of palette colour 13 on colour 7, corner
// radius 6, and a 1-point border in colour 11 at rest, 10 while hovered and 13 while held.
void strip_number_box(const Fonts& fonts, const std::function<void()>& field);

}  // namespace daw::shell::ui
