#pragma once
// Where a track's output and sends may go: only to buses whose own routing never leads back to the
// track, so no choice the window offers can close a loop.
#include <optional>
#include <string>
#include <vector>

#include "model/project.hpp"

namespace daw::mixer {

struct BusChoice {
    model::TrackId bus;
    std::string label;  // "{name} · FX" or "{name} · GR"; not translated
    bool operator==(const BusChoice&) const = default;
};

// A bus, not the track itself, whose output and sends (followed transitively) never reach the track.
bool can_route_to(const model::Track& track, const model::Track& candidate, const model::Project& project);
// Every eligible bus in project order.
std::vector<BusChoice> bus_choices(const model::Project& project, const model::Track& track);

inline constexpr std::string_view kStereoOut = "Stereo Out";
// The name of the track an output names, or "Stereo Out" for none or a bus that is gone.
std::string output_name(const model::Project& project, const std::optional<model::TrackId>& output);

// The output a pick means: the stereo out (none) or a bus; nothing when it is the current one.
// Picking the stereo out while the output names a vanished bus repairs the routing.
struct OutputPick {
    std::optional<model::TrackId> output;
};
std::optional<OutputPick> output_change(const std::optional<model::TrackId>& current,
                                        const std::optional<model::TrackId>& chosen);

}  // namespace daw::mixer
