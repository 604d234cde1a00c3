#pragma once
// The one floor under which no report names a frequency. What lies more than 60 dB under the
// loudest band of the same track, or under -90 dBFS, is no sound a listener hears in the mix: the
// rounding lines of undithered 16-bit samples, the leakage of a transform, the ripple of a filter,
// however far such a line stands out of its own quiet surroundings.
#include <algorithm>
#include <cmath>

namespace daw::analysis {

inline constexpr double kAudibleRangeDb = 60.0;
inline constexpr double kAudibleFloorDbfs = -90.0;

// A full-scale sine's power in one third-octave band frame: the positive half of its 8192
// Hann-weighted samples squared in the unscaled transform, N x (3N / 8) / 4.
inline constexpr double kFullScaleBandFramePower = 8192.0 * 3072.0 / 4.0;

// The least level (dBFS) at which a track whose loudest band is at `loudest_dbfs` sounds.
inline double audible_floor_dbfs(double loudest_dbfs) {
    return std::max(loudest_dbfs - kAudibleRangeDb, kAudibleFloorDbfs);
}

// Whether a band or line at `level_dbfs` of a track whose loudest band is at `loudest_dbfs` is
// heard; NaN is not.
inline bool audible(double level_dbfs, double loudest_dbfs) { return level_dbfs >= audible_floor_dbfs(loudest_dbfs); }

// The level (dBFS) of a mean power per band frame of the third-octave frames.
inline double band_frame_dbfs(double power) {
    return 10.0 * std::log10(std::fmax(power, 1e-30) / kFullScaleBandFramePower);
}

}  // namespace daw::analysis
