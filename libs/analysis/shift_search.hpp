#pragma once
// Where a shorter recording A lines up inside a longer recording B: a coarse search on onset
// envelopes (10 ms grid), refined on 8-sample block sums and then sample by sample.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace daw::analysis {

struct ShiftCandidate {
    std::int64_t lag = 0;     // A[t] lines up with B[t + lag]
    double confidence = 0.0;  // envelope correlation of the coarse stage, 0 to 1

    bool operator==(const ShiftCandidate&) const = default;
};

// Rises of the log level between consecutive chunks of `step` samples, less their mean.
std::vector<double> onset_envelope(std::span<const float> samples, std::size_t step);

// At most `count` candidates, best first. `window` (lowest, highest lag; lowest <= highest)
// restricts the offsets searched and limits the refined lags. Empty when nothing fits.
std::vector<ShiftCandidate> find_shift_candidates(std::span<const float> a, std::span<const float> b,
                                                  std::uint32_t sample_rate,
                                                  std::optional<std::pair<std::int64_t, std::int64_t>> window,
                                                  std::uint64_t count);

}  // namespace daw::analysis
