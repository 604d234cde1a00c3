#pragma once
// Spoken descriptions of positions, tracks, clips, pans, levels and notes. Every fixed text
// passes through the interface-text lookup; names of tracks, clips and plug-ins are spoken as
// they are.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/project.hpp"

namespace daw::hearing {

// "Bar {}, beat {}" with ", {}%" of the beat once it is past 1% in.
std::string position_text(const model::Project& project, double seconds);
std::string pan_text(double pan);
// "{number} {name}", then folder, bus kind, muted, solo and automation states.
std::string track_line(const model::Project& project, std::size_t index, const model::Track& track);
// The line, then gain, pan, instrument, inserts and the clip count.
std::string track_report(const model::Project& project, std::size_t index, const model::Track& track);
// The first selected clip: name, position, length, muted; none when no clip is selected or found.
std::optional<std::string> clip_description(const model::Project& project, const std::vector<model::ClipId>& selected);
// "silence", "{} dB", or "{} dB left, {} dB right" for a pair of linear peaks.
std::string peak_text(float left, float right);
// A gain with one decimal ("-3.0").
std::string one_decimal(double value);

// The pitch name of a fractional pitch: "C♯4" (shell::key_label of the nearest key), with the
// signed cents ("+12¢") when the pitch lies off the nearest semitone.
std::string pitch_text(double pitch);

}  // namespace daw::hearing
