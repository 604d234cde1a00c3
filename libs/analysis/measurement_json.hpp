#pragma once
// The measurement report as JSON: the object that `orvo measure` prints and the measuring script
// functions return, and the report layout and number text that every loudness report shares.
#include <string>

#include <nlohmann/json.hpp>

#include "analysis/measurement.hpp"

namespace daw::analysis {

// Keys come out in ascending byte order (nlohmann::json holds objects in a sorted map). Figures in
// dB, LU and LUFS are rounded to three decimals; values that are absent or not finite are null.
nlohmann::json measurement_json(const Measurement& m);

// x * 10^decimals rounded half away from zero, divided back (-0.0 stays -0.0), as a JSON float;
// null when absent or not finite.
nlohmann::json rounded_number(const std::optional<double>& x, int decimals);
// Three decimals.
nlohmann::json rounded_3(double x);
nlohmann::json rounded_3(const std::optional<double>& x);

// The shortest decimal that reads back as the same double: whole values keep one decimal (20.0,
// -0.0), magnitudes below 1e-5 or from 1e16 up take an exponent (1e-7, 1.5e17). Finite values only.
std::string report_number_text(double x);

// Pretty text of a report: two-space indents, one member or element per line, "[]" and "{}" for
// empty containers, numbers as report_number_text, strings in UTF-8 with only the quotation mark,
// the backslash and control characters escaped. No line end after the closing bracket.
std::string report_json_text(const nlohmann::json& value);

}  // namespace daw::analysis
