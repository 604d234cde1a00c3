#pragma once
// Tick spacing and time texts shared by the timeline's grid, its ruler and the editors' rulers,
// and the fade of a colour from transparent through itself towards a theme colour.
#include <string>

#include "shell/themes.hpp"

namespace daw::arrange {

using shell::Colour;

// The first step of 1 ms ... 20 min whose ticks lie at least `min_spacing` points apart; 3600 s
// when none does.
double ruler_tick_step(double pixels_per_second, double min_spacing);

// "m:ss", or "h:mm:ss" from one hour on, with as many decimals as the label spacing `step` needs
// (none from 1 s, one from 0.1 s, two from 0.01 s, else three). Negative times show as 0.
std::string format_time_position(double t, double step);

// x 0 ... 0.5 fades the colour in from transparent; 0.5 ... 1 moves it up to 80 % of the way
// towards `towards` (the theme's secondary text colour). x is clamped to 0 ... 1.
Colour fade_colour(Colour colour, float x, Colour towards);

}  // namespace daw::arrange
