#pragma once
// The texts of the A/B set strip: the compared range, each variant's button and hover text, and
// the playing position.
#include <cstddef>
#include <string>

#include "gui/status.hpp"

namespace daw::editors {

// "12.0–20.5 s · matched by integrated loudness"; `matched_by` comes translated from the bridge.
std::string ab_range_text(const gui::AbAuditionState& set);
// "2 louder -3.5 dB": the variant's number from 1, its name and its level change.
std::string ab_variant_label(std::size_t index, const gui::AbAuditionState::Variant& variant);
// The hover text naming the variant's key (Alt+1 to Alt+9) and its level change with two decimals.
std::string ab_variant_hint(std::size_t index, const gui::AbAuditionState::Variant& variant);
// Whether the variant's button shows as the one playing.
bool ab_variant_playing(const gui::AbAuditionState& set, std::size_t index);
// The position in the song while the set plays: "14.2 s".
std::string ab_position_text(const gui::AbAuditionState& set);

}  // namespace daw::editors
