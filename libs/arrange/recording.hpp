#pragma once
// The live take on the track being recorded: a box that grows from where recording began to the
// playhead (even before the recorder has delivered the matching peaks), and the waveform of what
// has been recorded so far, one line per pixel column from the recorder's peak entries.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "arrange/timeline.hpp"
#include "arrange/waveform.hpp"

namespace daw::arrange {

// Frames per live peak entry; an entry holds min and max of the first channel, then of the second.
inline constexpr double kLivePeakFrames = 256.0;
using LivePeak = std::array<float, 4>;

// The overlay's time span: from max(start, 0) to the later of the recorded end and the playhead;
// none when that span is empty.
struct TimeSpanSec {
    double start = 0, end = 0;
    bool operator==(const TimeSpanSec&) const = default;
};
std::optional<TimeSpanSec> recording_span(double record_start, std::size_t entries, double sample_rate, double playhead);

// Which channels a lane of the live waveform shows.
enum class LiveLane : std::uint8_t { First, Second, Both };
// Two lanes for a two-channel take whose content area is at least 24 points high.
bool live_two_lanes(std::uint16_t channels, double content_height);

// One line per whole pixel column from `left` to `right`: the entries the column's time covers
// (at least one, only those recorded), their largest maximum and smallest minimum (both starting
// at 0) drawn from centre − max × h to centre − min × h. Columns without entries draw nothing.
void live_wave_columns(std::span<const LivePeak> peaks, LiveLane lane, double record_start, double sample_rate,
                       const TimeMap& map, double left, double right, float centre_y, float half_height,
                       std::vector<WaveColumn>& out);

}  // namespace daw::arrange
