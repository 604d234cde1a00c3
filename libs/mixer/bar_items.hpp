#pragma once
// The bar items the mixer draws for the shell's bars (the transport and the editing items)
// and the small popup bodies they and other views open.
#include <cstdint>
#include <functional>
#include <map>

#include "model/ids.hpp"
#include "shell/view_host.hpp"

namespace daw::mixer {

// The height each item the mixer draws took last frame, by item.
struct BarCellHeights {
    std::map<std::uint8_t, float> used;
};
// A bar cell drawing `draw` at the cell's place, in the large form in the transport bar, its
// content centred in the cell; it reports the width the content took.
shell::BarItemDrawFn in_bar_cell(std::uint8_t item, std::function<void(shell::FrameContext&, bool large)> draw);

// Registers every bar item the mixer draws, and the auto-scroll switch they share with the F key.
void register_bar_items(shell::ViewHost& host);
// The transport's items: return to start, stop, play, record, loop, the clock, tempo, inputs and
// the output meter.
void register_transport_items(shell::ViewHost& host);

// The colour tool's popup: the sixteen swatches, at least 108 points wide and as wide as the
// swatch that opened it; a choice sets the colour, makes the colour tool current and closes it.
void colour_swatch_popup(shell::FrameContext& ctx, float anchor_width, model::Color& tool_colour, std::uint8_t& edit_tool);
void colour_swatch_grid(shell::FrameContext& ctx, model::Color& tool_colour, std::uint8_t& edit_tool);

}  // namespace daw::mixer
