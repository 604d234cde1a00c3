/*
 * Decides which buses a track may feed by searching the routing graph from each candidate, and
 * turns those that pass into labelled choices for the send and output controls. output_name and
 * output_change cover the stored side: naming an output whose bus may be gone from the project,
 * and dropping a pick that changes nothing.
 */
#include "mixer/routing.hpp"

#include <set>

#include <fmt/format.h>

#include "model/queries.hpp"
#include "shell/translation.hpp"

namespace daw::mixer {

bool can_route_to(const model::Track& track, const model::Track& candidate, const model::Project& project) {
    if (!candidate.bus || candidate.id == track.id) return false;
    // Walk everything the candidate feeds; reaching the track would close a loop.
    std::set<std::uint64_t> visited{candidate.id.value};
    // Depth first over outputs and sends: if A outputs to B and B sends to the track, the walk
    // pops A, queues B, then meets the track's id and refuses A.
    std::vector<const model::Track*> pending{&candidate};
    while (!pending.empty()) {
        const model::Track* at = pending.back();
        pending.pop_back();
        std::vector<model::TrackId> next;
        if (at->output) next.push_back(*at->output);
        for (const model::TrackSend& send : at->sends) next.push_back(send.target);
        for (model::TrackId id : next) {
            if (id == track.id) return false;
            // An id already seen is skipped, so the walk ends even when the stored routing already
            // holds a loop.
            if (!visited.insert(id.value).second) continue;
            if (const model::Track* t = model::project_track_by_id(project, id)) pending.push_back(t);
        }
    }
    return true;
}

std::vector<BusChoice> bus_choices(const model::Project& project, const model::Track& track) {
    std::vector<BusChoice> choices;
    for (const model::Track& candidate : project.tracks) {
        if (!can_route_to(track, candidate, project)) continue;
        // The bus kind can be dereferenced because can_route_to has refused candidates without
        // one.
        const std::string_view kind = shell::tr(*candidate.bus == model::BusKind::Effect ? "FX" : "GR");
        choices.push_back({candidate.id, fmt::format("{} \xC2\xB7 {}", candidate.name, kind)});
    }
    return choices;
}

std::string output_name(const model::Project& project, const std::optional<model::TrackId>& output) {
    if (output)
        if (const model::Track* t = model::project_track_by_id(project, *output)) return t->name;
    return std::string(kStereoOut);
}

std::optional<OutputPick> output_change(const std::optional<model::TrackId>& current,
                                        const std::optional<model::TrackId>& chosen) {
    if (current == chosen) return std::nullopt;
    return OutputPick{chosen};
}

}  // namespace daw::mixer
