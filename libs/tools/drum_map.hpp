#pragma once
// The drum map of an instrument: every key of a range played once and measured, named by the kind
// of drum or cymbal it sounds like, with the keys that only repeat an earlier key's sound marked.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/sound_profile.hpp"
#include "tools/sound_probes.hpp"

namespace daw::tools {

// The level of the first band of that exact name; -200 dB when there is none.
double band_level_db(const std::vector<std::pair<std::string, double>>& bands, std::string_view name);

// silent, kick, tom, perc, snare, hat_closed, hat_open, ride_bell, crash or ride.
std::string drum_kind(const analysis::SoundProfile& profile);

struct DrumRow {
    std::uint8_t key = 0;
    analysis::SoundProfile profile;
    std::string kind;
    std::optional<std::uint8_t> same_as;
};

// One probe per key, in the order given; hold, tail and velocity as audition takes them.
script::AppResult<std::vector<DrumRow>> drum_map_op(script::ScriptSession& session, const PlayTarget& target,
                                                    const std::vector<std::uint8_t>& keys, const ProbePlayOptions& play);

// keys (the rows that sound), kinds (kind → its first keys) and text.
nlohmann::json drum_map_value(const std::vector<DrumRow>& rows);

}  // namespace daw::tools
