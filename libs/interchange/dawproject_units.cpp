// DAWproject parameters in the units their elements declare, brought into the project's: levels
// in dB, frequencies in hertz, times in milliseconds, ratios and pans as plain numbers. One place
// for the rules, which the element readers and the automation lanes share.
#include <algorithm>
#include <cmath>

#include "interchange/dawproject_reader.hpp"
#include "interchange/dawproject_xml.hpp"

namespace daw::interchange {

namespace {

constexpr double kA4Hz = 440.0;
constexpr double kA4Note = 69.0;

// The unit a value of the quantity has when its element names none.
std::string_view default_unit(ParameterQuantity quantity) {
    switch (quantity) {
        case ParameterQuantity::Level: return "linear";
        case ParameterQuantity::Gain: return "decibel";
        case ParameterQuantity::Frequency: return "hertz";
        case ParameterQuantity::Duration: return "seconds";
        case ParameterQuantity::Ratio: return "linear";
    }
    return "linear";
}

double gain_db(double linear) { return linear <= 0.0 ? -120.0 : 20.0 * std::log10(linear); }

std::optional<double> in_unit(ParameterQuantity quantity, std::string_view unit, double value, double tempo_bpm) {
    switch (quantity) {
        case ParameterQuantity::Level:
        case ParameterQuantity::Gain:
            if (unit == "decibel") return value;
            if (unit == "linear") return gain_db(value);
            if (unit == "percent") return gain_db(value / 100.0);
            return std::nullopt;
        case ParameterQuantity::Frequency:
            if (unit == "hertz") return value;
            // A note number: 69 is A4 at 440 Hz, twelve to the octave.
            if (unit == "semitones") return kA4Hz * std::exp2((value - kA4Note) / 12.0);
            return std::nullopt;
        case ParameterQuantity::Duration:
            if (unit == "seconds") return value * 1000.0;
            if (unit == "beats") return value * 60.0 / tempo_bpm * 1000.0;
            return std::nullopt;
        case ParameterQuantity::Ratio:
            if (unit == "linear") return value;
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::string unconverted_parameter(std::string_view parameter, std::string_view unit) {
    if (unit.empty()) return std::string(parameter);
    if (unit == "normalized") return std::string(parameter) + " (normalized, without its range)";
    return std::string(parameter) + " in " + std::string(unit);
}

ParameterRange parameter_range(pugi::xml_node element) {
    return ParameterRange{finite_attribute(element, "min"), finite_attribute(element, "max"), xml_attribute(element, "unit")};
}

std::optional<double> convert_parameter(ParameterQuantity quantity, std::optional<std::string_view> unit, double value,
                                        const ParameterRange& range, double tempo_bpm) {
    std::string_view named = unit.value_or(default_unit(quantity));
    if (named == "normalized") {
        // A share of the parameter's range, which its element gives in its own unit.
        if (!range.min || !range.max || !(*range.min < *range.max)) return std::nullopt;
        value = *range.min + std::clamp(value, 0.0, 1.0) * (*range.max - *range.min);
        named = range.unit && *range.unit != "normalized" ? *range.unit : default_unit(quantity);
    }
    const std::optional<double> converted = in_unit(quantity, named, value, tempo_bpm);
    if (!converted || !std::isfinite(*converted)) return std::nullopt;
    return converted;
}

ParameterReading read_parameter(pugi::xml_node element, ParameterQuantity quantity, double tempo_bpm) {
    ParameterReading reading;
    if (!element) return reading;
    const std::optional<double> value = finite_attribute(element, "value");
    if (!value) return reading;
    ParameterRange range = parameter_range(element);
    range.unit.reset();  // the range of a normalized element is in the quantity's own unit
    reading.value = convert_parameter(quantity, xml_attribute(element, "unit"), *value, range, tempo_bpm);
    if (!reading.value) reading.unconverted = xml_attribute(element, "unit").value_or("");
    return reading;
}

std::optional<double> convert_pan(std::optional<std::string_view> unit, double value, const ParameterRange& range) {
    const std::string_view named = unit.value_or(range.unit.value_or("normalized"));
    if (named == "normalized") return std::clamp(2.0 * value - 1.0, -1.0, 1.0);
    if (named != "linear" && named != "percent") return std::nullopt;
    // A pan in percent runs from -100 (left) to 100; a plain one from 0 to 1, the centre halfway,
    // unless the element gives its range in the same unit.
    double min = named == "percent" ? -100.0 : 0.0;
    double max = named == "percent" ? 100.0 : 1.0;
    if (range.min && range.max && range.unit.value_or(named) == named) {
        min = *range.min;
        max = *range.max;
    }
    if (!(max > min)) return 0.0;
    return std::clamp((value - min) / (max - min) * 2.0 - 1.0, -1.0, 1.0);
}

ParameterReading read_pan_parameter(pugi::xml_node element) {
    ParameterReading reading;
    if (!element) return reading;
    const double value = finite_attribute(element, "value").value_or(0.5);
    ParameterRange range = parameter_range(element);
    // An element without a unit is read with its range as a plain pan (0 to 1 unless it says).
    const std::optional<std::string_view> unit = range.unit;
    if (!unit || *unit == "normalized") range.unit = "linear";
    reading.value = convert_pan(range.unit, value, range);
    if (!reading.value) reading.unconverted = unit.value_or("");
    return reading;
}

}  // namespace daw::interchange
