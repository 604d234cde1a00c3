#pragma once
// The song-part answer of the measuring script functions with "parts": true: per part a short map
// of the mix's figures, and the same figures as a text table.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/measurement.hpp"
#include "measure/measure_project.hpp"

namespace daw::measure {

// Shares of the long-term spectrum's energy in dB: below 250 Hz, from 250 Hz to below 4000 Hz,
// and from 4000 Hz. A share is present when its band and the total hold energy.
struct BandShares {
    std::optional<double> low, mid, high;
};
BandShares band_shares(const analysis::Measurement& m);

// "{:+5.1}" for a present value, "    ." for an absent one.
std::string signed_cell(std::optional<double> value);

// The short map of one measurement: correlation, crest, high, low, lra, lufs, mid,
// short_term_max, side_to_mid, true_peak.
nlohmann::json measurement_summary_json(const analysis::Measurement& m);

// One row of the part table for `label` (cut to 14 characters).
void measurement_table_row(std::string& out, std::string_view label, const analysis::Measurement& m);

// The table in words: a heading, then a row per part (with reference and difference rows for
// parts that have a reference measurement); no final line break.
std::string part_difference_table(const std::vector<PartEntry>& parts);

// The answer map: "parts", one map per part, and "text", the table.
nlohmann::json perception_comparison(const std::vector<PartEntry>& parts);

}  // namespace daw::measure
