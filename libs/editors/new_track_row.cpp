// The row that offers a new track while a clip is dragged below the last track; the arrange view
// draws it through its hook.
#include <imgui.h>

#include "arrange/menu_entries.hpp"
#include "arrange/view.hpp"
#include "editors/views.hpp"
#include "shell/pixel_text.hpp"
#include "shell/translation.hpp"

namespace daw::editors {

namespace {

void new_track_drop_row(const shell::ThemePalette& palette, const arrange::DropRowPlace& place) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float left = float(place.track_area.left), right = float(place.track_area.right);
    const float top = place.row_top, bottom = place.row_top + place.row_height;
    dl->AddRectFilled({left + 2, top + 2}, {right - 2, bottom - 2}, colour_u32(palette.accent, 0.05f), 6.0f);
    dl->AddRect({left + 2, top + 2}, {right - 2, bottom - 2}, colour_u32(palette.accent, 0.5f), 6.0f, 0, 1.0f);
    const float x = float(place.map.x(place.start));
    const float width = std::max(float(place.length * place.map.pixels_per_second), 2.0f);
    dl->AddRectFilled({x, top + 3}, {x + width, bottom - 3}, colour_u32(palette.accent, 0.15f), 7.0f);
    dl->AddRect({x, top + 3}, {x + width, bottom - 3}, colour_u32(palette.accent), 7.0f, 0, 2.0f);
    const std::string text = std::string(shell::tr("+ new track"));
    const shell::PixelText font = shell::pixel_text(place.fonts, 12.0f);
    font.draw(dl, {left + 10, top + (place.row_height - font.extent(text).y) / 2}, colour_u32(palette.accent), text);
}

}  // namespace

void register_new_track_row(shell::ViewHost& host) {
    host.add_startup([](shell::WindowState& w) { w.ext<arrange::ArrangeState>().new_track_row = new_track_drop_row; });
}

}  // namespace daw::editors
