#pragma once
// Persistent resonances of a track: narrow spectral peaks (16384-point blocks) that stand a given
// number of dB above their surroundings in at least a given share of the blocks.
#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace daw::analysis {

inline constexpr std::size_t kResonanceBlock = 16384;
inline constexpr std::size_t kResonanceBins = kResonanceBlock / 2;

struct ResonanceAnalyser {
    std::vector<float> input;  // the feeder appends mono samples; processed in whole blocks
    std::vector<float> window;
    std::vector<std::complex<float>> work;  // transform buffer, reused for every block
    std::vector<double> power_sums;
    std::vector<std::uint32_t> peak_counts;
    std::uint32_t sample_rate = 0;
    std::uint32_t counted_blocks = 0;
};

struct Resonance {
    std::string note;          // nearest note name, such as "A4" or "C#3"
    double frequency = 0.0;    // Hz
    double prominence = 0.0;   // dB above the spectral baseline
    double persistence = 0.0;  // share of the counted blocks
    double width = 0.0;        // Hz
    double cents = 0.0;        // deviation from the named note

    bool operator==(const Resonance&) const = default;
};

ResonanceAnalyser new_resonance_analyser(std::uint32_t sample_rate);

// Counts the buffered block (zero-padded when short) unless it is quieter than -80 dB. The
// feeder empties the buffer afterwards.
void process_resonance_block(ResonanceAnalyser& analyser);

// Mean level of each bin's surroundings (a third of an octave each side, leaving out a
// twenty-fourth of an octave around the bin).
std::vector<double> spectral_baseline(std::span<const double> levels_db, double bin_width);

// Empty with fewer than 4 counted blocks. Sorted by prominence, highest first. A peak under the
// audible floor of the track's loudest bin (audible_floor.hpp) is no resonance, however far it
// stands out of its surroundings.
std::vector<Resonance> find_resonances(const ResonanceAnalyser& analyser, double least_prominence_db,
                                       double least_persistence);

}  // namespace daw::analysis
