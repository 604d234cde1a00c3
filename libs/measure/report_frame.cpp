/*
 * Reads report options and arguments out of script values, and formats numbers and text for the
 * reports. An option reader looks its key up in the map, gives the fallback or nullopt when the
 * key is absent, and returns an AppError when the value does not fit, so a missing option and a
 * wrong one stay apart. Nothing here touches the session.
 */
#include "measure/report_frame.hpp"

#include <cmath>

#include <fmt/format.h>

#include "analysis/median.hpp"
#include "analysis/third_octave.hpp"
#include "measure/number_option.hpp"
#include "core/utf8.hpp"

namespace daw::measure {

using script::AppError;
using script::AppResult;

const rhai::Map& options_at(script::ScriptArgs args, std::size_t index) {
    // The function returns a reference, so the empty map has to outlive the call; a missing
    // argument and one that is not a map both get it.
    static const rhai::Map empty;
    return args.size() > index && args[index].flat().is_map() ? args[index].flat().as_map() : empty;
}

AppResult<std::optional<double>> optional_number_option(const rhai::Map& options, std::string_view key) {
    auto it = options.find(std::string(key));
    if (it == options.end()) return std::nullopt;
    return read_number_option(it->second, key);
}

AppResult<double> number_option(const rhai::Map& options, std::string_view key, double fallback) {
    auto value = optional_number_option(options, key);
    // Only a bad value ends here; an absent key arrives as a success holding nullopt and takes the
    // fallback below.
    if (!value) return std::unexpected(value.error());
    return value->value_or(fallback);
}

AppResult<bool> bool_option(const rhai::Map& options, std::string_view key, bool fallback) {
    auto it = options.find(std::string(key));
    if (it == options.end()) return fallback;
    const rhai::Value& v = it->second.flat();
    if (!v.is_bool()) return std::unexpected(AppError::invalid(fmt::format("{} is true or false", key)));
    return v.as_bool();
}

AppResult<std::uint64_t> count_option(const rhai::Map& options, std::string_view key, std::uint64_t fallback,
                                      std::string_view message) {
    auto it = options.find(std::string(key));
    if (it == options.end()) return fallback;
    const rhai::Value& v = it->second.flat();
    if (!v.is_int() || v.as_int() < 0) return std::unexpected(AppError::invalid(std::string(message)));
    return static_cast<std::uint64_t>(v.as_int());
}

AppResult<model::TrackId> id_argument(const rhai::Value& value, std::string_view message) {
    const rhai::Value& v = value.flat();
    if (!v.is_int() || v.as_int() < 0) return std::unexpected(AppError::invalid(std::string(message)));
    return model::TrackId{static_cast<std::uint64_t>(v.as_int())};
}

std::optional<double> median_value(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    analysis::sort_total_order(values);
    const std::size_t n = values.size();
    if (n % 2 == 1) return values[n / 2];
    // For the sorted values 1, 2, 3, 10, n is 4, so entries 1 and 2 give 2.5.
    return (values[n / 2 - 1] + values[n / 2]) * 0.5;
}

std::string frequency_text(double hz) {
    if (hz < 1000.0) return fmt::format("{:.0f} Hz", hz);
    return fmt::format("{:.1f} kHz", hz / 1000.0);
}

double band_centre_hz(std::size_t band) { return analysis::third_octave_centres()[band]; }

std::size_t char_count(std::string_view text) { return core::utf8_length(text); }

std::string cut_and_pad(std::string_view text, std::size_t width) {
    // The cut and the padding both count characters, not bytes: "né" is 3 bytes but 2 characters,
    // so at width 5 it gets three spaces.
    std::string out(text.substr(0, core::utf8_offset(text, width)));
    for (std::size_t n = char_count(out); n < width; ++n) out.push_back(' ');
    return out;
}

}  // namespace daw::measure
