#pragma once
// The clip information line's values: times in minutes and seconds or in bars and beats, and
// the split of a clip's transposition into semitones and cents, with what a changed field sends.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/gui_command.hpp"
#include "model/project.hpp"

namespace daw::arrange {

// "m:ss.mmm", truncated toward zero (negative times show as 0:00.000; minutes not limited).
std::string info_seconds_text(double t);
// "bar.beat.mmm" counted from 1 (thousandths of a beat, at most 999); a numerator of 0 counts as 1.
std::string info_bars_text(double t, double tempo_bpm, model::TimeSignature signature);

// The nearest whole number, halves away from zero.
double nearest(double x);

// Transpose S = nearest(cents / 100) and fine-tune R = cents − 100 S (R within −50 ... 50).
struct TransposeParts {
    double semitones = 0, cents = 0;
};
TransposeParts transpose_parts(double transpose_cents);
// The cents sent when the Transpose field becomes `semitones` (the fine part kept), and when the
// Fine-Tune field becomes `cents` (the semitones kept); both held to ±1200.
double cents_for_semitones(double transpose_cents, double semitones);
double cents_for_fine_tune(double transpose_cents, double cents);

// The audio clips the line shows: the selected ones in project order (the focused clip counts as
// selected), and the primary one: the focused clip when it is among them, else the first.
struct InfoSelection {
    std::vector<const model::Clip*> clips;
    const model::Clip* primary = nullptr;
    std::vector<model::ClipId> ids() const;
};
InfoSelection info_selection(const model::Project& project, const std::vector<model::ClipId>& selected,
                             std::optional<model::ClipId> focused);

// The line's three drag fields: volume, transposition in semitones and fine tuning in cents.
enum class InfoField : std::uint8_t { Volume = 0, Transpose = 1, FineTune = 2 };
// What a committed field sends (none when the value equals the primary clip's): the gain for all
// selected clips, or their transposition in cents with the other part of the primary clip kept.
std::optional<gui::GuiCommand> info_field_command(InfoField field, const model::Clip& primary,
                                                  std::vector<model::ClipId> ids, double value);

}  // namespace daw::arrange
