#include "gui/builtin_params.hpp"

#include <array>

#include "dsp/instrument_names.hpp"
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

}  // namespace

bool is_builtin_instrument(std::string_view plugin_id) {
    const dsp::InstrumentEntry* entry = dsp::builtin_instrument_kind(plugin_id);
    return entry && entry->plugin_id == plugin_id;
}

std::string tr_param_value(std::string_view text) {
    std::string named = tr(text);
    if (named != text) return named;
    const std::size_t space = text.rfind(' ');
    if (space == std::string_view::npos) return named;
    const std::string_view unit = text.substr(space + 1);
    for (const auto& [symbol, pattern] : kUnits)
        if (unit == symbol) return tr_format(pattern, text.substr(0, space));
    return named;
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
