/*
 * Turns the measurements of song parts, with or without a reference, into a JSON map and a
 * fixed-width text table. Both outputs draw on band_shares, which reduces the spectrum to three
 * energy shares, and on the larger of the two true peaks. Missing figures travel as empty
 * optionals, so they end up as a dot in the table. Nothing is stored between calls; the row
 * functions append to a string owned by the caller.
 */
#include "measure/part_table.hpp"

#include <cmath>
#include <fmt/format.h>

#include "analysis/measurement_json.hpp"
#include "measure/assistant_lists.hpp"
#include "core/utf8.hpp"

namespace daw::measure {

namespace {

using analysis::Measurement;
using nlohmann::json;

// Width of the label column, counted in characters and not in bytes.
constexpr std::size_t kLabelChars = 14;

// The larger channel's true peak; a channel that is not a number is passed over.
double true_peak(const Measurement& m) { return std::fmax(m.true_peak_left_dbtp, m.true_peak_right_dbtp); }

// Differences go through here too: two silent signals give -inf minus -inf, which is NaN and
// becomes an absent value.
std::optional<double> finite(double v) { return std::isfinite(v) ? std::optional<double>(v) : std::nullopt; }

// Returns a minus b, and nothing when either side is missing, so a lone figure is not shown as a
// change.
std::optional<double> both(const std::optional<double>& a, const std::optional<double>& b) {
    if (!a || !b) return std::nullopt;
    return *a - *b;
}

// Fixed decimals, with "NaN" and "inf" for values that have no digits.
std::string fixed(double v, int decimals, bool sign) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : (sign ? "+inf" : "inf");
    return sign ? fmt::format("{:+.{}f}", v, decimals) : fmt::format("{:.{}f}", v, decimals);
}

std::string cell(const std::optional<double>& v) { return v ? fixed(*v, 1, false) : std::string("."); }

// The first 14 characters of the label, padded with blanks to 14 characters.
std::string label_cell(std::string_view label) {
    const std::string_view cut = label.substr(0, core::utf8_offset(label, kLabelChars));
    std::string out(cut);
    // The cut text holds at most kLabelChars characters, so this unsigned subtraction cannot wrap.
    out.append(kLabelChars - core::utf8_length(cut), ' ');
    return out;
}

// Cells are padded but not cut: a value wider than its column pushes the rest of the line to the
// right. With cells that fit, a line is 14 + 2 x 7 + 8 x 6 = 76 characters.
void row(std::string& out, std::string_view label, const std::string (&cells)[10]) {
    out += label_cell(label);
    out += fmt::format(" {:>6} {:>6} {:>5} {:>5} {:>5} {:>5} {:>5} {:>5} {:>5} {:>5}\n", cells[0], cells[1],
                       cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9]);
}

// Mix minus reference, so a positive figure means the mix has more. Correlation skips the finite
// check and can therefore print as NaN, where the other columns print a dot.
void difference_row(std::string& out, const Measurement& mix, const Measurement& reference) {
    const BandShares a = band_shares(mix), b = band_shares(reference);
    const std::string cells[10] = {
        signed_cell(both(mix.integrated_lufs, reference.integrated_lufs)),
        signed_cell(both(mix.short_term_max_lufs, reference.short_term_max_lufs)),
        signed_cell(both(mix.loudness_range_lu, reference.loudness_range_lu)),
        signed_cell(finite(true_peak(mix) - true_peak(reference))),
        signed_cell(finite(mix.crest_db - reference.crest_db)),
        fixed(mix.correlation - reference.correlation, 2, true),
        signed_cell(finite(mix.side_to_mid_db - reference.side_to_mid_db)),
        signed_cell(both(a.low, b.low)),
        signed_cell(both(a.mid, b.mid)),
        signed_cell(both(a.high, b.high)),
    };
    row(out, "  difference", cells);
}

json part_comparison_json(const PartEntry& part) {
    json out = json::object();
    out["name"] = part.name;
    out["start"] = analysis::rounded_number(part.start, 3);
    out["end"] = analysis::rounded_number(part.end, 3);
    const json mix = measurement_summary_json(part.measurement);
    out["mix"] = mix;
    // Both keys are still written as null, so part maps have the same keys with or without a
    // reference.
    if (!part.reference) {
        out["reference"] = nullptr;
        out["difference"] = nullptr;
        return out;
    }
    const json reference = measurement_summary_json(*part.reference);
    out["reference"] = reference;
    // Works on the rounded summaries, whereas the table subtracts the raw measurements; the two
    // can differ in the last digit.
    out["difference"] = numeric_changes(mix, reference);
    return out;
}

}  // namespace

// Levels are turned back into energy before summing, as decibels cannot be added. Two bands at -10
// dB, one low and one mid, hold 0.1 each of a total of 0.2, so both shares are 10 x log10(0.5) =
// -3.0 dB and the high share is absent.
BandShares band_shares(const Measurement& m) {
    double low = 0.0, mid = 0.0, high = 0.0;
    for (const analysis::SpectrumBand& band : m.spectrum) {
        // A single NaN or +inf would spoil the total and with it all three shares.
        if (!std::isfinite(band.level_db)) continue;
        const double energy = std::pow(10.0, band.level_db / 10.0);
        if (band.centre_hz < 250.0)
            low += energy;
        else if (band.centre_hz < 4000.0)
            mid += energy;
        else
            high += energy;
    }
    const double total = low + mid + high;
    auto share = [total](double band) {
        // An empty band has no logarithm, so it is reported as absent and not as -inf.
        return band > 0.0 && total > 0.0 ? std::optional<double>(10.0 * std::log10(band / total)) : std::nullopt;
    };
    return BandShares{share(low), share(mid), share(high)};
}

std::string signed_cell(std::optional<double> value) {
    // Five characters wide like the formatted numbers, so columns stay aligned: 2.04 gives "
    // +2.0".
    if (!value) return "    .";
    if (!std::isfinite(*value)) return fmt::format("{:>5}", fixed(*value, 1, true));
    return fmt::format("{:+5.1f}", *value);
}

json measurement_summary_json(const Measurement& m) {
    const BandShares shares = band_shares(m);
    json out = json::object();
    out["correlation"] = analysis::rounded_number(m.correlation, 3);
    out["crest"] = analysis::rounded_number(m.crest_db, 2);
    out["high"] = analysis::rounded_number(shares.high, 2);
    out["low"] = analysis::rounded_number(shares.low, 2);
    out["lra"] = analysis::rounded_number(m.loudness_range_lu, 2);
    out["lufs"] = analysis::rounded_number(m.integrated_lufs, 2);
    out["mid"] = analysis::rounded_number(shares.mid, 2);
    out["short_term_max"] = analysis::rounded_number(m.short_term_max_lufs, 2);
    out["side_to_mid"] = analysis::rounded_number(m.side_to_mid_db, 2);
    out["true_peak"] = analysis::rounded_number(true_peak(m), 2);
    return out;
}

void measurement_table_row(std::string& out, std::string_view label, const Measurement& m) {
    const BandShares shares = band_shares(m);
    // The order here must match the heading in part_difference_table and the cells in
    // difference_row, since columns are matched by position alone.
    const std::string cells[10] = {
        cell(m.integrated_lufs),
        cell(m.short_term_max_lufs),
        cell(m.loudness_range_lu),
        cell(finite(true_peak(m))),
        cell(finite(m.crest_db)),
        fixed(m.correlation, 2, false),
        cell(finite(m.side_to_mid_db)),
        cell(shares.low),
        cell(shares.mid),
        cell(shares.high),
    };
    row(out, label, cells);
}

std::string part_difference_table(const std::vector<PartEntry>& parts) {
    std::string out;
    const std::string heading[10] = {"LUFS", "S max", "LRA", "TP", "crest", "corr", "side", "low", "mid", "high"};
    row(out, "part", heading);
    for (const PartEntry& part : parts) {
        measurement_table_row(out, part.name, part.measurement);
        // Parts without a reference take one line, the others three.
        if (!part.reference) continue;
        measurement_table_row(out, "  reference", *part.reference);
        difference_row(out, part.measurement, *part.reference);
    }
    // Each row ends with a line break, so the last one is removed.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

json perception_comparison(const std::vector<PartEntry>& parts) {
    json list = json::array();
    for (const PartEntry& part : parts) list.push_back(part_comparison_json(part));
    json out = json::object();
    out["parts"] = std::move(list);
    out["text"] = part_difference_table(parts);
    return out;
}

}  // namespace daw::measure
