#include "measure/intake_fixes.hpp"

#include "model/queries.hpp"

namespace daw::measure {

std::vector<IntakeChannelFix> intake_channel_fixes(std::span<const IntakeChannelEntry> entries,
                                                   std::uint32_t sample_rate, const model::Project& project) {
    std::vector<IntakeChannelFix> fixes;
    for (const IntakeChannelEntry& entry : entries) {
        if (!entry.channels || !entry.channels->apart) continue;
        const model::Track* track = model::project_track_by_id(project, entry.track);
        const double current = track ? track->effects.prep.right_delay_samples : 0.0;
        const double offset = static_cast<double>(sample_rate) * entry.channels->lag_ms / 1000.0;
        fixes.push_back({entry.name, entry.track, current - offset, entry.channels->correlation < 0.0});
    }
    return fixes;
}

}  // namespace daw::measure
