#pragma once
// The last step of a mix description: scores for eight kinds of musical part from the measured
// values (products and maxima of linear ramps), the ranked guesses, the phrases that explain the
// best one, and the tonal and rhythmic flags.
#include <string>
#include <vector>

#include "analysis/mix_description.hpp"

namespace daw::analysis {

struct PartKinds {
    std::vector<PartGuess> guesses;
    std::vector<std::string> reasons;
    bool tonal = false;
    bool rhythmic = false;
    bool operator==(const PartKinds&) const = default;
};

// min(1, max(0, (x - lo) / (hi - lo))).
double ramp(double x, double lo, double hi);

// Reads the measured fields of `d` (everything but guesses, reasons and the two flags). Under
// 0.5 s of active sound the answer is "silent".
PartKinds guess_part_kinds(const MixDescription& d);

}  // namespace daw::analysis
