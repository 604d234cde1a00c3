#pragma once
// Humanizing a MIDI clip: each note's start and velocity move by small amounts drawn from a seeded
// SplitMix64 generator, four draws per note whether or not the key filter lets the note change, so
// one seed always gives every note the same draw.
#include <cstdint>
#include <vector>

#include "model/ids.hpp"
#include "model/midi.hpp"
#include "script/session.hpp"

namespace daw::tools {

struct HumanizeSettings {
    double timing = 0.0;    // largest start shift, seconds, 0 .. 0.1
    double velocity = 0.0;  // largest velocity change, 0 .. 1
    std::uint64_t seed = 0;
    std::vector<std::uint8_t> keys;  // empty: every note
};

// The notes moved within the clip (starts from 0 to its duration less 0.1 ms, velocities from
// 1/127 to 1), and how many passed the key filter.
std::size_t humanize_notes(std::vector<model::MidiNote>& notes, double clip_duration, const HumanizeSettings& settings);

// Changes the clip's notes as one edit; the count of notes that passed the filter.
script::AppResult<std::size_t> humanize_midi_op(script::ScriptSession& session, model::ClipId clip,
                                                const HumanizeSettings& settings);

}  // namespace daw::tools
