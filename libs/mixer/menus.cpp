/*
 * Turns choices in the time signature and send menus into GUI commands, which it returns rather
 * than sends. An empty optional or vector means the choice changes nothing. The functions keep no
 * state and work from the stored values passed in. send_move_targets lists the buses to offer;
 * send_menu_commands turns the chosen action into commands.
 */
#include "mixer/menus.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "mixer/routing.hpp"

namespace daw::mixer {

std::optional<gui::cmd::SetTimeSignature> numerator_change(Signature stored, double dragged) {
    // NaN has to be caught first, since lround gives no specified result for it.
    if (std::isnan(dragged)) return std::nullopt;
    // Clamping before the cast avoids wrap-around: 300 becomes 32, where the cast alone would give
    // 44.
    const auto n = static_cast<std::uint8_t>(std::clamp(std::lround(dragged), 1L, 32L));
    if (n == stored.numerator) return std::nullopt;
    return gui::cmd::SetTimeSignature{n, stored.denominator};
}

std::optional<gui::cmd::SetTimeSignature> note_value_click(Signature stored, std::uint8_t value) {
    if (value == stored.denominator) return std::nullopt;
    return gui::cmd::SetTimeSignature{stored.numerator, value};
}

gui::cmd::SetTimeSignature preset_click(Signature preset) { return {preset.numerator, preset.denominator}; }

std::vector<model::TrackId> send_move_targets(const model::Track& track, const model::TrackSend& send,
                                              const std::vector<model::TrackId>& offered) {
    std::vector<model::TrackId> targets;
    for (model::TrackId bus : offered) {
        const bool taken = std::any_of(track.sends.begin(), track.sends.end(),
                                       [&](const model::TrackSend& s) { return s.target == bus; });
        // The send itself makes its own bus count as taken, so that bus needs this exception.
        if (bus == send.target || !taken) targets.push_back(bus);
    }
    return targets;
}

std::vector<gui::GuiCommand> send_menu_commands(model::TrackId track, const model::TrackSend& send, const SendMenuAction& action) {
    using namespace send_action;
    std::vector<gui::GuiCommand> commands;
    if (const auto* pre = std::get_if<SetPreFader>(&action)) {
        commands.emplace_back(gui::cmd::SetSend{track, send.target, send.gain_db, pre->pre});
    } else if (const auto* move = std::get_if<MoveTo>(&action)) {
        // Without this test, choosing the current bus would set the send and then remove it.
        if (move->bus != send.target) {
            commands.emplace_back(gui::cmd::SetSend{track, move->bus, send.gain_db, send.pre_fader});
            commands.emplace_back(gui::cmd::RemoveSend{track, send.target});
        }
    } else {
        commands.emplace_back(gui::cmd::RemoveSend{track, send.target});
    }
    return commands;
}

}  // namespace daw::mixer
