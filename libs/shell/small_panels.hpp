#pragma once
// Small pieces of the window's panels, drawn into the current toolkit layout with the theme's
// colours and translated texts: a section caption, the two-step header of the new-project
// dialog, the quantize panel's body, a row of the spoken lists, and a video job's progress body.
#include <cstdint>
#include <functional>
#include <string_view>

namespace daw::script {
struct TaskProgress;
}

namespace daw::shell {

class Fonts;
struct ThemePalette;

// A short accent marker and the text at 10 points in the weak text colour.
void section_caption(const Fonts& fonts, std::string_view text);

// "Name" then "Location": the current step (0 or 1) a filled accent disc with its number, a done
// step a ring with "✓", a step to come a faint ring with its number.
void new_project_steps(const Fonts& fonts, int current_step);

// The quantize controls (drawn by `controls`), the hint, and the "Quantize (Q)" button, which
// sets `requested`.
void quantize_panel_body(const Fonts& fonts, const std::function<void()>& controls, bool& requested);

// One row of a spoken list, at least 460 wide and 24 high, published as a list row; a selected
// row that `follow`s is scrolled into view. True when clicked.
bool spoken_list_row(const Fonts& fonts, std::string_view text, bool selected, bool follow);

// What a video job is doing, its progress, the time so far and left, and a Cancel button that
// asks `progress` to stop.
void draw_video_job_progress(const Fonts& fonts, std::string_view label, double fraction, double elapsed_seconds,
                             script::TaskProgress& progress);
// A toolkit button in the theme's primary colours, `height` high (0: the toolkit's height).
bool primary_button(const ThemePalette& palette, std::string_view label, float height, bool enabled = true);

// The answer of a small dialog within one frame.
enum class DialogAnswer : std::uint8_t { Cancel = 0, Ok = 1, Open = 2 };
// "OK" in the primary colours and "Cancel", both 24 points high; a click sets `answer`.
void ok_cancel_row(const ThemePalette& palette, DialogAnswer& answer);

// The Cancel of a progress window, 30 points high at the right end of the row it ends: asks the
// session's long operation to stop.
void cancel_task_button(script::TaskProgress& progress);

}  // namespace daw::shell
