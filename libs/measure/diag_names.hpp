#pragma once
// What a track's (or folder's, or group's) name says about its part: a vocal, a backing vocal or
// the rhythm section. Users name tracks in English or Russian, so each list holds both.
#include <string>
#include <string_view>
#include <vector>

#include "model/track.hpp"
#include "script/session_lookups.hpp"

namespace daw::measure {

// Lower-cased (full Unicode mapping) and split into runs of letters and digits.
std::vector<std::string> name_words(std::string_view name);

using script::is_vocal_name;
bool is_backing_vocal_name(std::string_view name);
bool is_rhythm_name(std::string_view name);
// A bus or folder that gathers voices: a vocal name, or a word starting like "lead", "bv", "choir".
bool is_vocal_group_name(std::string_view name);
// A track whose vocal name counts: it has something to sing, an audio clip or a MIDI note. An
// empty MIDI track left named "Vox MIDI" is a placeholder, not a voice.
bool is_vocal_named_track(const model::Track& track);

// Lead vocal, double, harmony, backing vocal or ad-lib.
bool has_vocal_role(const model::Track& track);
bool has_role(const model::Track& track, model::RoleKind kind);

}  // namespace daw::measure
