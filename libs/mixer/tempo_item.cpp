/*
 * Turns each frame of a drag or number field into at most one command. The tempo and numerator
 * wrappers share pending_field_frame, which gathers changes in the caller's map and takes the
 * entry out when the gesture ends, so a later frame cannot send it again.
 */
#include "mixer/tempo_item.hpp"

#include <algorithm>
#include <cmath>

namespace daw::mixer {

std::optional<double> pending_field_frame(PendingLevels& pending, const std::string& key, bool changed, double value,
                                          bool dragging, bool drag_ended, double min, double max) {
    // Storing comes before taking, so a typed tempo of 500 is clamped to 400 and returned in the
    // same frame. NaN is skipped because clamp would let it through.
    if (changed && !std::isnan(value)) pending[key] = std::clamp(value, min, max);
    if (drag_ended || (changed && !dragging)) return take_pending(pending, key);
    return std::nullopt;
}

std::optional<gui::GuiCommand> tempo_field_frame(PendingLevels& pending, bool changed, double value, bool dragging,
                                                 bool drag_ended) {
    const auto tempo = pending_field_frame(pending, kTempoKey, changed, value, dragging, drag_ended, kTempoMin, kTempoMax);
    if (!tempo) return std::nullopt;
    return gui::cmd::SetValue{model::ValueTarget::tempo_bpm(), *tempo};
}

std::optional<gui::GuiCommand> numerator_field_frame(PendingLevels& pending, Signature stored, bool changed, double value,
                                                     bool dragging, bool drag_ended) {
    const auto numerator = pending_field_frame(pending, kNumeratorKey, changed, value, dragging, drag_ended, 1.0, 32.0);
    if (!numerator) return std::nullopt;
    // The entry is already gone here, even when numerator_change finds nothing to send.
    if (auto change = numerator_change(stored, *numerator)) return gui::GuiCommand(*change);
    return std::nullopt;
}

bool auto_tempo_enabled(bool caught_up, const model::Project& project) {
    if (!caught_up) return false;
    return std::ranges::any_of(project.tracks, [](const model::Track& t) { return !t.clips.empty() || !t.midi_clips.empty(); });
}

}  // namespace daw::mixer
