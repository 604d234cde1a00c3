#pragma once
// A block from the engine reaches a plug-in in pieces, one process call each, cut where a
// parameter takes a new value. Many plug-ins take one value per parameter for a whole call (the
// call's first point, or its last), whatever frame the point was given for: cut there, they hear
// every change at its frame and a ramp in steps of kRampStep frames. A plug-in that reads each
// point where it falls hears the same points at the same frames either way.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "plugin/shared_block.hpp"

namespace daw::host {

inline constexpr std::uint32_t kRampStep = 32;

struct ParamPoint {
    std::uint32_t frame = 0;  // as the block gives it: past its end for a point clamped later
    std::uint32_t id = 0;
    double value = 0.0;
    // Gives its parameter another value than the point before it in the block (a parameter's
    // first point counts as one: what it had before is not known here).
    bool change = false;
};

// The block's parameter points in its order and, between neighbouring points of one parameter
// more than kRampStep frames apart with different values, the ramp's steps from the earlier one.
template <class F>
void each_param_point(const plugin::HostBlock& block, const plugin::BlockRequest& request, F&& f) {
    std::optional<plugin::BlockParam> previous;
    for (std::uint32_t i = 0; i < request.param_count; ++i) {
        const plugin::BlockParam p = block.param_event_at(i);
        const bool same = previous && previous->id == p.id;
        const bool moves = !same || !(previous->value == p.value);
        if (same && moves && p.frame > previous->frame && p.frame - previous->frame > kRampStep) {
            const double span = static_cast<double>(p.frame - previous->frame);
            for (std::uint64_t at = std::uint64_t{previous->frame} + kRampStep; at < p.frame; at += kRampStep) {
                const double t = static_cast<double>(at - previous->frame) / span;
                f(ParamPoint{static_cast<std::uint32_t>(at), p.id, previous->value + t * (p.value - previous->value), true});
            }
        }
        f(ParamPoint{p.frame, p.id, p.value, moves});
        previous = p;
    }
}

// The frames after the first at which the block's pieces begin: every frame (clamped to the
// block's last) of a point that changes a value, ascending, each once. Returns how many; cuts
// past `out`'s room are left out, their pieces heard whole.
std::size_t piece_starts(const plugin::HostBlock& block, const plugin::BlockRequest& request,
                         std::span<std::uint32_t> out) noexcept;

}  // namespace daw::host
