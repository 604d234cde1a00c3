#pragma once
// What the sound probes hand to scripts: a measured sound or the difference of two as JSON with
// fixed keys and rounding, a one-line text in words, and note names ("C4", "C#4", "C-1").
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/sound_compare.hpp"
#include "analysis/sound_profile.hpp"

namespace daw::measure {

// Sharps only; the octave is key / 12 - 1 (key 60 is C4).
std::string midi_note_name(std::uint8_t key);
// A fractional key rounded and clamped to 0..127.
std::string nearest_note_name(double key);
// "C4+E4+G4".
std::string join_with_plus(std::span<const std::uint8_t> keys);

// One chord of an audition, measured.
struct AuditionSound {
    analysis::SoundProfile profile;
    std::vector<std::uint8_t> keys;
    std::vector<float> left;
    std::vector<float> right;
};

nlohmann::json sound_probe_op(const analysis::SoundProfile& profile);
std::string sound_profile_text(const analysis::SoundProfile& profile);
nlohmann::json sound_difference_map(const analysis::SoundDifference& difference);
nlohmann::json audition_sound_map(const AuditionSound& sound);

}  // namespace daw::measure
