#pragma once
// Small routines the editors share with the tool windows and the hearing view: the spoken text
// of a stereo level, a clip's pitch notes in time order, the console's output lines, value
// choices of the export rows, points near a time, and the part rename dialog's outcome.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/audio_clip.hpp"

namespace daw::editors {

// "silence", "-3.0 dB", or "0.0 dB left, -6.0 dB right" for two linear amplitudes.
std::string level_text(float left, float right);
// The clip's pitch notes sorted by start when any is pitched; empty otherwise.
std::vector<model::PitchNote> pitched_notes_sorted(const model::Clip& clip);
// Texts split at line feeds, each line cut to its first 2048 characters.
std::vector<std::string> output_lines(std::span<const std::string> texts);

// The value with three decimals, trailing zeros and a trailing point dropped (29.97, 30, 23.976).
std::string three_decimal_text(double value);

struct ValueChoice {
    double value = 0.0;
    std::string label;
    bool operator==(const ValueChoice&) const = default;
};
// Each offered value more than 0.01 away from `current`, labelled with up to three decimals.
std::vector<ValueChoice> other_value_choices(std::span<const double> values, double current);
// Each offered value below `limit`, labelled with the number.
std::vector<ValueChoice> lower_value_choices(std::span<const std::uint32_t> values, std::uint32_t limit);
// The values of the (time, value) points within 0.012 s of `t`, in order.
std::vector<double> values_at_time(std::span<const std::pair<double, double>> points, double t);
// Entries whose lower-cased text contains the (already lower-cased) filter, in order.
std::vector<std::string> filter_entries(std::span<const std::string> entries, std::string_view filter_lower);
// Appends each candidate that `reference` does not hold, in order.
void append_new_ids(std::vector<std::uint64_t>& target, std::span<const std::uint64_t> candidates,
                    std::span<const std::uint64_t> reference);

// The part rename dialog: what OK sends, if anything.
struct PartRename {
    std::string old_name, edit_buffer;
    bool first_frame = true;
};
enum class DialogOutcome : std::uint8_t { Cancel = 0, Ok = 1, Open = 2 };
// Enter confirms and Escape cancels; Escape wins when both arrive in one frame.
DialogOutcome rename_dialog_outcome(DialogOutcome buttons, bool enter, bool escape);
// The new name to send: the trimmed buffer, none when empty or unchanged.
std::optional<std::string> part_rename_to_send(const PartRename& rename);

}  // namespace daw::editors
