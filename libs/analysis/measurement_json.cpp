/*
 * Turns a Measurement into a JSON object and any JSON value into the text of a report. Figures
 * pass through rounded_number or raw, which replace what is absent or not finite with null, so
 * measurement_json can take levels of silence as they are. report_json_text then walks the
 * finished value recursively and sends each floating-point number through report_number_text. The
 * functions share no state, and the text is built by appending to one string.
 */
#include "analysis/measurement_json.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "core/json_text.hpp"

namespace daw::analysis {
namespace {

// The larger of two values, a NaN side ignored.
double larger(double a, double b) { return std::fmax(a, b); }

// Writes the value where the output stands: the caller has already put down the indent and any
// key. `indent` is that of the line the value starts on, so members go two spaces deeper and the
// closing bracket returns to it.
void append_value(std::string& out, const nlohmann::json& v, std::size_t indent) {
    const std::string inner(indent + 2, ' ');
    switch (v.type()) {
        case nlohmann::json::value_t::object: {
            if (v.empty()) {
                out += "{}";
                return;
            }
            out += "{\n";
            bool first = true;
            for (const auto& [key, member] : v.items()) {
                // The comma goes before each member except the first, so none is left after the
                // last.
                if (!first) out += ",\n";
                first = false;
                out += inner;
                core::append_json_string(out, key);
                out += ": ";
                append_value(out, member, indent + 2);
            }
            out += '\n';
            out.append(indent, ' ');
            out += '}';
            return;
        }
        case nlohmann::json::value_t::array: {
            if (v.empty()) {
                out += "[]";
                return;
            }
            out += "[\n";
            bool first = true;
            for (const nlohmann::json& element : v) {
                if (!first) out += ",\n";
                first = false;
                out += inner;
                append_value(out, element, indent + 2);
            }
            out += '\n';
            out.append(indent, ' ');
            out += ']';
            return;
        }
        case nlohmann::json::value_t::string: core::append_json_string(out, v.get_ref<const std::string&>()); return;
        case nlohmann::json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
        case nlohmann::json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
        case nlohmann::json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
        case nlohmann::json::value_t::number_float: {
            // A value rounded to zero from below keeps its sign ("-0.0"): it tells a reader which
            // side of zero the figure lay on.
            const double x = v.get<double>();
            // JSON has no text for NaN or infinity, and report_number_text takes finite values
            // only. The check matters for values that did not come through raw or rounded_number.
            out += std::isfinite(x) ? report_number_text(x) : "null";
            return;
        }
        default: out += "null"; return;
    }
}

nlohmann::json raw(double x) { return std::isfinite(x) ? nlohmann::json(x) : nlohmann::json(nullptr); }

}  // namespace

// With 3 decimals, -23.04567 becomes -23045.67, rounds to -23046 and gives -23.046. A value of
// -0.0004 rounds to -0.0 and keeps its sign in the report.
nlohmann::json rounded_number(const std::optional<double>& x, int decimals) {
    if (!x || !std::isfinite(*x)) return nullptr;
    const double scale = std::pow(10.0, decimals);
    const double r = std::round(*x * scale) / scale;
    // A finite but huge input can overflow when multiplied by the scale, so the result is tested
    // again.
    return std::isfinite(r) ? nlohmann::json(r) : nlohmann::json(nullptr);
}

nlohmann::json rounded_3(double x) { return rounded_number(x, 3); }

nlohmann::json rounded_3(const std::optional<double>& x) { return rounded_number(x, 3); }

// Takes the shortest digits and the decimal exponent from to_chars, then places the decimal point
// itself, so the layout depends only on the exponent and the digit count.
std::string report_number_text(double x) {
    char buf[64];
    // The shortest scientific form of a double needs at most 24 characters, so the buffer cannot
    // run out and `ec` is not read.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    const std::string_view text(buf, static_cast<std::size_t>(end - buf));
    // Shortest digits in the form [-]d[.ddd]e(+|-)XX.
    const bool negative = text.front() == '-';
    const std::size_t e_at = text.find('e');
    std::string digits;
    for (char c : text.substr(negative ? 1 : 0, e_at - (negative ? 1 : 0)))
        if (c != '.') digits += c;
    int exponent = 0;
    std::string_view exp_text = text.substr(e_at + 1);
    // from_chars accepts a minus sign but no plus sign, and to_chars writes one, as in "1.5e+03".
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    std::string out = negative ? "-" : "";
    const auto len = static_cast<int>(digits.size());
    if (x == 0.0) {
        out += "0.0";
    } else if (exponent >= -5 && exponent < 16) {
        if (exponent >= 0) {
            // All digits lie before the point: 1500 has digits "15" and exponent 3, so two zeros
            // and ".0" follow.
            if (len <= exponent + 1) {
                out += digits;
                out.append(static_cast<std::size_t>(exponent + 1 - len), '0');
                out += ".0";
            } else {
                // The point falls among the digits: 123.456 has exponent 2, so three digits go
                // before it.
                out += digits.substr(0, static_cast<std::size_t>(exponent + 1));
                out += '.';
                out += digits.substr(static_cast<std::size_t>(exponent + 1));
            }
        } else {
            out += "0.";
            // 0.00123 has digits "123" and exponent -3, so two zeros stand between the point and
            // the digits.
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
    } else {
        out += digits.front();
        if (len > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(exponent);
    }
    return out;
}

nlohmann::json measurement_json(const Measurement& m) {
    nlohmann::json j = nlohmann::json::object();
    if (m.channels > 2) j["channels"] = m.channels;
    j["correlation"] = rounded_3(m.correlation);
    j["crest_db"] = rounded_3(m.crest_db);
    j["integrated_lufs"] = rounded_3(m.integrated_lufs);
    j["loudness_range_lu"] = rounded_3(m.loudness_range_lu);
    j["mid_rms_db"] = rounded_3(m.mid_rms_db);
    j["momentary_max_lufs"] = rounded_3(m.momentary_max_lufs);
    j["rms_left_db"] = rounded_3(m.rms_left_db);
    j["rms_right_db"] = rounded_3(m.rms_right_db);
    // The peaks of a file of more than two channels are those of every channel.
    j["sample_peak_db"] = rounded_3(larger(larger(m.sample_peak_left_db, m.sample_peak_right_db), m.sample_peak_further_db));
    j["sample_rate"] = m.sample_rate;
    // Left unrounded. A sample rate of zero makes the quotient NaN or infinite, which raw turns
    // into null.
    j["seconds"] = raw(static_cast<double>(m.frames) / static_cast<double>(m.sample_rate));
    nlohmann::json short_term = nlohmann::json::array();
    // Seconds without a figure are kept as null, so an element's index still tells which second it
    // belongs to.
    for (const std::optional<double>& s : m.short_term_lufs) short_term.push_back(rounded_3(s));
    j["short_term_lufs"] = std::move(short_term);
    j["short_term_max_lufs"] = rounded_3(m.short_term_max_lufs);
    j["side_rms_db"] = rounded_3(m.side_rms_db);
    j["side_to_mid_db"] = rounded_3(m.side_to_mid_db);
    nlohmann::json spectrum = nlohmann::json::array();
    // The braces make a two-element array of centre and level. The library reads such a list as an
    // object only when its elements are themselves pairs that start with a string.
    for (const SpectrumBand& band : m.spectrum) spectrum.push_back({raw(band.centre_hz), rounded_3(band.level_db)});
    j["spectrum"] = std::move(spectrum);
    j["true_peak_dbtp"] = rounded_3(larger(larger(m.true_peak_left_dbtp, m.true_peak_right_dbtp), m.true_peak_further_dbtp));
    j["true_peak_left_dbtp"] = rounded_3(m.true_peak_left_dbtp);
    j["true_peak_right_dbtp"] = rounded_3(m.true_peak_right_dbtp);
    return j;
}

std::string report_json_text(const nlohmann::json& value) {
    std::string out;
    append_value(out, value, 0);
    return out;
}

}  // namespace daw::analysis
