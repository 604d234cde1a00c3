#pragma once
// A track's MIDI controller data (modulation, volume, expression) turned into its volume
// automation: every change moves the level from that moment on, and the points that lie on the
// line between their neighbours are left out.
#include <cstdint>
#include <vector>

#include "model/ids.hpp"
#include "model/plugin.hpp"
#include "script/session.hpp"

namespace daw::measure {

struct CcVolumeResult {
    std::size_t points = 0;
    std::size_t changes = 0;
    double low_db = 0.0, high_db = 0.0;
    double fader_db = 0.0;
};

// Drops each point within 0.1 dB of the line from the last kept point to the next one; the
// first and the last point stay.
std::vector<model::AutomationPoint> thin_volume_points(const std::vector<model::AutomationPoint>& points);

// One undo step: the volume lane, and with `remove` the listed controllers out of the clips.
script::AppResult<CcVolumeResult> cc_to_volume(script::ScriptSession& session, model::TrackId track,
                                               const std::vector<std::uint8_t>& controllers, double range_db,
                                               bool remove);

}  // namespace daw::measure
