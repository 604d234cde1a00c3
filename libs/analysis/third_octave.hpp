#pragma once
// The 29 third-octave bands shared by the band analyses: centres 1000 x 2^(k/3) Hz for
// k = -16 .. 12 (24.8 Hz to 16 kHz), lowest first, and their bins in an 8192-point transform.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace daw::analysis {

inline constexpr std::size_t kThirdOctaveBands = 29;
inline constexpr std::size_t kThirdOctaveFft = 8192;

std::array<double, kThirdOctaveBands> third_octave_centres();

// Per band the half-open bin range [first, end) of an 8192-point transform at this rate: the
// bins whose frequency lies in [centre / 2^(1/6), centre x 2^(1/6)), cut to end at the Nyquist
// bin 4096 inclusive; a band may be empty.
std::array<std::pair<std::uint64_t, std::uint64_t>, kThirdOctaveBands> third_octave_bins(std::uint32_t sample_rate);

}  // namespace daw::analysis
