/*
 * Carries the built-in instruments' parameter texts between the instruments' own wording and the
 * interface language. For display, names, groups and value texts go through the translation
 * lookup, with number and unit texts rebuilt from a template per unit. For typed input the same
 * templates and value names are matched backwards, to give the text the instrument reads. Both
 * directions share one unit table, whose order matters when matching typed text.
 */
#include "gui/builtin_params.hpp"

#include <array>

#include <fmt/format.h>

#include "core/white_space.hpp"
#include "dsp/instrument_names.hpp"
#include "dsp/instrument_params.hpp"
#include "gui/text.hpp"

namespace daw::gui {

namespace {

// The units the instruments write after a number, each with its template in the table.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kUnits{{
    {"kHz", "{} kHz"},
    {"Hz", "{} Hz"},
    {"ms", "{} ms"},
    {"s", "{} s"},
    {"dB", "{} dB"},
    {"st", "{} st"},
    {"ct", "{} ct"},
    {"oct", "{} oct"},
}};

// The instrument's own name of a value its window shows in the interface language ("Меандр" for
// "Square"), case and spaces aside; none for a text that names no value.
std::optional<std::string_view> value_name_of(const dsp::InstrumentEntry& instrument, std::string_view typed) {
    // Both sides are normalised before comparing; the first match in table order wins.
    const std::string wanted = dsp::normalise_entry_name(typed);
    for (const dsp::ParamSpec& row : dsp::instrument_param_table(instrument))
        for (std::string_view name : row.value_names)
            if (dsp::normalise_entry_name(tr(name)) == wanted) return name;
    return std::nullopt;
}

}  // namespace

bool is_builtin_instrument(std::string_view plugin_id) {
    const dsp::InstrumentEntry* entry = dsp::builtin_instrument_kind(plugin_id);
    // A found entry counts only when its id equals the given one exactly.
    return entry && entry->plugin_id == plugin_id;
}

std::string tr_param_value(std::string_view text) {
    std::string named = tr(text);
    if (named != text) return named;
    // Splits at the last space: "6.00 kHz" gives "6.00" and "kHz", which fills the translated "{}
    // kHz".
    const std::size_t space = text.rfind(' ');
    if (space == std::string_view::npos) return named;
    const std::string_view unit = text.substr(space + 1);
    for (const auto& [symbol, pattern] : kUnits)
        if (unit == symbol) return tr_format(pattern, text.substr(0, space));
    return named;
}

std::string english_param_text(std::string_view plugin_id, std::string_view typed) {
    if (!is_builtin_instrument(plugin_id)) return std::string(typed);
    const std::string_view text = core::trim_white_space(typed);
    if (text.empty()) return std::string(typed);
    if (const auto name = value_name_of(*dsp::builtin_instrument_kind(plugin_id), text)) return std::string(*name);
    // A longer symbol must come before one that ends it: were "Гц" tried before "кГц", "3 кГц"
    // would leave "3 к" as the number.
    for (const auto& [symbol, pattern] : kUnits) {
        const std::string shown = tr(pattern);
        const std::size_t slot = shown.find("{}");
        // A template without a translation is skipped, as the text already has the instrument's
        // form.
        if (slot == std::string::npos || shown == pattern) continue;
        // The symbol may be typed with or without the space before it.
        const std::string_view before = core::trim_white_space(std::string_view(shown).substr(0, slot));
        const std::string_view after = core::trim_white_space(std::string_view(shown).substr(slot + 2));
        // The size test keeps prefix and suffix from overlapping, so the subtraction below cannot
        // wrap.
        if (!text.starts_with(before) || !text.ends_with(after) || text.size() < before.size() + after.size()) continue;
        const std::string_view number =
            core::trim_white_space(text.substr(before.size(), text.size() - before.size() - after.size()));
        // A unit typed alone has no number to carry over.
        if (number.empty()) continue;
        return fmt::format(fmt::runtime(pattern), number);
    }
    return std::string(typed);
}

void translate_params(std::string_view plugin_id, std::vector<plugin::ParamInfo>& params) {
    if (!is_builtin_instrument(plugin_id)) return;
    for (plugin::ParamInfo& param : params) {
        param.name = tr(param.name);
        param.module = tr(param.module);
        if (param.text) param.text = tr_param_value(*param.text);
    }
}

}  // namespace daw::gui
