#pragma once
// Comparing a project with one made from it, where the two differ: records the two share (see
// model/cow.hpp) are one record and are not read, so that the cost follows the change and not
// the size of the project.
#include <optional>
#include <vector>

#include "model/project.hpp"

namespace daw::model {

// a == b for two projects of which one was made from the other (or both from a third), except
// that a shared record counts as equal to itself even when it holds a NaN.
bool same_project(const Project& a, const Project& b);

// The clips of `after` that are not records of `before` at their place: the clips an edit put in
// or changed, in track and list order, and the identifiers of the audio clips of `before` they
// took the place of (changed, replaced or gone).
struct ClipChanges {
    std::vector<const Clip*> audio;
    std::vector<ClipId> audio_replaced;
    std::vector<const MidiClip*> midi;
    std::vector<const VideoClip*> video;
};

// Empty when the projects differ anywhere else than in the clip lists of tracks that kept their
// place and identifier and in the clips' colours and roles.
std::optional<ClipChanges> clip_changes(const Project& after, const Project& before);

}  // namespace daw::model
