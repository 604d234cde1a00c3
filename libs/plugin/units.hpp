#pragma once
// Typed parameter values ("1.5 kHz", "-6 dB", "30 L", "3:1", "Low Pass") turned into a plug-in
// parameter's value with nothing but two questions to the plug-in: the value a text stands for,
// and the texts of some values. Numbers with units are compared with the plug-in's own display
// texts; where the plug-in cannot read a text, its range is searched by display text.
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin/protocol.hpp"

namespace daw::plugin {

// The two questions, bound to one parameter of a running plug-in. Errors are display texts.
struct HostQueries {
    std::function<std::expected<std::optional<double>, std::string>(const std::string& text)> value_from_text;
    std::function<std::expected<std::vector<std::optional<std::string>>, std::string>(const std::vector<double>& values)>
        texts_of_values;
};

// A typed amount: value and tolerance (half a unit of the last digit typed) in the unit's base
// (hertz, seconds, ...). Units: "hz", "s", "db", "%", "st", "ct", "smp", "deg", "pan", "ratio",
// empty, or any other word as typed, in lower case.
struct Quantity {
    std::string unit;
    double value = 0.0;
    double tolerance = 0.0;
    bool operator==(const Quantity&) const = default;
};

struct NumberPrefix {
    double number = 0.0;
    std::size_t length = 0;    // bytes of the text it used
    std::size_t decimals = 0;  // digits after the separator
    bool operator==(const NumberPrefix&) const = default;
};

using ValueTable = std::vector<std::pair<double, std::string>>;

// EN DASH and MINUS SIGN as "-", white space trimmed and inner runs made one space.
std::string normalize_value_text(std::string_view text);
// A number at the start: sign, digits, "." or "," and digits (only when a digit follows).
std::optional<NumberPrefix> parse_number_prefix(std::string_view text);
std::optional<Quantity> parse_quantity(std::string_view text);
bool quantities_match(const Quantity& typed, const Quantity& other);
// Unicode lower case without any white space; two texts match when their keys are equal.
std::string fold_text(std::string_view text);
bool text_matches(std::string_view a, std::string_view b);

// The named values of a stepped parameter of at most 1025 steps; nothing for other parameters.
std::expected<std::optional<ValueTable>, std::string> value_table(const ParamInfo& param, const HostQueries& host);
// The parameter value a typed text stands for, or the text of why it stands for none.
std::expected<double, std::string> parse_param_value(const ParamInfo& param, std::string_view typed,
                                                     const HostQueries& host);

}  // namespace daw::plugin
