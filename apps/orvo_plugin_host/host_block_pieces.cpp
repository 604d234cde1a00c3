/*
 * Gathers the cut frames into the caller's buffer, then sorts and dedupes them in place, with no
 * allocation.
 */
#include "orvo_plugin_host/host_block_pieces.hpp"

#include <algorithm>

namespace daw::host {

std::size_t piece_starts(const plugin::HostBlock& block, const plugin::BlockRequest& request,
                         std::span<std::uint32_t> out) noexcept {
    if (request.frames < 2) return 0;
    const std::uint32_t last = request.frames - 1;
    std::size_t count = 0;
    each_param_point(block, request, [&](const ParamPoint& p) {
        // In a block of 64 frames a point at 70 cuts at 63; one at 0 needs no cut.
        const std::uint32_t at = std::min(p.frame, last);
        if (p.change && at > 0 && count < out.size()) out[count++] = at;
    });
    const auto used = out.first(count);
    std::ranges::sort(used);
    return static_cast<std::size_t>(std::ranges::unique(used).begin() - used.begin());
}

}  // namespace daw::host
