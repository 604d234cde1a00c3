#pragma once
// The track header's texts and the placement of its toggle buttons.
#include <cstdint>
#include <string>
#include <vector>

#include "gui/gui_command.hpp"
#include "model/project.hpp"
#include "remote/arrange_utils.hpp"
#include "shell/themes.hpp"

namespace daw::arrange {

// The 1-based position with at least two digits: 01, 07, 120.
std::string track_number_text(std::size_t index);
// "C" near the centre, else L or R and the percentage: L35, R100.
std::string pan_text(double pan);
// "+0.0 dB", "-6.5 dB".
std::string volume_text(double gain_db);

enum class HeaderButton : std::uint8_t { Mute, Solo, Read, Write, Lane, Mono, Takes };

// The buttons a track shows, in order (mute, solo, read, write, lane, mono, takes).
std::vector<HeaderButton> header_buttons(const model::Track& track);

struct ButtonSlot {
    HeaderButton button;
    float x = 0, y = 0;  // top left; 20 × 20
};
struct ButtonLayout {
    std::vector<ButtonSlot> slots;
    bool wrapped = false;
    float next_x = 0;  // where a further slot would begin
};
// Left to right from x0 + 12 at card top + 31, pitch 22; a button that would pass right − 20
// starts a new row 24 lower; a row that would pass the card bottom − 2 leaves the rest out. No
// buttons at all on a card under 52 points.
ButtonLayout layout_header_buttons(const std::vector<HeaderButton>& buttons, float x0, float right, float card_top,
                                   float card_bottom);

// The card's fill: palette colour 5 when selected, else colour 4 brightening towards colour 6 by
// half the hover fraction (0 … 1), so a hovered card goes halfway.
shell::Colour header_card_fill(const shell::ThemePalette& palette, bool selected, float hover);

// Regular track without instrument whose clips all come from one-channel sources (or none).
bool meter_is_single(const model::Project& project, const model::Track& track);

// A track header dragged by its track and released over another header (`onto`) or over the
// empty list below the last row (none): onto a folder it goes to the folder's end, onto another
// track right after it (and its contents) in that track's folder, below the list out of its
// folder. Nothing over its own header, or below the list when it is in no folder.
std::optional<gui::GuiCommand> header_drop_command(const model::Project& project, model::TrackId dragged,
                                                   std::optional<model::TrackId> onto);

// Take lanes: heights 22 ... 200 (34 without an own height), the area lanes × height + 8.
using remote::kDefaultTakeLaneHeight;
using remote::take_area_height;
float take_lane_height_after(float lane_height, float dy, std::size_t lanes);

}  // namespace daw::arrange
